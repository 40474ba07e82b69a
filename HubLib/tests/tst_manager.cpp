// The manager as the service runs it: loading the INI file, registrations from a simulated terminal on
// loopback to a SQLite database and a simulated camera, the shutdown after an acknowledged registration,
// the registration import and the stored-picture look-up. Each test function is a process of its own.

#include "hubtest.h"

#include "camerasim.h"
#include "database.h"
#include "manager.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalremote.h"
#include "terminalsim.h"
#include "terminaltcp.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

using HubTest::LogLines;
using HubTest::SqlFile;

class tst_Manager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loading();
    void useTavoOff();
    void countAboveItsCap();
    void adoption();
    void retiredRemoteTerminal();
    void liveRegistration();
    void shutdownAfterAck();
    void regImport_data();
    void regImport();
    void imageRequestCam_data();
    void imageRequestCam();
    void imageRequestNoCamera();

private:
    QString terminalGroup(int n, int type, quint16 port) const;
    // The INI text of one TCP terminal, one SQLite database and, with a camera simulator, one camera that
    // photographs code 1 of terminal 1; the settings store is open afterwards.
    void configureSite(const TerminalSim* sim, const CameraSim* camera);
    // Waits until the first terminal has answered its first ping, so that a block sent then is not mixed
    // with it, and the database is open, so that what it gets goes to its table rather than its buffer.
    bool waitForSite();
    QString databasePath() const { return HubTest::besideProgram(QStringLiteral("regs.db3")); }
    QString pictureFolder() const { return HubTest::besideProgram(QStringLiteral("Pic")); }
    QString picturePath(const Registration& reg) const;

    std::unique_ptr<LogLines> m_log;
};

void tst_Manager::initTestCase()
{
    WarningGuard::install();
    m_log = std::make_unique<LogLines>();
}

void tst_Manager::cleanupTestCase()
{
    QVERIFY2(m_log->startingWith(QStringLiteral("Terminal relay not connected")).isEmpty(), "a terminal row failed");
    QVERIFY2(m_log->startingWith(QStringLiteral("Database relay not connected")).isEmpty(), "a database row failed");
    QVERIFY2(m_log->startingWith(QStringLiteral("Camera relay not connected")).isEmpty(), "a camera row failed");
    ManagerInstance()->shutdown();
    QCOMPARE(WarningGuard::take(), QStringList());
}

QString tst_Manager::terminalGroup(int n, int type, quint16 port) const
{
    return QStringLiteral("[Terminal%1]\nType=%2\nHost=127.0.0.1\nPort=%3\nUdpUse=false\n\n")
        .arg(n)
        .arg(type)
        .arg(port);
}

void tst_Manager::configureSite(const TerminalSim* sim, const CameraSim* camera)
{
    QString ini = QStringLiteral("[Terminals]\nCount=1\n\n") + terminalGroup(1, Terminal::TypeTcp, sim->port())
        + QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n\n").arg(databasePath())
        + QStringLiteral("[Cameras]\nCount=%1\nFolder=%2\n\n").arg(camera ? 1 : 0).arg(pictureFolder());
    QVERIFY(HubTest::writeIni(ini));
    SettingsIniOpen();
    if (camera) {
        SettingsIniInstance()->setValueCameraHost(1, camera->host());
        SettingsIniInstance()->setValueCameraPort(1, camera->port());
        SettingsIniInstance()->setValueCameraTermAct(1, {{1, {1}}});
        SettingsIniInstance()->sync();
    }
}

bool tst_Manager::waitForSite()
{
    Terminal* terminal = ManagerInstance()->terminals().value(0);
    if (!terminal)
        return false;
    QSignalSpy pinged(terminal, &Terminal::sigPingSucceeded);
    return (pinged.wait(30000) || pinged.count() > 0)
        && QTest::qWaitFor([this] { return m_log->count(QStringLiteral("[Database1] opened")) > 0; }, 30000);
}

QString tst_Manager::picturePath(const Registration& reg) const
{
    return QStringLiteral("%1/%2/%3-%4-%5.jpg")
        .arg(pictureFolder(), reg.dateStr(), reg.dateStrYMD(), reg.timeStrHMS(), reg.media());
}

