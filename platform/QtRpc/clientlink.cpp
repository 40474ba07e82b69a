#include "clientlink_p.h"

#include "methodtable_p.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcClient, "qtrpc.client", QtWarningMsg)

namespace QtRpc {

using namespace Wire;

ClientLink::ClientLink(ClientProxy* proxy)
    : QObject(proxy)
    , m_proxy(proxy)
    , m_keepAlive(new QTimer(this))
    , m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_keepAlive, &QTimer::timeout, this, [this] { keepAliveTick(); });
    QObject::connect(m_connectTimer, &QTimer::timeout, this,
        [this] { failConnect(ReturnValue(ConnectFailed, QStringLiteral("Connection timed out"))); });
}

ClientLink::~ClientLink()
{
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void ClientLink::copySettings(const ClientLink& other)
{
    connectTimeout = other.connectTimeout;
    callTimeout = other.callTimeout;
    pingInterval = other.pingInterval;
    deadInterval = other.deadInterval;
    maxFrame = other.maxFrame;
    maxEventQueue = other.maxEventQueue;
}

ReturnValue ClientLink::connectBlocking(const QUrl& url, const AuthToken& token)
{
    m_receiver = nullptr;
    const ReturnValue started = startConnect(url, token);
    if (started.isError())
        return started;
    const QDeadlineTimer deadline(connectTimeout);
    while (m_state == ClientProxy::Connecting) {
        if (deadline.hasExpired()) {
            failConnect(ReturnValue(ConnectFailed, QStringLiteral("Connection timed out")));
            break;
        }
        QTcpSocket* socket = m_socket;
        const int remaining = int(deadline.remainingTime());
        if (socket->state() != QAbstractSocket::ConnectedState) {
            if (socket->waitForConnected(remaining))
                sendHello();
        } else {
            sendHello();
            socket->waitForReadyRead(remaining);
            pump();
        }
        if (m_socket == socket && m_state == ClientProxy::Connecting
            && socket->state() == QAbstractSocket::UnconnectedState)
            failConnect(ReturnValue(ConnectFailed, socket->errorString()));
    }
    if (!m_events.isEmpty())
        scheduleDelivery();
    return m_connectOutcome;
}

ReturnValue ClientLink::connectAsync(const QUrl& url, QObject* receiver, const char* slot, const AuthToken& token)
{
    if (!receiver)
        return connectBlocking(url, token);
    QByteArray signature(slot);
    if (!signature.isEmpty() && signature.at(0) >= '0' && signature.at(0) <= '9')
        signature.remove(0, 1); // the code that SLOT() puts in front
    const int index
        = receiver->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData());
    const QMetaMethod method = receiver->metaObject()->method(index);
    const bool fits = index >= 0 && method.parameterCount() == 2 && method.parameterType(0) == QMetaType::UInt
        && method.parameterType(1) == qMetaTypeId<ReturnValue>();
    if (!fits)
        qCWarning(
            lcClient, "%s has no slot (uint, QtRpc::ReturnValue) named %s", receiver->metaObject()->className(), slot);
    const ReturnValue started = startConnect(url, token);
    m_receiver = receiver;
    m_receiverMethod = fits ? index : -1;
    const uint number = ++m_requestNumber;
    if (started.isError())
        notifyReceiver(started);
    return ReturnValue(number);
}

