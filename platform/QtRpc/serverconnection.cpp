#include "serverconnection_p.h"

#include "serviceproxy.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstring>

Q_LOGGING_CATEGORY(lcServer, "qtrpc.server", QtWarningMsg)

namespace QtRpc {

using namespace Wire;

namespace {

// Whether two values of a type stream to the same bytes; false for a type not compared here.
bool sameBytes(int type, const void* a, const void* b)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return std::memcmp(a, b, size_t(QMetaType::sizeOf(type))) == 0;
    case QMetaType::QString: {
        // A null text streams otherwise than an empty one, which compares equal.
        const auto& x = *static_cast<const QString*>(a);
        const auto& y = *static_cast<const QString*>(b);
        return x.isNull() == y.isNull() && x == y;
    }
    case QMetaType::QByteArray: {
        const auto& x = *static_cast<const QByteArray*>(a);
        const auto& y = *static_cast<const QByteArray*>(b);
        return x.isNull() == y.isNull() && x == y;
    }
    case QMetaType::QDateTime: {
        // Equal instants in other zones stream otherwise; a named zone is not compared.
        const auto& x = *static_cast<const QDateTime*>(a);
        const auto& y = *static_cast<const QDateTime*>(b);
        return x.timeSpec() != Qt::TimeZone && x.timeSpec() == y.timeSpec() && x.offsetFromUtc() == y.offsetFromUtc()
            && x == y;
    }
    default:
        return false;
    }
}

// The last event streamed in this thread, with copies of its arguments. A broadcast reaches every connection
// with the same arguments, one after the other: it is streamed once, and the others send the same bytes.
class LastEvent
{
public:
    ~LastEvent() { clear(); }

    bool matches(const RemoteMethod& event, void* const* args) const
    {
        if (m_values.isEmpty() || m_signature != event.signature || m_types != event.types)
            return false;
        for (int i = 0; i < m_types.size(); ++i)
            if (!sameBytes(m_types[i], m_values[i], args[i]))
                return false;
        return true;
    }
    const QByteArray& frame() const { return m_frame; }

    // Kept only for events whose every argument can be compared.
    void keep(const RemoteMethod& event, void* const* args, const QByteArray& frame)
    {
        clear();
        if (event.types.isEmpty())
            return;
        for (int i = 0; i < event.types.size(); ++i)
            if (!sameBytes(event.types[i], args[i], args[i]))
                return;
        m_signature = event.signature;
        m_types = event.types;
        for (int i = 0; i < m_types.size(); ++i)
            m_values.append(QMetaType::create(m_types[i], args[i]));
        m_frame = frame;
    }

private:
    void clear()
    {
        for (int i = 0; i < m_values.size(); ++i)
            QMetaType::destroy(m_types[i], m_values[i]);
        m_values.clear();
        m_frame.clear();
    }

    QByteArray m_signature;
    QVector<int> m_types;
    QVector<void*> m_values;
    QByteArray m_frame;
};

thread_local LastEvent lastEvent;

} // namespace

QHostAddress remoteHost(const QTcpSocket* socket)
{
    // A dual-stack listener sees IPv4 clients as mapped IPv6 addresses; a host counts once either way.
    bool isIPv4 = false;
    const quint32 ipv4 = socket->peerAddress().toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : socket->peerAddress();
}

ServerConnection::ServerConnection(Server* server, QTcpSocket* socket)
    : QObject(server)
    , m_server(server)
    , m_limits(server->limits())
    , m_socket(socket)
    , m_peer(remoteHost(socket))
    , m_timer(new QTimer(this))
    , m_frames(quint32(m_limits.helloFrameSize))
{
    socket->setParent(this);
    // Each turn of the event loop takes at most this much from one client, so that a turn over many
    // busy connections (clients pushing large frames) stays short for the others.
    socket->setReadBufferSize(64 * 1024);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { updateHeld(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { end(m_socket->errorString(), false); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError)
            end(m_socket->errorString(), false);
    });
    // One single-shot timer watches the handshake deadline and, once admitted, the idle time (or the
    // keep-alive's) and the first call's; it is re-armed only when it fires, so traffic costs no timer work.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { onDeadline(); });
    m_lastReceived.start();
    m_lastSent.start();
    m_lastPinged.start();
    m_timer->start(m_limits.handshakeTimeout);
}

