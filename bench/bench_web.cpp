// The WebSocket bridge's relay: a live registration sent by the service to every connection reaches 1, 10 and
// 50 web pages through the bridge (service -> RPC link -> bridge thread -> WebSocket -> page), beside the same
// event reaching as many plain RPC clients. The contract service stands in for the service's RPC port. Each
// iteration is timed on its own; the counters give the mean and the 99th percentile in milliseconds.
//
// The manager reads the INI file beside the program, so the program runs a copy of itself from a temporary
// folder, where it writes that file.

#include "benchsmoke.h"
#include "clientobject.h"
#include "contractserver.h"
#include "logger.h"
#include "manager.h"
#include "registrationlist.h"
#include "settingsini.h"
#include "testbasics.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char copyMarker[] = "NORVI_WEB_BENCH_COPY";

// Runs the event loop until done() holds; false when it does not within a minute, which no step takes even
// on a loaded machine: the benchmark then says which step failed instead of waiting for CTest's time-out.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // a sleeping loop looks at the clock at least this often
    wake.start(100);
    while (!done()) {
        if (clock.hasExpired(60000))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class Site
{
public:
    Site()
    {
        QFile ini(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Log]\nLevel=4\n\n[Service]\nUseWeb=true\nPort=%1\nPortWeb=%2\n")
                      .arg(m_service.port())
                      .arg(m_webPort.port())
                      .toUtf8());
        ini.close();
        m_service.ledger().setRecording(false);
        LogOpen(nullptr);
        ManagerInstance();
    }
    ~Site() { LogClose(); }

    QUrl pageUrl() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_webPort.port())); }
    ContractServer& service() { return m_service; }
    // Waits until exactly this many RPC connections are open, so that none of an earlier run is left; false
    // when they are not within the wait's bound.
    bool waitConnections(int count)
    {
        return waitFor([this, count] { return m_service.ledger().admitted() - m_service.ledger().ended() == count; });
    }

    static Site* current;

private:
    ContractServer m_service;
    // Held from the start: a port found free and let go can be taken by another program before the bridge
    // listens, and the pages would then wait for ever.
    TestBasics::ReservedPort m_webPort;
};
Site* Site::current = nullptr;

RegistrationList sampleRegs()
{
    RegistrationList regs;
    regs.append(Registration(QStringLiteral("050340708100000005") + QLatin1Char('3'), -1));
    return regs;
}

// Per-iteration times in ms, reported as mean and 99th percentile.
class Latencies
{
public:
    void add(qint64 ns) { m_ms.push_back(double(ns) / 1e6); }
    void report(benchmark::State& state)
    {
        if (m_ms.empty())
            return;
        std::sort(m_ms.begin(), m_ms.end());
        double sum = 0;
        for (double ms : m_ms)
            sum += ms;
        state.counters["mean_ms"] = sum / double(m_ms.size());
        state.counters["p99_ms"] = m_ms[std::min(m_ms.size() - 1, size_t(double(m_ms.size()) * 0.99))];
    }

private:
    std::vector<double> m_ms;
};

// Sends the registration from every connection of the service and times its arrival at all receivers.
void timeRelay(benchmark::State& state, int receivers, int& received)
{
    Site& site = *Site::current;
    const QVariantList values {QVariant::fromValue(sampleRegs())};
    Latencies latencies;
    for (auto _ : state) {
        received = 0;
        QElapsedTimer timer;
        timer.start();
        site.service().emitEvent("sigRegs(RegistrationList)", values);
        if (!waitFor([&] { return received == receivers; })) {
            state.SkipWithError("a registration did not reach every receiver");
            return;
        }
        latencies.add(timer.nsecsElapsed());
    }
    latencies.report(state);
}

void BM_WebPages(benchmark::State& state)
{
    Site& site = *Site::current;
    const int pages = int(state.range(0));
    if (!site.waitConnections(0)) {
        state.SkipWithError("connections of the run before are still open");
        return;
    }
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int received = 0;
    for (int i = 0; i < pages; ++i) {
        sockets.push_back(std::make_unique<QWebSocket>());
        QObject::connect(sockets.back().get(), &QWebSocket::textMessageReceived, [&] { ++received; });
        sockets.back()->open(site.pageUrl());
    }
    const bool connected = waitFor([&] {
        return std::all_of(sockets.begin(), sockets.end(),
            [](const auto& socket) { return socket->state() == QAbstractSocket::ConnectedState; });
    });
    if (!connected || !site.waitConnections(pages)) {
        state.SkipWithError("the pages did not connect, or the bridge not to the service");
        return;
    }
    for (auto& socket : sockets)
        socket->sendTextMessage(QStringLiteral("{\"Request\":\"SetTermIdx\",\"Value\":1}"));
    timeRelay(state, pages, received);
}

void BM_RpcClients(benchmark::State& state)
{
    Site& site = *Site::current;
    const int clients = int(state.range(0));
    if (!site.waitConnections(0)) {
        state.SkipWithError("connections of the run before are still open");
        return;
    }
    std::vector<std::unique_ptr<ClientObject>> proxies;
    int received = 0;
    for (int i = 0; i < clients; ++i) {
        proxies.push_back(std::make_unique<ClientObject>());
        proxies.back()->connect(site.service().url());
        QObject::connect(proxies.back().get(), &ClientObject::sigRegs, [&] { ++received; });
    }
    timeRelay(state, clients, received);
}

} // namespace

const int someReceivers = smokeOr(10, 2);
const int manyReceivers = smokeOr(50, 3);
const int relays = smokeOr(300, 2);

BENCHMARK(BM_RpcClients)->Arg(1)->Arg(someReceivers)->Arg(manyReceivers)->UseRealTime()->Iterations(relays);
BENCHMARK(BM_WebPages)->Arg(1)->Arg(someReceivers)->Arg(manyReceivers)->UseRealTime()->Iterations(relays);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty(copyMarker)) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy))
            return 1;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(copyMarker), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setWorkingDirectory(dir.path());
        process.start(copy, app.arguments().mid(1));
        process.waitForFinished(-1);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
    }
    benchmark::Initialize(&argc, argv);
    Site site;
    Site::current = &site;
    benchmark::RunSpecifiedBenchmarks();
    Site::current = nullptr;
    return 0;
}
