#pragma once

// The WebSocket bridge for web pages: listens on [Service] PortWeb on its own thread and makes a WebClient
// for every accepted connection. The clients, their sockets and their RPC links all live in this thread, so
// a slow RPC call of one peer makes every other peer wait.

#include "hublib_global.h"

#include <backgroundthread.h>

#include <QString>
#include <QWebSocketProtocol>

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
    void onNewConnection();
    void onServerError(QWebSocketProtocol::CloseCode cc);
    void onSockDisconnected();

protected:
    void postConstruct() override;

private:
    QWebSocketServer* m_server = nullptr;
};
