// Two copies of the service program on loopback: B keeps a simulated terminal and buffers for the remote
// client SITEA; A takes B's terminal over as [Remote1] under RemoteID SITEA and writes what it receives to
// a SQLite database. What B's terminal saw acknowledged reaches A's tblReg exactly once, through B's buffer
// and A's acknowledgements, also while both restart over and over.

#include "clientobject.h"
#include "sitetest.h"
#include "terminalsim.h"
#include "warningguard.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace HostTest;

namespace {

const QString siteId = QStringLiteral("SITEA");

QString siteB(quint16 port, quint16 terminalPort)
{
    return QStringLiteral("[Service]\nPort=%1\nRemoteClients=1\n\n[RemoteClient1]\nRemoteID=SITEA\n\n"
                          "[Terminals]\nCount=1\n\n%2")
        .arg(port)
        .arg(terminalIni(1, terminalPort).replace(QStringLiteral("UdpUse"), QStringLiteral("Name=GateB\nUdpUse")));
}

QString siteA(quint16 port, quint16 portB, const QString& remoteId, const QString& password = QString())
{
    return QStringLiteral("[Service]\nPort=%1\nRemotes=1\nRemoteID=%2\n\n[Remote1]\nHost=127.0.0.1\nPort=%3\n"
                          "Password=%4\n\n[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=norvi.db3\n")
        .arg(port)
        .arg(remoteId)
        .arg(portB)
        .arg(password);
}

// The rows of a client buffer file, read by a connection of the test's own; empty when there is none.
QStringList bufferedRows(const QString& path)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("buffer"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (QFile::exists(path) && db.open() && query.exec(QStringLiteral("SELECT rawreg FROM Regs ORDER BY ROWID")))
            while (query.next())
                rows << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("buffer"));
    return rows;
}

bool writeBuffer(const QString& path, const QStringList& rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("buffer"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        ok = db.open() && query.exec(QStringLiteral("create table if not exists Regs(rawreg text)"));
        for (const QString& row : rows)
            ok = ok && query.prepare(QStringLiteral("insert into Regs (rawreg) values (?)"))
                && (query.addBindValue(row), query.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("buffer"));
    return ok;
}

// The terminal at B reporting live registrations, one at a time, each with a media ID of its own; it
// keeps the media IDs the service acknowledged.
class LiveFeed : public QObject
{
public:
    explicit LiveFeed(TerminalSim& sim)
        : m_sim(sim)
    {
        connect(&m_sim, &TerminalSim::sigAnswer, this, [this](bool ack) {
            if (ack && !m_awaited.isEmpty())
                acked << m_awaited.mid(10, 8);
            m_awaited.clear();
        });
        connect(&m_pump, &QTimer::timeout, this, [this] { sendNext(); });
    }

    // One registration every period at most.
    void start(int periodMs) { m_pump.start(periodMs); }
    void stop() { m_pump.stop(); }
    // Sends one registration now, when the terminal is free.
    bool sendNext()
    {
        if (!m_awaited.isEmpty() && m_sentAt.hasExpired(3000))
            m_awaited.clear(); // unanswered: not acknowledged, so nothing is owed for it
        if (!m_awaited.isEmpty() || !m_sim.connected() || !m_sim.idle())
            return false;
        m_sentAt.start();
        m_awaited = rawLine(m_next++);
        m_sim.send(TerminalSim::opening(false) + TerminalSim::block({m_awaited}));
        return true;
    }
    bool waiting() const { return !m_awaited.isEmpty(); }
    // Sends until the terminal holds `count` acknowledgements. A block that meets an exchange the service
    // has not finished goes unanswered; the next one follows once the answer is overdue, as at a terminal.
    bool ackedWithin(int count, int ms)
    {
        return QTest::qWaitFor(
            [this, count] {
                if (acked.size() >= count)
                    return true;
                sendNext();
                return false;
            },
            ms);
    }

    QStringList acked;

private:
    TerminalSim& m_sim;
    QTimer m_pump;
    QElapsedTimer m_sentAt;
    QString m_awaited;
    int m_next = 1;
};

// The lines of a service's log that mention any of the media, and those of its links' coming and going.
void showLog(const QString& name, const ServiceHost& host, const QStringList& media)
{
    static const QRegularExpression link(QStringLiteral(
        "Serving|END|[Cc]onnected|Failed to connect|Registering|Remote terminal|No more buffered|ERROR|WARN"));
    for (const QString& line : host.logLines())
        if (line.contains(link)
            || std::any_of(media.begin(), media.end(), [&](const QString& m) { return line.contains(m); }))
            qInfo("%s: %s", qPrintable(name), qPrintable(line));
}

// SIGTERM, and the end awaited with the event loop running, so that the terminal at B goes on meanwhile.
// A service that does not end well says how it ended and what it wrote on its standard error (a sanitizer's
// report).
bool terminate(ServiceHost& host)
{
    QProcess& process = host.process();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, startTimeoutMs);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    qInfo("the service %s (exit code %d); its standard error ends:\n%s",
        !ended                                            ? "did not end"
            : process.exitStatus() == QProcess::CrashExit ? "crashed"
                                                          : "exited",
        process.exitCode(), process.readAllStandardError().right(20000).constData());
    return false;
}

} // namespace

