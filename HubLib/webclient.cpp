/*
 * Bridges one page's web socket to the service: construction wires the signals, then opens the RPC
 * link in the same call. Each text message is turned into a decision by decideWebRequest, and the
 * switch on it makes the matching client call. Replies take two ways back, directly from a return
 * value or later through the client's signals, and both end in sendJSON, which drops output for a
 * closed page and measures the queue after each send. The socket's disconnected signal ends the
 * whole object.
 */
#include "webclient_p.h"

#include "clientobject.h"
#include "logtext.h"
#include "settingsini.h"
#include "webrequest_p.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

// The peer's address and port are copied at the start, so prefix() never asks the socket. The
// destructor logs through it when the socket may already be deleted.
WebClient::WebClient(QWebSocket* socket, QTcpSocket* transport, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peerHost(peerHost(socket))
    , m_peerAddress(peerText(socket))
    , m_peerPort(socket->peerPort())
{
    Journal::connectToLog(this);
    // Owned here, so that it follows this object between threads and goes with it.
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebClient::onTextMessageReceived);
    connect(m_socket, &QWebSocket::disconnected, this, &WebClient::onSocketDisconnected);
    // Both deletions wait for the event loop, so a close in the middle of a call leaves this
    // object valid until that call returns. onSocketDisconnected is connected first and still
    // finds the socket alive.
    connect(m_socket, &QWebSocket::disconnected, m_socket, &QObject::deleteLater);
    connect(m_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
    // Queued, so that the look comes after the page's frames of this read, and Qt's answers to them, are handled.
    if (transport)
        connect(transport, &QTcpSocket::readyRead, this, &WebClient::checkOutput, Qt::QueuedConnection);
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Created."));

    m_client = new ClientObject(this);
    QObject::connect(m_client, qOverload<Status>(&ClientObject::sigStatus), this, &WebClient::onStatus);
    QObject::connect(m_client, &ClientObject::sigTermWorking, this, &WebClient::onTermWorking);
    QObject::connect(m_client, &ClientObject::sigRegs, this, &WebClient::onRegs);
    // Comes last because a failed link closes the socket, and the disconnected handlers must be in
    // place by then.
    connectToService();
}

WebClient::~WebClient()
{
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Destroyed. UUID: ") + m_uuid);
}

QString WebClient::peerText(const QWebSocket* socket)
{
    const QHostAddress host = peerHost(socket);
    // Peers without an IPv4 form share this text, so only the port tells their log lines apart.
    return host.protocol() == QAbstractSocket::IPv4Protocol ? host.toString() : QStringLiteral("0.0.0.0");
}

QHostAddress WebClient::peerHost(const QWebSocket* socket)
{
    bool ok = false;
    // The flag decides, not the number: 0 is also a valid result, for 0.0.0.0.
    const quint32 ipv4 = socket->peerAddress().toIPv4Address(&ok);
    return ok ? QHostAddress(ipv4) : socket->peerAddress();
}

QString WebClient::prefix() const
{
    return QStringLiteral("[WebClient %1:%2] ").arg(m_peerAddress).arg(m_peerPort);
}

void WebClient::connectToService()
{
    SettingsIni* settings = SettingsIniInstance();
    QUrl url;
    url.setScheme(QStringLiteral("tcp"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(int(settings->valueServicePort(12345)));
    // A URL with a host needs a path that starts with a slash; with the default name it is
    // /NorviService.
    url.setPath(QLatin1Char('/') + settings->valueServiceName(QStringLiteral("NorviService")));
    // Taken before the password is set, so the log lines that print m_url cannot show it.
    m_url = url.toString();
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Connecting to ") + m_url);

    // The page's access password goes on to the service, which alone decides; it is never logged.
    const QString password
        = QUrlQuery(m_socket->requestUrl()).queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (!password.isEmpty())
        url.setPassword(password);
    // Full encoding keeps special characters in the password from breaking the URL: a%40b in the
    // page's query is read as a@b and goes out as a%40b again.
    const QtRpc::ReturnValue result = m_client->connect(url.toString(QUrl::FullyEncoded));
    if (result.isError()) {
        LOG_WRITE(LogError, prefix(), result.errString());
        // A page without a link to the service could only wait: it is told why its connection ends.
        if (result.errNumber() == QtRpc::AuthRefused)
            m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Access refused"));
        else
            m_socket->close(QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("Service unavailable"));
        // m_uuid stays empty here, and no retry follows: the page has to open a new connection.
        return;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Connected to ") + m_url);
    m_uuid = m_client->clientUuid().toString().toUpper();
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("UUID: ") + m_uuid);
}

void WebClient::onSocketDisconnected()
{
    // Qt closes with 1009 on its own when a message or frame is above the limit.
    if (m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        LOG_WRITE(LogError, prefix(), QStringLiteral("Message too large; connection closed."));
}

void WebClient::onTextMessageReceived(QString msg)
{
    const WebRequest request = decideWebRequest(msg);
    LOG_WRITE(request.level, prefix(), request.logText);
    switch (request.action) {
    case WebRequest::AskTermCount: {
        const uint count = m_client->termCount().toUInt();
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Got %1").arg(count));
        // JSON values have no unsigned type; qint64 holds every 32-bit count, while 3000000000
        // would turn negative as an int.
        sendJSON({{QStringLiteral("Response"), QStringLiteral("TermCount")}, {QStringLiteral("Value"), qint64(count)}});
        break;
    }
    case WebRequest::SelectTerminal:
        m_client->setIndex(request.value);
        break;
    case WebRequest::AskStatus:
        // Nothing is sent from here; a status reaches the page through onStatus when the client
        // emits sigStatus.
        m_client->status();
        break;
    case WebRequest::RunDirectCommand:
        m_client->directCommand(request.value);
        break;
    case WebRequest::LogOnly:
        break;
    }
}

void WebClient::onStatus(Status status)
{
    // An invalid date-time becomes an empty string, so the DateTime key is present either way.
    sendJSON({
        {QStringLiteral("Response"), QStringLiteral("Status")},
        {QStringLiteral("Firmware"), status.version()},
        {QStringLiteral("Serial"), status.serialHex()},
        {QStringLiteral("Buffer"), int(status.buffer())},
        {QStringLiteral("DateTime"), status.datetime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QStringLiteral("Resets"), int(status.reset())},
        {QStringLiteral("Fatals"), int(status.fatal())},
    });
}

void WebClient::onTermWorking(bool bWorking)
{
    sendJSON({{QStringLiteral("Response"), QStringLiteral("Busy")}, {QStringLiteral("Value"), bWorking}});
}

void WebClient::onRegs(RegistrationList regList)
{
    // One message per registration, in list order, and none for an empty list. If a send overflows
    // the queue and closes the page, the remaining calls return at sendJSON's state check.
    for (const Registration& reg : regList.list())
        sendJSON({{QStringLiteral("Response"), QStringLiteral("Registration")}, {QStringLiteral("Value"), reg.raw()}});
}

void WebClient::sendJSON(const QJsonObject& object)
{
    // A page closed for its output may still have answers on their way to it.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Sending JSON: ") + text);
    m_socket->sendTextMessage(text);
    checkOutput();
}

void WebClient::checkOutput()
{
    const qint64 waiting = m_socket->bytesToWrite();
    // Exactly 1048576 waiting bytes are still accepted; one more closes the page. The state check
    // keeps a queued call from closing and logging a second time.
    if (waiting <= MaxOutputQueue || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    LOG_WRITE(LogError, prefix(),
        QStringLiteral("%1 bytes wait for a page that does not read; connection closed.").arg(waiting));
    m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Output queue overflow"));
    // The close frame would only join the queue: the socket goes now, and the queue with it.
    m_socket->abort();
}
