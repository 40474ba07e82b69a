// The registration buffer and the SQLite database under a backlog, beside SQLite's own limit on this disk.
//
// BM_Buffer: n registrations handed to a buffer in lists of 250, until the buffer has committed them all.
// BM_Replay: a database on an empty SQLite file takes a buffer of n registrations back, from its start
//            until it reports 0 buffered (every chunk written, committed and deleted from the buffer).
// BM_BareInsert: the reference: one QSqlQuery loop inserting the same n rows in one transaction.
// [Log] Level is 3, as on a site, so the per-row INFO lines cost only their level test.

#include "benchsmoke.h"
#include "databasebuffer.h"
#include "databasesqlite.h"
#include "journallibinitializer.h"
#include "ledgerlines.h"
#include "localzone.h"
#include "logger.h"
#include "settingsini.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace {

QTemporaryDir* workDir = nullptr;

// The backlogs: a small and a large one.
const int smallBacklog = smokeOr(10000, 300);
const int largeBacklog = smokeOr(100000, 600);

QString bufferPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/buff") + name + QStringLiteral(".db3");
}

// Runs this thread's event loop (the workers start from it) until the condition holds.
void waitFor(const std::function<bool()>& done)
{
    QTimer wake; // for conditions that no event of this thread announces
    wake.start(20);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class Feeder : public QObject
{
    Q_OBJECT

signals:
    void regs(RegistrationList regList);
};

// Fills the buffer of the given name with the lists and ends it, so that all is committed.
void fillBuffer(const QString& name, const QList<RegistrationList>& lists, int total)
{
    auto* buffer = new DatabaseBuffer(name);
    Feeder feeder;
    QObject::connect(&feeder, &Feeder::regs, buffer, &DatabaseBuffer::onNewRegs);
    int held = 0;
    QObject::connect(buffer, &DatabaseBuffer::sigBufferCountChange, &feeder, [&held](int count) { held = count; });
    for (const RegistrationList& list : lists)
        emit feeder.regs(list);
    waitFor([&] { return held == total; });
    buffer->stop();
    delete buffer;
}

QList<RegistrationList> lists(int total)
{
    QList<RegistrationList> result;
    for (int first = 0; first < total; first += 250)
        result << LedgerTest::regList(first, qMin(250, total - first));
    return result;
}

} // namespace

static void BM_Buffer(benchmark::State& state)
{
    const int total = int(state.range(0));
    const QList<RegistrationList> input = lists(total);
    for (auto _ : state) {
        QFile::remove(bufferPath(QStringLiteral("Bench")));
        QElapsedTimer timer;
        timer.start();
        fillBuffer(QStringLiteral("Bench"), input, total);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    QFile::remove(bufferPath(QStringLiteral("Bench")));
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Buffer)->Arg(smallBacklog)->Arg(largeBacklog)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_Replay(benchmark::State& state)
{
    const int total = int(state.range(0));
    const QList<RegistrationList> input = lists(total);
    const QString target = workDir->filePath(QStringLiteral("replay.sqlite"));
    SettingsIniInstance()->setValueDatabaseDatabase(1, target);
    for (auto _ : state) {
        QFile::remove(bufferPath(QStringLiteral("Database1")));
        QFile::remove(target);
        fillBuffer(QStringLiteral("Database1"), input, total);

        QElapsedTimer timer;
        timer.start();
        auto* database = new DatabaseSqlite(1);
        QObject receiver;
        int buffered = -1;
        QObject::connect(
            database, &Database::sigBufferCountChange, &receiver, [&buffered](int, int count) { buffered = count; });
        waitFor([&] { return buffered == 0; });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        database->stop();
        delete database;
    }
    QFile::remove(bufferPath(QStringLiteral("Database1")));
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Replay)->Arg(smallBacklog)->Arg(largeBacklog)->UseManualTime()->Unit(benchmark::kMillisecond);

static void BM_BareInsert(benchmark::State& state)
{
    const int total = int(state.range(0));
    const RegistrationList regs = LedgerTest::regList(0, total);
    const QString path = workDir->filePath(QStringLiteral("bare.sqlite"));
    for (auto _ : state) {
        QFile::remove(path);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("create table tblReg(mediaid text, datetime text, hwcode int, termid int)"));
            QElapsedTimer timer;
            timer.start();
            db.transaction();
            query.prepare(QStringLiteral("insert into tblReg (mediaid, datetime, hwcode, termid) values (?, ?, ?, ?)"));
            for (const Registration& reg : regs.list()) {
                query.bindValue(0, reg.media());
                query.bindValue(1, reg.datetimeStr());
                query.bindValue(2, int(reg.code()));
                query.bindValue(3, qint64(reg.id()));
                query.exec();
            }
            db.commit();
            state.SetIterationTime(timer.nsecsElapsed() / 1e9);
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_BareInsert)->Arg(smallBacklog)->Arg(largeBacklog)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // As the service does.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    JournalLibInitializer::init();
    QTemporaryDir dir;
    workDir = &dir;
    // The logger and the database read this program's own INI file.
    const QString ini = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    QFile iniFile(ini);
    if (!iniFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    iniFile.write("[Log]\nLevel=3\n");
    iniFile.close();
    SettingsIniOpen();
    LogOpen(dir.filePath(QStringLiteral("bench.log")).toUtf8().constData());
    waitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("bench.log"))); });
    waitFor([] { return !Journal::isLogged(LogInfo); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LogClose();
    SettingsIniClose();
    QFile::remove(ini);
    return 0;
}

#include "bench_ledger.moc"