void ServerConnection::onDeadline()
{
    if (inHandshake()) {
        end(QStringLiteral("Handshake timeout"), false);
        return;
    }
    if (m_lastReceived.elapsed() >= deadInterval()) {
        // A thread kept busy may not have read what arrived meanwhile: that is read before the link is judged.
        if (m_socket->waitForReadyRead(0) && m_state == Closed)
            return;
        // With a keep-alive, the link is lost once a PING went out long enough before to be answered: after
        // a time this thread was kept busy, it pings first.
        const bool answerDue = !keepAliveOn()
            || (m_pingSince.isValid() && m_pingSince.elapsed() >= deadInterval() - m_instance->m_pingMsecs);
        if (m_lastReceived.elapsed() >= deadInterval() && answerDue) {
            end(keepAliveOn() ? QStringLiteral("Keep-alive timeout") : QStringLiteral("Idle timeout"), false);
            return;
        }
    }
    if (awaitingFirstCall() && m_admittedAt.elapsed() >= m_limits.firstCallTimeout) {
        if (m_server)
            m_server->logRefusal(m_peer,
                QStringLiteral("dropped: no call within %1 ms of its admission").arg(m_limits.firstCallTimeout));
        end(QStringLiteral("No call after the handshake"), false);
        return;
    }
    if (keepAliveOn() && (untilPing() <= 0 || m_lastReceived.elapsed() >= deadInterval())) {
        m_lastPinged.restart();
        if (!m_pingSince.isValid())
            m_pingSince.start();
        send(emptyFrame(Ping));
        if (m_state == Closed)
            return;
        m_socket->flush();
    }
    arm();
}

void ServerConnection::arm()
{
    qint64 left = deadInterval() - m_lastReceived.elapsed();
    if (keepAliveOn() && m_pingSince.isValid())
        left = qMax(left, deadInterval() - m_instance->m_pingMsecs - m_pingSince.elapsed());
    if (awaitingFirstCall())
        left = qMin(left, m_limits.firstCallTimeout - m_admittedAt.elapsed());
    if (keepAliveOn())
        left = qMin(left, untilPing());
    m_timer->start(int(qMax<qint64>(0, left)));
}

bool ServerConnection::keepAliveOn() const
{
    return m_instance && m_instance->m_pingMsecs > 0;
}

qint64 ServerConnection::deadInterval() const
{
    return keepAliveOn() ? m_instance->m_deadMsecs : m_limits.idleTimeout;
}

qint64 ServerConnection::untilPing() const
{
    // Quiet in either direction for the interval; a client that only listens is asked once per interval.
    const qint64 quiet = qMax(m_lastReceived.elapsed(), m_lastSent.elapsed());
    return m_instance->m_pingMsecs - qMin(quiet, m_lastPinged.elapsed());
}

bool ServerConnection::awaitingFirstCall() const
{
    // A client of an object without functions can only listen.
    return !m_called && !m_table->incoming.isEmpty();
}

ServerConnection::~ServerConnection()
{
    shut(QStringLiteral("Server shutting down"), false);
    finish();
}

void ServerConnection::onReadyRead()
{
    ++m_busy;
    readFrames();
    if (--m_busy == 0 && m_disposePending)
        deleteLater();
}

void ServerConnection::readFrames()
{
    if (m_state == Closed)
        return;
    // Read at the exact size: readAll() leaves a block up to twice as large as its bytes.
    m_frames.append(m_socket->read(m_socket->bytesAvailable()));
    updateHeld();
    QByteArray payload;
    while (m_state != Closed) {
        const FrameBuffer::Status status = m_frames.next(&payload);
        if (status == FrameBuffer::NeedMore)
            break;
        if (status == FrameBuffer::Oversized) {
            end(QStringLiteral("Protocol error: frame too large"), false);
            return;
        }
        m_lastReceived.restart();
        m_pingSince.invalidate();
        handleFrame(payload);
    }
    updateHeld();
}

