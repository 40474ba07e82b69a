// The on-line listener's cost per received chunk: an open block that a terminal (or a noisy line) fills
// with STX bytes one byte a chunk, beside the reference of ordinary traffic, live blocks of two
// registrations each in a chunk of their own. Both report chunks per second; the open block's figure
// stays flat as it grows, since each byte is looked at once.

#include "basislib.h"
#include "benchsmoke.h"
#include "cmdonline.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>

namespace {

const QStringList regs {
    QStringLiteral("25101508304501A000044332211000005"), QStringLiteral("25101508304601A000044332211000006")};

QByteArray liveBlock()
{
    QByteArray text;
    for (const QString& line : regs)
        text += line.toLatin1() + Wire::CR;
    return QByteArray(1, Wire::SOH) + 'S' + Wire::STX + text + Wire::ETX + lrc(regs);
}

struct Receiver
{
    QBuffer device;
    CmdOnLine* listener = nullptr;
    int blocks = 0;

    Receiver()
    {
        device.open(QIODevice::WriteOnly);
        listener = new CmdOnLine(&device, true);
        QObject::connect(listener, &CmdOnLine::sigRegs, listener, [this] { ++blocks; });
        listener->onLineChange(true);
    }
};

void BM_OpenBlockByteByByte(benchmark::State& state)
{
    const int stxCount = int(state.range(0));
    const QByteArray stx(1, Wire::STX);
    const QString line(stxCount - 1, QLatin1Char(Wire::STX));
    const QByteArray closing = QByteArray(1, Wire::ETX) + lrc(QStringList {line});
    for (auto _ : state) {
        Receiver r;
        r.listener->newData(QByteArray(1, Wire::SOH) + 'V');
        for (int i = 0; i < stxCount; ++i)
            r.listener->newData(stx);
        r.listener->newData(closing);
        if (r.blocks != 1)
            state.SkipWithError("the block was not taken");
    }
    state.SetItemsProcessed(state.iterations() * (stxCount + 2));
    state.SetComplexityN(stxCount);
}
const int smallestBlock = smokeOr(1000, 10);
BENCHMARK(BM_OpenBlockByteByByte)
    ->Arg(smallestBlock)
    ->Arg(4 * smallestBlock)
    ->Arg(16 * smallestBlock)
    ->Arg(64 * smallestBlock)
    ->Complexity(benchmark::oN);

void BM_LiveBlocksReference(benchmark::State& state)
{
    const QByteArray block = liveBlock();
    const int count = int(state.range(0));
    for (auto _ : state) {
        Receiver r;
        for (int i = 0; i < count; ++i)
            r.listener->newData(block);
        if (r.blocks != count)
            state.SkipWithError("a block was not taken");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LiveBlocksReference)->Arg(smokeOr(1000, 10));

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
