// Every registration that a terminal saw acknowledged reaches the database exactly once: the test keeps a
// simulated terminal and runs the service as a process of its own (a copy of this program), and takes the
// site through a database outage, a dropped terminal link, a stop right after an acknowledgement, a kill
// while registrations wait in the database's buffer, and the restarts that follow.

#include "hubtest.h"

#include "camerasim.h"
#include "childprocess.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalsim.h"

#include <QSignalSpy>

#include <algorithm>

using HubTest::SqlFile;

class tst_Delivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exactlyOnce();

private:
    void startService();
    // Ends the service as its host does when its loop ends: the manager shuts down first.
    void stopService();
    void killService();
    // Sends the registration until the service acknowledges it (the terminal sends again whatever was
    // not acknowledged, after a link drop too); false when it never was.
    bool deliver(int n);
    // Waits until the registrations are committed in the database's own buffer file.
    bool waitForBuffered(const QList<int>& numbers);
    // Holds the database file locked for writing, as another program's long transaction does.
    bool lockDatabase();
    void unlockDatabase();

    QString databasePath() const { return HubTest::besideProgram(QStringLiteral("regs.db3")); }

    TerminalSim m_sim;
    // Whether the host's first ping on the current connection has reached the terminal: from then on the
    // terminal is idle, so that it reports every answer the host gives to its blocks.
    bool m_pinged = false;
    CameraSim m_camera;
    std::unique_ptr<ChildProcess> m_service; // dies with the scenario
    std::unique_ptr<SqlFile> m_lock;
    QList<int> m_acknowledged;
};

void tst_Delivery::initTestCase()
{
    WarningGuard::install();
    QVERIFY(m_sim.listen());
    connect(&m_sim, &TerminalSim::sigRequest, this, [this] { m_pinged = true; });
    QVERIFY(HubTest::writeIni(
        QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=1\nHost=127.0.0.1\nPort=%1\nUdpUse=false\n\n"
                       "[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%2\n\n[Cameras]\nCount=1\nFolder=%3\n")
            .arg(m_sim.port())
            .arg(databasePath(), HubTest::besideProgram(QStringLiteral("Pic")))));
    SettingsIniOpen();
    SettingsIniInstance()->setValueCameraHost(1, m_camera.host());
    SettingsIniInstance()->setValueCameraPort(1, m_camera.port());
    SettingsIniInstance()->setValueCameraTermAct(1, {{1, {1}}});
    SettingsIniClose();
}

void tst_Delivery::startService()
{
    m_pinged = false;
    m_service = std::make_unique<ChildProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(HubTest::serveMarker()), QStringLiteral("1"));
    m_service->setProcessEnvironment(environment);
    m_service->setProcessChannelMode(QProcess::ForwardedChannels);
    m_service->setWorkingDirectory(QCoreApplication::applicationDirPath());
    m_service->start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(m_service->waitForStarted(30000));
}

void tst_Delivery::stopService()
{
    m_service->closeWriteChannel();
    QVERIFY(m_service->waitForFinished(120000));
    QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_service->exitCode(), 0);
}

void tst_Delivery::killService()
{
    m_service->kill();
    QVERIFY(m_service->waitForFinished(30000));
}

bool tst_Delivery::deliver(int n)
{
    QSignalSpy answered(&m_sim, &TerminalSim::sigAnswer);
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (!QTest::qWaitFor([this] { return m_sim.connected() && m_pinged; }, 30000))
            return false;
        answered.clear();
        m_sim.send(TerminalSim::opening(false) + TerminalSim::block({HubTest::rawLine(n)}));
        if ((answered.wait(5000) || !answered.isEmpty()) && answered.first().first().toBool()) {
            m_acknowledged << n;
            return true;
        }
        // Not acknowledged (the terminal's first ping was running, or the link went): sent again.
        QTest::qWait(500);
    }
    return false;
}

bool tst_Delivery::waitForBuffered(const QList<int>& numbers)
{
    return QTest::qWaitFor(
        [&] {
            SqlFile buffer(HubTest::besideProgram(QStringLiteral("buffDatabase1.db3")));
            QSqlQuery query(QSqlDatabase::database(buffer.name()));
            QSet<int> stored;
            if (query.exec(QStringLiteral("SELECT rawreg FROM Regs")))
                while (query.next())
                    stored << HubTest::lineNumber(Registration(query.value(0).toString(), -1).media());
            return std::all_of(numbers.begin(), numbers.end(), [&](int n) { return stored.contains(n); });
        },
        60000);
}

bool tst_Delivery::lockDatabase()
{
    m_lock = std::make_unique<SqlFile>(databasePath());
    // The service commits shortly after its last write; until then its transaction holds the file.
    return QTest::qWaitFor([this] { return m_lock->exec(QStringLiteral("BEGIN EXCLUSIVE")); }, 60000);
}

void tst_Delivery::unlockDatabase()
{
    m_lock->exec(QStringLiteral("ROLLBACK"));
    m_lock.reset();
}

void tst_Delivery::exactlyOnce()
{
    startService();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(deliver(n));

    // The database is locked by another program: what comes now waits in its buffer and is written once
    // the file is free again.
    QVERIFY(lockDatabase());
    for (int n = 4; n <= 6; ++n)
        QVERIFY(deliver(n));
    QVERIFY(waitForBuffered({4, 5, 6}));
    unlockDatabase();

    // The terminal's link drops; the terminal connects again and goes on.
    m_pinged = false;
    m_sim.closePeer();
    for (int n = 7; n <= 9; ++n)
        QVERIFY(deliver(n));

    // Stopped right after an acknowledgement, then started again.
    QVERIFY(deliver(10));
    stopService();
    startService();
    QVERIFY(deliver(11));

    // Killed while registrations wait in the buffer for a locked database: the next start writes them.
    QVERIFY(lockDatabase());
    for (int n = 12; n <= 14; ++n)
        QVERIFY(deliver(n));
    QVERIFY(waitForBuffered({12, 13, 14}));
    killService();
    unlockDatabase();
    startService();
    QVERIFY(deliver(15));

    const SqlFile db(databasePath());
    QTRY_VERIFY_WITH_TIMEOUT(db.media().size() >= m_acknowledged.size(), 120000);
    stopService();

    QStringList expected;
    for (int n : qAsConst(m_acknowledged))
        expected << QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper();
    QStringList stored = db.media();
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    QCOMPARE(stored, expected);
    QCOMPARE(WarningGuard::take(), QStringList());
}

HUB_TEST_MAIN(tst_Delivery)
#include "tst_delivery.moc"
