#pragma once

// An IP camera as the service sees it: an HTTP/1.1 server on loopback that answers a GET of any path
// with its snapshot, a JPEG of a given size and colour (or any body a test sets). It can ask for HTTP
// Basic authentication, answer with an error status, answer late or not at all, and it records every
// request it receives.

#include "camerasim_global.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

class CAMERASIM_EXPORT CameraSim : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 receivedAt = 0; // QElapsedTimer::msecsSinceReference() on arrival

        QUrl url() const { return QUrl::fromEncoded(target); }
    };

    // Binds 127.0.0.1 on a free port and serves a 320x240 grey snapshot.
    explicit CameraSim(QObject* parent = nullptr);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;

    // The snapshot: a JPEG of this size and colour, or any body as it is.
    void setPicture(const QSize& size, const QColor& colour);
    void setBody(const QByteArray& body) { m_body = body; }
    const QByteArray& body() const { return m_body; }

    // Answers 401 with a Basic challenge until a request carries these credentials; empty user: no check.
    void setCredentials(const QString& user, const QString& password);
    // The status of the answers that pass the authentication (200 serves the snapshot).
    void setStatus(int status) { m_status = status; }
    // Answers this many milliseconds after the request arrived.
    void setDelay(int ms) { m_delayMs = ms; }
    // Reads requests and never answers them.
    void setHang(bool hang) { m_hang = hang; }

    const QList<Request>& requests() const { return m_requests; }
    // Requests that were answered with the snapshot.
    int served() const { return m_served; }

    static QByteArray jpeg(const QSize& size, const QColor& colour);
    static QByteArray basicAuthorization(const QString& user, const QString& password);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Takes the next complete request head out of the socket's buffer; false while none is complete.
    bool takeRequest(QTcpSocket* socket, Request* request);
    void answer(QTcpSocket* socket, const Request& request);
    void send(QTcpSocket* socket, int status, const QByteArray& extraHeaders, const QByteArray& body, bool close);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QByteArray m_body;
    QByteArray m_authorization;
    int m_status = 200;
    int m_delayMs = 0;
    bool m_hang = false;
    int m_served = 0;
    QList<Request> m_requests;
};