void ServerConnection::handleFrame(const QByteArray& payload)
{
    QDataStream in(payload);
    prepare(in);
    Header header;
    const bool wellFormed = readHeader(in, &header);
    if (m_state == Handshake) {
        if (!wellFormed || header.kind != Hello)
            refuse(ReturnValue(ProtocolError, QStringLiteral("Protocol error")),
                QStringLiteral("Protocol error: handshake expected"));
        else
            handleHello(header);
        return;
    }
    if (m_state == Verifying) {
        // The client speaks before it has been answered.
        end(QStringLiteral("Protocol error: frame before the welcome"), false);
        return;
    }
    if (!wellFormed) {
        end(QStringLiteral("Protocol error: malformed frame"), false);
        return;
    }
    switch (header.kind) {
    case Call:
        handleCall(header, in);
        break;
    case Ping:
        send(emptyFrame(Pong));
        m_socket->flush();
        break;
    case Pong:
        break;
    default:
        end(QStringLiteral("Protocol error: unexpected frame"), false);
    }
}

void ServerConnection::handleHello(const Header& header)
{
    if (refusedForPlaces())
        return;
    const Server::Factory factory = m_server->factory(header.service);
    ServiceProxy* instance = factory ? factory() : nullptr;
    if (!instance) {
        const QString reason = QStringLiteral("Unknown service: %1").arg(header.service);
        refuse(ReturnValue(UnknownService, reason), reason);
        return;
    }
    m_instance = instance;
    connect(instance, &ServiceProxy::closeRequested, this, &ServerConnection::close, Qt::QueuedConnection);
    connect(instance, &ServiceProxy::keepAliveChanged, this, [this] {
        if (isEstablished())
            arm();
    });
    m_table = &MethodTable::of(instance->metaObject(), MethodTable::Service);
    const int base = QObject::staticMetaObject.methodCount();
    for (int k = 0; k < m_table->outgoing.size(); ++k)
        QMetaObject::connect(instance, m_table->outgoing[k].index, this, base + k, Qt::DirectConnection);

    connect(instance, &ServiceProxy::authFinished, this, [this](const ReturnValue& verdict) {
        if (m_state == Verifying)
            conclude(verdict);
    });
    instance->m_peer = m_peer;
    const ReturnValue verdict = instance->auth(AuthToken(header.user, header.password));
    if (instance->m_authDeferred)
        m_state = Verifying;
    else
        conclude(verdict);
}

bool ServerConnection::refusedForPlaces()
{
    const QString full = m_server ? m_server->admission(m_peer) : QStringLiteral("the server is gone");
    if (full.isNull())
        return false;
    if (m_server)
        m_server->logRefusal(m_peer, QStringLiteral("refused: ") + full);
    refuse(ReturnValue(TooManyConnections, QStringLiteral("Too many connections")),
        QStringLiteral("Too many connections"));
    return true;
}

void ServerConnection::conclude(const ReturnValue& verdict)
{
    if (verdict.isError() || !verdict.toBool()) {
        refuse(verdict.isError() ? verdict : ReturnValue(AuthRefused, QStringLiteral("Authentication refused")),
            QStringLiteral("Authentication refused"));
        return;
    }
    // Places may have been taken while the verdict was being made elsewhere.
    if (refusedForPlaces())
        return;
    m_state = Established;
    m_admitted = true;
    m_frames.setMaxPayload(quint32(m_limits.frameSize));
    send(welcomeFrame(ReturnValue(true)));
    m_socket->flush();
    m_admittedAt.start();
    arm();
}

