#pragma once

// The service's registration store: a SQLite file beside the program ("<program>.inbox.db3") that holds
// every registration a terminal sent in a block until each database has it durably, in the database or
// in its buffer. A terminal's block is acknowledged only once its registrations are committed here, so a
// process killed at any instant loses nothing that a terminal was told is safe.
//
// Stores are committed in groups on the store's own thread: every store already queued when a commit
// begins goes into it, so a burst costs one commit. Each registration gets a number that is never used
// again; the databases report how far they have everything ("delivered"), and what every database has is
// deleted. At start-up the file is read before any terminal is served: what it still holds goes to the
// databases again, and a database tells by the number whether it already has it.
//
// The file is kept in WAL mode with synchronous=FULL: a commit is on the disk before it is answered.
// A file that is not a database or is damaged is renamed aside (never deleted) with an ERROR, and a fresh
// one is made. A store that cannot be committed (a full disk) is answered "not stored", so the terminal
// keeps its registrations and sends them again; the first such failure is logged as an ERROR, and the
// first success after it as INFO.

#include "ledgerlib_global.h"
#include "registrationlist.h"

#include <backgroundthread.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QSqlDatabase;
class QSqlQuery;

class LEDGERLIB_EXPORT RegistrationInbox : public BackgroundThread
{
    Q_OBJECT

public:
    // A store not yet begun to be committed this long after it was asked is refused: the terminal is
    // answered in time and sends the block again.
    static constexpr int StoreDeadlineMs = 1000;

    // What a file held at start-up.
    struct Contents
    {
        // In the order of their numbers; consecutive registrations of one terminal's block kind together.
        QList<RegistrationList> lists;
        // Per database name, every registration numbered up to the mark is delivered there.
        QHash<QString, qint64> marks;
        // The highest number the file ever gave.
        qint64 highest = 0;

        // The registrations numbered above mark, in the same lists.
        QList<RegistrationList> above(qint64 mark) const;
    };

    static QString filePath();

    // The databases by name: a registration is deleted once each of them has it.
    RegistrationInbox(const QString& path, const QStringList& databases);
    // Called by the owner right after construction, before its event loop starts the store's thread:
    // opens the file with a connection of its own, renames a damaged one aside and makes a fresh one, and
    // reads what it holds.
    Contents recover();
    // Records the marks still pending and closes the file. An owner on another thread calls stop() first.
    ~RegistrationInbox() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // The list of that store is committed with the numbers firstSeq, firstSeq + 1, ..., or it was refused.
    void sigStored(QObject* origin, quint64 ticket, qint64 firstSeq, bool ok);
    // The mark of that database is committed: numbers up to it will not come back after a restart.
    void sigMarksRecorded(QString name, qint64 seq);

public slots:
    void store(QObject* origin, quint64 ticket, RegistrationList list);
    void onDelivered(QString name, qint64 seq);

protected:
    void postConstruct() override;

private:
    struct Request
    {
        QObject* origin;
        quint64 ticket;
        RegistrationList list;
        QElapsedTimer age;
        qint64 firstSeq = -1;
    };

    void postFlush();
    void flush();
    // Inserts the requests in time and records the marks, in the open transaction; false on an error.
    bool write(QVector<Request>& requests, QVector<Request>& late, QString& error);
    bool prune(QString& error);
    bool openFile(const QString& connName, QString& error);
    // Renames the file (and its WAL and shared-memory files) aside.
    QString moveAside();
    void closeFile();

    const QString m_path;
    const QStringList m_databases;
    QString m_connName;
    QSqlDatabase* m_db = nullptr;
    std::unique_ptr<QSqlQuery> m_insert;
    QVector<Request> m_pending;
    QHash<QString, qint64> m_marks;
    QHash<QString, qint64> m_newMarks;
    bool m_flushPosted = false;
    bool m_failing = false;
};
