#pragma once

// The service's registration store: a SQLite file beside the program ("<program>.inbox.db3") that holds
// every registration a terminal sent in a block until each database has it durably, in the database or
// in its buffer. A terminal's block is acknowledged only once its registrations are committed here, so a
// process killed at any instant loses nothing that a terminal was told is safe.
//
// The same holds for registrations another service hands over: their rows are recorded (Handed) in the
// commit that stores them, so that the giving service is acknowledged only what is durable here, and the
// record tells a row sent again after a restart from a new one until the giver has forgotten it.
//
// Stores are committed in groups on the store's own thread: every store already queued when a commit
// begins goes into it, so a burst costs one commit. Each registration gets a number that is never used
// again; the delivery targets (the databases, and buffers of clients added while running) report how far
// they have everything ("delivered"), and what every target has is deleted; with no target at all nothing
// needs a registration once its commit is answered. At start-up the file is read before any terminal is
// served: what it still holds goes to the databases again, and a database tells by the number whether it
// already has it.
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
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <mutex>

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
        // Per target name (every mark the file holds), every registration numbered up to the mark is delivered
        // there.
        QHash<QString, qint64> marks;
        // The highest number the file ever gave.
        qint64 highest = 0;

        // The registrations numbered above mark, in the same lists.
        QList<RegistrationList> above(qint64 mark) const;
    };

    // A row another service handed over: key names it at the giver ("seq:N"/"row:N"); an unreadable row
    // is recorded too, so that it is acknowledged and not sent again, but kept aside instead of stored.
    struct HandedRow
    {
        QString key;
        QString raw;
        bool readable = true;
    };

    static QString filePath();

    // The databases by name, the first delivery targets: a registration is deleted once each target has it.
    RegistrationInbox(const QString& path, const QStringList& databases);
    // Called by the owner right after construction, before its event loop starts the store's thread:
    // opens the file with a connection of its own, renames a damaged one aside and makes a fresh one, and
    // reads what it holds.
    Contents recover();
    // Records the marks still pending and closes the file. An owner on another thread calls stop() first.
    ~RegistrationInbox() override;

    // A delivery target more, from any thread: numbers up to mark need nothing from it (a higher mark the
    // file holds for it stands). Its mark is recorded with the next commit; a known name changes nothing.
    void addTarget(const QString& name, qint64 mark);
    // The target needs nothing more kept for it, from any thread: it leaves the store's targets at once, and
    // its recorded mark goes with the next commit. Added again, it starts from the mark then given.
    void removeTarget(const QString& name);
    // The committed records of what source handed over and has not forgotten yet: key -> raw. Any thread.
    QHash<QString, QString> handed(const QString& source) const;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // The list of that store is committed with the numbers firstSeq, firstSeq + 1, ..., or it was refused.
    void sigStored(QObject* origin, quint64 ticket, qint64 firstSeq, bool ok);
    // The mark of that target is committed: numbers up to it will not come back after a restart.
    void sigMarksRecorded(QString name, qint64 seq);
    // The rows of that handed store are recorded and its list committed, numbered as it is in numbered (each
    // registration's seq set, termIdx -1), or nothing of it was written.
    void sigHandedStored(QObject* origin, quint64 ticket, RegistrationList numbered, bool ok);
    // A target was added: its mark goes with the next commit.
    void targetAdded(QPrivateSignal);

public slots:
    void store(QObject* origin, quint64 ticket, RegistrationList list);
    void onDelivered(QString name, qint64 seq);
    // list holds the readable registrations of rows; all in one commit, with the same deadline as store().
    void storeHanded(QObject* origin, quint64 ticket, QString source, RegistrationList list, QVector<HandedRow> rows);
    // The giver has forgotten those rows: their records go with the next commit.
    void forgetHanded(QString source, QStringList keys);

protected:
    void postConstruct() override;

private:
    // A store of either kind; a handed one carries its source and rows.
    struct Request
    {
        QObject* origin = nullptr;
        quint64 ticket = 0;
        RegistrationList list;
        QElapsedTimer age;
        bool handed = false;
        QString source;
        QVector<HandedRow> rows;
        bool late = false; // refused: not begun to be committed in time
        qint64 firstSeq = -1;
        RegistrationList numbered; // the list as committed, each registration with its number
    };
    using Records = QHash<QString, QHash<QString, QString>>; // source -> key -> raw
    using Keys = QHash<QString, QSet<QString>>; // source -> keys

    // The request queued for the next commit, aged from now.
    Request& enqueue(QObject* origin, quint64 ticket, const RegistrationList& list);
    void postFlush();
    bool hasWork() const;
    void flush();
    // In the order asked: stored when committed and not late.
    void answer(const QVector<Request>& requests, bool committed);
    // Inserts the requests in time (marking the others late), records the marks and forgets the forgotten
    // rows, in the open transaction; false on an error.
    bool write(QVector<Request>& requests, const Keys& forgets, QString& error);
    bool insertRegistrations(Request& request, QString& error);
    bool recordHanded(const Request& request, QString& error);
    bool writeMarks(QString& error);
    bool forget(const Keys& forgets, QString& error);
    void raiseMark(const QString& name, qint64 seq);
    // Takes the marks of the targets added since the last commit into those to record.
    void takeAddedMarks();
    qint64 lowestMark() const;
    bool prune(QString& error);
    // What the commit changed, into what other threads read.
    void applyCommitted(const QVector<Request>& requests, const Keys& forgotten);
    bool openFile(const QString& connName, QString& error);
    // Renames the file (and its WAL and shared-memory files) aside.
    QString moveAside();
    void closeFile();

    const QString m_path;
    QString m_connName;
    QSqlDatabase* m_db = nullptr;
    // Prepared once per connection: a commit runs each of them many times.
    std::unique_ptr<QSqlQuery> m_insert;
    std::unique_ptr<QSqlQuery> m_record;
    std::unique_ptr<QSqlQuery> m_unreadable;
    std::unique_ptr<QSqlQuery> m_forget;
    std::unique_ptr<QSqlQuery> m_mark;
    std::unique_ptr<QSqlQuery> m_prune;
    QVector<Request> m_pending;
    Keys m_forgets;
    QHash<QString, qint64> m_marks;
    QHash<QString, qint64> m_newMarks;
    // Targets removed whose recorded marks go with the next commit.
    QSet<QString> m_droppedMarks;
    // The highest number committed: with no target, everything up to it is deleted.
    qint64 m_highest = 0;
    bool m_flushPosted = false;
    bool m_failing = false;

    // Held from the deletion to the end of its commit, so that a target added meanwhile never sees rows it
    // needs deleted. Standard mutexes: the race detector does not see QMutex.
    mutable std::mutex m_targetsMutex;
    QSet<QString> m_targets;
    QHash<QString, qint64> m_addedMarks;
    QSet<QString> m_removedTargets;

    mutable std::mutex m_handedMutex;
    Records m_handed;
};

Q_DECLARE_METATYPE(RegistrationInbox::HandedRow)