void tst_Manager::loading()
{
    TerminalSim first;
    TerminalSim third;
    QVERIFY(first.listen() && third.listen());
    const QString ini = QStringLiteral("[Terminals]\nCount=5\n\n") + terminalGroup(1, 1, first.port())
        + QStringLiteral("[Terminal2]\nType=6\n\n") + terminalGroup(3, 8, third.port())
        + QStringLiteral("[Terminal4]\nType=2\nSerialNum=FT0001\n\n[Terminal5]\nType=3\nPort=%1\n\n")
              .arg(HubTest::besideProgram(QStringLiteral("no-such-port")))
        + QStringLiteral("[Databases]\nCount=3\n\n[Database1]\nType=4\n\n[Database2]\nType=0\nDSN=nowhere\n\n"
                         "[Database3]\nType=0\nDSN=nowhere\n\n");
    QVERIFY(HubTest::writeIni(ini));
    SettingsIniOpen();

    Manager* manager = ManagerInstance();
    QVERIFY(Manager::ready());
    QCOMPARE(ManagerInstance(), manager);

    const QStringList banner {QStringLiteral("NorviService version " NORVI_SERVICE_VERSION),
        QStringLiteral("Qt version " QT_VERSION_STR),
        QStringLiteral("Built with ") + QSslSocket::sslLibraryBuildVersionString(),
        QStringLiteral("Creating manager instance")};
    const QStringList loading {QStringLiteral("Unknown database type 4"), QStringLiteral("Loading registered clients."),
        QStringLiteral("Registered clients found: 0"), QStringLiteral("Terminal 1 Vexa-83/84/88 TCP."),
        QStringLiteral("Terminal 2: Unknown terminal type 6"), QStringLiteral("Terminal 3 Vexa-62 TCP.")};
    QTRY_COMPARE_WITH_TIMEOUT(m_log->from(manager).mid(0, 10), banner + loading, 30000);
    QCOMPARE(m_log->levelOf(banner.first()), QStringLiteral("INFO"));
    QCOMPARE(m_log->levelOf(loading.at(0)), QStringLiteral("ERROR"));
    QCOMPARE(m_log->levelOf(loading.at(3)), QStringLiteral("INFO"));
    QCOMPARE(m_log->levelOf(loading.at(4)), QStringLiteral("ERROR"));

    // The unknown type leaves no gap.
    QCOMPARE(manager->terminals().size(), 4);
    QCOMPARE(manager->terminals().at(0)->type(), Terminal::TypeTcp);
    QCOMPARE(manager->terminals().at(1)->type(), Terminal::TypeTcpVexa62);
    QCOMPARE(manager->terminals().at(2)->type(), Terminal::TypeVexa28x);
    QCOMPARE(manager->terminals().at(3)->type(), Terminal::TypeVexa73);
    QTRY_VERIFY_WITH_TIMEOUT(first.connected() && third.connected(), 30000);

    QCOMPARE(manager->databases().size(), 2);
    QCOMPARE(manager->databases().at(0)->defaultDB(), true);
    QCOMPARE(manager->databases().at(1)->defaultDB(), false);
    QVERIFY(!manager->camEnabled());
}

void tst_Manager::useTavoOff()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    QVERIFY(HubTest::writeIni(QStringLiteral("[Service]\nUseTavo=false\n\n[Terminals]\nCount=1\n\n")
        + terminalGroup(1, 1, sim.port())
        + QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n\n[Cameras]\nCount=1\n\n")
              .arg(databasePath())));
    SettingsIniOpen();

    Manager* manager = ManagerInstance();
    QVERIFY(Manager::ready());
    QVERIFY(manager->terminals().isEmpty());
    QVERIFY(manager->databases().isEmpty());
    QVERIFY(!manager->camEnabled());
    // The clean-up runs all the same.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QStringLiteral("Image folder cleanup in ./Pic for 100 days.")), 1, 30000);
    QVERIFY(m_log->startingWith(QStringLiteral("Terminal 1")).isEmpty());
    QVERIFY(!sim.connected());
    QVERIFY(!QFile::exists(databasePath()));
}

// A list's count above its cap loads only the entries up to the cap, with a warning: a count of millions
// would hold the start for minutes. (Every entry here is refused, so the cap shows in the refusals.)
void tst_Manager::countAboveItsCap()
{
    QVERIFY(HubTest::writeIni(QStringLiteral("[Service]\nRemoteClients=100000\n")));
    SettingsIniOpen();
    ManagerInstance();
    QVERIFY(Manager::ready());
    const QString warning = QStringLiteral(
        "[Service] RemoteClients=100000 is more than the service loads: only the first 256 are loaded.");
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(warning), 1, 30000);
    QCOMPARE(m_log->levelOf(warning), QStringLiteral("WARN"));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->startingWith(QStringLiteral("[RemoteClient256] ")).size(), 1, 30000);
    QCOMPARE(m_log->startingWith(QStringLiteral("[RemoteClient")).size(), 256);
}

