#pragma once

// One web page's connection to the service: an ordinary RPC client of this very service over the loopback
// interface, with its own identity and selected terminal, that turns the page's JSON requests into RPC calls
// and the selected terminal's registrations, status and busy state into JSON messages.
//
// The page's URL may carry the service's access password as the query item "password"; it goes on as the
// password of the RPC link, so the service's own admission is the one check, and a refused page is closed
// with 1008.
//
// A page that does not read what it is sent (the answers to its requests, Qt's answers to its pings) would
// have the bridge keep it all: past MaxOutputQueue bytes waiting the page is closed with 1008 and what it
// left is dropped.

#include "hublib_global.h"

#include "registrationlist.h"
#include "status.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class ClientObject;
class QJsonObject;
class QTcpSocket;
class QWebSocket;

class HUBLIB_AUTOTEST_EXPORT WebClient : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxOutputQueue = 1024 * 1024;

    // Connects to the service before it returns; the socket goes when its connection ends, and this object
    // with it. The transport is the page's TCP socket, whose reads are followed by a look at the output.
    WebClient(QWebSocket* socket, QTcpSocket* transport, QObject* parent);
    ~WebClient() override;

    // "a.b.c.d" for a peer with an IPv4 form (also one mapped into IPv6), "0.0.0.0" for any other.
    static QString peerText(const QWebSocket* socket);
    // The peer's address, in IPv4 form when it has one, so that a host counts once either way.
    static QHostAddress peerHost(const QWebSocket* socket);
    QHostAddress peerHost() const { return m_peerHost; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

public slots:
    void onTextMessageReceived(QString msg);
    void onStatus(Status status);
    void onTermWorking(bool bWorking);
    void onRegs(RegistrationList regList);

private:
    void connectToService();
    void onSocketDisconnected();
    void sendJSON(const QJsonObject& object);
    // Closes a page that leaves more than MaxOutputQueue bytes unread.
    void checkOutput();
    QString prefix() const;

    QWebSocket* m_socket;
    QHostAddress m_peerHost;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    ClientObject* m_client = nullptr;
    QString m_url;
    QString m_uuid;
};
