// The service object's fan-out: a broadcast (sigRegsDispatch) from the manager to 1, 10 and 50 clients
// beside one event of a bare RPC service to one client, and status() through the client filters of 50
// connections on one simulated terminal, beside one connection, at log levels 4 and 5. Each iteration is timed on its
// own; the counters give the mean and the 99th percentile in milliseconds, and the end the many connections' level
// 5 as a multiple of their level 4.
//
// The manager reads the INI file beside the program, so the program runs a copy of itself from a
// temporary folder, where it writes that file.

#include "threadrunner.h"

#include "benchsmoke.h"
#include "clientobject.h"
#include "logger.h"
#include "manager.h"
#include "serviceobject.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalsim.h"
#include "testcopy.h"

#include <server.h>
#include <serviceproxy.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One event to one client, from a service with nothing else: the reference.
class BareService : public QtRpc::ServiceProxy
{
    Q_OBJECT
public:
    // Made, used and deleted in the service thread.
    static inline QList<BareService*> instances;
    explicit BareService(QObject* parent)
        : QtRpc::ServiceProxy(parent)
    {
        instances << this;
    }
    ~BareService() override { instances.removeOne(this); }
signals:
    Event sigRegsDispatch(RegistrationList regs);
};

class BareProxy : public QtRpc::ClientProxy
{
    Q_OBJECT
public:
    using QtRpc::ClientProxy::ClientProxy;
signals:
    Event sigRegsDispatch(RegistrationList regs);
};

class Site
{
public:
    Site()
    {
        m_runner.run([&] {
            m_sim = new TerminalSim;
            m_sim->listen();
        });
        QFile ini(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Log]\nLevel=4\n\n[Terminals]\nCount=1\n\n[Terminal1]\nType=1\nHost=127.0.0.1\n"
                                 "Port=%1\nUdpUse=false\nPing=false\n\n")
                      .arg(m_sim->port())
                      .toUtf8());
        ini.close();
        LogOpen(nullptr);
        m_runner.run([&] {
            SettingsIniOpen();
            QObject::connect(
                ManagerInstance()->terminals().first(), &Terminal::sigPingSucceeded, [this] { m_up = true; });
            m_server = new QtRpc::Server;
            m_server->registerService<ServiceObject>(QStringLiteral("NorviService"));
            m_server->registerService<BareService>(QStringLiteral("Bare"));
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        });
        while (!m_up)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ~Site()
    {
        m_runner.run([&] {
            delete m_server;
            ManagerInstance()->shutdown();
            delete m_sim;
        });
        LogClose();
    }

    QString url(const QString& service) const
    {
        return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(m_port).arg(service);
    }
    void onService(const std::function<void()>& task) { m_runner.run(task); }

    static void setLogLevel(int level)
    {
        QMetaObject::invokeMethod(
            LogInstance(), [level] { LogInstance()->setLogLevel(LogLevel(level)); }, Qt::BlockingQueuedConnection);
    }

    static Site* current;

private:
    ThreadRunner m_runner;
    TerminalSim* m_sim = nullptr;
    QtRpc::Server* m_server = nullptr;
    quint16 m_port = 0;
    std::atomic<bool> m_up {false};
};
Site* Site::current = nullptr;

RegistrationList sampleRegs()
{
    return RegistrationList(QStringLiteral("050340708100000005") + QLatin1Char('3'), false, 1);
}

struct Figures
{
    double meanMs = 0;
    double p99Ms = 0;
};

// Per-iteration times in ms, reported as mean and 99th percentile.
class Latencies
{
public:
    void add(qint64 ns) { m_ms.push_back(double(ns) / 1e6); }
    Figures report(benchmark::State& state)
    {
        if (m_ms.empty())
            return {};
        std::sort(m_ms.begin(), m_ms.end());
        double sum = 0;
        for (double ms : m_ms)
            sum += ms;
        const Figures figures {
            sum / double(m_ms.size()), m_ms[std::min(m_ms.size() - 1, size_t(double(m_ms.size()) * 0.99))]};
        state.counters["mean_ms"] = figures.meanMs;
        state.counters["p99_ms"] = figures.p99Ms;
        return figures;
    }

private:
    std::vector<double> m_ms;
};

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_BareEvent(benchmark::State& state)
{
    Site& site = *Site::current;
    BareProxy proxy;
    proxy.connect(site.url(QStringLiteral("Bare")));
    int received = 0;
    QObject::connect(&proxy, &BareProxy::sigRegsDispatch, [&] { ++received; });
    const RegistrationList regs = sampleRegs();
    Latencies latencies;
    for (auto _ : state) {
        received = 0;
        QElapsedTimer timer;
        timer.start();
        site.onService([&] {
            for (BareService* bare : BareService::instances)
                emit bare->sigRegsDispatch(regs);
        });
        waitFor([&] { return received == 1; });
        latencies.add(timer.nsecsElapsed());
    }
    latencies.report(state);
}

