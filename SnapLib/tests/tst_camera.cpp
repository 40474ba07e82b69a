/*
 * Tests Camera from the outside: real cameras download from simulated HTTP cameras and are judged
 * by the files they store, the pictures they broadcast, the requests the simulators received, the
 * log lines and the rows in the picture buffer. A test writes its settings, creates its cameras,
 * and then emits registrations on the relay that joins them. Cameras, buffer and log work
 * asynchronously, so results are polled, and the log is drained before its lines are counted.
 * Between tests the cameras go first, then the relay and the simulators they used.
 */
#include "camera.h"
#include "camerasim.h"
#include "logger.h"
#include "registration.h"
#include "registrationlist.h"
#include "settingsini.h"
#include "testcopy.h"
#include "warningguard.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <vector>

// Generous: the tests share a loaded machine.
constexpr int waitMs = 20000;

// Wires cameras as the service's manager does: every batch and single registration to every camera, and
// every camera's image requests and pictures back to every camera, the sender included.
class Relay : public QObject
{
    Q_OBJECT

public:
    // A picture request runs from one camera's signal through the relay's signal into the slots of
    // the cameras added so far. The order in which a set and its members are added does not
    // matter, but all of them must be added before the batch is emitted.
    void camAdd(Camera* cam)
    {
        connect(this, &Relay::sigRegs, cam, &Camera::onNewRegs);
        connect(this, &Relay::sigReg, cam, &Camera::onNewReg);
        connect(cam, &Camera::sigGetImage, this, &Relay::sigGetImage);
        connect(this, &Relay::sigGetImage, cam, &Camera::getImage);
        connect(cam, &Camera::sigImage, this, &Relay::sigImage);
        connect(this, &Relay::sigImage, cam, &Camera::onImage);
        connect(cam, &Camera::sigImageAvailable, this, &Relay::sigImageAvailable);
    }

signals:
    void sigRegs(RegistrationList regList);
    void sigReg(Registration reg);
    void sigGetImage(int idxCam, Registration reg);
    void sigImage(int idxCam, QByteArray imgData, Registration reg);
    void sigImageAvailable(int idxCam, QByteArray imgData, Registration reg);
};

// The lines the process log writes, by level, without the source suffix.
class LogLines : public QObject
{
    Q_OBJECT

public:
    // Needs the log to be open. With this object as context the lambda runs in the test's thread,
    // so the list needs no lock, but lines arrive only while the event loop turns.
    void attach()
    {
        connect(LogInstance(), &Logger::sigLog, this,
            [this](const QDateTime&, qulonglong, qulonglong, const QString& level, const QString& message) {
                // Cuts from the last " [" on. The leading "[Camera1] " survives because no space
                // precedes its bracket, and a message without a suffix stays whole, as left(-1)
                // returns the full string.
                m_lines.append({level.trimmed(), message.left(message.lastIndexOf(QLatin1String(" [")))});
            });
    }
    void clear() { m_lines.clear(); }

    // Waits until every line sent to the log before this call has come back: the log works on a thread of
    // its own, so a line may arrive after the effect that followed it.
    void drain()
    {
        Journal::connectToLog(this);
        // The running number keeps an earlier drain's marker from satisfying this wait. Tests
        // count WARN and ERROR lines after draining, so the marker must go out at another level.
        const QString marker = QStringLiteral("drained %1").arg(++m_drains);
        emit sigLogWrite(LogFatal, marker, Journal::currentThreadId(), this);
        // Turns the event loop while it waits, which also delivers other queued signals. On a
        // timeout the macro returns from drain() only: the calling test is marked as failed but
        // runs on.
        QTRY_VERIFY_WITH_TIMEOUT(all().contains(marker), waitMs);
    }

    QStringList at(const QString& level) const
    {
        QStringList messages;
        for (const auto& line : m_lines) {
            if (line.first == level)
                messages << line.second;
        }
        return messages;
    }
    QStringList all() const
    {
        QStringList messages;
        for (const auto& line : m_lines)
            messages << line.second;
        return messages;
    }
    // Lines of that level that begin with the text.
    int starting(const QString& level, const QString& start) const
    {
        // For messages whose tail varies, such as the network's error text after "Image download
        // error: ".
        const QStringList messages = at(level);
        return int(std::count_if(messages.cbegin(), messages.cend(),
            [&start](const QString& message) { return message.startsWith(start); }));
    }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* sender);

