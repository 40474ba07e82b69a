/*
 * Plays the device server on one UDP socket: each valid datagram is recorded, run through the
 * model, and answered from there or from a script set for its code. The model holds the log-in,
 * settings and reboot count, so a reply depends on the commands before it. Everything runs from
 * the socket's signal and timers, so the owner's thread needs a running event loop.
 */
#include "tibbosim.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A reply is a list of datagrams; the model's has one, such as "A00" for the status, or a bare
// "A".
QList<QByteArray> accepted(const QString& text = QString())
{
    return {'A' + text.toLatin1()};
}

QList<QByteArray> refused(char letter)
{
    return {QByteArray(1, letter)};
}

} // namespace

TibboSim::TibboSim(QObject* parent)
    : TibboSim(QHostAddress(QHostAddress::LocalHost), 0, parent)
{
}

TibboSim::TibboSim(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    m_socket->bind(address, port);
    connect(m_socket, &QUdpSocket::readyRead, this, &TibboSim::readPending);
}

QString TibboSim::host() const
{
    return m_socket->localAddress().toString();
}

quint16 TibboSim::port() const
{
    return m_socket->localPort();
}

QHash<QByteArray, QString> TibboSim::defaultSettings()
{
    return {
        {"IP", QStringLiteral("127.0.0.1")},
        {"ON", QStringLiteral("HALL")},
        {"DN", QStringLiteral("GATE01")},
        {"PN", QStringLiteral("1001")},
        {"CT", QStringLiteral("5")},
        {"TP", QStringLiteral("0")},
        {"RM", QStringLiteral("1")},
        {"FC", QStringLiteral("1")},
        {"BR", QStringLiteral("5")},
    };
}

void TibboSim::setReply(const QByteArray& code, const QList<QByteArray>& datagrams, int gapMs)
{
    m_scripted.insert(code, {datagrams, gapMs});
}

void TibboSim::setIntruder(const QHostAddress& from, const QByteArray& payload)
{
    // A second call replaces the earlier stranger, socket and payload.
    delete m_intruder;
    m_intruder = new QUdpSocket(this);
    m_intruder->bind(from, 0);
    m_intruderPayload = payload;
}

QByteArray TibboSim::codeOf(const QByteArray& datagram)
{
    // "SPN1001" gives "SPN" and "Labc" gives "L". A lone "G" stays one letter and is later refused
    // as unknown.
    const bool getOrSet = datagram.startsWith('G') || datagram.startsWith('S');
    return datagram.left(getOrSet ? 3 : 1);
}

void TibboSim::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (datagram.isValid())
            answer(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void TibboSim::answer(const QByteArray& datagram, const QHostAddress& client, quint16 clientPort)
{
    m_received << datagram;
    emit datagramReceived(datagram);

    if (m_intruder)
        m_intruder->writeDatagram(m_intruderPayload, client, clientPort);

    // The model runs even when a script replaces its reply, so a log-in or a changed setting still
    // takes effect.
    QList<QByteArray> reply = modelReply(datagram);
    int gapMs = 0;
    const auto scripted = m_scripted.constFind(codeOf(datagram));
    if (scripted != m_scripted.cend()) {
        reply = scripted->datagrams;
        gapMs = scripted->gapMs;
    }
    // The first datagram leaves at once and number i after i * gapMs: with a gap of 50, at 0, 50
    // and 100 ms. The lambda holds copies, so a later setReply() does not alter datagrams already
    // waiting.
    for (int i = 0; i < reply.size(); ++i) {
        if (i == 0)
            send(reply.at(i), client, clientPort);
        else
            QTimer::singleShot(i * gapMs, this, [=] { send(reply.at(i), client, clientPort); });
    }
}

QList<QByteArray> TibboSim::modelReply(const QByteArray& datagram)
{
    const QByteArray code = codeOf(datagram);
    const QString argument = QString::fromLatin1(datagram.mid(code.size()));
    Model& m = m_model;

    if (code == "L") {
        // With the password "abcdefghij" only "abcdefgh" is accepted, not the full text. A wrong
        // attempt also ends a log-in that was in force.
        m.loggedIn = argument == m.password.left(8);
        return m.loggedIn ? accepted() : refused('D');
    }
    if (code == "O") {
        m.loggedIn = false;
        return accepted();
    }
    if (code == "V")
        return accepted('<' + m.firmware + '>');
    if (code == "X")
        return accepted(m.mac + '/' + m.settings.value("ON") + '/' + m.settings.value("DN"));
    if (code == "U")
        return accepted(m.status);
    if (code == "B")
        return accepted();

    // Everything else programs the device server and needs a log-in first.
    const bool programming = code == "E" || code == "I" || code.size() == 3;
    if (!programming)
        return refused('C');
    // An unknown three-letter command gets D before the log-in and C after it.
    if (!m.loggedIn)
        return refused('D');
    if (code == "E") {
        // The device server restarts instead of answering, and forgets the log-in.
        m.loggedIn = false;
        ++m.reboots;
        // An empty list makes answer() send nothing.
        return {};
    }
    if (code == "I") {
        // The log-in and the password stay as they are.
        m.settings = defaultSettings();
        return accepted();
    }
    // The settings present decide which keys exist: a set command changes a value but cannot add a
    // key.
    const QByteArray key = code.mid(1);
    if (!m.settings.contains(key))
        return refused('C');
    if (code.startsWith('G'))
        return accepted(m.settings.value(key));
    m.settings.insert(key, argument);
    return accepted();
}

void TibboSim::send(const QByteArray& datagram, const QHostAddress& client, quint16 clientPort)
{
    // Only the simulator's own replies pass here; the stranger's datagrams raise no replySent.
    m_socket->writeDatagram(datagram, client, clientPort);
    emit replySent(datagram);
}
