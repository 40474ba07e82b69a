#pragma once

// The link to one Tibbo device server's UDP programming port. Each command slot creates a short-lived
// command object (tibbocmd.h) that does one exchange on the link's socket and reports through the
// link's signals; the link runs one command at a time.

#include "bridgelib_global.h"
#include "tibbolink.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTimer;
class QUdpSocket;
class TibboCmd;

class BRIDGELIB_EXPORT TibboConfig : public TibboLink
{
    Q_OBJECT
public:
    explicit TibboConfig(QObject* parent = nullptr);
    // Connects at once.
    TibboConfig(const QString& host, unsigned short port, const QString& password, QObject* parent = nullptr);

    QString hostName() const override { return m_host; }
    unsigned short hostPort() const override { return m_port; }
    QString password() const override { return m_password; }
    QUdpSocket* sock() const override { return m_socket; }

public slots:
    void connectToHost();
    void connectToHost(const QString& host, unsigned short port);
    void disconnectFromHost();

    void login();
    void logout();
    void firmware();
    void echo();
    void status();
    void reboot();
    void buzz();
    void init();
    void ip();
    void setIP(const QString& value);
    void ownerName();
    void setOwnerName(const QString& value);
    void deviceName();
    void setDeviceName(const QString& value);
    void port();
    void setPort(const QString& value);
    void conTimeout();
    void setConTimeout(const QString& value);
    void protocol();
    void setProtocol(const QString& value);
    void routingMode();
    void setRoutingMode(const QString& value);
    void flowControl();
    void setFlowControl(const QString& value);
    void baudRate();
    void setBaudRate(const QString& value);

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* sender);
    void busy(bool busy);
    void finished(bool err, const QString& msg);
    void firmware(const QString& value);
    void echo(const QString& value);
    void status(const QString& value);
    void ip(const QString& value);
    void ownerName(const QString& value);
    void deviceName(const QString& value);
    void port(const QString& value);
    void conTimeout(const QString& value);
    void protocol(const QString& value);
    void routingMode(const QString& value);
    void flowControl(const QString& value);
    void baudRate(const QString& value);
    void connected();
    void disconnected();
    void error(QAbstractSocket::SocketError socketError);
    void error(bool err, const QString& msg);

protected:
    virtual QString fmtOutput() const;
    // Wires a command to this link: its value signal (firmware, ip, ...) to the link's signal of the same
    // name, and from its start on its busy and finished signals.
    void adopt(TibboCmd* cmd);

protected slots:
    virtual void _connected();

private slots:
    void _disconnected();
    void _connectTimeout();
    void _error(QAbstractSocket::SocketError socketError);

private:
    void setUp();
    void cmdStarted(TibboCmd* cmd);

    QUdpSocket* m_socket = nullptr;
    QString m_host;
    unsigned short m_port = 0;
    QTimer* m_connectTimer = nullptr;
    QString m_password;
};
