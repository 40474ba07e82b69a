// The logger's throughput and the cost of a log call that the level drops.
//
// BM_LinesFrom8Threads: 8 threads send lines at level 4 ("INFO ") as fast as they can; the figure counts
// lines until every one is in the file (items per second = written lines per second), rotation included.
// BM_FilteredCall: one debug-level LOG_WRITE while [Log] Level is 4, as the sender pays for it.

#include "benchsmoke.h"
#include "logger.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

class Emitter : public QObject
{
    Q_OBJECT

public:
    void info(int i) { LOG_WRITE(LogInfo, QStringLiteral("[bench] "), QStringLiteral("line %1").arg(i)); }
    void debug(int i) { LOG_WRITE(LogDebug, QStringLiteral("[bench] "), QStringLiteral("line %1").arg(i)); }

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
};

// Returns once the logger has handled everything sent to it before this call.
static void drainLog()
{
    // By name: the lines collected from other threads are written now rather than at the end of their window.
    QMetaObject::invokeMethod(LogInstance(), "dump", Qt::BlockingQueuedConnection);
}

static void BM_LinesFrom8Threads(benchmark::State& state)
{
    constexpr int threads = 8;
    const int perThread = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t) {
            senders.emplace_back([perThread] {
                Emitter emitter;
                Journal::connectToLog(&emitter);
                for (int i = 0; i < perThread; ++i)
                    emitter.info(i);
            });
        }
        for (std::thread& sender : senders)
            sender.join();
        drainLog();
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread);
}
BENCHMARK(BM_LinesFrom8Threads)->Arg(smokeOr(5000, 50))->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_FilteredCall(benchmark::State& state)
{
    Emitter emitter;
    Journal::connectToLog(&emitter);
    int i = 0;
    for (auto _ : state)
        emitter.debug(i++);
    drainLog();
}
BENCHMARK(BM_FilteredCall);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The logger reads this program's own INI file: level 4, files of 5 MB, 5 kept.
    const QString ini = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    QFile iniFile(ini);
    if (!iniFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    iniFile.write("[Log]\nLevel=4\nSize=5\nCount=5\n");
    iniFile.close();

    QTemporaryDir dir;
    LogOpen(dir.filePath(QStringLiteral("bench.log")).toUtf8().constData());
    // The logger's thread starts from this thread's event loop.
    while (!QFile::exists(dir.filePath(QStringLiteral("bench.log"))))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    drainLog();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LogClose();
    QFile::remove(ini);
    return 0;
}

#include "bench_logging.moc"
