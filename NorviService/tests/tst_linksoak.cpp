// Two copies of the service program linked through a proxy that faults the link: B serves two vexa-sim
// terminals and keeps what it owes its remote client SITEA; A takes B's terminals over as [Remote1], through
// the proxy, and writes what it receives to a SQLite database. A seeded schedule drops the link, stalls it
// past the keep-alive's dead interval, leaves either side of it half-open, and kills A and B now and then.
// Once the faults end, every registration a terminal printed as acknowledged is in A's tblReg exactly once,
// one never acknowledged at most once, and nothing else is there. NORVI_LINKSOAK_SECONDS sets how long the
// faults go on in each run (90 s, three minutes for the two), NORVI_LINKSOAK_SEED the seed of a run to repeat (tools/linksoak.sh).

#include "linkproxy.h"
#include "livesims.h"
#include "servicehost.h"
#include "sitetest.h"
#include "warningguard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace HostTest;

namespace {

// A link that carries again has brought A this much from B: registrations, not just the keep-alive's pings.
constexpr qint64 flowingBytes = 2000;
// How long a link may take to carry again after a fault: A tries again 5 s after losing B, then takes the
// terminals and what B buffered meanwhile. Past that the soak goes on: a side left half-open that neither
// service noticed is one of the faults it measures.
constexpr int recoveryTimeoutMs = 20000;
// How long A may take, once the faults are over, to hold everything B acknowledged.
constexpr int catchUpTimeoutMs = 120000;
// Each service's whole log in one file, so that a failure shows every line of a lost registration.
const QString logGroup = QStringLiteral("[Log]\nSize=500\n\n");

int soakSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("NORVI_LINKSOAK_SECONDS");
    return seconds > 0 ? seconds : 90;
}

quint32 soakSeed()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariable("NORVI_LINKSOAK_SEED").toUInt(&given);
    return given ? seed : QRandomGenerator::global()->generate();
}

enum class Fault { Drop, Stall, HalfOpenAtA, HalfOpenAtB, KillA, KillB };

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::Drop:
        return QStringLiteral("drop");
    case Fault::Stall:
        return QStringLiteral("stall");
    case Fault::HalfOpenAtA:
        return QStringLiteral("half-open, A's side gone");
    case Fault::HalfOpenAtB:
        return QStringLiteral("half-open, B's side gone");
    case Fault::KillA:
        return QStringLiteral("kill A");
    case Fault::KillB:
        return QStringLiteral("kill B");
    }
    return QString();
}

// The lines of a service's log that mention any of the media, for a failure's message.
void showLog(const QString& name, const ProgramCopy& service, const QStringList& media)
{
    for (const QString& line : service.logLines())
        if (std::any_of(media.begin(), media.end(), [&](const QString& m) { return line.contains(m); }))
            qInfo("%s: %s", qPrintable(name), qPrintable(line));
}

// A failed run's whole log of a service, kept in the temporary folder for the hunt.
void keepLog(const QString& name, const ProgramCopy& service, quint32 seed)
{
    const QString kept = QDir::temp().filePath(QStringLiteral("linksoak-%1-%2.log").arg(seed).arg(name));
    QFile::remove(kept);
    if (QFile::copy(service.logPath(), kept))
        qInfo("%s's log kept in %s", qPrintable(name), qPrintable(kept));
}

// A failed run's threads of a service, as gdb sees them while it still runs, beside its log; of a service
// that has ended, what it wrote on its standard error (a sanitizer's report).
void keepStacks(const QString& name, ProgramCopy& service, quint32 seed)
{
    QProcess& process = service.process();
    if (process.state() != QProcess::Running) {
        const QString kept = QDir::temp().filePath(QStringLiteral("linksoak-%1-%2.stderr").arg(seed).arg(name));
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(process.readAllStandardError()) >= 0)
            qInfo("%s ended (%s, exit code %d); its standard error kept in %s", qPrintable(name),
                process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", process.exitCode(),
                qPrintable(kept));
        return;
    }
    const QString kept = QDir::temp().filePath(QStringLiteral("linksoak-%1-%2.stacks").arg(seed).arg(name));
    QProcess gdb;
    gdb.setStandardOutputFile(kept);
    gdb.start(QStringLiteral("gdb"),
        {QStringLiteral("-p"), QString::number(process.processId()), QStringLiteral("-batch"), QStringLiteral("-ex"),
            QStringLiteral("thread apply all bt")});
    if (gdb.waitForFinished(60000) && gdb.exitCode() == 0)
        qInfo("%s's threads kept in %s", qPrintable(name), qPrintable(kept));
}

