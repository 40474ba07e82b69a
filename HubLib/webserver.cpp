/*
 * Takes each TCP connection from the listener, lets the WebSocket server do the handshake on it,
 * and ends with a WebClient or a refusal. m_opening carries the TCP socket from onTcpConnection to
 * onNewConnection, where takeTransport finds it again by the peer's address and port. The pages of
 * an address are not counted in a field: the WebClient children of this object are the record,
 * both for mayAdmit and for the destructor.
 */
#include "webserver_p.h"

#include "logtext.h"
#include "settingsini.h"
#include "webclient_p.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

#include <malloc.h>

WebServer::WebServer()
    : BackgroundThread(true)
{
    Journal::connectToLog(this);
}

WebServer::~WebServer()
{
    // The worker has to end first, so that no slot runs there while this thread deletes the pages.
    stop();
    // The pages' sockets go before the server whose TCP sockets they use.
    qDeleteAll(findChildren<WebClient*>(QString(), Qt::FindDirectChildrenOnly));
}

void WebServer::postConstruct()
{
    m_server = new QWebSocketServer(QStringLiteral("NorviService"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebServer::onNewConnection);
    connect(m_server, &QWebSocketServer::serverError, this, &WebServer::onServerError);
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &WebServer::onTcpConnection);
    // A page that was closed for not reading leaves up to a MiB of freed output scattered in the heaps of
    // several threads, which the allocator keeps; after a run of such pages that stays with the process.
    // A second after pages go, the free memory is handed back.
    m_trim = new QTimer(this);
    m_trim->setSingleShot(true);
    m_trim->setInterval(1000);
    connect(m_trim, &QTimer::timeout, this, [] { ::malloc_trim(0); });
    m_maxPagesPerAddress = SettingsIniInstance()->valueServiceMaxClientsPerAddress();
    // Checked against 65535 before the cast to quint16, which would turn 65537 into port 1.
    const uint port = SettingsIniInstance()->valueServicePortWeb(12346);
    // Any address, IPv4 and IPv6 alike: an IPv4 peer then shows in its mapped form.
    const bool listening = port <= 65535 && m_listener->listen(QHostAddress::Any, quint16(port));
    LOG_WRITE(LogInfo, QString(), QStringLiteral("[WebServer] Server created at port %1").arg(port));
    if (!listening)
        LOG_WRITE(LogError, QString(),
            QStringLiteral("[WebServer] Unable to listen at port %1: %2").arg(port).arg(m_listener->errorString()));
}

void WebServer::onTcpConnection()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Listed before the handshake starts, so that the socket can be found however soon the
        // handshake ends.
        m_opening.append(socket);
        m_server->handleConnection(socket);
    }
}

QTcpSocket* WebServer::takeTransport(const QWebSocket* socket)
{
    // Stays null when no listed socket matches. Two pages of one address differ in their port, as
    // 50001 and 50002 do. The loop runs on after a match to clear the null entries behind it too.
    QTcpSocket* found = nullptr;
    // Sockets whose handshake failed are gone by now; their places are cleared on the way.
    for (auto it = m_opening.begin(); it != m_opening.end();) {
        QTcpSocket* candidate = *it;
        const bool match = candidate && candidate->peerPort() == socket->peerPort()
            && candidate->peerAddress() == socket->peerAddress();
        if (match)
            found = candidate;
        if (match || !candidate)
            it = m_opening.erase(it);
        else
            ++it;
    }
    return found;
}

bool WebServer::mayAdmit(const QWebSocket* socket)
{
    const QHostAddress peer = WebClient::peerHost(socket);
    const QList<WebClient*> pages = findChildren<WebClient*>(QString(), Qt::FindDirectChildrenOnly);
    // The new socket has no WebClient yet, so it is not in the count: with a limit of 3, a page is
    // admitted while 2 are held and refused at 3.
    const auto held = std::count_if(
        pages.cbegin(), pages.cend(), [&peer](const WebClient* page) { return page->peerHost() == peer; });
    if (held < m_maxPagesPerAddress)
        return true;
    const QString line = m_refusals.pass(QStringLiteral("[WebServer] Connection from %1:%2 refused: its address "
                                                        "holds %3 pages already.")
                                             .arg(WebClient::peerText(socket))
                                             .arg(socket->peerPort())
                                             .arg(held));
    // A null line means that m_refusals held it back; the page is refused all the same.
    if (!line.isNull())
        LOG_WRITE(LogError, QString(), line);
    return false;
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
    // Taken before the admission check, so that a refused page's socket leaves m_opening as well.
    QTcpSocket* transport = takeTransport(socket);
    if (!mayAdmit(socket)) {
        // No WebClient takes over a refused socket, so it deletes itself once disconnected;
        // deferred deletion lets onSockDisconnected still read its peer.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many connections"));
        return;
    }
    new WebClient(socket, transport, this);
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
    // A running timer is not restarted, or a steady stream of leaving pages would put the trim
    // off: pages gone at 0 and 900 ms share the one at 1000 ms.
    if (!m_trim->isActive())
        m_trim->start();
}
