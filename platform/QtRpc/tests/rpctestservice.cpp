/*
 * Publishes a scripted service from a server in a thread of its own and records what the instances
 * do. The instances run in that thread while a test looks on from another, so what they share goes
 * through ServiceRecord under its mutex. ServerThread creates, starts and deletes its server
 * through run(), which waits, so the port is known once the constructor is done.
 */
#include "rpctestservice.h"

#include <QDataStream>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

using QtRpc::ReturnValue;

ServiceRecord& ServiceRecord::instance()
{
    static ServiceRecord record;
    return record;
}

void ServiceRecord::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    created = destroyed = 0;
    reasons.clear();
    history.clear();
    waiting = released = false;
    lastUser.clear();
    lastPassword.clear();
}

TestService::TestService(QObject* parent)
    : QtRpc::ServiceProxy(parent)
{
    // The id is the creation count, so the first instance after reset() is 1.
    m_id = ServiceRecord::instance().read([](ServiceRecord& r) { return ++r.created; });
    // A signal with fewer arguments reaches the event through its default-argument form.
    QObject::connect(this, SIGNAL(fiveLocal(int, int, int, int, int)), this, SIGNAL(sigFive(int, int, int, int, int)));
}

TestService::~TestService()
{
    ServiceRecord::instance().read([](ServiceRecord& r) {
        r.history.append(QStringLiteral("destroyed"));
        return ++r.destroyed;
    });
}

ReturnValue TestService::auth(QString user, QString password)
{
    ServiceRecord::instance().read([&](ServiceRecord& r) {
        r.lastUser = user;
        r.lastPassword = password;
        return 0;
    });
    if (user.isEmpty())
        return ReturnValue(true);
    return ReturnValue(user == QLatin1String("alice") && password == QLatin1String("secret"));
}

void TestService::disconnected(const QString& reason)
{
    ServiceRecord::instance().read([&](ServiceRecord& r) {
        r.reasons.append(reason);
        r.history.append(QStringLiteral("disconnected: ") + reason);
        return 0;
    });
}

ReturnValue TestService::withDefault(int a, bool flag)
{
    return QStringLiteral("%1/%2").arg(a).arg(QVariant(flag).toString());
}

ReturnValue TestService::failing()
{
    return ReturnValue(-1, QStringLiteral("Cannot open file"));
}

ReturnValue TestService::burst(int count)
{
    for (int i = 0; i < count; ++i)
        emit sigSeq(i);
    return count;
}

ReturnValue TestService::ten()
{
    // Several values lie at edges: 4000000000 exceeds a signed int, -(1 << 40) needs 64 bits, the
    // byte array starts with a zero byte and so needs its explicit length, and the list holds a
    // null string.
    emit sigTen(-7, 4000000000u, true, QStringLiteral("Žuta ćelija"), QByteArray("\0\1\2", 3),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC), -(qint64(1) << 40), ~qulonglong(0),
        {QStringLiteral("a"), QString(), QStringLiteral("ß")},
        QUuid(QStringLiteral("{12345678-1234-5678-9abc-def012345678}")));
    return true;
}

ReturnValue TestService::fireFive()
{
    emit fiveLocal(1, 2, 3, 4, 5);
    return true;
}

ReturnValue TestService::startPull(int count)
{
    // startPull(3) leads to requests 0, 1 and 2 as the client answers each with response(), then
    // to sigPullDone(3). Request 0 goes out even for a count of 0, which ends with sigPullDone(1).
    m_pullCount = count;
    emit sigRequest(0);
    return true;
}

ReturnValue TestService::response(int item)
{
    if (item + 1 < m_pullCount)
        emit sigRequest(item + 1);
    else
        emit sigPullDone(item + 1);
    return true;
}

ReturnValue TestService::flood(int count, int size)
{
    const QByteArray blob(size, 'x');
    for (int i = 0; i < count; ++i)
        emit sigBlob(blob);
    return true;
}

ReturnValue TestService::instanceId()
{
    return m_id;
}

ReturnValue TestService::keepAlive(int pingMsecs, int deadMsecs)
{
    setKeepAlive(pingMsecs, deadMsecs);
    return true;
}

ReturnValue TestService::tickEvery(int msecs)
{
    // The instance owns the timer, so ticking ends with it. The first event, numbered 0, comes
    // after msecs; a second call adds another timer with its own count.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, i = 0]() mutable { emit sigSeq(i++); });
    timer->start(msecs);
    return true;
}

ReturnValue TestService::waitForRelease()
{
    ServiceRecord::instance().read([](ServiceRecord& r) { return r.waiting = true; });
    QEventLoop loop;
    QTimer poll;
    // The flag changes in another thread, which wakes nothing here, so it is polled every 10 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (ServiceRecord::instance().read([](ServiceRecord& r) { return r.released; }))
            loop.quit();
    });
    poll.start(10);
    // Ends the wait after 30 seconds if no release comes. The loop is the context, so an earlier
    // return cancels this.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Other events of this thread are handled here while the slot is still on the stack.
    loop.exec();
    return returned();
}

ReturnValue TestService::closeServer()
{
    m_server->close();
    return returned();
}

ReturnValue TestService::burstAndClose(int count)
{
    burst(count);
    closeConnection(QStringLiteral("Closed by the service"));
    return count;
}

ReturnValue TestService::deleteServer()
{
    delete m_server;
    return returned();
}

// Adds "returned" to the history, where its place relative to "disconnected" and "destroyed" shows
// whether the function ended before its instance did.
ReturnValue TestService::returned()
{
    ServiceRecord::instance().read([](ServiceRecord& r) {
        r.history.append(QStringLiteral("returned"));
        return 0;
    });
    return true;
}

void TestService::plainSlot() { }

ReturnValue TestService::hidden()
{
    return true;
}

ServerThread::ServerThread(const QtRpc::Server::Limits& limits)
    : ServerThread(
        QStringLiteral("Test"),
        [this] {
            // Runs when a client connects, by which time the other constructor has set m_server;
            // hence this is captured and not the pointer's value.
            auto* service = new TestService;
            service->setServer(m_server);
            return service;
        },
        limits)
{
}

ServerThread::ServerThread(
    const QString& service, const QtRpc::Server::Factory& factory, const QtRpc::Server::Limits& limits)
    : m_service(service)
{
    run([this, factory, limits] {
        m_server = new QtRpc::Server;
        // Limits and service are in place before listen(), so the first client already meets them.
        m_server->setLimits(limits);
        m_server->registerService(m_service, factory);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
    });
}

ServerThread::~ServerThread()
{
    // The pointer is null if deleteServer() came first, and deleting null does nothing.
    run([this] { delete m_server; });
}

QString ServerThread::url(const QString& userInfo) const
{
    const QString credentials = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
    return QStringLiteral("tcp://") + credentials + QStringLiteral("127.0.0.1:%1/%2").arg(m_port).arg(m_service);
}

QByteArray streamed(int type, const void* value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed version keeps the format the same whichever Qt runs the test.
    out.setVersion(QDataStream::Qt_5_15);
    QMetaType::save(out, type, value);
    return bytes;
}

QByteArray streamed(const QVariant& value)
{
    return streamed(value.userType(), value.constData());
}