ReturnValue ClientLink::startConnect(const QUrl& url, const AuthToken& token)
{
    if (m_state != ClientProxy::Disconnected)
        disconnectLink();
    // The end of an earlier link that nobody has heard of yet is reported before the new one starts.
    const bool endPending = m_events.contains(QByteArray());
    clearEvents();
    if (endPending)
        emit m_proxy->disconnected();

    if (url.scheme() != QLatin1String("tcp") || url.host().isEmpty() || url.port() <= 0 || url.path().size() < 2)
        return ReturnValue(BadUrl, QStringLiteral("Invalid URL: %1").arg(url.toString(QUrl::RemovePassword)));
    hookUp();
    m_service = url.path().mid(1);
    const bool tokenGiven = !token.user().isEmpty() || !token.password().isEmpty();
    m_token = tokenGiven ? token : AuthToken(url.userName(), url.password());

    QTcpSocket* socket = new QTcpSocket(this);
    m_socket = socket;
    auto gone = [this, socket] {
        if (socket == m_socket)
            linkLost(socket->errorString());
    };
    QObject::connect(socket, &QTcpSocket::connected, this, [this] { sendHello(); });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, gone);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [gone](QAbstractSocket::SocketError error) {
        // A wait that runs out reports a time-out error but leaves the link as it was.
        if (error != QAbstractSocket::SocketTimeoutError)
            gone();
    });
    m_frames.clear();
    m_frames.setMaxPayload(quint32(maxFrame));
    m_helloSent = false;
    m_connectOutcome = ReturnValue(ConnectFailed, QStringLiteral("Connection timed out"));
    m_state = ClientProxy::Connecting;
    m_connectTimer->start(connectTimeout);
    socket->connectToHost(url.host(), quint16(url.port()));
    return ReturnValue(true);
}

void ClientLink::hookUp()
{
    if (m_table)
        return;
    m_table = &MethodTable::of(m_proxy->metaObject(), MethodTable::Client);
    const int base = QObject::staticMetaObject.methodCount();
    for (int k = 0; k < m_table->outgoing.size(); ++k)
        QMetaObject::connect(m_proxy, m_table->outgoing[k].index, this, base + k, Qt::DirectConnection);
}

void ClientLink::sendHello()
{
    if (m_helloSent || !m_socket || m_state != ClientProxy::Connecting)
        return;
    m_helloSent = true;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    write(helloFrame(m_service, m_token.user(), m_token.password()));
    if (m_socket) // a failed write may have ended the link already
        m_socket->flush();
}

void ClientLink::write(const QByteArray& frame)
{
    m_socket->write(frame);
    m_lastSent.restart();
}

void ClientLink::onReadyRead()
{
    pump();
    if (!m_inCall && !m_events.isEmpty())
        deliver();
}

void ClientLink::pump()
{
    if (!m_socket)
        return;
    // Read at the exact size: readAll() leaves a block up to twice as large as its bytes.
    m_frames.append(m_socket->read(m_socket->bytesAvailable()));
    QByteArray payload;
    while (m_socket) {
        const FrameBuffer::Status status = m_frames.next(&payload);
        if (status == FrameBuffer::NeedMore)
            return;
        if (status == FrameBuffer::Oversized) {
            linkLost(QStringLiteral("Protocol error: frame too large"));
            return;
        }
        m_lastReceived.restart();
        m_pingSince.invalidate();
        handleFrame(payload);
    }
}

void ClientLink::handleFrame(const QByteArray& payload)
{
    QDataStream in(payload);
    prepare(in);
    Header header;
    if (!readHeader(in, &header)) {
        linkLost(QStringLiteral("Protocol error: malformed frame"));
        return;
    }
    if (m_state == ClientProxy::Connecting) {
        if (header.kind != Welcome)
            linkLost(QStringLiteral("Protocol error: no welcome"));
        else if (header.value.isError())
            failConnect(header.value);
        else if (!header.value.toBool())
            failConnect(ReturnValue(AuthRefused, QStringLiteral("Authentication refused")));
        else
            admitted(header.value);
        return;
    }
    switch (header.kind) {
    case Result:
        if (m_inCall && header.callId == m_lastCallId && !m_haveResult) {
            m_result = header.value;
            m_haveResult = true;
        } else {
            linkLost(QStringLiteral("Protocol error: unexpected result"));
        }
        break;
    case EventFrame:
        // Events pile up only while a call is open or a receiver is slow; a service that floods
        // faster than that must not grow this process without bound.
        if (m_queuedBytes + payload.size() > maxEventQueue) {
            linkLost(QStringLiteral("Event queue overflow"));
            return;
        }
        m_queuedBytes += payload.size();
        m_events.enqueue(payload);
        break;
    case Ping:
        write(emptyFrame(Pong));
        break;
    case Pong:
        break;
    default:
        linkLost(QStringLiteral("Protocol error: unexpected frame"));
    }
}

