#pragma once

// A durable queue of registrations in a local SQLite file, "buff<name>.db3" beside the program, on a
// worker thread of its own. A database keeps there what it could not write and takes it back in chunks
// after it connects again; the service keeps there what a remote client missed and hands it over one
// row at a time, each acknowledged by the client; a camera keeps its unsaved pictures (the subclass).
//
// Rows are handed out in ROWID order, which is the order in which they came. Writes share one open
// transaction, committed 500 ms after the last write and at the latest 1.5 s after the first uncommitted
// one. A registration that cannot be stored (the file is missing, damaged, foreign or taken by another
// buffer of the same name) is logged as an ERROR and held in memory; the file is tried again every
// 10 s and the held rows are stored, in order, once it works.

#include "ledgerlib_global.h"
#include "registrationlist.h"

#include <backgroundthread.h>

#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <memory>

class CommitWindow;
class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class QTimer;

class LEDGERLIB_EXPORT DatabaseBuffer : public BackgroundThread
{
    Q_OBJECT

public:
    // How many stored registrations one answer to a database carries at most, unless the database sets
    // its own.
    static constexpr int ResponseChunk = 10000;
    // The delay before a file that could not be opened or used is tried again.
    static constexpr int RetryMs = 10000;

    // Nothing is opened yet: the file is opened on the buffer's own thread. The name becomes part of a
    // file name, so a name with a path separator opens no file at all. Tests give a shorter retry.
    explicit DatabaseBuffer(const QString& name, int retryMs = RetryMs);
    // Commits what was written and closes the file. An owner on another thread calls stop() first.
    ~DatabaseBuffer() override;

    // The registrations kept: those in the file and those held in memory. Kept in memory, no table scan.
    int count();

    // The most registrations one answer to the database carries; set before the buffer's thread starts.
    void setResponseChunk(int size) { m_responseChunk = size; }

    // The file of the buffer of that name, beside the program.
    static QString filePath(const QString& name);

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // The oldest stored registrations (block set, each with its row id), for the owning database.
    void sigBufferResponse(RegistrationList regList);
    // The same list with the buffer's name, for the remote client of that name.
    void sigBufferResponseClient(RegistrationList regList, QString clientID);
    void sigBufferEmptyClient(QString clientID);
    // The first attempt to open the file is done (also when it failed: what comes is held in memory).
    void sigBufferDbOpened();
    void sigBufferCountResponse(QUuid clientUuid, int count);
    void sigBufferCountChange(int count);
    void sigForceBufferRequest(QString clientID);
    // Every write (onNewRegs or onNewReg) up to that count, in the order they came, is committed to the file.
    void sigWritesCommitted(quint64 writes);

public slots:
    void onNewRegs(RegistrationList regList);
    void onNewReg(Registration reg);
    void onDeleteReg(qint64 rowid);
    // A client's acknowledgement of the row last offered to it; any other row is refused with an ERROR line.
    void onDeleteReg(QString clientID, qint64 rowid);
    void onDeleteReg(Registration reg);
    void onDeleteRegs(RegistrationList regList);
    void onBufferCountRequest(QUuid clientUuid);
    // The database's request: the oldest chunk of stored registrations, nothing when there are none. The chunk
    // is committed before it goes, so the database may take its rows in a transaction of its own. The chunk after
    // it is read at once, while the database writes this one.
    void onBufferRequest();
    // The database's request once it has taken the chunk that ended at that row ID: the chunk read after it.
    // Anything else (another row ID, nothing read ahead) is answered as a request from the oldest row.
    void onBufferNext(qint64 after);
    // The database deleted that many rows from the file itself, in its own transaction.
    void onRowsTaken(int taken);
    // A client's hand-over: the oldest registration, or sigBufferEmptyClient; only for the buffer's own name.
    void onBufferRequest(QString clientID);
    void onStopBuffering(QString clientID);

protected slots:
    void postConstruct() override;
    void onTimerCommit();

protected:
    virtual QString sqlCreate() const;
    // Brings a file made by an earlier version to the present table; false when that failed.
    virtual bool upgradeSchema();
    virtual QString sqlCount() const;
    // One placeholder per stored column, the raw text first.
    virtual QString sqlInsert() const;
    // One placeholder for the row id.
    virtual QString sqlDelete() const;
    // Run on the open file; a failure is logged as an ERROR, ends the transaction and closes the file
    // (what it held goes back to memory), so the caller only learns whether it worked.
    virtual bool execQueryNoRec(const QString& sql);
    virtual QSqlQuery execQuery(const QString& sql);
    // Reads the oldest rows (one when limit1 is set, a chunk otherwise) into the response.
    virtual void makeResponse(bool limit1);
    // Sends the response when it holds anything.
    virtual void emitResponse();

