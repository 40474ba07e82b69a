// A registration import through PeerLib against the contract service, beside the same pull over a bare
// RPC pair: one 21-character line per call, one event back asking for the next. The memory benchmark
// compares the resident size after a 10,000-line import with that after a 100,000-line one.
#include "barepull.h"
#include "benchsmoke.h"
#include "clientobject.h"
#include "contractserver.h"
#include "regimport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// The sizes of a small and a large import.
const int smallImport = smokeOr(10000, 100);
const int largeImport = smokeOr(100000, 1000);

// "001 7 ABCDEFGHIJKLMNO": 21 characters, refused by the service (its third field is no registration).
QString lineOf(int i)
{
    return QStringLiteral("%1 7 ABCDEFGHIJKLMNO").arg(i % 1000, 3, 10, QLatin1Char('0'));
}

struct Fixture
{
    QTemporaryDir dir;
    ContractServer contract;
    ClientObject client;
    RegImport importer {&client};
    bool importing = false;

    BarePull bare;

    Fixture()
    {
        contract.addImportPull();
        contract.ledger().setRecording(false);
        client.connect(contract.url());
        QObject::connect(&importer, &RegImport::sigImporting, &client, [this](bool on) { importing = on; });
    }

    QString file(int lines)
    {
        const QString name = dir.filePath(QStringLiteral("regs%1.txt").arg(lines));
        QFile out(name);
        if (!out.exists() && out.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < lines; ++i)
                out.write(lineOf(i).toLatin1() + '\n');
        }
        return name;
    }

    void runImport(const QString& name)
    {
        importing = true;
        importer.import(name);
        while (importing)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    static Fixture* current;
};
Fixture* Fixture::current = nullptr;

long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void BM_RegImport(benchmark::State& state)
{
    Fixture& f = *Fixture::current;
    const QString name = f.file(int(state.range(0)));
    for (auto _ : state)
        f.runImport(name);
    if (f.contract.ledger().callCount() != (state.range(0) + 1) * state.iterations())
        state.SkipWithError("lines lost");
    f.contract.ledger().clear();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegImport)->Arg(smallImport)->Arg(largeImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePull(benchmark::State& state)
{
    Fixture& f = *Fixture::current;
    for (auto _ : state)
        f.bare.run(int(state.range(0)), lineOf);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BarePull)->Arg(smallImport)->Arg(largeImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory after an import of 10,000 lines and after one of 100,000 lines, in kB.
void BM_ImportMemory(benchmark::State& state)
{
    Fixture& f = *Fixture::current;
    const QString small = f.file(smallImport);
    const QString large = f.file(largeImport);
    for (auto _ : state) {
        f.runImport(small);
        const long rssSmall = statusKb("VmRSS:");
        const long peakSmall = statusKb("VmHWM:");
        f.runImport(large);
        state.counters["rss_10k_kB"] = double(rssSmall);
        state.counters["rss_100k_kB"] = double(statusKb("VmRSS:"));
        state.counters["rss_growth_kB"] = double(statusKb("VmRSS:") - rssSmall);
        state.counters["peak_growth_kB"] = double(statusKb("VmHWM:") - peakSmall);
    }
    f.contract.ledger().clear();
}
BENCHMARK(BM_ImportMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