private:
    QVector<QPair<QString, QString>> m_lines;
    // Not reset by clear(), so markers stay unique over the whole run.
    int m_drains = 0;
};

// Qt Test runs initTestCase() once, then init() and cleanup() around each data row of each test,
// so every row starts with its own folder, relay, simulators and camera settings. Only the log and
// its settings group carry over.
class tst_Camera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void trigger_data();
    void trigger();
    void delayedDownload();
    void authentication_data();
    void authentication();
    void bufferedUntilStored();
    void bufferLeftFromEarlierRun();
    void multiCameraSet_data();
    void multiCameraSet();
    void incompleteSet();
    void overlappingRequestsReachTheirSets();
    void gvQuery();
    void hungCamera();
    void badInput_data();
    void badInput();

private:
    CameraSim* addSim();
    // Without a simulator no host or port is set, as for a multi-camera set. With an empty termAct
    // the camera reacts to no terminal itself and only serves sets.
    Camera* addCamera(int n, const CameraSim* sim, const QMap<int, QSet<int>>& termAct, const QSet<int>& members = {});
    void deleteCameras();
    QString picPath(const Registration& reg) const;
    QStringList storedFiles() const;
    static int bufferRows(int n);
    static QString regText(const Registration& reg);

    // Replacing it in init() deletes the previous test's folder, which is fine by then because
    // cleanup() has already ended the cameras that wrote there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    // One per test: pictures still queued from an earlier test's cameras die with their relay.
    std::unique_ptr<Relay> m_relay;
    LogLines m_log;
    QList<Camera*> m_cameras;
    // Held by pointer so that the addresses addSim() hands out stay valid when the vector grows.
    std::vector<std::unique_ptr<CameraSim>> m_sims;
};

