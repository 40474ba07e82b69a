#pragma once

#include "authtoken.h"
#include "event.h"
#include "qtrpc_global.h"
#include "returnvalue.h"

#include <QHostAddress>
#include <QObject>

namespace QtRpc {

// Base of a published service object. The server makes one instance per client connection, in its
// own thread, and deletes it when the connection ends. Public slots returning QtRpc::ReturnValue are
// the functions a client may call (default-argument forms included); signals returning Event are
// sent to this connection's client. Nothing else of the object is reachable from the network.
class QTRPC_EXPORT ServiceProxy : public QObject
{
    Q_OBJECT
public:
    explicit ServiceProxy(QObject* parent = nullptr);
    ~ServiceProxy() override;

    // Called once when the client's handshake arrives, before any call. A result that is an error
    // or converts to false refuses the connection; the instance is then deleted without
    // disconnected() (it never was connected). The default passes the token on to auth(user, password).
    // An auth() that calls deferAuth() gives its verdict later, through finishAuth().
    virtual ReturnValue auth(const AuthToken& token);
    // The default admits every client.
    virtual ReturnValue auth(QString user, QString password);
    // Called once when an admitted connection ends, just before the instance is deleted; no event
    // reaches the client from then on.
    virtual void disconnected(const QString& reason);

    // Ends this instance's connection from the event loop: what was already sent still leaves (within the
    // server's close time-out), then disconnected(reason) follows as at any end. Nothing happens once the
    // connection has ended.
    void closeConnection(const QString& reason);

    // Called within auth() when the verdict comes later, from a check too slow for this thread that runs
    // elsewhere: auth()'s result is then ignored and the client waits in its handshake (whose time-out still
    // holds) until finishAuth() gives the verdict, in this object's thread, as auth() would have returned it.
    void deferAuth() { m_authDeferred = true; }
    void finishAuth(const ReturnValue& verdict);

    // The client's address (IPv4 clients in IPv4 form), known from auth() on.
    QHostAddress peer() const { return m_peer; }

    // Has the connection watch its client as a client's keep-alive watches its service: a PING goes out
    // when nothing was sent for pingMsecs (or nothing received, at most one PING per pingMsecs), and the
    // connection ends with "Keep-alive timeout" when nothing arrived for deadMsecs although a PING went out
    // deadMsecs - pingMsecs before, in place of the server's idle time-out (a thread kept busy meanwhile
    // reads what arrived and pings first). Without it, or after a value that is not positive, only the idle time-out holds. Takes
    // effect at once, also when set in auth() or in a call; call it in this object's thread.
    void setKeepAlive(int pingMsecs, int deadMsecs);

signals:
    // Heard by the connection that runs this instance; never sent to the client.
    void closeRequested(QString reason);
    void authFinished(QtRpc::ReturnValue verdict);
    void keepAliveChanged();

private:
    friend class ServerConnection;

    QHostAddress m_peer;
    bool m_authDeferred = false;
    int m_pingMsecs = 0; // 0: no keep-alive of its own
    int m_deadMsecs = 0;
};

} // namespace QtRpc
