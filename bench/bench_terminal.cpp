// Whole read jobs against the simulated terminal in this process, over a Unix socket pair: a 512-cell
// EEPROM read (device 87, whose 4-digit addresses reach past 255) and a 1,000-element ID-table read. Each
// is reported as exchanges per second beside what the same bytes allow on a 9600-baud serial line (8N1:
// 10 bits a byte), and as the time an exchange costs here, which is the system's own overhead.

#include "benchsmoke.h"
#include "cmdscript.h"
#include "cmdscripteepromread.h"
#include "cmdscriptidtableread.h"
#include "terminalsim.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>

#include <sys/socket.h>

#include <functional>
#include <memory>

namespace {

constexpr double serialBytesPerSecond = 9600.0 / 10.0;

// The cells read: all 512, or a few on either side of 255.
const uint firstCell = smokeOr(0u, 250u);
const uint lastCell = smokeOr(511u, 261u);
const int idCount = smokeOr(1000, 10);

// The terminal on one end of a socket pair and the host's device on the other.
struct Link
{
    TerminalSim sim;
    QLocalSocket terminalEnd;
    QLocalSocket hostEnd;
    qint64 hostReceived = 0;

    Link()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        terminalEnd.setSocketDescriptor(fds[0]);
        hostEnd.setSocketDescriptor(fds[1]);
        sim.attach(&terminalEnd);
    }
};

struct Job
{
    int exchanges = -1; // -1: the job failed
    qint64 bytes = 0; // in both directions
};

// Runs one job to its end.
Job runJob(Link& link, CmdScript* script)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(script, &CmdScript::sigCmdScriptFinished, &loop, [&](QUuid, bool err) {
        ok = !err;
        loop.quit();
    });
    const auto forward = QObject::connect(&link.hostEnd, &QIODevice::readyRead, script, [&link, script] {
        const QByteArray bytes = link.hostEnd.readAll();
        link.hostReceived += bytes.size();
        emit script->_sigNewData(bytes);
    });
    link.sim.clearLog();
    link.hostReceived = 0;
    script->exec();
    loop.exec();
    QObject::disconnect(forward);
    return {ok ? link.sim.sohCount() : -1, link.sim.received().size() + link.hostReceived};
}

void report(benchmark::State& state, const Job& total)
{
    const double exchanges = double(total.exchanges);
    const double bytes = double(total.bytes);
    state.counters["exchanges/s"] = benchmark::Counter(exchanges, benchmark::Counter::kIsRate);
    // The same bytes on a serial line, which carries them one direction after the other.
    state.counters["serial9600_exchanges/s"] = exchanges / (bytes / serialBytesPerSecond);
    state.counters["bytes/exchange"] = bytes / exchanges;
    state.counters["us/exchange"]
        = benchmark::Counter(double(exchanges), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EepromRead512(benchmark::State& state)
{
    Link link;
    link.sim.model.family = TerminalSim::Family::Vexa87;
    for (uint addr = 0; addr < 512; ++addr)
        link.sim.model.eeprom[addr] = addr & 0xFF;
    Job total {0, 0};
    for (auto _ : state) {
        const Job job = runJob(link,
            new CmdScriptEepromRead(
                QUuid::createUuid(), firstCell, lastCell, QStringLiteral("Bench"), &link.hostEnd, true, 5));
        if (job.exchanges != int(lastCell - firstCell + 1)) {
            state.SkipWithError("the job did not read every cell");
            return;
        }
        total.exchanges += job.exchanges;
        total.bytes += job.bytes;
    }
    report(state, total);
}
BENCHMARK(BM_EepromRead512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdTableRead1000(benchmark::State& state)
{
    Link link;
    for (int i = 0; i < idCount; ++i) {
        const QByteArray id = QByteArray::fromHex(QByteArray::number(0x10000000 + i * 7919, 16)) + QByteArray(3, 'x');
        link.sim.model.idTable.append({id, quint8(1 + i % 255)});
    }
    Job total {0, 0};
    for (auto _ : state) {
        // "j", "r", the elements and the EOT that ends the table.
        const Job job
            = runJob(link, new CmdScriptIdTableRead(QUuid::createUuid(), QStringLiteral("Bench"), &link.hostEnd, 5));
        if (job.exchanges != idCount + 3) {
            state.SkipWithError("the job did not read every element");
            return;
        }
        total.exchanges += job.exchanges;
        total.bytes += job.bytes;
    }
    report(state, total);
}
BENCHMARK(BM_IdTableRead1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