namespace {

const QDateTime base(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
// Activity 1 is the ordinary case. Code 15 marks the non-ID events in these tests, whose number is
// looked up in the same set, so 10 admits event 0x0A while 11 (0x0B) is missing.
const QMap<int, QSet<int>> terminal3 {{3, {1, 15, 10}}};

// A live registration of a USB-reader terminal, parsed from its raw text as the terminals deliver it.
Registration live(int seconds, int code, const QString& media)
{
    // Builds the raw text first and returns a registration parsed back from it, so tests can match
    // registrations by raw(). Different seconds give different file names.
    Registration made;
    made.setDatetime(base.addSecs(seconds));
    made.setCode(quint8(code));
    made.setMedia(media);
    made.setId(1);
    made.makeRawVexa28x();
    return Registration(made.raw(), -1);
}

// The defaults make a live batch from the terminal that terminal3 sets up. A test changes the
// index or the block flag to have the batch turned down.
RegistrationList batch(const QList<Registration>& regs, int termIdx = 3, bool block = false)
{
    RegistrationList list;
    for (const Registration& reg : regs)
        list.append(reg);
    list.setTermIdx(termIdx);
    list.setBlock(block);
    return list;
}

// A missing or locked file reads as empty, so a polled comparison simply tries again. Tests poll
// the content even after the file exists, since it may not be completely written yet.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void tst_Camera::initTestCase()
{
    WarningGuard::install();
    // Debug lines too, for the lines of ignored registrations.
    {
        // Written before SettingsIniOpen(), in a scope of its own: the QSettings destructor saves
        // the file, so the level is on disk when the settings and then the log are opened.
        QSettings ini(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Log/Level"), 5);
    }
    SettingsIniOpen();
    LogOpen(nullptr);
    m_log.attach();
}

void tst_Camera::cleanupTestCase()
{
    LogClose();
}

void tst_Camera::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder is only named here, not created, so storing a picture also tests that the camera
    // makes the missing folders.
    m_folder = m_dir->filePath(QStringLiteral("Pic"));
    m_relay = std::make_unique<Relay>();
    // The [Log] group stays: the log read its level from it.
    for (const QString& group : SettingsIniInstance()->childGroups()) {
        // A group left behind would hand its delay, credentials or members to the next test's
        // camera of the same number.
        if (group.startsWith(QLatin1String("Camera")))
            SettingsIniInstance()->remove(group);
    }
    SettingsIniInstance()->setValueCamerasFolder(m_folder);
    m_log.clear();
}

void tst_Camera::cleanup()
{
    // The order matters. Once the cameras are gone nothing new is logged, stored or requested, so
    // the drain collects their last lines. The simulators go after the cameras that may still be
    // downloading from them.
    deleteCameras();
    m_log.drain();
    m_relay.reset();
    m_sims.clear();
    // Rows left here would be stored by the next test's camera of the same number. The pattern
    // also catches files that SQLite puts beside the database under a longer name. The cameras
    // must have closed their buffers first.
    QDir beside(QCoreApplication::applicationDirPath());
    for (const QString& name : beside.entryList({QStringLiteral("buffCamera*")}, QDir::Files))
        beside.remove(name);
    // Comes last because a failing QCOMPARE returns at once and would skip the steps above. Any
    // warning caught during the test fails it here.
    QCOMPARE(WarningGuard::take(), QStringList());
}

CameraSim* tst_Camera::addSim()
{
    m_sims.push_back(std::make_unique<CameraSim>());
    return m_sims.back().get();
}

Camera* tst_Camera::addCamera(
    int n, const CameraSim* sim, const QMap<int, QSet<int>>& termAct, const QSet<int>& members)
{
    SettingsIni* settings = SettingsIniInstance();
    if (sim) {
        settings->setValueCameraHost(n, sim->host());
        settings->setValueCameraPort(n, sim->port());
    }
    if (!termAct.isEmpty())
        settings->setValueCameraTermAct(n, termAct);
    if (!members.isEmpty())
        settings->setValueCameraCameras(n, members);
    // Settings must be in place before this line. Tests therefore write extras such as delay or
    // credentials before they call addCamera().
    auto* cam = new Camera(n);
    m_relay->camAdd(cam);
    m_cameras << cam;
    return cam;
}

void tst_Camera::deleteCameras()
{
    // Also called in mid-test, because deleting a camera commits its buffer and rules out later
    // effects. Clearing the list keeps cleanup() from deleting the same cameras again.
    for (Camera* cam : qAsConst(m_cameras)) {
        cam->stop();
        delete cam;
    }
    m_cameras.clear();
}

QString tst_Camera::picPath(const Registration& reg) const
{
    // Builds the expected path independently of the camera. For live(0, 1, "00A1B2C3") it is
    // <folder>/2026-03-14/20260314-092653-00A1B2C3.jpg.
    const QDateTime& at = reg.datetime();
    return QStringLiteral("%1/%2/%3-%4-%5.jpg")
        .arg(m_folder, at.toString(QStringLiteral("yyyy-MM-dd")), at.toString(QStringLiteral("yyyyMMdd")),
            at.toString(QStringLiteral("HHmmss")), reg.media());
}

QStringList tst_Camera::storedFiles() const
{
    QStringList files;
    // Searches the whole temporary folder, one level above the picture folder, so a file that
    // escaped from the picture folder is found as well.
    QDirIterator it(m_dir->path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Rows in the camera's picture buffer beside the program; -1 while it has no table.
int tst_Camera::bufferRows(int n)
{
    // This second connection sees committed rows only. A test therefore polls while the camera
    // lives, but can read once after deleting it. A result of 0 also proves that the table was
    // created.
    const QString connection = QStringLiteral("rows%1").arg(n);
    int rows = -1;
    {
        // The inner scope ends the query and the database handle before removeDatabase(), which
        // otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QCoreApplication::applicationDirPath() + QStringLiteral("/buffCamera%1.db3").arg(n));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM Regs"), db);
            if (query.next())
                rows = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

QString tst_Camera::regText(const Registration& reg)
{
    return QStringLiteral("'%1 %2 %3 %4'").arg(reg.datetimeStr(), reg.media()).arg(reg.code()).arg(reg.id());
}

void tst_Camera::trigger_data()
{
    // "single" sends the registration by sigReg instead of as a batch, and "line" is the expected
    // message without its "[Camera1] " prefix.
    QTest::addColumn<RegistrationList>("regs");
    QTest::addColumn<bool>("single");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("line");

    QList<Registration> five;
    for (int i = 0; i < 5; ++i)
        five << live(i, 1, QStringLiteral("00A1B2C3"));
    QList<Registration> block;
    for (int i = 0; i < 200; ++i)
        block << live(i, 1, QStringLiteral("00A1B2C3"));
    const Registration one = live(0, 1, QStringLiteral("00A1B2C3"));

    QTest::addRow("live batch of five: the first") << batch(five) << false << true << "INFO"
                                                   << "HW act ID 1 found in settings for Terminal idx 3.";
    QTest::addRow("block of 200") << batch(block, 3, true) << false << false << "DEBUG"
                                  << "Ignoring block of 200 registrations.";
    QTest::addRow("non-ID event 0A") << batch({live(0, 15, QStringLiteral("0000000A"))}) << false << true << "INFO"
                                     << "Non-ID act ID 10 (0x0A) found in settings for Terminal idx 3.";
    // The text is compared whole, so both spaces in "not  found" count.
    QTest::addRow("non-ID event 0B") << batch({live(0, 15, QStringLiteral("0000000B"))}) << false << false << "INFO"
                                     << "Non-ID act ID 11 (0x0B) not  found in settings for Terminal idx 3.";
    QTest::addRow("activity not set up") << batch({live(0, 2, QStringLiteral("00A1B2C3"))}) << false << false << "INFO"
                                         << "HW act ID 2 not found in settings for Terminal idx 3.";
    QTest::addRow("terminal not set up") << batch({one}, 4) << false << false << "INFO"
                                         << "Terminal idx 4 not found in settings.";
    // The same registration would be photographed in a live batch; only the way it arrives
    // differs.
    QTest::addRow("single registration")
        << batch({one}) << true << false << "DEBUG"
        << QStringLiteral("Ignoring registration %1 (%2)").arg(one.raw(), regText(one));
}

void tst_Camera::trigger()
{
    QFETCH(RegistrationList, regs);
    QFETCH(bool, single);
    QFETCH(bool, fetched);
    QFETCH(QString, level);
    QFETCH(QString, line);

    CameraSim* sim = addSim();
    addCamera(1, sim, terminal3);
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    if (single)
        emit m_relay->sigReg(regs.at(0));
    else
        emit m_relay->sigRegs(regs);
    // A registration that is photographed for sure, after the one under test: once its picture is stored,
    // the camera has decided on the first.
    const Registration sentinel = live(3600, 1, QStringLiteral("5E471E00"));
    // An hour after the base time, 10:26:53, so its file name cannot clash with any registration
    // under test, not even in the block of 200 seconds.
    emit m_relay->sigRegs(batch({sentinel}));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(sentinel)), waitMs);
    m_log.drain();
    QVERIFY2(m_log.at(level).contains(QStringLiteral("[Camera1] ") + line), qPrintable(m_log.all().join('\n')));
    if (fetched)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(regs.at(0))), waitMs);
    // The sentinel accounts for one request and one file. With the batch of five, a total of 2
    // shows that the other four registrations were not fetched.
    QCOMPARE(sim->requests().size(), fetched ? 2 : 1);
    QCOMPARE(storedFiles().size(), fetched ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.size(), fetched ? 2 : 1, waitMs);
    if (fetched) {
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(picPath(regs.at(0))), sim->body(), waitMs);
        // The two downloads may finish in either order, so the broadcast under test is picked by
        // its raw text.
        const QList<QVariant> first = broadcasts.at(0).value(2).value<Registration>().raw() == regs.at(0).raw()
            ? broadcasts.at(0)
            : broadcasts.at(1);
        QCOMPARE(first.at(0).toInt(), 1);
        QCOMPARE(first.at(1).toByteArray(), sim->body());
        QCOMPARE(first.at(2).value<Registration>().raw(), regs.at(0).raw());
    }
}

void tst_Camera::delayedDownload()
{
    CameraSim* sim = addSim();
    SettingsIniInstance()->setValueCameraDelay(1, 1500);
    addCamera(1, sim, terminal3);
    const Registration reg = live(0, 1, QStringLiteral("00A1B2C3"));
    QElapsedTimer sent;
    // Started before the batch is sent, so the measured gap covers the entire delay. A start at
    // 10000 and a request at 11520 give 1520 ms, which passes.
    sent.start();
    emit m_relay->sigRegs(batch({reg}));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), waitMs);
    m_log.drain();
    QCOMPARE(sim->requests().size(), 1);
    QVERIFY2(sim->requests().at(0).receivedAt - sent.msecsSinceReference() >= 1500,
        qPrintable(QString::number(sim->requests().at(0).receivedAt - sent.msecsSinceReference())));
    const QStringList info = m_log.at(QStringLiteral("INFO"));
    QVERIFY(info.contains(QStringLiteral("[Camera1] Delaying image download for 1500 ms.")));
    QVERIFY(info.contains(QStringLiteral("[Camera1] Image download started (delayed).")));
}