void tst_Manager::adoption()
{
    QVERIFY(HubTest::writeIni(QString()));
    SettingsIniOpen();
    Manager* manager = ManagerInstance();
    QVERIFY(manager->terminals().isEmpty());

    // Terminals handed over later, as a remote service's are: announced with the new count and relayed
    // one loop turn after they emit.
    QSignalSpy added(manager, &Manager::sigTermAdded);
    QList<Terminal*> adopted;
    for (int i = 0; i < 4; ++i) {
        adopted << new TerminalTcp;
        manager->TermAdd(adopted.last());
    }
    QCOMPARE(added.size(), 4);
    for (uint i = 0; i < 4; ++i)
        QCOMPARE(added.at(int(i)).first().toUInt(), i + 1);
    QCOMPARE(manager->terminals(), adopted);

    QSignalSpy dispatched(manager, &Manager::sigRegsDispatch);
    RegistrationList list;
    list.append(Registration(HubTest::rawLine(3), -1));
    list.setTermIdx(4);
    emit adopted.at(3)->sigRegsDispatch(list);
    QCOMPARE(dispatched.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dispatched.size(), 1, 30000);
    QCOMPARE(dispatched.first().first().value<RegistrationList>().termIdx(), 4);

    // A remote terminal's lists carry its index at the other service, which means nothing here.
    auto* remote = new TerminalRemote(QStringLiteral("127.0.0.1"), 1, 4, nullptr);
    manager->TermAdd(remote);
    QSignalSpy relayed(manager, &Manager::sigRegs);
    emit remote->sigRegs(list);
    emit remote->sigRegsDispatch(list);
    QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(dispatched.size(), 2, 30000);
    QCOMPARE(relayed.first().first().value<RegistrationList>().termIdx(), -1);
    QCOMPARE(dispatched.last().first().value<RegistrationList>().termIdx(), -1);
    QCOMPARE(relayed.first().first().value<RegistrationList>().count(), 1);
    manager->onRemoteTermDisconnected(remote);

    // The second of four goes: the later ones move up, every client hears its UUID.
    QSignalSpy lost(manager, &Manager::sigRemoteTermDisconnected);
    const QPointer<Terminal> second = adopted.at(1);
    const QString uuid = second->uuidStr();
    manager->onRemoteTermDisconnected(second);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.first().first().toString(), uuid);
    QCOMPARE(manager->terminals(), (QList<Terminal*> {adopted.at(0), adopted.at(2), adopted.at(3)}));
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->levelOf(QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" disconnected")),
        QStringLiteral("INFO"), 30000);
}

