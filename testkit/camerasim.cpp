/*
 * Serves HTTP on loopback, driven by the event loop of the thread it lives in. onReadyRead()
 * gathers the bytes of each connection in m_buffers and takeRequest() cuts complete heads out of
 * them. Each head is recorded and announced, then, unless the camera hangs, passed at once or
 * after the delay to answer(), which picks the reply that send() writes. Status, body and
 * credentials are read at that point, so a change made during the delay still affects a waiting
 * request.
 */
#include "camerasim.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// A request head larger than this is not from a camera client; the connection is dropped.
constexpr int maxHeadSize = 64 * 1024;

// Also the body text of error answers; a status not listed, such as 503, goes out as "503 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

CameraSim::CameraSim(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    setPicture(QSize(320, 240), Qt::gray);
    connect(m_server, &QTcpServer::newConnection, this, &CameraSim::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 CameraSim::port() const
{
    return m_server->serverPort();
}

void CameraSim::setPicture(const QSize& size, const QColor& colour)
{
    m_body = jpeg(size, colour);
}

void CameraSim::setCredentials(const QString& user, const QString& password)
{
    m_authorization = user.isEmpty() ? QByteArray() : basicAuthorization(user, password);
}

QByteArray CameraSim::jpeg(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QByteArray CameraSim::basicAuthorization(const QString& user, const QString& password)
{
    // User "a" with password "b" gives "Basic YTpi".
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void CameraSim::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // The socket is still emitting this signal, so it must not be deleted on the spot.
            socket->deleteLater();
        });
    }
}

void CameraSim::onReadyRead(QTcpSocket* socket)
{
    m_buffers[socket] += socket->readAll();
    Request request;
    // One read may bring part of a head or several heads, so the loop runs until no complete one
    // is left.
    while (takeRequest(socket, &request)) {
        m_requests.append(request);
        // Emitted before the answer is made, so a directly connected slot can still change it.
        emit requestReceived();
        if (m_hang)
            continue;
        if (m_delayMs <= 0) {
            answer(socket, request);
            continue;
        }
        // The client may disconnect during the delay, which deletes the socket; the guard is then
        // null and the request stays unanswered.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(m_delayMs, this, [this, guarded, request] {
            if (guarded)
                answer(guarded, request);
        });
    }
    // Complete heads are already gone from the buffer, so the limit applies to the unfinished
    // rest.
    if (m_buffers.value(socket).size() > maxHeadSize)
        socket->abort();
}

bool CameraSim::takeRequest(QTcpSocket* socket, Request* request)
{
    QByteArray& buffer = m_buffers[socket];
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    *request = Request();
    request->method = requestLine.value(0);
    request->target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request->headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    QElapsedTimer now;
    now.start();
    request->receivedAt = now.msecsSinceReference();
    return true;
}

void CameraSim::answer(QTcpSocket* socket, const Request& request)
{
    const bool close = request.headers.value("connection").toLower() == "close";
    // Checked before the status, so a request without the right credentials gets 401 whatever
    // setStatus() says.
    if (!m_authorization.isEmpty() && request.headers.value("authorization") != m_authorization) {
        send(socket, 401, "WWW-Authenticate: Basic realm=\"camera\"\r\nContent-Type: text/plain\r\n", "Unauthorized",
            close);
        return;
    }
    if (m_status != 200) {
        send(socket, m_status, "Content-Type: text/plain\r\n", reasonPhrase(m_status), close);
        return;
    }
    ++m_served;
    send(socket, 200, "Content-Type: image/jpeg\r\n", m_body, close);
}

void CameraSim::send(QTcpSocket* socket, int status, const QByteArray& extraHeaders, const QByteArray& body, bool close)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += extraHeaders;
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    socket->write(body);
    // disconnectFromHost() first sends what is still queued, so the body is not cut off.
    if (close)
        socket->disconnectFromHost();
}