void tst_Camera::authentication_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cameraUser");
    QTest::addColumn<QString>("cameraPassword");
    QTest::addColumn<bool>("stored");

    QTest::addRow("configured credentials") << "cam"
                                            << "s3cret-cfg"
                                            << "cam"
                                            << "s3cret-cfg" << true;
    // Username and Password absent: the default credential.
    QTest::addRow("default credential") << QString() << QString() << "plumbeto"
                                        << "plumbeto" << true;
    QTest::addRow("wrong password") << "cam"
                                    << "wr0ng-pw"
                                    << "cam"
                                    << "s3cret-cfg" << false;
}

void tst_Camera::authentication()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, cameraUser);
    QFETCH(QString, cameraPassword);
    QFETCH(bool, stored);

    CameraSim* sim = addSim();
    sim->setCredentials(cameraUser, cameraPassword);
    // The row without a user leaves both settings absent, so the camera has to supply the
    // credential itself.
    if (!user.isEmpty()) {
        SettingsIniInstance()->setValueCameraUsername(1, user);
        SettingsIniInstance()->setValueCameraPassword(1, password);
    }
    addCamera(1, sim, terminal3);
    const Registration reg = live(0, 1, QStringLiteral("00A1B2C3"));
    emit m_relay->sigRegs(batch({reg}));

    if (stored) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), waitMs);
        // Looks at the last request, because an earlier one may have gone out without credentials
        // and been answered with a challenge.
        QCOMPARE(sim->requests().last().headers.value("authorization"),
            CameraSim::basicAuthorization(cameraUser, cameraPassword));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(
            m_log.starting(QStringLiteral("ERROR"), QStringLiteral("[Camera1] Image download error: ")), 1, waitMs);
        // With the camera gone, no second error, late file or uncommitted buffer row can follow,
        // so the checks below are final.
        deleteCameras();
        m_log.drain();
        QCOMPARE(m_log.at(QStringLiteral("ERROR")).size(), 1);
        QCOMPARE(storedFiles(), QStringList());
        QCOMPARE(bufferRows(1), 0);
    }
    m_log.drain();
    const QString secret = user.isEmpty() ? cameraPassword : password;
    // Whichever password was in use must not appear in any line, debug lines included.
    QCOMPARE(m_log.all().filter(secret), QStringList());
}

