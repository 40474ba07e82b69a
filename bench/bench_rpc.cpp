// RPC calls and events on loopback, each beside the same traffic over a raw QTcpSocket.
#include "benchsmoke.h"
#include "clientproxy.h"
#include "server.h"
#include "serviceproxy.h"
#include "wire_p.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace {

// Both sides read this one number: the RPC benchmark passes it to stream(), while RawService loops
// over it directly, because its request bytes carry no count.
const int eventBatch = smokeOr(10000, 100);

class BenchService : public QtRpc::ServiceProxy
{
    Q_OBJECT
public:
    using QtRpc::ServiceProxy::ServiceProxy;

public slots:
    QtRpc::ReturnValue ping(int value) { return value; }
    QtRpc::ReturnValue stream(int count)
    {
        // The ticks are emitted inside the call, so the whole batch is raised before the slot
        // returns its count.
        for (int i = 0; i < count; ++i)
            emit sigTick(i);
        return count;
    }

signals:
    Event sigTick(int value);
};

// Each signal here has the signature of a BenchService slot or event. Calling ping() or stream()
// as a function gives back the service's answer.
class BenchProxy : public QtRpc::ClientProxy
{
    Q_OBJECT
public:
    using QtRpc::ClientProxy::ClientProxy;

signals:
    QtRpc::ReturnValue ping(int value);
    QtRpc::ReturnValue stream(int count);
    Event sigTick(int value);
};

// Frame sizes of the RPC traffic, so that the raw side moves the same bytes.
int callFrameSize()
{
    int value = 1;
    void* args[] = {&value};
    QByteArray frame;
    // A real frame is encoded just to be measured, so the raw traffic follows the wire format when
    // that changes. args[0] is the first argument, not a return slot.
    QtRpc::Wire::callFrame(&frame, 1, "ping(int)", {QMetaType::Int}, args);
    return frame.size();
}

int eventFrameSize()
{
    int value = 1;
    void* args[] = {&value};
    QByteArray frame;
    QtRpc::Wire::eventFrame(&frame, "sigTick(int)", {QMetaType::Int}, args);
    return frame.size();
}

// An object living in a thread of its own, made and deleted there.
template<class T> class InThread
{
public:
    template<class Make> explicit InThread(Make make)
    {
        m_thread.start();
        QObject context;
        context.moveToThread(&m_thread);
        // The context object lives in the new thread, so make() runs there. The blocking call
        // keeps context alive until then and ensures m_object is set when the constructor ends.
        QMetaObject::invokeMethod(
            &context, [this, make] { m_object = make(); }, Qt::BlockingQueuedConnection);
    }
    ~InThread()
    {
        // The deletion needs the thread's event loop still running, so it comes before quit(). It
        // must be started from another thread, since a blocking call to the own thread would
        // deadlock.
        QMetaObject::invokeMethod(
            m_object, [this] { delete m_object; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    T* get() const { return m_object; }

private:
    QThread m_thread;
    T* m_object = nullptr;
};

// Raw counterpart of the service: answers each ping with as many bytes as a result frame takes,
// and answers a 4-byte stream request with that many event-sized writes.
class RawService : public QTcpServer
{
public:
    RawService()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several pending sockets, so all of them are
            // taken.
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
            }
        });
    }

private:
    static void answer(QTcpSocket* socket)
    {
        static const int callSize = callFrameSize();
        static const QByteArray reply(QtRpc::Wire::resultFrame(1, QtRpc::ReturnValue(1)).size(), 'r');
        static const QByteArray event(eventFrameSize(), 'e');
        // A partial request stays in the socket's buffer until more bytes arrive, and several that
        // arrive together are all answered.
        while (socket->bytesAvailable() >= callSize) {
            const QByteArray request = socket->read(callSize);
            // The first byte alone picks the answer: 's' brings a batch of eventBatch events,
            // anything else a single reply.
            if (request.at(0) == 's') {
                for (int i = 0; i < eventBatch; ++i)
                    socket->write(event);
            } else {
                socket->write(reply);
                socket->flush();
            }
        }
    }
};

struct Fixture
{
    // Both servers are declared before the proxy and the socket, so they are listening when the
    // constructor body connects, and they are destroyed after their clients.
    InThread<QtRpc::Server> server {[] {
        auto* s = new QtRpc::Server;
        s->registerService<BenchService>(QStringLiteral("Bench"));
        s->listen(QHostAddress::LocalHost, 0);
        return s;
    }};
    InThread<RawService> raw {[] { return new RawService; }};
    BenchProxy proxy;
    QTcpSocket socket;
    int events = 0;

    Fixture()
    {
        proxy.connect(QStringLiteral("tcp://127.0.0.1:%1/Bench").arg(server.get()->serverPort()));
        QObject::connect(&proxy, &BenchProxy::sigTick, &proxy, [this] { ++events; });
        socket.connectToHost(QHostAddress::LocalHost, raw.get()->serverPort());
        socket.waitForConnected(5000);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    // Blocking read of exactly n bytes, as the proxy waits for its answer.
    void readRaw(qint64 n)
    {
        // A read may return less than asked: with n at 30 and 12 bytes there, 18 remain for the
        // next round. Bytes beyond n are left in the socket.
        while (n > 0) {
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(5000);
            n -= socket.read(n).size();
        }
    }

    // Set in main() before the benchmarks run; instance() dereferences it unchecked.
    static Fixture* current;
    static Fixture& instance() { return *current; }
};
Fixture* Fixture::current = nullptr;

void BM_RpcRoundTrip(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The value changes every round, so an answer left from an earlier call would be noticed.
        if (f.proxy.ping(i).toInt() != i)
            state.SkipWithError("wrong answer");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RpcRoundTrip)->UseRealTime();

void BM_RawRoundTrip(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    const QByteArray request(callFrameSize(), 'p');
    // Must match the reply size RawService uses, or rounds would stall or leave bytes for the next
    // one.
    const int replySize = QtRpc::Wire::resultFrame(1, QtRpc::ReturnValue(1)).size();
    for (auto _ : state) {
        f.socket.write(request);
        f.socket.flush();
        f.readRaw(replySize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

void BM_RpcEvents(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    for (auto _ : state) {
        // Reset before the call, so that ticks counted while stream() is under way are kept.
        f.events = 0;
        f.proxy.stream(eventBatch);
        while (f.events < eventBatch)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetItemsProcessed(state.iterations() * eventBatch);
}
BENCHMARK(BM_RpcEvents)->UseRealTime();

void BM_RawStream(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    const QByteArray request(callFrameSize(), 's');
    for (auto _ : state) {
        f.socket.write(request);
        f.socket.flush();
        // The cast makes the multiplication 64-bit.
        f.readRaw(qint64(eventBatch) * eventFrameSize());
    }
    state.SetItemsProcessed(state.iterations() * eventBatch);
}
BENCHMARK(BM_RawStream)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Made and ended while the application exists.
    Fixture fixture;
    Fixture::current = &fixture;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_rpc.moc"