void ClientLink::admitted(const ReturnValue& welcome)
{
    m_state = ClientProxy::Connected;
    m_connectTimer->stop();
    m_connectOutcome = welcome;
    m_lastReceived.restart();
    m_lastSent.restart();
    m_pingSince.invalidate();
    m_keepAlive->start(qMax(1, qMin(pingInterval, deadInterval) / 3));
    notifyReceiver(welcome);
}

void ClientLink::failConnect(const ReturnValue& error)
{
    if (m_state != ClientProxy::Connecting)
        return;
    m_state = ClientProxy::Disconnected;
    m_connectTimer->stop();
    dropSocket(false);
    m_connectOutcome = error;
    notifyReceiver(error);
}

void ClientLink::notifyReceiver(const ReturnValue& outcome)
{
    QObject* receiver = m_receiver;
    m_receiver = nullptr;
    if (!receiver || m_receiverMethod < 0)
        return;
    const int method = m_receiverMethod;
    const uint number = m_requestNumber;
    // Always queued: the receiver hears of the outcome from its own event loop, never from inside
    // the socket handling. The receiver's deletion cancels the call.
    QMetaObject::invokeMethod(
        receiver,
        [receiver, method, number, outcome] {
            uint n = number;
            ReturnValue value = outcome;
            void* args[] = {nullptr, &n, &value};
            QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, method, args);
        },
        Qt::QueuedConnection);
}

void ClientLink::linkLost(const QString& reason)
{
    if (m_state == ClientProxy::Connecting) {
        failConnect(ReturnValue(ConnectFailed, reason));
        return;
    }
    if (m_state != ClientProxy::Connected)
        return;
    qCDebug(lcClient, "link lost: %s", qPrintable(reason));
    m_state = ClientProxy::Disconnected;
    m_keepAlive->stop();
    dropSocket(false);
    m_events.enqueue(QByteArray());
    if (!m_inCall)
        scheduleDelivery();
}

void ClientLink::dropSocket(bool graceful)
{
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    m_socket = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (graceful) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(1000);
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

void ClientLink::disconnectLink()
{
    const bool wasConnected = m_state == ClientProxy::Connected;
    failConnect(ReturnValue(ConnectFailed, QStringLiteral("Connection cancelled")));
    m_state = ClientProxy::Disconnected;
    m_keepAlive->stop();
    clearEvents();
    dropSocket(true);
    if (wasConnected)
        emit m_proxy->disconnected();
}

void ClientLink::keepAliveTick()
{
    // A call does the same while it waits: no event loop runs then.
    if (m_state != ClientProxy::Connected || m_inCall)
        return;
    // A thread kept busy may not have read what arrived meanwhile: that is read before the link is judged.
    if (m_lastReceived.elapsed() >= deadInterval && m_socket->waitForReadyRead(0) && m_state != ClientProxy::Connected)
        return;
    checkKeepAlive();
}

// The link is lost when nothing arrived for the dead interval although a PING went out long enough before
// to be answered: a thread that was kept busy and sent no PING meanwhile pings first.
void ClientLink::checkKeepAlive()
{
    const bool answerDue = m_pingSince.isValid() && m_pingSince.elapsed() >= deadInterval - pingInterval;
    if (m_lastReceived.elapsed() >= deadInterval && answerDue) {
        linkLost(QStringLiteral("Keep-alive timeout"));
    } else if (m_lastReceived.elapsed() >= pingInterval || m_lastSent.elapsed() >= pingInterval) {
        if (!m_pingSince.isValid())
            m_pingSince.start();
        write(emptyFrame(Ping));
        if (m_socket) // a failed write may have ended the link already
            m_socket->flush();
    }
}

int ClientLink::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (m_table && id < m_table->outgoing.size()) {
        const ReturnValue result = invoke(m_table->outgoing[id], args);
        if (args[0])
            *static_cast<ReturnValue*>(args[0]) = result;
    }
    return -1;
}

