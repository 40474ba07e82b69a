#pragma once

// The link to another service of the same kind, whose terminals this service takes over. It connects to
// the other service as an RPC client under this service's [Service] RemoteID (the user of its URL), makes
// one remote terminal per terminal there and hands each to the manager, and takes the other service's
// registrations through that ID's buffer there.
//
// With a service that acknowledges delivery (openClientDelivery), every registration comes from the buffer,
// live ones as soon as the buffer has committed them, a window of rows at a time. Each row goes into this
// service's registration store together with a record of it (its store number there and its text), and
// is acknowledged only once that commit is done; the other service then deletes it and reports the
// deletion, and the record goes. A row offered again after a restart of either side or a broken link is
// known by its record and acknowledged without being taken twice. A row that cannot be read is kept in the
// store's Unreadable table, logged, and acknowledged, so that the hand-over goes on. The remote terminals
// then only show the other service's terminals; both ends watch the link with a keep-alive of a few
// seconds, so a stalled or half-open link is closed and built anew, and what was not acknowledged is
// offered again.
//
// An older service answers that it has no such function: this service then registers (registerClient)
// once every remote terminal has selected its terminal, takes the buffered rows one at a time the same
// way (stored with their record before each acknowledgement), and the live registrations through the
// remote terminals, unacknowledged.
//
// The link is one whole: the loss of the registering link or of any remote terminal's link closes the
// rest and builds it anew, once the stores asked for have been answered. Closing goes registering link
// first; with an older service the remote terminals may still bring, for at most 5 s, what it sent them.
//
// Everything runs in the object's worker thread: its client, the remote terminals and its slots. Client
// calls block that thread until the other service answers.

#include "hublib_global.h"

#include "registrationinbox.h"
#include "registrationlist.h"

#include <backgroundthread.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>

class ClientObject;
class Manager;
class QTimer;
class Terminal;

class HUBLIB_EXPORT RemoteService : public BackgroundThread
{
    Q_OBJECT

public:
    // The gap before another attempt to reach the other service.
    static constexpr int RetryDelayMs = 5000;
    // The rows the other service may send ahead of an acknowledgement.
    static constexpr int DeliveryWindow = 256;
    // The keep-alive of the links: a PING after 1 s of quiet, the link lost after 5 s without a frame.
    static constexpr int PingMs = 1000;
    static constexpr int DeadMs = 5000;

    // idx is the [Remote<idx>] group of the other service.
    RemoteService(Manager* manager, uint idx);
    ~RemoteService() override;

    // Shortens the gap for the remote services made after the call, which the manager makes deep in its
    // start-up; tests that only wait for a retry call it first.
    static void setRetryDelayForTest(int ms);

    // Called by the manager's shutdown from its own thread: closes the link as a lost link is closed and
    // returns once the remote terminals are handed back to the manager for removal. The manager removes
    // them (their deletion is queued to the worker) before it deletes this object, which ends the worker.
    void shutdown();

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigTermAdd(Terminal* term);
    // To the registration store: the rows taken since the last store, with their records.
    void sigStoreHanded(QObject* origin, quint64 ticket, QString source, RegistrationList list,
        QVector<RegistrationInbox::HandedRow> rows);
    void sigForgetHanded(QString source, QStringList keys);
    void sigRemoteTermDisconnected(Terminal* term);
    // Terminals are waiting for the manager's adoption.
    void sigTermsMade();

public slots:
    void connectToService();
    void onDisconnected();
    void onBufferResponseClient(int count);
    void onBufferResponseClient(QString raw, qint64 id);
    void onBufferEmptyClient();
    void onBufferRowClient(QString raw, qint64 rowid, qint64 seq);
    void onBufferForgottenClient(qint64 rowid);
    void onRemoteTermDisconnected(Terminal* term);
    // The store answered that ticket: the rows are acknowledged, or the link is closed.
    void onRowsStored(quint64 ticket, bool ok);

private slots:
    void onRemoteTermSelected(Terminal* term);
    void beginShutdown();
    void finishClose();
    void onTerminalDestroyed(QObject* term);

private:
    enum class Session { None, Acknowledged, Older };
    struct Ticket
    {
        quint64 session;
        qint64 lastRowid;
    };

    void openSession();
    void makeTerminals();
    void handOver(const QList<Terminal*>& terms);
    // In the manager's thread: adopts the terminals that handOver() is waiting with.
    void adoptTerminals();
    void registerWhenSelected();
    // One row offered by the other service, in either kind of session.
    void takeRow(const QString& raw, qint64 rowid, qint64 seq);
    // The rows taken in this pass of the event loop go to the store as one request.
    void submit();
    void acknowledge();
    // Forgets the records of this session's rows up to that one: the other service has deleted them.
    void forget(qint64 upToRowid);
    // Closes the registering link and, with an older service, waits for the remote terminals' links to
    // end; then finishClose(). The link is made again at once, or after the retry delay.
    void closeLink(bool reconnectAtOnce = true);
    void reconnect();
    bool terminalsLinked() const;
    // A row kept by an earlier version of this service whose acknowledgement had failed becomes a record.
    void adoptUnacknowledgedFile();

    const uint m_index;
    Manager* const m_manager;
    QString m_host;
    uint m_port = 0;
    QString m_url; // without credentials: the form every log line shows, and the records' source
    QString m_remoteID;
    QString m_password;
    ClientObject* m_client = nullptr;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_drainTimer = nullptr;

    QList<Terminal*> m_terminals; // of the current link, handed to the manager
    QList<Terminal*> m_selected; // those whose link is up and whose terminal is selected
    QList<QObject*> m_retiring; // of an earlier link, handed back for removal and not yet deleted
    bool m_linked = false; // the registering link is up
    bool m_registered = false;
    bool m_closing = false;
    bool m_reconnectAtOnce = true;
    bool m_olderWarned = false;

    Session m_session = Session::None;
    quint64 m_sessionNumber = 0;
    qint64 m_lastRowid = -1; // the last row taken in this session
    qint64 m_storedRowid = -1; // every row up to it is stored, not yet acknowledged
    qint64 m_ackedRowid = -1; // acknowledged
    QHash<QString, QString> m_earlier; // records from before this session not yet offered again: key → text
    QMap<qint64, QString> m_sessionKeys; // this session's rows whose records are kept, by row
    RegistrationList m_batch;
    QVector<RegistrationInbox::HandedRow> m_batchRows;
    qint64 m_batchLastRowid = -1;
    bool m_submitPosted = false;
    bool m_ackPosted = false;
    quint64 m_lastTicket = 0;
    QMap<quint64, Ticket> m_tickets; // asked of the store, not yet answered
    bool m_connectWhenStored = false;
    quint64 m_adoptTicket = 0; // the store request that records the file of an earlier version
    QString m_unacknowledgedPath;

    std::mutex m_handOverMutex;
    std::condition_variable m_adopted;
    QList<Terminal*> m_pending; // under m_handOverMutex

    bool m_shuttingDown = false;
    std::mutex m_shutdownMutex;
    std::condition_variable m_shutdownDone;
    bool m_closed = false; // under m_shutdownMutex
};
