#pragma once

// The registration database in a local SQLite file ([Database<n>] Database): one row per registration
// in tblReg(mediaid, datetime, hwcode, termid), the values bound to the statement. Rows share one open
// transaction, committed 500 ms after the last write and at the latest 1.5 s after the first uncommitted
// one, and always before the buffer forgets registrations taken from it. A file that cannot be opened
// and an insert that fails are retried in the 10 s reconnect cycle, the registrations waiting in the buffer.

#include "database.h"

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

protected slots:
    void onTimerCommit();

protected:
    void connOpen() override;
    void connClose() override;
    bool writeReg(const Registration& reg, bool block) override;
    QString makeDbDetails() const override;
    bool commitWrites() override;

private:
    void openFailed(const QString& error);
    // Commits; when that fails, the live registrations the transaction held go to the buffer.
    bool commitTransaction();
    bool beginTransaction();

    CommitWindow* m_commitTimer = nullptr;
    std::unique_ptr<QSqlQuery> m_insert;
    // The registrations written since the last commit.
    RegistrationList m_uncommitted;
};