// B with the terminals, A taking them over through the proxy, which runs in a thread of its own so that its
// forwarding and the services' keep-alive keep their pace while the test's thread waits for a service.
class LinkedSites
{
public:
    LinkedSites()
    {
        m_proxy = new LinkProxy(QStringLiteral("127.0.0.1"), b.port());
        m_proxy->moveToThread(&m_proxyThread);
        QObject::connect(&m_proxyThread, &QThread::finished, m_proxy, &QObject::deleteLater);
        m_proxyThread.start();
    }
    ~LinkedSites()
    {
        m_proxyThread.quit();
        m_proxyThread.wait();
    }

    // B's terminals report a block every 50 ms; A's database is a file in the folder, which may not exist yet.
    bool start(const QString& databaseFolder)
    {
        if (!sims.start(2, QStringLiteral("0.05")))
            return false;
        b.addTerminalPorts(sims.ports());
        const bool written = b.writeIni(b.iniText(QStringLiteral("RemoteClients=1\n"))
                                 + QStringLiteral("[RemoteClient1]\nRemoteID=SITEA\n\n") + logGroup)
            && a.writeIni(a.iniText(QStringLiteral("Remotes=1\nRemoteID=SITEA\n")) + logGroup
                + QStringLiteral("[Remote1]\nHost=%1\nPort=%2\n\n[Databases]\nCount=1\n\n[Database1]\nType=2\n"
                                 "Database=%3/norvi.db3\n\n")
                      .arg(m_proxy->host())
                      .arg(m_proxy->port())
                      .arg(databaseFolder));
        if (!written)
            return false;
        b.start();
        if (!sims.waitServed(b))
            return false;
        a.start();
        return linkCarries(ServiceHost::startTimeoutMs);
    }

    // Waits until B sends A registrations through the proxy, as it does while A is registered with it.
    bool linkCarries(int timeoutMs)
    {
        const qint64 from = m_proxy->bytesTo(LinkProxy::Side::Client);
        return QTest::qWaitFor(
            [&] { return m_proxy->bytesTo(LinkProxy::Side::Client) >= from + flowingBytes; }, timeoutMs);
    }

    LinkProxy& proxy() { return *m_proxy; }

    LiveSims sims;
    ServiceHost b;
    ServiceHost a;

private:
    QThread m_proxyThread;
    LinkProxy* m_proxy = nullptr; // lives in m_proxyThread, deleted there as it ends
};

// The faults of one run: link faults one after another, each once the link carries again and after a few
// seconds of live registrations; A and B are each killed once or twice at instants drawn at the start.
class FaultSchedule
{
public:
    FaultSchedule(quint32 seed, int seconds)
        : m_random(seed)
        , m_seconds(seconds)
    {
        for (const Fault kill : {Fault::KillA, Fault::KillB})
            for (int n = 1 + int(m_random.bounded(2)); n > 0; --n)
                m_kills.push_back({qint64(seconds * 1000 * (0.1 + 0.8 * m_random.generateDouble())), kill});
        std::sort(m_kills.begin(), m_kills.end());
    }

    bool over(qint64 elapsedMs) const { return elapsedMs >= m_seconds * 1000 && m_kills.empty(); }

    // The next fault at this instant: a kill that is due, else a link fault.
    Fault next(qint64 elapsedMs)
    {
        if (!m_kills.empty() && m_kills.front().first <= elapsedMs) {
            const Fault kill = m_kills.front().second;
            m_kills.erase(m_kills.begin());
            return kill;
        }
        return Fault(m_random.bounded(int(Fault::HalfOpenAtB) + 1)); // the link faults come first in Fault
    }

    // How long a fault holds: a stall or a half-open past the 5 s after which the keep-alive gives a silent
    // link up, a drop or a program's absence briefly.
    int holdMs(Fault fault)
    {
        const bool silent = fault == Fault::Stall || fault == Fault::HalfOpenAtA || fault == Fault::HalfOpenAtB;
        return silent ? m_random.bounded(6000, 12001) : m_random.bounded(200, 2001);
    }
    // Live registrations between one fault's recovery and the next fault.
    int quietMs() { return m_random.bounded(1000, 4001); }

private:
    QRandomGenerator m_random;
    int m_seconds;
    std::vector<std::pair<qint64, Fault>> m_kills; // when, which
};

} // namespace

class tst_LinkSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void acknowledgedReachA_data();
    void acknowledgedReachA();
};

void tst_LinkSoak::acknowledgedReachA_data()
{
    QTest::addColumn<bool>("databaseAway");
    QTest::addRow("database up") << false;
    QTest::addRow("A's database down for the first half") << true;
}