void BM_Broadcast(benchmark::State& state)
{
    Site& site = *Site::current;
    Site::setLogLevel(LogInfo);
    const int clients = int(state.range(0));
    std::vector<std::unique_ptr<ClientObject>> proxies;
    int received = 0;
    for (int i = 0; i < clients; ++i) {
        proxies.push_back(std::make_unique<ClientObject>());
        proxies.back()->connect(site.url(QStringLiteral("NorviService")));
        QObject::connect(proxies.back().get(), &ClientObject::sigRegsDispatch, [&] { ++received; });
    }
    const RegistrationList regs = sampleRegs();
    Latencies latencies;
    for (auto _ : state) {
        received = 0;
        QElapsedTimer timer;
        timer.start();
        site.onService([&] { emit ManagerInstance()->sigRegsDispatch(regs); });
        waitFor([&] { return received == clients; });
        latencies.add(timer.nsecsElapsed());
    }
    latencies.report(state);
}

// The many clients' status at log levels 4 and 5, for the ratio printed at the end.
Figures manyAtLevel[6];

void BM_StatusThroughFilters(benchmark::State& state)
{
    Site& site = *Site::current;
    const int clients = int(state.range(0));
    Site::setLogLevel(int(state.range(1)));
    std::vector<std::unique_ptr<ClientObject>> proxies;
    for (int i = 0; i < clients; ++i) {
        proxies.push_back(std::make_unique<ClientObject>());
        proxies.back()->connect(site.url(QStringLiteral("NorviService")));
        proxies.back()->setIndex(1);
    }
    int statuses = 0;
    int idle = 0;
    QObject::connect(proxies.front().get(), &ClientObject::sigStatus, [&] { ++statuses; });
    for (auto& proxy : proxies)
        QObject::connect(proxy.get(), &ClientObject::sigTermWorking, [&](bool working) { idle += working ? 0 : 1; });
    Latencies latencies;
    for (auto _ : state) {
        statuses = 0;
        idle = 0;
        QElapsedTimer timer;
        timer.start();
        proxies.front()->status();
        waitFor([&] { return statuses == 1 && idle == clients; });
        latencies.add(timer.nsecsElapsed());
    }
    const Figures figures = latencies.report(state);
    if (clients > 1 && state.range(1) >= LogInfo && state.range(1) <= LogDebug)
        manyAtLevel[state.range(1)] = figures;
    Site::setLogLevel(LogInfo);
}

} // namespace

const int someClients = smokeOr(10, 2);
const int manyClients = smokeOr(50, 3);
const int broadcasts = smokeOr(500, 2);

BENCHMARK(BM_BareEvent)->UseRealTime()->Iterations(broadcasts);
BENCHMARK(BM_Broadcast)->Arg(1)->Arg(someClients)->Arg(manyClients)->UseRealTime()->Iterations(broadcasts);
// Clients on the terminal, log level; one client is the reference.
BENCHMARK(BM_StatusThroughFilters)
    ->Args({1, 4})
    ->Args({manyClients, 4})
    ->Args({1, 5})
    ->Args({manyClients, 5})
    ->UseRealTime()
    ->Iterations(smokeOr(200, 2));

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The service's INI file and buffers sit beside the program: it runs in a copy of its own.
    if (!TestCopy::isCopy())
        return TestCopy::run(app.arguments().mid(1));
    benchmark::Initialize(&argc, argv);
    Site site;
    Site::current = &site;
    benchmark::RunSpecifiedBenchmarks();
    Site::current = nullptr;
    const Figures& info = manyAtLevel[LogInfo];
    const Figures& debug = manyAtLevel[LogDebug];
    if (info.meanMs > 0 && debug.meanMs > 0)
        std::printf("status to %d clients, level 5 beside level 4: mean %.2f / %.2f ms = %.2fx, p99 %.2f / %.2f ms = "
                    "%.2fx (goal <= 1.5x)\n",
            manyClients, debug.meanMs, info.meanMs, debug.meanMs / info.meanMs, debug.p99Ms, info.p99Ms,
            debug.p99Ms / info.p99Ms);
    return 0;
}

#include "bench_fanout.moc"