void tst_Camera::bufferedUntilStored()
{
    CameraSim* sim = addSim();
    addCamera(1, sim, terminal3);
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    const Registration first = live(0, 1, QStringLiteral("00A1B2C3"));
    const QString dayFolder = QFileInfo(picPath(first)).path();
    QVERIFY(QDir().mkpath(m_folder));
    // A plain file at the day folder's path makes creating that folder fail. Its parent has to
    // exist first, as opening a file creates no folders.
    QFile blocker(dayFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    emit m_relay->sigRegs(batch({first}));
    QTRY_COMPARE_WITH_TIMEOUT(bufferRows(1), 1, waitMs);
    // The picture is broadcast even though it could not be stored.
    QCOMPARE(broadcasts.size(), 1);
    m_log.drain();
    QVERIFY(
        m_log.at(QStringLiteral("ERROR")).contains(QStringLiteral("[Camera1] Unable to create folder ") + dayFolder));

    // Once the folder can be made, the next stored live picture brings the buffered one to disk.
    QVERIFY(QFile::remove(dayFolder));
    const Registration second = live(10, 1, QStringLiteral("00D4E5F6"));
    emit m_relay->sigRegs(batch({second}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(first)), waitMs);
    QVERIFY(QFile::exists(picPath(second)));
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(picPath(first)), sim->body(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bufferRows(1), 0, waitMs);
    // Three broadcasts: the first picture live, the second live, and the first again when it comes
    // out of the buffer, which is why index 2 carries the first registration.
    QCOMPARE(broadcasts.size(), 3);
    QCOMPARE(broadcasts.at(2).at(2).value<Registration>().raw(), first.raw());
    QCOMPARE(broadcasts.at(2).at(1).toByteArray(), sim->body());
}

void tst_Camera::bufferLeftFromEarlierRun()
{
    CameraSim* sim = addSim();
    addCamera(1, sim, terminal3);
    const Registration reg = live(0, 1, QStringLiteral("00A1B2C3"));
    // Blocks the picture folder itself this time, so the error names m_folder and not the day
    // folder.
    QFile blocker(m_folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    emit m_relay->sigRegs(batch({reg}));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_log.at(QStringLiteral("ERROR")).contains(QStringLiteral("[Camera1] Unable to create folder ") + m_folder),
        waitMs);
    deleteCameras();
    // Read once without polling, since deleting the camera has committed the row.
    QCOMPARE(bufferRows(1), 1);

    QVERIFY(QFile::remove(m_folder));
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    // No registration is sent to this second camera. The stored file and the single broadcast can
    // come only from the row the first one left behind.
    addCamera(1, sim, terminal3);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(picPath(reg)), sim->body(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.size(), 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bufferRows(1), 0, waitMs);
}

void tst_Camera::multiCameraSet_data()
{
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<QSize>("joined");

    // Widths add up and the taller picture sets the height: 320 + 160 = 480 by max(240, 120) =
    // 240. A member that cannot be decoded takes no room, so 320 by 240 remains in the next row.
    QTest::addRow("two pictures") << CameraSim::jpeg(QSize(160, 120), Qt::blue) << QSize(480, 240);
    QTest::addRow("second not a picture") << QByteArray("<html>no picture</html>") << QSize(320, 240);
}

void tst_Camera::multiCameraSet()
{
    QFETCH(QByteArray, secondBody);
    QFETCH(QSize, joined);

    CameraSim* first = addSim();
    first->setPicture(QSize(320, 240), Qt::red);
    CameraSim* second = addSim();
    second->setBody(secondBody);
    addCamera(1, first, {});
    addCamera(2, second, {});
    // Members are given as 2, 1 although the picture must be joined in ascending index.
    addCamera(3, nullptr, terminal3, {2, 1});
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    const Registration reg = live(0, 1, QStringLiteral("00A1B2C3"));
    emit m_relay->sigRegs(batch({reg}));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.size(), 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.at(0).at(1).toByteArray(), fileBytes(picPath(reg)), waitMs);
    // One file in all: the members hand their pictures to the set and store none themselves.
    QCOMPARE(storedFiles().size(), 1);
    QCOMPARE(broadcasts.at(0).at(0).toInt(), 3);
    const QImage image = QImage::fromData(fileBytes(picPath(reg)));
    QCOMPARE(image.size(), joined);
    // Member 1 on the left, member 2 beside it, black below the smaller picture.
    QVERIFY(qRed(image.pixel(100, 100)) > 200 && qBlue(image.pixel(100, 100)) < 60);
    // Column 400 lies in the second picture's range, 320 to 479. Row 60 is inside its 120 rows and
    // row 200 below them. The thresholds leave room for JPEG's colour loss.
    if (joined.width() > 320) {
        QVERIFY(qBlue(image.pixel(400, 60)) > 200 && qRed(image.pixel(400, 60)) < 60);
        QVERIFY(qGray(image.pixel(400, 200)) < 30);
    }
    m_log.drain();
    QCOMPARE(m_log.starting(QStringLiteral("INFO"), QStringLiteral("[Camera3] All multicam images arrived.")), 1);
}