class tst_RemoteLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void accessPassword();
    void emptyRemoteId();
    void handOver();
    void restartsExactlyOnce();
};

// B protected by an access password: A connects with [Remote1] Password; with a wrong one A tries again
// every 5000 ms. The password reaches neither A's log nor any other file of A.
void tst_RemoteLink::accessPassword()
{
    ServiceHost b;
    TerminalSim sim;
    QVERIFY(sim.listen());
    const quint16 portB = b.port();
    QVERIFY(b.writeIni(siteB(portB, sim.port())));
    QCOMPARE(b.runToEnd({QStringLiteral("--set-access-password")}, "Rem0te:pw\n"), 0);
    b.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.logContains(QStringLiteral("Serving \"NorviService\"")), startTimeoutMs);

    ServiceHost a;
    const quint16 portA = a.port();
    QVERIFY(a.writeIni(siteA(portA, portB, siteId, QStringLiteral("wrong"))));
    a.start();
    const QString failed
        = QStringLiteral("\\[ERROR\\] Failed to connect to tcp://127\\.0\\.0\\.1:%1/NorviService$").arg(portB);
    QTRY_VERIFY_WITH_TIMEOUT(a.countLines(failed) >= 2, 2 * startTimeoutMs);
    const QList<QDateTime> times = a.lineTimes(failed);
    const qint64 apart = times.at(0).msecsTo(times.at(1));
    QVERIFY2(apart >= 4500, qPrintable(QString::number(apart)));
    QCOMPARE(a.stop(), 0);
    QVERIFY(!a.logContains(QStringLiteral("Connected to tcp://")));

    QVERIFY(a.writeIni(siteA(portA, portB, siteId, QStringLiteral("Rem0te:pw"))));
    a.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        a.logContains(QStringLiteral("Connected to tcp://127.0.0.1:%1/NorviService").arg(portB)), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(a.logContains(QStringLiteral("Remote terminals found: 1")), startTimeoutMs);
    ClientObject client;
    QVERIFY(!client.connect(url(portA)).isError());
    QTRY_COMPARE_WITH_TIMEOUT(client.termCount().toUInt(), 1u, startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(client.termName(1u).toString(), QStringLiteral("GateB"), startTimeoutMs);
    client.disconnect();
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);

    QDirIterator files(a.path(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file != a.iniPath())
            QVERIFY2(!readAll(file).contains("Rem0te"), qPrintable(file));
    }
}

// Without a RemoteID A never reaches B: one level-2 line, and B sees no client.
void tst_RemoteLink::emptyRemoteId()
{
    ServiceHost b;
    TerminalSim sim;
    QVERIFY(sim.listen());
    const quint16 portB = b.port();
    QVERIFY(b.writeIni(siteB(portB, sim.port())));
    b.start();
    QTRY_VERIFY_WITH_TIMEOUT(b.logContains(QStringLiteral("Serving \"NorviService\"")), startTimeoutMs);

    ServiceHost a;
    QVERIFY(a.writeIni(siteA(a.port(), portB, QString())));
    a.start();
    const QString denied = QStringLiteral("\\[ERROR\\] RemoteID not specified\\. Access to remote services denied\\.$");
    QTRY_COMPARE_WITH_TIMEOUT(a.countLines(denied), 1, startTimeoutMs);
    QTest::qWait(6000); // beyond the 5000 ms a retry would take
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);
    QCOMPARE(a.countLines(denied), 1);
    QVERIFY(!b.logContains(QStringLiteral("Client connected.")));
}

