#include "webserver_p.h"

#include "logtext.h"
#include "settingsini.h"
#include "webclient_p.h"

#include <QWebSocket>
#include <QWebSocketServer>

WebServer::WebServer()
    : BackgroundThread(true)
{
    Journal::connectToLog(this);
}

WebServer::~WebServer()
{
    stop();
    // The pages' sockets go before the server whose TCP sockets they use.
    qDeleteAll(findChildren<WebClient*>(QString(), Qt::FindDirectChildrenOnly));
}

void WebServer::postConstruct()
{
    m_server = new QWebSocketServer(QStringLiteral("NorviService"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebServer::onNewConnection);
    connect(m_server, &QWebSocketServer::serverError, this, &WebServer::onServerError);
    const uint port = SettingsIniInstance()->valueServicePortWeb(12346);
    // Any address, IPv4 and IPv6 alike: an IPv4 peer then shows in its mapped form.
    const bool listening = port <= 65535 && m_server->listen(QHostAddress::Any, quint16(port));
    LOG_WRITE(LogInfo, QString(), QStringLiteral("[WebServer] Server created at port %1").arg(port));
    if (!listening)
        LOG_WRITE(LogError, QString(),
            QStringLiteral("[WebServer] Unable to listen at port %1: %2").arg(port).arg(m_server->errorString()));
}

void WebServer::onNewConnection()
{
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("[WebServer] New connection from %1:%2")
            .arg(WebClient::peerText(socket))
            .arg(socket->peerPort()));
    socket->setMaxAllowedIncomingMessageSize(quint64(MaxMessageSize));
    socket->setMaxAllowedIncomingFrameSize(quint64(MaxMessageSize));
    connect(socket, &QWebSocket::disconnected, this, &WebServer::onSockDisconnected);
    new WebClient(socket, this);
}

void WebServer::onServerError(QWebSocketProtocol::CloseCode cc)
{
    LOG_WRITE(LogError, QString(), QStringLiteral("[WebServer] Server error %1").arg(int(cc)));
}

void WebServer::onSockDisconnected()
{
    const auto* socket = qobject_cast<const QWebSocket*>(sender());
    if (!socket)
        return;
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("[WebServer] Connection lost to %1:%2")
            .arg(WebClient::peerText(socket))
            .arg(socket->peerPort()));
}