void tst_Camera::incompleteSet()
{
    CameraSim* first = addSim();
    CameraSim* hanging = addSim();
    hanging->setHang(true);
    addCamera(1, first, {});
    addCamera(2, hanging, {});
    addCamera(3, nullptr, terminal3, {1, 2});
    const Registration reg = live(0, 1, QStringLiteral("00A1B2C3"));
    QElapsedTimer sent;
    sent.start();
    emit m_relay->sigRegs(batch({reg}));

    // Allows longer than waitMs, because the set first waits at least five seconds for the missing
    // member and then saves what it has.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), 30000);
    QVERIFY(sent.elapsed() >= 5000);
    m_log.drain();
    QCOMPARE(m_log.at(QStringLiteral("WARN")),
        QStringList {
            QStringLiteral("[Camera3] Cleanup timeout. Saving incomplete image for registration ") + reg.raw()});
    // Only member 1's picture is in the result, at its own size.
    QTRY_COMPARE_WITH_TIMEOUT(QImage::fromData(fileBytes(picPath(reg))).size(), QSize(320, 240), waitMs);
}

void tst_Camera::overlappingRequestsReachTheirSets()
{
    // Member 1 is asked twice within its delay; each picture goes to the set, none is stored as its own.
    CameraSim* first = addSim();
    CameraSim* second = addSim();
    second->setPicture(QSize(160, 120), Qt::blue);
    // Keeps the first request pending when the second arrives, while member 2 answers without a
    // delay, so two half-filled sets exist at the same time.
    SettingsIniInstance()->setValueCameraDelay(1, 1000);
    addCamera(1, first, {});
    addCamera(2, second, {});
    addCamera(3, nullptr, terminal3, {1, 2});
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    const Registration a = live(0, 10, QStringLiteral("00A1B2C3"));
    const Registration b = live(1, 10, QStringLiteral("00D4E5F6"));
    emit m_relay->sigRegs(batch({a}));
    emit m_relay->sigRegs(batch({b}));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(a)) && QFile::exists(picPath(b)), waitMs);
    m_log.drain();
    QTRY_COMPARE_WITH_TIMEOUT(QImage::fromData(fileBytes(picPath(a))).size(), QSize(480, 240), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(QImage::fromData(fileBytes(picPath(b))).size(), QSize(480, 240), waitMs);
    QCOMPARE(first->requests().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.size(), 2, waitMs);
    for (const QList<QVariant>& broadcast : qAsConst(broadcasts))
        QCOMPARE(broadcast.at(0).toInt(), 3);
    // A picture that went to the wrong set would leave the other incomplete, and its timeout would
    // show here as a warning.
    QCOMPARE(m_log.at(QStringLiteral("WARN")), QStringList());
}