    // Stores a registration sent to the buffer (onNewRegs or onNewReg); a subclass may leave some out.
    virtual void storeReg(const Registration& reg);
    // Called after every commit of the open transaction, with whether every write received so far is in the
    // file (nothing is held in memory). A subclass sends what the commit made durable from here; the last
    // commit, in the destructor, reaches no subclass.
    virtual void committed(bool everyWriteStored) { Q_UNUSED(everyWriteStored) }
    // Commits the open transaction, and begins the next one when asked to; false when the file is not in use
    // or the commit failed (what it held is then held in memory).
    bool commit(bool beginNext);
    // The commit window's timings (CommitWindow's defaults unless changed); from the buffer's thread.
    void setCommitTimes(int quietMs, int latestMs);
    // The stored rows above a ROWID, oldest first, each with its row id and store number.
    RegistrationList readRows(qint64 after, int limit);
    // The raw columns of those rows, parsed by registrations().
    QVector<QVariantList> readLines(qint64 after, int limit);
    static RegistrationList registrations(const QVector<QVariantList>& lines);
    // The ERROR line of a client's acknowledgement that is refused, and so changes nothing.
    void refuseAcknowledgement(const QString& clientID, qint64 rowid, const QString& why);

    QString dbname() const;
    QString fmtDbName() const;
    // fmtDbName() and the blank that every log text starts with.
    QString prefix() const;

    // Stores one row of column values (the raw text first), or holds it in memory when the file does
    // not take it. Returns whether it reached the file.
    bool store(const QVariantList& values);
    // Deletes one row by its id; a row id that is not there deletes nothing.
    void remove(qint64 rowid);

    RegistrationList m_response;

private:
    bool openFile();
    void closeFile();
    // Logs the statement's error, gives back to memory what the open transaction held, and closes the file.
    void fail(const QString& what, const QSqlError& error);
    bool prepare(std::unique_ptr<QSqlQuery>& query, const QString& sql);
    bool insertRow(const QVariantList& values);
    bool deleteRow(qint64 rowid);
    void storeHeld();
    void beginTransaction();
    void retryLater();
    void onRetry();
    bool validName() const;
    // Reads the chunk after the response just sent, and ends the read before parsing it.
    void readAhead();

    QSqlDatabase* m_db = nullptr;
    // The insert and the delete, prepared once per opening of the file: a replay deletes row by row.
    std::unique_ptr<QSqlQuery> m_insertQuery;
    std::unique_ptr<QSqlQuery> m_deleteQuery;
    QString m_connName;
    QString m_name;
    CommitWindow* m_commitTimer = nullptr;
    QTimer* m_retryTimer = nullptr;
    const int m_retryMs;
    int m_responseChunk = ResponseChunk;
    // The database's replay: the last row ID of the chunk sent to it, and the chunk after that.
    qint64 m_sentLast = -1;
    RegistrationList m_ahead;
    bool m_opened = false;
    bool m_fileOpen = false;
    bool m_nameClaimed = false;
    int m_fileCount = 0;
    // The row last offered to the client of the buffer's name, -1 before the first.
    qint64 m_offered = -1;
    quint64 m_writesReceived = 0;
    quint64 m_writesCommitted = 0;
    // Rows the file has not taken yet, and rows and deletions of the open transaction.
    QVector<QVariantList> m_held;
    QMap<qint64, QVariantList> m_uncommitted;
    QVector<qint64> m_heldDeletes;
    QVector<qint64> m_uncommittedDeletes;
};