namespace {

// Stands for a remote service's thread: makes a remote terminal there, and holds the thread, as a blocking call
// holds it, until released.
class RemoteThread : public QObject
{
    Q_OBJECT

public:
    RemoteThread() { moveToThread(&m_thread); }
    ~RemoteThread() override
    {
        m_thread.quit();
        m_thread.wait();
    }
    void start() { m_thread.start(); }
    TerminalRemote* terminal() const { return m_terminal.load(); }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

public slots:
    void make() { m_terminal = new TerminalRemote(QStringLiteral("127.0.0.1"), 1, 1, nullptr); }
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    QThread m_thread;
    std::atomic<TerminalRemote*> m_terminal {nullptr};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

// A remote terminal lives in its remote service's thread, where it may still bring a list after the manager
// has removed it, before its deletion comes round there: that list must not reach a relay that would use the
// deleted terminal.
void tst_Manager::retiredRemoteTerminal()
{
    QVERIFY(HubTest::writeIni(QString()));
    SettingsIniOpen();
    Manager* manager = ManagerInstance();
    RemoteThread remoteThread;
    remoteThread.start();
    QMetaObject::invokeMethod(&remoteThread, "make", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(remoteThread.terminal(), 30000);
    TerminalRemote* remote = remoteThread.terminal();
    // Started: it has tried the other service (there is none) and waits to try again.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_log->startingWith(QStringLiteral("Unable to connect to remote terminal")).isEmpty(), 30000);
    manager->TermAdd(remote);
    std::atomic<bool> gone {false};
    QObject::connect(remote, &QObject::destroyed, [&gone] { gone = true; });
    QObject watcher;
    int relayed = 0;
    QObject::connect(manager, &Manager::sigTermRegs, &watcher, [&relayed] { ++relayed; });

    QMetaObject::invokeMethod(&remoteThread, "hold", Qt::QueuedConnection);
    manager->onRemoteTermDisconnected(remote);
    RegistrationList list;
    list.append(Registration(HubTest::rawLine(1), -1));
    emit remote->sigRegs(list);
    remoteThread.release();
    QTRY_VERIFY_WITH_TIMEOUT(gone, 30000);
    QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);
    QCOMPARE(relayed, 0);
}

void tst_Manager::liveRegistration()
{
    TerminalSim sim;
    CameraSim camera;
    QVERIFY(sim.listen());
    configureSite(&sim, &camera);
    Manager* manager = ManagerInstance();
    QVERIFY(manager->camEnabled());
    QVERIFY(waitForSite());

    // The relay is queued also for a terminal of the manager's own thread: when the terminal has handed
    // the registration on, the databases and cameras have not seen it yet.
    QSignalSpy relayed(manager, &Manager::sigRegs);
    int relayedAtEmission = -1;
    connect(
        manager->terminals().at(0), &Terminal::sigRegs, this, [&] { relayedAtEmission = relayed.count(); },
        Qt::DirectConnection);
    QSignalSpy answered(&sim, &TerminalSim::sigAnswer);
    const QString raw = HubTest::rawLine(1);
    sim.send(TerminalSim::opening(false) + TerminalSim::block({raw}));
    QVERIFY(answered.wait(30000));
    QCOMPARE(answered.first().first().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(relayed.count(), 1, 30000);
    QCOMPARE(relayedAtEmission, 0);

    const SqlFile db(databasePath());
    QTRY_COMPARE_WITH_TIMEOUT(db.media(), QStringList {QStringLiteral("00000001")}, 30000);
    const Registration reg(raw, -1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picturePath(reg)), 30000);
    QCOMPARE(camera.served(), 1);
}

void tst_Manager::shutdownAfterAck()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    configureSite(&sim, nullptr);
    Manager* manager = ManagerInstance();
    QVERIFY(waitForSite());

    QSignalSpy answered(&sim, &TerminalSim::sigAnswer);
    sim.send(TerminalSim::opening(false) + TerminalSim::block({HubTest::rawLine(7)}));
    QVERIFY(answered.wait(30000));
    manager->shutdown();
    // No waiting: what the terminal acknowledged is committed by the time shutdown() returns.
    QCOMPARE(SqlFile(databasePath()).media(), QStringList {QStringLiteral("00000007")});
    QVERIFY(manager->terminals().isEmpty());
    QVERIFY(manager->databases().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!sim.connected(), 30000);
}

void tst_Manager::regImport_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("reportedBad");

    const QString raw = HubTest::rawLine(0x42);
    QTest::addRow("third field") << QStringLiteral("a b ") + raw << true << false;
    QTest::addRow("two fields") << QStringLiteral("only two") << false << false;
    QTest::addRow("empty line") << QString() << false << false;
    QTest::addRow("bad third field") << QStringLiteral("x y ZZZ") << false << true;
    // Two blanks make an empty second field: the raw registration is the third.
    QTest::addRow("two blanks") << QStringLiteral("a  ") + raw + QStringLiteral(" q") << true << false;
    QTest::addRow("raw second") << QStringLiteral("a ") + raw << false << false;
    QTest::addRow("control bytes") << QStringLiteral("a b \x01\x1b[2J") + QString(300, QLatin1Char('7')) << false
                                   << true;
}

