// A registration import through PeerLib's RegImport into the SQLite database of the service program, run
// as a site runs it, beside the same number of lines over the bare pull of bench_peer measured in the same
// run: 100,000 lines of distinct registrations per iteration, with the service logging at level 4 (a site's
// default: three lines for each stored registration) and at level 1. Reported: both rates in lines a second,
// the import's share of the bare rate, and how long after the import's end its last row was in the table.
// An iteration whose rows do not all reach the table is an error.

#include "barepull.h"
#include "benchsmoke.h"
#include "clientobject.h"
#include "regimport.h"
#include "servicehost.h"
#include "waitfor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>

namespace {

const int lineCount = smokeOr(100000, 100);

// A valid import line: 5 March (year digit 4) 07:08, terminal 3, media ID n in hex.
QString lineOf(int n)
{
    return QStringLiteral("2024-03-05 07:08 0503407081")
        + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('3');
}

// The rows of tblReg as a second connection to the database file sees them; -1 while there is no table.
qint64 storedRows(const QString& path)
{
    const QString name = QStringLiteral("count");
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM tblReg")) && query.next())
            rows = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

void BM_ImportIntoSqlite(benchmark::State& state)
{
    ServiceHost host;
    if (!host.writeIni(
            host.iniText() + QStringLiteral("[Log]\nLevel=%1\n\n").arg(state.range(0)) + host.databaseGroup())) {
        state.SkipWithError("the service did not start");
        return;
    }
    host.start();
    ClientObject client;
    if (!waitFor([&] { return !client.connect(host.url()).isError(); }, 60000)) {
        state.SkipWithError("no client connection");
        return;
    }
    RegImport importer(&client);
    int succ = -1;
    QObject::connect(&importer, &RegImport::sigRegImportEnd, &client, [&](int, int s, int) { succ = s; });
    BarePull bare;
    QTemporaryDir dir;

    double importSeconds = 0;
    double bareSeconds = 0;
    double storedMs = 0;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = dir.filePath(QStringLiteral("regs%1.txt").arg(iteration));
        {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            for (int i = 0; i < lineCount; ++i)
                out.write(lineOf(iteration * lineCount + i).toLatin1() + '\n');
        }
        const auto lineOfIteration = [iteration](int i) { return lineOf(iteration * lineCount + i); };
        QElapsedTimer clock;
        clock.start();
        bare.run(lineCount, lineOfIteration);
        bareSeconds += double(clock.nsecsElapsed()) / 1e9;
        state.ResumeTiming();

        clock.start();
        succ = -1;
        importer.import(file);
        waitFor([&] { return succ >= 0; }, 600000);
        importSeconds += double(clock.nsecsElapsed()) / 1e9;

        state.PauseTiming();
        ++iteration;
        clock.start();
        const qint64 expected = qint64(iteration) * lineCount;
        const bool stored = succ == lineCount
            && waitFor([&] { return storedRows(host.databasePath()) >= expected; }, 60000)
            && storedRows(host.databasePath()) == expected;
        storedMs += double(clock.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        if (!stored) {
            state.SkipWithError("not every line was stored once");
            break;
        }
    }
    if (host.stop(SIGTERM, 60000) != 0)
        state.SkipWithError("the service did not stop cleanly");
    if (iteration == 0)
        return;
    const double importRate = double(iteration) * lineCount / importSeconds;
    const double bareRate = double(iteration) * lineCount / bareSeconds;
    state.counters["import_lines_per_s"] = importRate;
    state.counters["bare_lines_per_s"] = bareRate;
    state.counters["import_to_bare"] = importRate / bareRate;
    state.counters["stored_after_end_ms"] = storedMs / iteration;
    state.SetItemsProcessed(int64_t(iteration) * lineCount);
}
// The argument is the service's log level.
BENCHMARK(BM_ImportIntoSqlite)->Arg(4)->Arg(1)->Iterations(smokeOr(3, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
