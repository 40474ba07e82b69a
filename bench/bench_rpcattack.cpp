// A client with valid credentials connecting and making one call, beside the same while the server is
// under attack: a host flooding it with connections that never finish the handshake, and admitted
// clients from another host that hoard memory (unfinished 16 MiB frames, floods they never read), each
// attacker coming back when dropped. Reports the worst connect-and-answer time, and how far the
// process grew past its size before the attack next to the server's memory budget.
#include "benchsmoke.h"
#include "rpctestservice.h"
#include "siege.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <memory>

namespace {

// A smoke run divides the server's byte caps and the attack's bytes by this factor: the attack still
// passes every cap, with a small part of the traffic.
const int smokeScale = smokeOr(1, 64);

QtRpc::Server::Limits serverLimits()
{
    QtRpc::Server::Limits limits;
    limits.frameSize /= smokeScale;
    limits.outputQueue /= smokeScale;
    limits.memoryBudget /= smokeScale;
    return limits;
}

// A line of /proc/self/status, in bytes.
qint64 statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// From here on VmHWM is the peak since now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void connectAndCall(benchmark::State& state, const ServerThread& server)
{
    qint64 worst = 0;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ++round;
        TestProxy client;
        const QtRpc::ReturnValue outcome = client.connect(server.url(QStringLiteral("alice:secret")));
        if (outcome.isError() || client.echo(round).toInt() != round) {
            state.SkipWithError(qPrintable(QStringLiteral("not served: ") + outcome.errString()));
            return;
        }
        worst = qMax(worst, timer.elapsed());
    }
    state.counters["worst_ms"] = double(worst);
}

void BM_ConnectAndCall(benchmark::State& state)
{
    ServerThread server(serverLimits());
    connectAndCall(state, server);
}
BENCHMARK(BM_ConnectAndCall)->UseRealTime()->Iterations(smokeOr(50, 2))->Unit(benchmark::kMillisecond);

void BM_ConnectAndCallUnderAttack(benchmark::State& state)
{
    const qint64 before = statusBytes("VmRSS:");
    ServerThread server(serverLimits());
    const QtRpc::Server::Limits limits = server.server()->limits();
    Siege::Plan plan;
    plan.port = server.port();
    plan.silent = 300;
    // Together as many as the admitted places allow, less a few.
    plan.hoarders = 230;
    plan.nonReaders = 20;
    plan.frameSize = limits.frameSize;
    plan.floodEvents /= smokeScale;
    resetPeak();
    Siege siege(plan);
    // The hoarders have sent more than the budget before the first client comes.
    while (siege.hoarded() < 2 * limits.memoryBudget)
        QThread::msleep(50);
    connectAndCall(state, server);
    state.counters["growth_MB"] = double(statusBytes("VmHWM:") - before) / (1024 * 1024);
    state.counters["budget_MB"] = double(limits.memoryBudget) / (1024 * 1024);
    state.counters["renewals"] = siege.renewals();
}
BENCHMARK(BM_ConnectAndCallUnderAttack)->UseRealTime()->Iterations(smokeOr(50, 2))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One line per dropped attacker would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("qtrpc.server.warning=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
