#pragma once

// The link to another service of the same kind, whose terminals this service takes over. It connects to
// the other service as an RPC client under this service's [Service] RemoteID (the user of its URL), makes
// one remote terminal per terminal there and hands each to the manager, and, once every one of them has
// selected its terminal, registers as that remote client: the other service then stops buffering for this
// service and sends the registrations it buffered meanwhile, one at a time, each acknowledged after it was
// handed to the manager. Registered, the live registrations arrive through the remote terminals.
//
// The link is one whole: the loss of the registering link or of any remote terminal's link closes the
// rest and builds it anew. Closing goes registering link first, so that the other service buffers at once
// and ends the terminals' links after what it sent them; until they end (at most 5 s) what they bring is
// still taken. A buffered row whose acknowledgement failed is remembered, in a file beside the program so
// that a restart of this service keeps it too, and, offered first after registering again, acknowledged
// without being handed on a second time.
//
// Everything runs in the object's worker thread: its client, the remote terminals and its slots. Client
// calls block that thread until the other service answers.

#include "hublib_global.h"

#include "registration.h"

#include <backgroundthread.h>

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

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
    void sigNewReg(Registration reg);
    void sigRemoteTermDisconnected(Terminal* term);
    // Terminals are waiting for the manager's adoption.
    void sigTermsMade();

public slots:
    void connectToService();
    void onDisconnected();
    void onBufferResponseClient(int count);
    void onBufferResponseClient(QString raw, qint64 id);
    void onBufferEmptyClient();
    void onRemoteTermDisconnected(Terminal* term);

private slots:
    void onRemoteTermSelected(Terminal* term);
    void beginShutdown();
    void finishClose();
    void onTerminalDestroyed(QObject* term);

private:
    struct Row
    {
        qint64 id;
        QString raw;
    };

    void handOver(const QList<Terminal*>& terms);
    // In the manager's thread: adopts the terminals that handOver() is waiting with.
    void adoptTerminals();
    void registerWhenSelected();
    // Closes the registering link and waits for the remote terminals' links to end; then finishClose(). The
    // link is made again at once, or after the retry delay.
    void closeLink(bool reconnectAtOnce = true);
    void reconnect();
    bool terminalsLinked() const;
    // The row whose acknowledgement failed, kept in m_unacknowledgedPath as well, or none.
    void rememberUnacknowledged(const std::optional<Row>& row);

    const uint m_index;
    Manager* const m_manager;
    QString m_host;
    uint m_port = 0;
    QString m_url; // without credentials: the form every log line shows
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
    bool m_firstOffer = false; // the next buffered row is the first one since registering
    std::optional<Row> m_unacknowledged;
    QString m_unacknowledgedPath;

    std::mutex m_handOverMutex;
    std::condition_variable m_adopted;
    QList<Terminal*> m_pending; // under m_handOverMutex

    bool m_shuttingDown = false;
    std::mutex m_shutdownMutex;
    std::condition_variable m_shutdownDone;
    bool m_closed = false; // under m_shutdownMutex
};
