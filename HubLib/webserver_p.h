#pragma once

// The WebSocket bridge for web pages: listens on [Service] PortWeb on its own thread and makes a WebClient
// for every accepted connection. The clients, their sockets and their RPC links all live in this thread, so
// a slow RPC call of one peer makes every other peer wait.
//
// It accepts the TCP connections itself and hands them to the WebSocket server for the opening handshake,
// so that each page's WebClient can watch the output its TCP socket holds. One address may keep at most
// [Service] MaxClientsPerAddress pages at once; a page beyond them is closed with 1008.

#include "hublib_global.h"

#include "linebudget.h"

#include <backgroundthread.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWebSocketProtocol>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

class HUBLIB_AUTOTEST_EXPORT WebServer : public BackgroundThread
{
    Q_OBJECT

public:
    // Messages and frames above this size close the connection with 1009; Qt's own limit is near 2 GiB.
    static constexpr qint64 MaxMessageSize = 1024 * 1024;

    WebServer();
    ~WebServer() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

public slots:
    void onTcpConnection();
    void onNewConnection();
    void onServerError(QWebSocketProtocol::CloseCode cc);
    void onSockDisconnected();

protected:
    void postConstruct() override;

private:
    // The TCP socket under a page that has finished its opening handshake.
    QTcpSocket* takeTransport(const QWebSocket* socket);
    bool mayAdmit(const QWebSocket* socket);

    QTcpServer* m_listener = nullptr;
    QWebSocketServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_opening; // in the opening handshake, or just through it
    QTimer* m_trim = nullptr;
    int m_maxPagesPerAddress = 0;
    LineBudget m_refusals;
};
