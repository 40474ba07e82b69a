#pragma once

// The registration database in a local SQLite file ([Database<n>] Database): one row per registration
// in tblReg(mediaid, datetime, hwcode, termid), the values bound to the statement. Rows share one open
// transaction, committed 20 ms after the last write and at the latest 50 ms after the first uncommitted
// one, and always before the buffer forgets registrations taken from it. A file that cannot be opened
// and an insert that fails are retried in the 10 s reconnect cycle, the registrations waiting in the buffer.
//
// The connection attaches the buffer's file: a chunk from the buffer is written and deleted from the buffer
// in the same transaction, so a process killed at any instant of a replay writes nothing twice. Both files
// are kept in rollback-journal mode ("journal_mode=DELETE"), under which SQLite commits attached files
// atomically. When that cannot be had, the replay writes, commits and then has the buffer delete, as the
// other kinds do, and says so with an ERROR.
//
// A registration numbered by the service's registration store leaves its number in NorviSeq(seq), in the
// same transaction as its row, so that after a kill the database tells exactly whether it holds a
// registration the store still kept. Numbers the store no longer keeps are deleted.

#include "database.h"

#include <array>
#include <memory>

class CommitWindow;
class QSqlQuery;

class LEDGERLIB_EXPORT DatabaseSqlite : public Database
{
    Q_OBJECT

public:
    explicit DatabaseSqlite(uint idx);
    ~DatabaseSqlite() override;

    DatabaseType type() const override { return Sqlite; }

    // The commit window. What a terminal sent is durable in the registration store before it comes here,
    // so rows need not wait long for their commit: readers of the file see them within 50 ms.
    static constexpr int CommitQuietMs = 20;
    static constexpr int CommitLatestMs = 50;

    // The savepoints that a row of a replay runs, prepared once per connection.
    enum Step { SavepointTake, ReleaseTake, RollbackTake, SavepointReg, ReleaseReg, RollbackReg, StepCount };

protected slots:
    void onTimerCommit();

protected:
    void connOpen() override;
    void connClose() override;
    bool writeReg(const Registration& reg, bool block) override;
    QString makeDbDetails() const override;
    bool commitWrites() override;
    bool writeBufferedReg(const Registration& reg, bool block, bool mayBeHeld) override;
    void forgetBuffered(const RegistrationList& written) override;
    bool alreadyHeld(const Registration& reg) override;
    bool writesWaitForCommit() const override { return true; }

public slots:
    void onMarksRecorded(QString name, qint64 seq) override;

private:
    // Attaches the buffer's file and prepares the deletion from it; outside any transaction.
    void attachBuffer();
    // Prepares the statements that rows run; the error text, empty when all were prepared.
    QString prepareStatements();
    void dropStatements();
    bool run(Step step);
    void openFailed(const QString& error);
    // Commits; when that fails, the live registrations the transaction held go to the buffer.
    bool commitTransaction();
    bool beginTransaction();

    CommitWindow* m_commitTimer = nullptr;
    std::unique_ptr<QSqlQuery> m_insert;
    std::unique_ptr<QSqlQuery> m_insertSeq;
    std::unique_ptr<QSqlQuery> m_selectSeq;
    std::array<std::unique_ptr<QSqlQuery>, StepCount> m_steps;
    // Deletes a row from the attached buffer. Whether the connection took rows from it outlasts the
    // connection: a refused row closes it in the middle of a chunk, and the buffer must not delete again.
    std::unique_ptr<QSqlQuery> m_take;
    bool m_takesFromBuffer = false;
    // The rows deleted from the buffer since the buffer was last told.
    int m_taken = 0;
    // The registrations written since the last commit.
    RegistrationList m_uncommitted;
};
