// The console's reconnection, from the probe's report to 50 titled terminal tabs (the window is frozen
// meanwhile), beside the bare RPC work that it is made of: per terminal a new client that connects and
// selects its terminal as a tab does (clientUuid, setIndex, termName, termUuid), without any widget.
// And a terminal's 5,000 registrations read out by Send into the shared list of 200 rows, beside the same
// rows put into a bare tree widget with the same cap.
// And the image grid: 200 KB camera pictures into a 5 x 4 grid at rising rates until a queued no-op waits
// over 100 ms, beside decoding the same picture alone; the rate the grid keeps up with, the decoding rate and
// their ratio are reported together.
// The benchmark runs in a copy of itself, so that the console's INI file sits beside it.

#include "benchsmoke.h"
#include "clientobject.h"
#include "consolefixture.h"
#include "imagewindow.h"
#include "picturebytes.h"
#include "terminalgui.h"
#include "termtabwidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

using namespace ConsoleTest;

namespace {

const int terminals = smokeOr(50, 3);

ServiceCopy* service = nullptr;

void BM_ConsoleTabs(benchmark::State& state)
{
    writeFile(consoleIni(), serviceSection(service->port()));
    SettingsIniOpen();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>();
        state.ResumeTiming();
        window->connectToService();
        state.PauseTiming();
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        if (tabs->count() != terminals || tabs->tabText(terminals - 1) != QStringLiteral("%1. T%1").arg(terminals))
            state.SkipWithError("the tabs are not all there");
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    SettingsIniClose();
}

void BM_BareClients(benchmark::State& state)
{
    const QString url = QStringLiteral("tcp://127.0.0.1:%1/NorviService").arg(service->port());
    for (auto _ : state) {
        std::vector<std::unique_ptr<ClientObject>> clients;
        for (uint i = 1; i <= uint(terminals); ++i) {
            clients.push_back(std::make_unique<ClientObject>());
            ClientObject& client = *clients.back();
            if (client.connect(url).isError())
                state.SkipWithError("no connection");
            benchmark::DoNotOptimize(client.clientUuid());
            benchmark::DoNotOptimize(client.setIndex(i));
            benchmark::DoNotOptimize(client.termName());
            benchmark::DoNotOptimize(client.termUuid());
        }
        state.PauseTiming();
        clients.clear();
        state.ResumeTiming();
    }
}

// Past the list's cap in either run, so that the oldest rows are dropped.
const int sentRegs = smokeOr(5000, TerminalGui::regRowLimit + 50);

RegistrationList sentBlock()
{
    QStringList lines;
    for (int i = 0; i < sentRegs; ++i)
        lines << QStringLiteral("1712607081%1").arg(i, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('1');
    return RegistrationList(lines, true, 1);
}

void BM_SendIntoSharedList(benchmark::State& state)
{
    writeFile(consoleIni(), serviceSection(service->port()));
    SettingsIniOpen();
    const RegistrationList block = sentBlock();
    TermTabWidget tabs;
    QTreeWidget tree;
    tree.setColumnCount(5);
    auto* tab = new TerminalGui(1, &tree, &tabs);
    tabs.addTab(tab, QString());
    for (auto _ : state) {
        tab->onRegs(block);
        state.PauseTiming();
        if (tree.topLevelItemCount() != TerminalGui::regRowLimit)
            state.SkipWithError("the list does not hold its 200 rows");
        tree.clear();
        state.ResumeTiming();
    }
    SettingsIniClose();
}

void BM_BareTreeWithCap(benchmark::State& state)
{
    const RegistrationList block = sentBlock();
    QTreeWidget tree;
    tree.setColumnCount(5);
    for (auto _ : state) {
        for (const Registration& reg : block.list()) {
            tree.addTopLevelItem(
                new QTreeWidgetItem({reg.media(), reg.datetime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                    QString::number(reg.code()), QString::number(reg.id()), reg.raw()}));
            if (tree.topLevelItemCount() > TerminalGui::regRowLimit)
                delete tree.takeTopLevelItem(0);
        }
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
}

// A camera-like picture of about 200 KB as JPEG: smooth areas with some noise, as a scene has.
QByteArray cameraPicture()
{
    QRandomGenerator random(7);
    QByteArray bytes;
    for (int width = 640; width <= 2560; width += 64) {
        QImage image(width, width * 3 / 4, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(random.bounded(24));
                line[x] = qRgb((x / 4 + noise) & 0xFF, (y / 3 + noise) & 0xFF, ((x + y) / 8 + noise) & 0xFF);
            }
        }
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        if (bytes.size() >= 200 * 1024)
            break;
    }
    return bytes;
}

struct RateRun
{
    double achieved = 0; // pictures per second that went in
    qint64 worstWaitMs = 0; // the longest a queued no-op waited meanwhile
};

// Feeds live pictures, each for a new registration, at the rate for the time given, while a queued no-op is
// posted every 20 ms and timed until it runs.
RateRun feedAtRate(ImageWindow& grid, const QByteArray& picture, int perSecond, int durationMs)
{
    const QString raw = QStringLiteral("251015083045001000044332211000005");
    auto worst = std::make_shared<qint64>(0);
    QEventLoop loop;
    QElapsedTimer clock;
    int fed = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(qMax(1, 1000 / perSecond));
    QObject::connect(&feed, &QTimer::timeout, &grid, [&] {
        grid.setImage(0, picture, Registration(raw, -1));
        ++fed;
        if (clock.elapsed() >= durationMs)
            loop.quit();
    });
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, &grid, [&grid, worst] {
        QElapsedTimer posted;
        posted.start();
        QMetaObject::invokeMethod(
            &grid, [worst, posted] { *worst = qMax(*worst, posted.elapsed()); }, Qt::QueuedConnection);
    });
    clock.start();
    feed.start();
    probe.start();
    loop.exec();
    feed.stop();
    probe.stop();
    RateRun run;
    run.achieved = fed * 1000.0 / qMax<qint64>(1, clock.elapsed());
    QCoreApplication::processEvents();
    run.worstWaitMs = *worst;
    return run;
}

void BM_GridPictureRate(benchmark::State& state)
{
    writeFile(consoleIni(), QStringLiteral("[Console]\nImageShowEmp=true\nImageShowCam=true\n"));
    SettingsIniOpen();
    const QByteArray picture = cameraPicture();
    const int stepMs = smokeOr(1000, 100);
    const int decodes = smokeOr(20, 2);
    for (auto _ : state) {
        QElapsedTimer decoding;
        decoding.start();
        for (int i = 0; i < decodes; ++i) {
            if (PictureBytes::decode(picture).pixmap.isNull())
                state.SkipWithError("the picture does not decode");
        }
        const double decodeRate = decodes * 1000.0 / qMax<qint64>(1, decoding.elapsed());

        ImageWindow grid;
        grid.resize(900, 520);
        grid.show();
        // Every cell shows a picture from the start.
        for (int i = 0; i < ImageWindow::maxPairs; ++i)
            grid.setImage(0, picture, Registration(QStringLiteral("251015083045001000044332211000005"), -1));
        double kept = 0;
        for (int perSecond = 5; perSecond <= smokeOr(640, 10); perSecond *= 2) {
            const RateRun run = feedAtRate(grid, picture, perSecond, stepMs);
            if (run.worstWaitMs > 100 || run.achieved < perSecond * 0.8)
                break;
            kept = run.achieved;
        }
        if (grid.pairs().size() != ImageWindow::maxPairs)
            state.SkipWithError("the grid does not hold 20 pairs");
        state.counters["picture_kB"] = picture.size() / 1024.0;
        state.counters["grid_per_s"] = kept;
        state.counters["decode_per_s"] = decodeRate;
        state.counters["grid_to_decode"] = kept / decodeRate;
    }
    SettingsIniClose();
}

} // namespace

BENCHMARK(BM_GridPictureRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendIntoSharedList)->Iterations(smokeOr(10, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTreeWithCap)->Iterations(smokeOr(10, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleTabs)->Iterations(smokeOr(5, 1))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareClients)->Iterations(smokeOr(5, 1))->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!TestCopy::isCopy()) {
        QCoreApplication outside(argc, argv);
        return TestCopy::run(outside.arguments().mid(1));
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ServiceCopy host;
    QStringList names;
    for (int i = 1; i <= terminals; ++i)
        names << QStringLiteral("T%1").arg(i);
    if (!host.configure(names) || !host.serve())
        return 1;
    service = &host;
    benchmark::RunSpecifiedBenchmarks();
    service = nullptr;
    return 0;
}
