#pragma once

// The byte link of a simulated terminal: a TCP listener on loopback, or a device the test attaches (the
// far end of a serial pair). A terminal talks to one host, so the newest connection wins and the one
// before it is closed. The simulator behind it keeps only its protocol.

#include "terminalsim_global.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>

class QTcpServer;

class TERMINALSIM_EXPORT SimTransport : public QObject
{
    Q_OBJECT
public:
    explicit SimTransport(QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // Takes the device as the link, in place of the one before.
    void attach(QIODevice* device);
    bool connected() const;
    // The link of the bytes being received: a simulator that closed it halfway through a chunk stops.
    QIODevice* device() const { return m_device; }
    void write(const QByteArray& bytes);
    // Closes the link (a socket is deleted); a new connection may follow.
    void close();

signals:
    // A new link is in place: the exchange starts afresh.
    void attached();
    void received(QByteArray bytes);

private:
    void onNewConnection();
    void onReadyRead();

    QTcpServer* m_server = nullptr;
    QPointer<QIODevice> m_device;
};