ReturnValue ClientLink::invoke(const RemoteMethod& function, void** args)
{
    if (QThread::currentThread() != thread()) {
        qCWarning(lcClient, "%s called from a thread that does not own the proxy", function.signature.constData());
        return ReturnValue(WrongThread, QStringLiteral("Wrong thread"));
    }
    if (m_state != ClientProxy::Connected)
        return ReturnValue(NotConnected, QStringLiteral("Not connected"));
    QByteArray frame;
    const quint32 id = ++m_lastCallId;
    if (!function.streamable || !callFrame(&frame, id, function.signature, function.types, args + 1))
        return ReturnValue(BadArguments,
            QStringLiteral("Cannot send the arguments of %1").arg(QString::fromLatin1(function.signature)));
    write(frame);
    if (m_socket) // a failed write may have ended the link already
        m_socket->flush();

    // Wait on the socket itself: no event loop runs, so no event and no other call can slip in
    // while this call is open.
    ++m_inCall;
    m_haveResult = false;
    bool timedOut = false;
    const QDeadlineTimer deadline(callTimeout);
    while (!m_haveResult && m_state == ClientProxy::Connected) {
        if (deadline.hasExpired()) {
            timedOut = true;
            // A late answer would arrive out of step with the next call: end the link instead.
            linkLost(QStringLiteral("Call timeout"));
            break;
        }
        QTcpSocket* socket = m_socket;
        const int wait = int(qMin<qint64>(deadline.remainingTime(), m_keepAlive->interval()));
        if (!socket->waitForReadyRead(wait) && socket == m_socket && socket->state() != QAbstractSocket::ConnectedState)
            linkLost(socket->errorString());
        pump();
        // A stalled link is noticed at the keep-alive's dead interval, as outside a call, even when the
        // call's own time-out is longer; only after what had arrived was read.
        if (!m_haveResult && m_state == ClientProxy::Connected)
            checkKeepAlive();
    }
    --m_inCall;
    ReturnValue result = m_haveResult ? m_result
        : timedOut                    ? ReturnValue(CallTimeout, QStringLiteral("Call timed out"))
                                      : ReturnValue(ConnectionLost, QStringLiteral("Connection lost"));
    m_haveResult = false;
    if (!m_events.isEmpty())
        scheduleDelivery();
    return result;
}

void ClientLink::clearEvents()
{
    m_events.clear();
    m_queuedBytes = 0;
}

void ClientLink::scheduleDelivery()
{
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryPosted = false;
            deliver();
        },
        Qt::QueuedConnection);
}

void ClientLink::deliver()
{
    // One at a time, re-checking after each: a receiver may make calls (which queue further events
    // behind this loop rather than inside it), open a nested event loop, or delete the proxy.
    QPointer<ClientLink> guard(this);
    while (!m_inCall && !m_events.isEmpty()) {
        const QByteArray payload = m_events.dequeue();
        m_queuedBytes -= payload.size();
        if (payload.isNull())
            emit m_proxy->disconnected();
        else
            emitEvent(payload);
        if (!guard)
            return;
    }
}

void ClientLink::emitEvent(const QByteArray& payload)
{
    QDataStream in(payload);
    prepare(in);
    Header header;
    readHeader(in, &header);
    const auto it = m_table->incoming.constFind(header.signature);
    if (it == m_table->incoming.constEnd()) {
        qCDebug(lcClient, "%s does not declare the event %s", m_proxy->metaObject()->className(),
            header.signature.constData());
        return;
    }
    // Nothing would hear it: a broadcast that this client does not listen to costs it no decoding.
    if (!m_proxy->isSignalConnected(m_proxy->metaObject()->method(it->index)))
        return;
    ArgList args;
    if (!it->streamable || header.argc != it->types.size() || !args.load(in, it->types)) {
        qCWarning(lcClient, "dropping event %s with unreadable arguments", header.signature.constData());
        return;
    }
    QMetaObject::metacall(m_proxy, QMetaObject::InvokeMetaMethod, it->index, args.argv(nullptr));
}

} // namespace QtRpc