void tst_Manager::regImport()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(bool, reportedBad);

    static TerminalSim sim;
    static CameraSim camera;
    if (!Manager::ready()) {
        QVERIFY(sim.listen());
        configureSite(&sim, &camera);
    }
    Manager* manager = ManagerInstance();
    const SqlFile db(databasePath());
    const int before = db.media().size();

    const QUuid client = QUuid::createUuid();
    const QString who = QStringLiteral("Client ") + client.toString();
    QSignalSpy answered(manager, &Manager::sigNewRegImportRequest);
    manager->onRegImport(client, line);
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().at(0).toUuid(), client);
    QCOMPARE(answered.first().at(1).toBool(), valid);

    const QString asking
        = QStringLiteral("Asking client ") + client.toString() + QStringLiteral(" for more registrations.");
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(asking), 1, 30000);
    QCOMPARE(m_log->levelOf(asking), QStringLiteral("DEBUG"));
    QCOMPARE(m_log->count(who + QStringLiteral(" sent bad registration line.")), reportedBad ? 1 : 0);
    const QStringList received = m_log->startingWith(who + QStringLiteral(" sent registration line: "));
    QCOMPARE(received.size(), 1);
    // A client's text reaches the log without its control bytes, and cut.
    QVERIFY(!received.first().contains(QChar(0x1b)));
    QVERIFY(received.first().size() < 400);

    if (valid)
        QTRY_COMPARE_WITH_TIMEOUT(db.media().size(), before + 1, 30000);
    else
        QCOMPARE(db.media().size(), before);
    // An imported registration is stored, not photographed.
    QCOMPARE(camera.requests().size(), 0);
    QVERIFY(!QFileInfo::exists(pictureFolder()) || QDir(pictureFolder()).isEmpty());
}

void tst_Manager::imageRequestCam_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("logged");

    QTest::addRow("stored") << QStringLiteral("0000ABCD") << true
                            << QStringLiteral("Image found. Sending image to client.");
    QTest::addRow("missing") << QStringLiteral("0000ABCE") << false << QStringLiteral("Unable to open image file ");
    // Client media IDs that would reach outside the picture folder, where a x.jpg waits.
    QTest::addRow("parent folders") << QStringLiteral("/../../../x") << false << QString();
    QTest::addRow("relative parent") << QStringLiteral("../../../x") << false << QString();
    QTest::addRow("absolute") << HubTest::besideProgram(QStringLiteral("x")) << false << QString();
    QTest::addRow("empty") << QString() << false << QString();
}

void tst_Manager::imageRequestCam()
{
    QFETCH(QString, media);
    QFETCH(bool, stored);
    QFETCH(QString, logged);

    static TerminalSim sim;
    static CameraSim camera;
    if (!Manager::ready()) {
        QVERIFY(sim.listen());
        configureSite(&sim, &camera);
        QFile outside(HubTest::besideProgram(QStringLiteral("x.jpg")));
        QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("outside") > 0);
    }
    Manager* manager = ManagerInstance();

    Registration reg(HubTest::rawLine(0xABCD), -1);
    const QByteArray picture = CameraSim::jpeg(QSize(16, 8), Qt::red);
    QVERIFY(QDir().mkpath(QFileInfo(picturePath(reg)).path()));
    QFile file(picturePath(reg));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    file.close();
    reg.setMedia(media);

    const QUuid client = QUuid::createUuid();
    QSignalSpy answered(manager, &Manager::sigImageResponseCam);
    const int linesBefore = m_log->lines().size();
    const QString found = QStringLiteral("Image found. Sending image to client.");
    const int foundBefore = m_log->count(found);
    manager->onImageRequestCam(client, reg);
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().at(0).toUuid(), client);
    QCOMPARE(answered.first().at(2).toByteArray(), stored ? picture : QByteArray());

    if (logged.startsWith(QStringLiteral("Unable"))) {
        const QString path
            = QDir(pictureFolder())
                  .absoluteFilePath(reg.dateStr() + QLatin1Char('/') + reg.dateStrYMD() + QLatin1Char('-')
                      + reg.timeStrHMS() + QLatin1Char('-') + media + QStringLiteral(".jpg"));
        logged += path;
    }
    if (!logged.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(logged), stored ? foundBefore + 1 : 1, 30000);
        QCOMPARE(m_log->levelOf(logged), stored ? QStringLiteral("INFO") : QStringLiteral("ERROR"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_log->lines().size() > linesBefore + 1, 30000);
    }
    QCOMPARE(m_log->count(found), foundBefore + (stored ? 1 : 0));
}

void tst_Manager::imageRequestNoCamera()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    configureSite(&sim, nullptr);
    Manager* manager = ManagerInstance();
    QSignalSpy answered(manager, &Manager::sigImageResponseCam);
    manager->onImageRequestCam(QUuid::createUuid(), Registration(HubTest::rawLine(1), -1));
    QCOMPARE(answered.count(), 1);
    QVERIFY(answered.first().at(2).toByteArray().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QStringLiteral("No cameras defined.")), 1, 30000);
    QCOMPARE(m_log->levelOf(QStringLiteral("No cameras defined.")), QStringLiteral("WARN"));
}

HUB_TEST_MAIN(tst_Manager)
#include "tst_manager.moc"
