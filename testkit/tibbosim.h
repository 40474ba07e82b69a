#pragma once

// A Tibbo device server as seen from its UDP programming port: one text command per datagram, a reply
// that starts with a status letter. It keeps the settings that the commands read and write, asks for a
// log-in before the programming commands, stays silent while it reboots, and records every datagram it
// receives. Tests replace its answer to any command by scripted datagrams (denials, split replies,
// garbage, silence) and can have a stranger send to the client before each answer.

#include "tibbosim_global.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QUdpSocket;

class TIBBOSIM_EXPORT TibboSim : public QObject
{
    Q_OBJECT
public:
    // The device server's state. Tests set and read it directly; the commands change it as a device would.
    struct Model
    {
        QString password; // a log-in is accepted when it carries the first 8 characters
        QString firmware = QStringLiteral("3.62/DS203");
        QString mac = QStringLiteral("0.36.119.48.28.162");
        QString status = QStringLiteral("00");
        // Programming settings by the two letters of their get and set commands (GIP, SIP, ...).
        QHash<QByteArray, QString> settings = defaultSettings();
        bool loggedIn = false;
        int reboots = 0;
    };

    // Binds 127.0.0.1 on a free port.
    explicit TibboSim(QObject* parent = nullptr);
    // Binds this address and port, e.g. any address on 65535 to hear a network's broadcasts as a device does.
    TibboSim(const QHostAddress& address, quint16 port, QObject* parent = nullptr);

    QString host() const;
    quint16 port() const;

    Model& model() { return m_model; }
    static QHash<QByteArray, QString> defaultSettings();

    // Answers the command with this code ("X", "L", "GIP", "SPN", ...) by these datagrams instead of the
    // model's reply, gapMs apart; an empty list means silence. The model still sees the command.
    void setReply(const QByteArray& code, const QList<QByteArray>& datagrams, int gapMs = 0);
    // Before each answer, sends payload to the client from a socket of its own bound to `from`.
    void setIntruder(const QHostAddress& from, const QByteArray& payload);

    const QList<QByteArray>& received() const { return m_received; }

    // The code a command datagram is known by: three letters for the get and set commands, else one.
    static QByteArray codeOf(const QByteArray& datagram);

signals:
    void datagramReceived(const QByteArray& datagram);
    void replySent(const QByteArray& datagram);

private:
    struct Scripted
    {
        QList<QByteArray> datagrams;
        int gapMs = 0;
    };

    void readPending();
    void answer(const QByteArray& datagram, const QHostAddress& client, quint16 clientPort);
    // The model's own reply; empty while the device server reboots.
    QList<QByteArray> modelReply(const QByteArray& datagram);
    void send(const QByteArray& datagram, const QHostAddress& client, quint16 clientPort);

    QUdpSocket* m_socket = nullptr;
    QUdpSocket* m_intruder = nullptr;
    QByteArray m_intruderPayload;
    Model m_model;
    QHash<QByteArray, Scripted> m_scripted;
    QList<QByteArray> m_received;
};
