// The console's reconnection, from the probe's report to 50 titled terminal tabs (the window is frozen
// meanwhile), beside the bare RPC work that it is made of: per terminal a new client that connects and
// selects its terminal as a tab does (clientUuid, setIndex, termName, termUuid), without any widget.
// And a terminal's 5,000 registrations read out by Send into the shared list of 200 rows, beside the same
// rows put into a bare tree widget with the same cap.
// The benchmark runs in a copy of itself, so that the console's INI file sits beside it.

#include "benchsmoke.h"
#include "clientobject.h"
#include "consolefixture.h"
#include "terminalgui.h"
#include "termtabwidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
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

} // namespace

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