void tst_Camera::gvQuery()
{
    CameraSim* sim = addSim();
    // Makes the download fail, since the error text is a place where the request URL, and with it
    // the password, could reach the log.
    sim->setStatus(404);
    // Space, # and the & in the user name have a meaning in a URL. Unless they are encoded, the
    // query would be cut short or split into other items.
    const QString password = QStringLiteral("p w#");
    SettingsIniInstance()->setValueCameraGV(1, true);
    SettingsIniInstance()->setValueCameraUsername(1, QStringLiteral("a&b"));
    SettingsIniInstance()->setValueCameraPassword(1, password);
    addCamera(1, sim, terminal3);
    emit m_relay->sigRegs(batch({live(0, 1, QStringLiteral("00A1B2C3"))}));

    QTRY_COMPARE_WITH_TIMEOUT(
        m_log.starting(QStringLiteral("ERROR"), QStringLiteral("[Camera1] Image download error: ")), 1, waitMs);
    m_log.drain();
    QCOMPARE(sim->requests().size(), 1);
    const QUrl url = sim->requests().at(0).url();
    QCOMPARE(url.path(), QStringLiteral("/GetImage.cgi"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), QStringLiteral("a&b"));
    QCOMPARE(query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), password);
    QCOMPARE(query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), QStringLiteral("1"));
    QVERIFY(m_log.at(QStringLiteral("INFO"))
                .contains(QStringLiteral("[Camera1] Image URL http://127.0.0.1:%1/GetImage.cgi").arg(sim->port())));
    const QStringList lines = m_log.all();
    // Searches for the password as typed, percent-encoded, and with a plus for the space.
    for (const QString& form :
        {password, QString::fromLatin1(QUrl::toPercentEncoding(password)), QStringLiteral("p+w")})
        QVERIFY2(lines.filter(form).isEmpty(), qPrintable(lines.filter(form).join('\n')));
    QCOMPARE(storedFiles(), QStringList());
}