// The faults go on for the soak's time while B's terminals report; then the link is left alone, the terminals
// stop, and A catches up with what B owes it before both stop in order.
void tst_LinkSoak::acknowledgedReachA()
{
    QFETCH(bool, databaseAway);
    const int seconds = soakSeconds();
    const quint32 seed = soakSeed();
    qInfo("seed %u (NORVI_LINKSOAK_SEED repeats the run), faults for %d s", seed, seconds);

    LinkedSites sites;
    const QString folder = sites.a.path(QStringLiteral("db"));
    QVERIFY(databaseAway || QDir().mkpath(folder));
    QVERIFY2(sites.start(folder), qPrintable(sites.sims.state()));
    const QString database = folder + QStringLiteral("/norvi.db3");

    FaultSchedule schedule(seed, seconds);
    QMap<QString, int> applied;
    QElapsedTimer clock;
    clock.start();
    // Each step with the time into the soak and the time of day, as the services' logs give it.
    const auto note = [&clock](const QString& step) {
        qInfo("%.1f s, %s: %s", clock.elapsed() / 1000.0,
            qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))), qPrintable(step));
    };
    while (!schedule.over(clock.elapsed())) {
        if (databaseAway && clock.elapsed() >= seconds * 500 && !QFileInfo::exists(folder)) {
            QVERIFY(QDir().mkpath(folder));
            note(QStringLiteral("A's database folder made"));
        }
        const Fault fault = schedule.next(clock.elapsed());
        const int hold = schedule.holdMs(fault);
        note(QStringLiteral("%1 for %2 s").arg(faultName(fault)).arg(hold / 1000.0, 0, 'f', 1));
        ++applied[faultName(fault)];
        switch (fault) {
        case Fault::Drop:
            sites.proxy().drop();
            break;
        case Fault::Stall:
            sites.proxy().stall(true);
            break;
        case Fault::HalfOpenAtA:
            sites.proxy().halfOpen(LinkProxy::Side::Client);
            break;
        case Fault::HalfOpenAtB:
            sites.proxy().halfOpen(LinkProxy::Side::Target);
            break;
        case Fault::KillA:
            sites.a.kill();
            break;
        case Fault::KillB:
            sites.b.kill();
            break;
        }
        QTest::qWait(hold);
        if (fault == Fault::KillA)
            sites.a.start();
        else if (fault == Fault::KillB)
            sites.b.start();
        else
            sites.proxy().resume();
        if (fault == Fault::KillB)
            QVERIFY2(sites.sims.waitServed(sites.b), qPrintable(sites.sims.state()));
        if (!sites.linkCarries(recoveryTimeoutMs))
            note(QStringLiteral("the link carries nothing yet"));
        QTest::qWait(schedule.quietMs());
    }
    if (databaseAway && !QFileInfo::exists(folder))
        QVERIFY(QDir().mkpath(folder));
    const qint64 faulted = clock.elapsed();
    sites.sims.stop();

    // A's tblReg is read a few times a second: reading it at every turn of the event loop would take a core
    // from the services catching up.
    QElapsedTimer sinceRead;
    const auto caughtUp = [&] {
        if (sinceRead.isValid() && !sinceRead.hasExpired(250))
            return false;
        sinceRead.start();
        return Tally(sites.sims, storedMedia(database)).lost.isEmpty();
    };
    const bool allThere = QTest::qWaitFor(caughtUp, catchUpTimeoutMs);
    const qint64 catchUp = clock.elapsed() - faulted;
    if (!allThere) {
        keepStacks(QStringLiteral("A"), sites.a, seed);
        keepStacks(QStringLiteral("B"), sites.b, seed);
    }
    const int endA = sites.a.stop();
    const int endB = sites.b.stop();

    const Tally tally(sites.sims, storedMedia(database));
    QStringList faults;
    for (auto count = applied.cbegin(); count != applied.cend(); ++count)
        faults << QStringLiteral("%1 %2").arg(count.value()).arg(count.key());
    qInfo("seed %u, %lld s of faults (%s), %s after %lld ms: %s", seed, faulted / 1000,
        qPrintable(faults.join(QStringLiteral(", "))), allThere ? "all at A" : "still missing at A", catchUp,
        qPrintable(tally.text()));
    if (!tally.clean()) {
        const QStringList media = tally.lost.mid(0, 3) + tally.doubled.mid(0, 3) + tally.strangers.mid(0, 3);
        showLog(QStringLiteral("A"), sites.a, media);
        showLog(QStringLiteral("B"), sites.b, media);
        keepLog(QStringLiteral("A"), sites.a, seed);
        keepLog(QStringLiteral("B"), sites.b, seed);
    }
    QVERIFY2(tally.clean(), qPrintable(tally.text()));
    QCOMPARE(endA, 0);
    QCOMPARE(endB, 0);
}

QTEST_GUILESS_MAIN(tst_LinkSoak)
#include "tst_linksoak.moc"