// A registration made at B while A is down, and a row of B's buffer that is no registration: the first
// reaches A's tblReg once, the second is acknowledged and dropped; B's terminal joins the end of A's list,
// and what it reports while A is there reaches A live.
void tst_RemoteLink::handOver()
{
    TerminalSim simA;
    TerminalSim simB;
    QVERIFY(simA.listen() && simB.listen());
    ServiceHost b;
    const quint16 portB = b.port();
    QVERIFY(b.writeIni(siteB(portB, simB.port())));
    const QString bufferPath = b.path(QStringLiteral("buffSITEA.db3"));
    QVERIFY(writeBuffer(bufferPath, {QStringLiteral("no registration")}));
    b.start();
    // B pings its terminal first thing once connected; a block sent meanwhile would meet that exchange and
    // go unanswered, as a terminal's block may: the registration here is sent after it, and again if need be.
    QTRY_VERIFY_WITH_TIMEOUT(!simB.requests().isEmpty(), startTimeoutMs);
    LiveFeed feed(simB);
    QVERIFY(feed.ackedWithin(1, 2 * startTimeoutMs));

    ServiceHost a;
    const quint16 portA = a.port();
    QVERIFY(a.writeIni(
        siteA(portA, portB, siteId) + QStringLiteral("\n[Terminals]\nCount=1\n\n") + terminalIni(1, simA.port())));
    a.start();
    const QString dbA = a.path(QStringLiteral("norvi.db3"));
    QTRY_COMPARE_WITH_TIMEOUT(storedMedia(dbA), feed.acked, startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(bufferedRows(bufferPath), QStringList(), startTimeoutMs);
    // The row that is no registration comes as one without its text; it is the first row of B's buffer.
    QCOMPARE(a.countLines(QStringLiteral("\\[WARN \\] Client 'SITEA': bad buffered registration .*\\(1\\)$")), 1);

    ClientObject client;
    QVERIFY(!client.connect(url(portA)).isError());
    QCOMPARE(client.termCount().toUInt(), 2u);
    QCOMPARE(client.termName(2u).toString(), QStringLiteral("GateB"));
    client.disconnect();

    QVERIFY(feed.ackedWithin(2, 2 * startTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(storedMedia(dbA), feed.acked, startTimeoutMs);
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);
    QCOMPARE(storedMedia(dbA), feed.acked);
}

// B's terminal reports a live registration every 20 ms for a minute while A and B are stopped and started
// again, A also by a client's restart(): every registration the terminal saw acknowledged is in A's tblReg
// exactly once at the end.
void tst_RemoteLink::restartsExactlyOnce()
{
    TerminalSim simB;
    QVERIFY(simB.listen());
    // Each service on the port its host holds, which no other program can take while it is down.
    ServiceHost b;
    ServiceHost a;
    const quint16 portA = a.port();
    QVERIFY(b.writeIni(siteB(b.port(), simB.port())));
    QVERIFY(a.writeIni(siteA(portA, b.port(), siteId)));
    b.start();
    a.start();
    LiveFeed feed(simB);
    feed.start(20);
    const QString dbA = a.path(QStringLiteral("norvi.db3"));
    const auto registered = [&a](int times) {
        return QTest::qWaitFor(
            [&] { return a.countLines(QStringLiteral("Opening the delivery to client 'SITEA'")) >= times; },
            startTimeoutMs);
    };
    QVERIFY(registered(1));

    // Each step runs once the feed has gone on for a while; the sequence takes about a minute.
    const std::function<void()> steps[] = {
        [&] { QVERIFY(terminate(a)); },
        [&] { a.start(); },
        [&] { QVERIFY(terminate(b)); },
        [&] { b.start(); },
        [&] {
            ClientObject client;
            QVERIFY(!client.connect(url(portA)).isError());
            QVERIFY(client.restart().toBool());
        },
        [&] { QVERIFY(terminate(b)); },
        [&] { QVERIFY(terminate(a)); },
        [&] { b.start(); },
        [&] { a.start(); },
        [&] { QVERIFY(terminate(a)); },
        [&] { a.start(); },
    };
    QElapsedTimer clock;
    clock.start();
    for (const auto& step : steps) {
        QTest::qWait(5000);
        step();
        if (QTest::currentTestFailed())
            return;
    }
    QTest::qWait(qMax<qint64>(0, 60000 - clock.elapsed()));
    feed.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!feed.waiting(), 10000);
    QVERIFY2(feed.acked.size() > 500, qPrintable(QString::number(feed.acked.size())));

    // A registration whose acknowledgement B sent while going down may be stored without the terminal having
    // seen it; once only, all the same.
    const auto missing = [&] {
        const QStringList stored = storedMedia(dbA);
        const QSet<QString> storedSet(stored.begin(), stored.end());
        QStringList absent;
        for (const QString& media : qAsConst(feed.acked))
            if (!storedSet.contains(media))
                absent << media;
        return absent;
    };
    const qint64 fed = clock.elapsed();
    const auto showLogs = [&](const QStringList& media) {
        showLog(QStringLiteral("A"), a, media);
        showLog(QStringLiteral("B"), b, media);
    };
    if (!QTest::qWaitFor([&] { return missing().isEmpty(); }, 120000)) {
        const QStringList absent = missing();
        showLogs(absent);
        QFAIL(qPrintable(QStringLiteral("%1 acknowledged registrations not at A: ").arg(absent.size())
            + absent.join(QLatin1Char(' '))));
    }
    const qint64 caughtUp = clock.elapsed();
    QVERIFY(terminate(a));
    QVERIFY(terminate(b));
    const QStringList stored = storedMedia(dbA);
    qInfo("%d registrations acknowledged at B; fed for %lld ms, all at A %lld ms later", int(feed.acked.size()), fed,
        caughtUp - fed);
    QStringList twice = stored;
    for (const QString& media : QSet<QString>(stored.begin(), stored.end()))
        twice.removeOne(media);
    if (!twice.isEmpty())
        showLogs(twice);
    QVERIFY2(twice.isEmpty(), qPrintable(QStringLiteral("stored more than once: ") + twice.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_RemoteLink)
#include "tst_remotelink.moc"