void tst_Camera::hungCamera()
{
    CameraSim* sim = addSim();
    sim->setHang(true);
    addCamera(1, sim, terminal3);
    QElapsedTimer sent;
    sent.start();
    emit m_relay->sigRegs(batch({live(0, 1, QStringLiteral("00A1B2C3"))}));

    QTRY_COMPARE_WITH_TIMEOUT(
        m_log.starting(QStringLiteral("ERROR"), QStringLiteral("[Camera1] Image download error: ")), 1, 60000);
    // The camera must give the download at least 15 seconds before ending it, and the single
    // request shows that it does not try again.
    QVERIFY(sent.elapsed() >= 15000);
    QCOMPARE(sim->requests().size(), 1);
    QCOMPARE(storedFiles(), QStringList());
}

void tst_Camera::badInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<QString>("error");

    const QByteArray picture = CameraSim::jpeg(QSize(64, 48), Qt::green);
    // 32 << 20 is 33554432, so one byte more is the smallest body that must be refused.
    QTest::addRow("body over 32 MiB") << QByteArray((32 << 20) + 1, 'x') << "00A1B2C3" << false << false
                                      << "Image download error: Picture larger than 33554432 bytes";
    // A single camera stores and broadcasts the bytes as they came. Only joining a set needs them
    // to decode as a picture.
    QTest::addRow("body not a picture") << QByteArray("<html>no picture</html>") << "00A1B2C3" << true << true
                                        << QString();
    // From a remote service or an import: the media ID would take the file out of its folder.
    QTest::addRow("media ID not hex digits")
        << picture << "../X/../" << false << true << "No picture file for registration ";
}

void tst_Camera::badInput()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, media);
    QFETCH(bool, stored);
    QFETCH(bool, broadcast);
    QFETCH(QString, error);

    CameraSim* sim = addSim();
    sim->setBody(body);
    addCamera(1, sim, terminal3);
    QSignalSpy broadcasts(m_relay.get(), &Relay::sigImageAvailable);
    const Registration reg = live(0, 1, media);
    // Makes sure the odd media ID survived the trip through the raw text; otherwise the row would
    // test some other ID.
    QCOMPARE(reg.media(), media);
    emit m_relay->sigRegs(batch({reg}));

    if (stored) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picPath(reg)), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(picPath(reg)), body, waitMs);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(
            m_log.starting(QStringLiteral("ERROR"), QStringLiteral("[Camera1] ") + error), 1, waitMs);
        deleteCameras();
        QCOMPARE(storedFiles(), QStringList());
        // A refused picture must not wait in the buffer either, since a later attempt would fail
        // for the same reason.
        QCOMPARE(bufferRows(1), 0);
    }
    m_log.drain();
    QCOMPARE(m_log.at(QStringLiteral("ERROR")).size(), stored ? 0 : 1);
    // An expected 0 passes at once, so this check comes last, after the camera has been deleted
    // and the drain has delivered queued broadcasts.
    QTRY_COMPARE_WITH_TIMEOUT(broadcasts.size(), broadcast ? 1 : 0, waitMs);
}

// The INI file and the buffers sit beside the program, so running from a copy keeps the settings
// written and the buffCamera files removed here within the temporary folder.
NORVI_TEST_MAIN_IN_COPY(tst_Camera)
#include "tst_camera.moc"
