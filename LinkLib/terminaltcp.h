#pragma once

// A terminal behind a Tibbo serial-to-Ethernet device server, over TCP. Before every connection attempt,
// when UdpUse is set, the device server is programmed with the default configuration script over UDP and
// its owner and device names are taken from the script's echo reply; the TCP connection follows whatever
// the script's outcome. A connect time-out or a socket error aborts the socket and the whole opening is
// tried again 5000 ms later.

#include "terminal.h"

#include "statusqml.h"

#include <QAbstractSocket>

class QTcpSocket;
class QTimer;

class LINKLIB_EXPORT TerminalTcp : public Terminal
{
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost)
    Q_PROPERTY(uint port READ portInt WRITE setPortInt)
    Q_PROPERTY(StatusQml* _status READ getStatus NOTIFY sigStatusChanged)
public:
    TerminalTcp(uint idx, QObject* parent);
    // A terminal without configuration: it connects only when its owner calls connectToHost(host, port),
    // and does not retry.
    explicit TerminalTcp(QObject* parent = nullptr);

    TerminalType type() const override;
    QString host() const override;
    uint portInt() const override;
    QIODevice* device() override;

    void setHost(QString host);
    void setPortInt(uint port);
    StatusQml* getStatus() { return &m_status; }

public slots:
    void OpenDevice() override;
    void connectToHost();
    void connectToHost(QString host, uint port);
    void disconnectFromHost();
    void sockConnected();
    void sockDisconnected();
    void sockError(QAbstractSocket::SocketError err);
    void connectTimeout();
    void scriptFinished(bool err, QString msg);
    void onEcho(QString str);
    void statusQml();
    void onStatus(Status status, QUuid uuid);

signals:
    void sigSockConnected();
    void sigSockDisconnected();
    void sigSockError(QString msg);
    void sigStatusQml(StatusQml* status);
    void sigStatusChanged();

private:
    void commonInit();
    // Aborts the attempt and, for a configured terminal, runs the opening again 5000 ms later, once however
    // many failures the attempt reports.
    void failAttempt(const QString& error);
    void retryLater();
    // A port setting outside 1 to 65535 would be cut to 16 bits and reach another port: it is reported and
    // nothing connects.
    bool portValid(uint port, const QString& setting);

    QTcpSocket* m_socket = nullptr;
    QString m_host;
    uint m_tcpPort = 0;
    uint m_udpPort = 0;
    bool m_udpUse = false;
    bool m_firstConnection = true;
    QTimer* m_connectTimer = nullptr;
    bool m_skipNextOpening = false;
    bool m_reconnect = false;
    QUuid m_ownUuid;
    StatusQml m_status;
    QTimer* m_retryTimer = nullptr;
};