void ServerConnection::handleCall(const Header& header, QDataStream& in)
{
    m_called = true;
    const QString signature = QString::fromLatin1(header.signature);
    const auto it = m_table->incoming.constFind(header.signature);
    if (it == m_table->incoming.constEnd()) {
        send(resultFrame(
            header.callId, ReturnValue(NoSuchFunction, QStringLiteral("No such function: %1").arg(signature))));
        m_socket->flush();
        return;
    }
    if (header.argc != it->types.size()) {
        end(QStringLiteral("Protocol error: wrong argument count for %1").arg(signature), false);
        return;
    }
    ArgList args;
    if (!it->streamable || !args.load(in, it->types)) {
        send(resultFrame(
            header.callId, ReturnValue(BadArguments, QStringLiteral("Bad arguments for %1").arg(signature))));
        m_socket->flush();
        return;
    }
    if (!m_instance) {
        end(QStringLiteral("Service object deleted"), false);
        return;
    }
    ReturnValue result;
    QMetaObject::metacall(m_instance, QMetaObject::InvokeMetaMethod, it->index, args.argv(&result));
    // The link may have ended while the slot ran; its result then has nowhere to go.
    if (m_state == Closed)
        return;
    // Events the slot emitted are already in the socket's buffer, ahead of its result.
    send(resultFrame(header.callId, result));
    m_socket->flush();
}

void ServerConnection::refuse(const ReturnValue& error, const QString& reason)
{
    send(welcomeFrame(error));
    end(reason, true);
}

void ServerConnection::send(const QByteArray& frame)
{
    if (m_state == Closed)
        return;
    m_socket->write(frame);
    m_lastSent.restart();
    if (m_socket->bytesToWrite() > m_limits.outputQueue) {
        // A burst may exceed the cap for a moment; only what the client leaves unread counts.
        m_socket->flush();
        if (m_socket->bytesToWrite() > m_limits.outputQueue) {
            end(QStringLiteral("Output queue overflow"), false);
            return;
        }
    }
    updateHeld();
}

void ServerConnection::updateHeld()
{
    const qint64 held = m_state == Closed ? 0 : m_frames.held() + m_socket->bytesToWrite();
    const qint64 delta = held - m_held;
    m_held = held;
    if (delta != 0 && m_server)
        m_server->held(delta);
}

void ServerConnection::end(const QString& reason, bool graceful)
{
    shut(reason, graceful);
    if (m_busy > 0)
        m_disposePending = true;
    else
        deleteLater();
}

void ServerConnection::shut(const QString& reason, bool graceful)
{
    if (m_state == Closed)
        return;
    qCDebug(lcServer, "connection ends: %s", qPrintable(reason));
    m_state = Closed;
    m_reason = reason;
    m_timer->stop();
    disconnect(m_socket, nullptr, this, nullptr);
    m_frames.clear();
    if (graceful) {
        m_socket->flush();
        m_socket->disconnectFromHost();
    } else {
        m_socket->abort();
    }
    updateHeld();
}

void ServerConnection::close(const QString& reason)
{
    if (m_state == Closed)
        return;
    shut(reason, true);
    const auto gone = [this] {
        if (m_busy > 0)
            m_disposePending = true;
        else
            deleteLater();
    };
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        gone();
        return;
    }
    connect(m_socket, &QTcpSocket::disconnected, this, gone);
    QTimer::singleShot(m_limits.closeTimeout, this, gone);
}

void ServerConnection::dispose()
{
    if (m_busy == 0) {
        delete this;
        return;
    }
    m_disposePending = true;
    setParent(nullptr);
    m_server = nullptr;
}

void ServerConnection::finish()
{
    ServiceProxy* instance = m_instance;
    m_instance = nullptr;
    if (!instance)
        return;
    if (m_admitted)
        instance->disconnected(m_reason);
    delete instance;
}

int ServerConnection::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (!m_table || id >= m_table->outgoing.size())
        return -1;
    const RemoteMethod& event = m_table->outgoing[id];
    QByteArray frame;
    if (lastEvent.matches(event, args + 1)) {
        frame = lastEvent.frame();
    } else if (!event.streamable || !eventFrame(&frame, event.signature, event.types, args + 1)) {
        qCWarning(lcServer, "event %s cannot be streamed; dropped", event.signature.constData());
        return -1;
    } else {
        lastEvent.keep(event, args + 1, frame);
    }
    if (QThread::currentThread() == thread()) {
        if (m_state == Established)
            send(frame);
    } else {
        // Emitted from a foreign thread: the bytes are made there, sent from the connection's thread.
        QMetaObject::invokeMethod(
            this,
            [this, frame] {
                if (m_state == Established)
                    send(frame);
            },
            Qt::QueuedConnection);
    }
    return -1;
}

} // namespace QtRpc
