// The console's administration: the administrator password and its file, the lock of the administrative
// functions with its timer and the -unlock start, the connection settings with the search for services,
// and the start and stop of the service through the service control program (testkit's systemctl stub).
// The test runs in a copy of itself, whose folder is the working directory that holds the password file.

#include "accesspassword.h"
#include "consolefixture.h"
#include "dlgpassword.h"
#include "dlgsettings.h"
#include "mainwindow.h"
#include "messageboxrecorder.h"
#include "modaldriver.h"
#include "ownnetwork.h"
#include "screenshots.h"
#include "servicehost.h"
#include "terminalgui.h"
#include "warningguard.h"

#include <cipherlib.h>
#include <settingsini.h>

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QUdpSocket>

#include <limits>

using namespace ConsoleTest;

namespace {

// Has letters outside Latin-1, a capital and blanks, so that a mistake in encoding, case or
// trimming changes the digest. The rows of passwordCheck_data() that must fail differ from it by a
// single character.
const QString adminPassword = QStringLiteral("Admin šđ 1");
// A relative name, resolved against the working directory. cleanup() removes the file, so a test
// that needs a password has to write it first.
const QString passwordFile = QStringLiteral("NorviConsole.dat");
const QString stub = QStringLiteral(NORVI_TESTKIT_DIR "/systemctl-stub.sh");

// Sha1() gives the digest as hexadecimal text, while the password file holds the raw bytes: 40
// digits become 20 bytes here.
QByteArray digest(const QString& password)
{
    return QByteArray::fromHex(Sha1(password).toLatin1());
}

// Replaces the file's content; a short write counts as a failure. Empty bytes still create the
// file, since 0 bytes written equals size 0, and the row with an empty password file depends on
// that.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that can't be opened reads as "(missing)", which keeps it apart from an empty one.
// stubCalls() tests for this very text.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Lies in the same folder as the fixture's consoleLog(), though under this test's own name.
// cleanup() removes that folder, so a line found here was written by the current test row.
QString logFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/log/tst_administration.log");
}

// Searches the dialog's children at every depth. The name must be that of an existing widget of
// type T, since the callers use the result without a null check.
template<typename T> T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// The line that MessageBoxRecorder::lines() gives for an error box: box("Invalid password.") is
// Critical "Error" "Invalid password." [Ok]. Comparing whole lines checks icon, title, text and
// button together.
QString box(const QString& text)
{
    return QStringLiteral("Critical \"Error\" \"%1\" [Ok]").arg(text);
}

// Typed text goes through key events, which know ASCII alone: the passwords here are set.
void setText(QWidget* dialog, const char* name, const QString& text)
{
    // A failed QVERIFY2 returns from this helper alone; the calling handler goes on, with the test
    // already marked as failed.
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY2(edit, name);
    edit->setText(text);
}

// Answers the password dialog with the password, OK or Cancel.
void expectPassword(ModalDriver& driver, const QString& password, const QString& button = QStringLiteral("OK"))
{
    // Only queues the answer: call it before the action that opens the dialog. The handler runs
    // after this function has returned, which is why it holds the password by value. Two calls in
    // a row answer two rounds, be it the same dialog still open after a refusal.
    driver.expect(QStringLiteral("DlgPassword"), QStringLiteral("Password"), button,
        [password](QWidget* dialog) { setText(dialog, "lineEditPassword", password); });
}

// The service control stub's calls, as ConsoleProcess reads them.
QList<QStringList> stubCalls(const QString& log)
{
    // The log has one argument per line and "--end--" after a call: the lines "start", "--",
    // "NorviService", "--end--" become one call of three arguments. Lines after the last "--end--"
    // are dropped, so a call still being written is not counted.
    QList<QStringList> calls;
    QStringList call;
    const QString text = QString::fromUtf8(readBytes(log));
    // No log means that the stub did not run, which the tests of a cancelled or blank name expect
    // as an empty list.
    if (text == QLatin1String("(missing)"))
        return calls;
    // Skipping empty parts drops the piece behind the final line break, which would otherwise
    // begin a further call.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line == QLatin1String("--end--")) {
            calls << call;
            call.clear();
        } else {
            call << line;
        }
    }
    return calls;
}

// One line of the dialog's list of found services. The port stays text, because an answer can
// carry something that is not a number and discovery() checks how that is listed.
struct Row
{
    QString host;
    QString port;
    // Orders by host, then by port, both as text and not as numbers: "12345" comes before
    // "<b>1</b>", as digits precede "<". The order has no meaning beyond making two lists
    // comparable.
    bool operator<(const Row& other) const { return std::tie(host, port) < std::tie(other.host, other.port); }
    bool operator==(const Row& other) const { return host == other.host && port == other.port; }
};

// Sorted, because the answers come from different senders and their order of arrival is not fixed.
// An expected list of several rows must be sorted in the same way before it is compared.
QList<Row> rows(QTreeWidget* tree)
{
    QList<Row> list;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        list << Row {tree->topLevelItem(i)->text(0), tree->topLevelItem(i)->text(1)};
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print host:port instead of a bare mismatch. Qt Test frees the text with
// delete[], so it has to be a copy made by qstrdup().
template<> char* toString(const Row& row)
{
    return qstrdup(qPrintable(row.host + QLatin1Char(':') + row.port));
}
} // namespace QTest

// Qt Test calls init() and cleanup() around each data row, not just around each function. A test's
// local console, dialogs and files are destroyed when its function returns, before cleanup()
// deletes what they had open. What outlives a row is the process environment, which init()
// therefore sets anew.
class tst_Administration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Installed once, ahead of the first window. The allowed patterns are messages about
        // window and tray functions of the platform in use; a warning that matches none of them
        // makes cleanup() fail the row that caused it.
        WarningGuard::install();
        WarningGuard::allow(QRegularExpression(
            QStringLiteral("systemTrayWindowChanged|This plugin does not support (propagateSizeHints|raise)")));
    }
    void init()
    {
        // The environment is inherited by the program the console starts, so the stub learns its
        // log file from it. Both paths are absolute and hold whatever working directory that
        // program gets.
        qputenv("NORVI_SERVICE_CONTROL", stub.toUtf8());
        qputenv("STUB_LOG", QFileInfo(QStringLiteral("stub.log")).absoluteFilePath().toUtf8());
        // serviceControlConnected() sets these two, and they would otherwise carry over into the
        // rows and tests that follow it.
        qunsetenv("STUB_EXIT");
        qunsetenv("STUB_STDERR");
    }
    void cleanup()
    {
        // Taking the warnings also empties the collection, so that those of one row are not
        // charged to the next.
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
        QFile::remove(passwordFile);
        QFile::remove(QStringLiteral("stub.log"));
        // Removes the whole log folder. The tests search the log for a phrase, and a line left
        // from an earlier row would satisfy that search too soon.
        QDir(QFileInfo(consoleLog()).path()).removeRecursively();
    }

    void passwordCheck_data();
    void passwordCheck();
    void passwordChange();
    void lockAndTimer();
    void lockTimerInterval_data();
    void lockTimerInterval();
    void unlockWhileConnected();
    void unlockOption_data();
    void unlockOption();
    void settingsFieldChecks_data();
    void settingsFieldChecks();
    void settingsRowColours();
    void settingsReconnect();
    void discovery();
    void serviceControl_data();
    void serviceControl();
    void serviceControlConnected_data();
    void serviceControlConnected();
    void serviceControlBusy();
    void serbianTexts();
};

void tst_Administration::passwordCheck_data()
{
    // Null and empty differ in two columns' roles: a null array means that no file is written,
    // while an empty one makes a file of 0 bytes.
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("shown"); // the box's text; empty: none
    QTest::addColumn<bool>("accepted");
    const QByteArray stored = digest(adminPassword);
    // The right password doesn't help without a file, and the refusal comes without a box; the
    // last row checks the same for a password change.
    QTest::addRow("no file") << QByteArray() << false << adminPassword << QString() << QString() << QString() << false;
    QTest::addRow("right") << stored << false << adminPassword << QString() << QString() << QString() << true;
    // Differs from the stored password in the case of its first letter alone.
    QTest::addRow("wrong") << stored << false << QStringLiteral("admin šđ 1") << QString() << QString()
                           << QStringLiteral("Invalid password.") << false;
    // The blank at the end counts: the entered password is not trimmed before it is hashed.
    QTest::addRow("typed with a blank") << stored << false << adminPassword + QLatin1Char(' ') << QString() << QString()
                                        << QStringLiteral("Invalid password.") << false;
    // The right digest with a line break behind it, 20 + 1 bytes. The file has to match as a
    // whole, not just in its first 20 bytes.
    QTest::addRow("21 bytes") << stored + '\n'
                              << false << adminPassword << QString() << QString() << QStringLiteral("Invalid password.")
                              << false;
    // QByteArray("") is empty but not null, so the file exists with 0 bytes. An empty password
    // must not pass by matching an empty file.
    QTest::addRow("empty file, empty password") << QByteArray("") << false << QString() << QString() << QString()
                                                << QStringLiteral("Invalid password.") << false;
    // Here the old password is wrong and the new one doesn't match its confirmation either. The
    // box names the old password, which shows the order of the two checks.
    QTest::addRow("change: wrong old password first")
        << stored << true << QStringLiteral("x") << QString() << QStringLiteral("y")
        << QStringLiteral("Invalid password.") << false;
    // Both new fields are empty and so equal to each other: equality alone is not enough for a
    // change.
    QTest::addRow("change: new empty") << stored << true << adminPassword << QString() << QString()
                                       << QStringLiteral("New password is empty or doesn't match.") << false;
    // "new" and "New" differ only in case, and that is enough to refuse the change.
    QTest::addRow("change: confirmation differs")
        << stored << true << adminPassword << QStringLiteral("new") << QStringLiteral("New")
        << QStringLiteral("New password is empty or doesn't match.") << false;
    QTest::addRow("change: no file") << QByteArray() << true << adminPassword << QStringLiteral("new")
                                     << QStringLiteral("new") << QString() << false;
}

// One OK on the dialog: what it shows, whether it closes, and that a refused check leaves the file alone.
void tst_Administration::passwordCheck()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, change);
    QFETCH(QString, entered);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);
    if (!file.isNull())
        QVERIFY(writeBytes(passwordFile, file));
    ModalDriver driver;
    // The recorder admits the error boxes and notes them. Without admitAll(), a box would count as
    // an unexpected dialog and fail the test.
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();

    DlgPassword dialog(change);
    // Shown without a modal loop: the driver answers only the boxes.
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    // isVisible() is true only for a widget whose window is shown, so these checks have to come
    // after show().
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditNewPassword")->isVisible(), change);
    QCOMPARE(child<QLabel>(&dialog, "labelNewConfirm")->isVisible(), change);
    QCOMPARE(child<QLabel>(&dialog, "label")->text(),
        change ? QStringLiteral("Old password") : QStringLiteral("Enter password to unlock administrative privileges"));
    for (const char* name : {"lineEditPassword", "lineEditNewPassword", "lineEditNewPassword2"})
        QCOMPARE(child<QLineEdit>(&dialog, name)->echoMode(), QLineEdit::Password);
    child<QLineEdit>(&dialog, "lineEditPassword")->setText(entered);
    child<QLineEdit>(&dialog, "lineEditNewPassword")->setText(newPassword);
    child<QLineEdit>(&dialog, "lineEditNewPassword2")->setText(confirmation);
    // Called directly in place of a click on OK. A refusal opens its box within this call, where
    // the driver answers it, so the state can be checked as soon as accept() returns.
    dialog.accept();

    QCOMPARE(boxes.lines(), shown.isEmpty() ? QStringList() : QStringList(box(shown)));
    QCOMPARE(dialog.isVisible(), !accepted);
    // Rejected is also the result of a dialog that has not been closed yet. It is the visibility
    // checked above that tells a refusal from a closed dialog.
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // A refusal must not create a file where there was none, nor, by the comparison below, alter
    // the one that was there.
    QCOMPARE(QFile::exists(passwordFile), !file.isNull());
    if (!file.isNull())
        QCOMPARE(readBytes(passwordFile), file);
}

// A change stores the new password's 20 digest bytes and nothing else, after which only the new password
// unlocks; Cancel, even with every field right, writes nothing.
void tst_Administration::passwordChange()
{
    QVERIFY(writeBytes(passwordFile, digest(adminPassword)));
    const QString newPassword = QStringLiteral("nova šifra");
    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();
    // Captures by reference, which is fine because the handlers that use it run inside the exec()
    // calls of this function.
    auto fillAll = [&](QWidget* dialog) {
        setText(dialog, "lineEditPassword", adminPassword);
        setText(dialog, "lineEditNewPassword", newPassword);
        setText(dialog, "lineEditNewPassword2", newPassword);
    };
    // Cancel goes first, while the old digest is still in the file. After the OK below, the old
    // content could no longer show that Cancel wrote nothing.
    driver.expect(QStringLiteral("DlgPassword"), QStringLiteral("Password"), QStringLiteral("Cancel"), fillAll);
    QCOMPARE(DlgPassword(true).exec(), int(QDialog::Rejected));
    QCOMPARE(readBytes(passwordFile), digest(adminPassword));

    driver.expect(QStringLiteral("DlgPassword"), QStringLiteral("Password"), QStringLiteral("OK"), [&](QWidget* d) {
        fillAll(d);
        ScreenShots::save(d, QStringLiteral("password-change"));
    });
    QCOMPARE(DlgPassword(true).exec(), int(QDialog::Accepted));
    // The digest is spelled out instead of being computed by digest(): that helper uses Sha1()
    // itself, and a change in its result or in the text's encoding would go unnoticed if both
    // sides followed it. The 40 digits stand for the file's 20 bytes.
    QCOMPARE(readBytes(passwordFile).toHex().toUpper(), QByteArray("3B277539CAD525C978BA5C9133CCB931AE2EC280"));

    // The old password is tried first and refused, which leaves the dialog open. The next
    // expectation then answers the same dialog with the new password, so one exec() uses up both.
    driver.expect(QStringLiteral("DlgPassword"), QStringLiteral("Password"), QStringLiteral("OK"), [&](QWidget* d) {
        setText(d, "lineEditPassword", adminPassword);
        ScreenShots::save(d, QStringLiteral("password-unlock"));
    });
    expectPassword(driver, newPassword);
    QCOMPARE(DlgPassword(false).exec(), int(QDialog::Accepted));
    QVERIFY(driver.finish());
    QCOMPARE(boxes.lines(), QStringList(box(QStringLiteral("Invalid password."))));
}

// Unlock shows the administrative actions, the timer then runs for AdminLock minutes and locks when it
// fires; a refused unlock leaves everything locked but starts the timer all the same.
void tst_Administration::lockAndTimer()
{
    QVERIFY(writeBytes(passwordFile, digest(adminPassword)));
    // Holds a port on which no service answers, so the console stays unconnected for the whole
    // test.
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()) + QStringLiteral("[Console]\nAdminLock=2\n"));
    auto* timer = console.window->findChild<QTimer*>(QStringLiteral("lockTimer"));
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    // Gives the names of the enabled actions in the order of this loop. Comparing the full list
    // catches an action that is wrongly enabled as well as one that is missing; the expected lists
    // must keep the same order.
    auto adminState = [&] {
        QStringList enabled;
        for (const char* name : {"actionUnlock", "actionLock", "actionChangePassword", "actionServiceConfig",
                 "actionStartService", "actionStopService", "actionTibbo"}) {
            if (console.action(name)->isEnabled())
                enabled << QLatin1String(name);
        }
        return enabled;
    };
    // Locked, the one thing on offer is Unlock. Unlocked, Unlock is gone and the others are
    // enabled, apart from actionServiceConfig, which needs a connection as well.
    const QStringList locked {QStringLiteral("actionUnlock")};
    const QStringList open {QStringLiteral("actionLock"), QStringLiteral("actionChangePassword"),
        QStringLiteral("actionStartService"), QStringLiteral("actionStopService"), QStringLiteral("actionTibbo")};
    QCOMPARE(adminState(), locked);

    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();
    // The wrong password keeps the dialog open, so the Cancel queued behind it ends the same
    // dialog. trigger() returns once the dialog has closed.
    expectPassword(driver, QStringLiteral("wrong"));
    expectPassword(driver, QString(), QStringLiteral("Cancel"));
    console.action("actionUnlock")->trigger();
    QVERIFY(driver.finish());
    QCOMPARE(boxes.lines(), QStringList(box(QStringLiteral("Invalid password."))));
    QCOMPARE(adminState(), locked);
    QVERIFY(timer->isActive());
    // Stopped by hand, so that the active timer seen after the next unlock must have been started
    // by that unlock and is not left over from this refused one.
    timer->stop();

    expectPassword(driver, adminPassword);
    console.action("actionUnlock")->trigger();
    QVERIFY(driver.finish());
    // Not connected: no service configuration.
    QCOMPARE(adminState(), open);
    QVERIFY(timer->isActive());
    // AdminLock=2 gives 2 x 60000 = 120000 ms.
    QCOMPARE(timer->interval(), 2 * 60000);

    // The timer does not run while the password change is open, and runs again after it.
    bool activeMeanwhile = true;
    // The flag starts as true and the check below wants false, so the handler must really have run
    // and found the timer stopped.
    driver.expect(QStringLiteral("DlgPassword"), QStringLiteral("Password"), QStringLiteral("Cancel"),
        [&](QWidget*) { activeMeanwhile = timer->isActive(); });
    console.action("actionChangePassword")->trigger();
    QVERIFY(driver.finish());
    QVERIFY(!activeMeanwhile);
    QVERIFY(timer->isActive());

    // Its time shortened, the timer locks the console.
    timer->start(20);
    // The waiting runs the event loop, without which the timer could not fire. The console must
    // then be as it was before the unlock, with the timer off.
    QTRY_COMPARE(adminState(), locked);
    QVERIFY(!timer->isActive());

    expectPassword(driver, adminPassword);
    console.action("actionUnlock")->trigger();
    QVERIFY(driver.finish());
    // Locking by hand has to stop the timer as well, or it would fire later on a console that is
    // already locked.
    console.action("actionLock")->trigger();
    QCOMPARE(adminState(), locked);
    QVERIFY(!timer->isActive());
}

void tst_Administration::lockTimerInterval_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("interval");
    QTest::addRow("1") << 1 << 60000;
    // 35791 x 60000 = 2147460000 still fits an int, whose largest value is 2147483647; one minute
    // more gives 2147520000 and does not.
    QTest::addRow("35791, the last that fits") << 35791 << 35791 * 60000;
    // 65535 x 60000 = 3932100000, which wrapped to 32 bits would be -362867296. The largest int is
    // expected instead.
    QTest::addRow("65535, the field's largest") << 65535 << std::numeric_limits<int>::max();
}

// AdminLock x 60000 ms, held to what a timer takes rather than wrapping around to a negative interval.
void tst_Administration::lockTimerInterval()
{
    QFETCH(int, minutes);
    QFETCH(int, interval);
    const ReservedPort unserved;
    ConsoleRun console(serviceSection(unserved.port()) + QStringLiteral("[Console]\nAdminLock=%1\n").arg(minutes));
    // The interval is read without an unlock: it is set when the window is made, not when the
    // timer starts.
    QCOMPARE(console.window->findChild<QTimer*>(QStringLiteral("lockTimer"))->interval(), interval);
}

// Connected, an unlock shows the tabs' administrative buttons and enables service configuration.
void tst_Administration::unlockWhileConnected()
{
    QVERIFY(writeBytes(passwordFile, digest(adminPassword)));
    // The service is configured and serving before the console starts, so that the console's first
    // attempt can connect. Its single terminal, A, is the one tab awaited below.
    ServiceCopy service;
    QVERIFY(service.configure({QStringLiteral("A")}));
    QVERIFY(service.serve());
    ConsoleRun console(serviceSection(service.port()));
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 1, startTimeoutMs);
    auto* tab = qobject_cast<TerminalGui*>(console.tabs()->widget(0));
    auto* config = tab->findChild<QPushButton*>(QStringLiteral("pushButtonCnf"));
    // isVisibleTo() asks whether the button would show if its tab did. The answer depends on the
    // button's own state, not on which tab is in front or whether the window is mapped.
    QVERIFY(!config->isVisibleTo(tab));
    QVERIFY(!console.action("actionServiceConfig")->isEnabled());

    ModalDriver driver;
    expectPassword(driver, adminPassword);
    console.action("actionUnlock")->trigger();
    QVERIFY(driver.finish());
    QVERIFY(config->isVisibleTo(tab));
    QVERIFY(console.action("actionServiceConfig")->isEnabled());
    // Locking takes back both effects while the connection stays up, so the change can't come from
    // a lost connection.
    console.action("actionLock")->trigger();
    QVERIFY(!config->isVisibleTo(tab));
    QVERIFY(!console.action("actionServiceConfig")->isEnabled());
}

void tst_Administration::unlockOption_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("unlocked");
    QTest::addRow("accepted") << adminPassword << QStringLiteral("OK") << true;
    // The password is right here, but Cancel must leave the console locked all the same.
    QTest::addRow("cancelled") << adminPassword << QStringLiteral("Cancel") << false;
}

// -unlock asks once at start; accepted, the console starts unlocked and Lock keeps it so.
void tst_Administration::unlockOption()
{
    QFETCH(QString, password);
    QFETCH(QString, button);
    QFETCH(bool, unlocked);
    QVERIFY(writeBytes(passwordFile, digest(adminPassword)));
    const ReservedPort unserved;
    // The driver gets its answers before the window exists, because the password is asked for
    // during the start. Queued after ConsoleRun, they would come too late for that dialog.
    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();
    // In the cancelled case a wrong password comes first, so the row also covers a second try in
    // the same dialog before it is given up.
    if (!unlocked)
        expectPassword(driver, QStringLiteral("wrong"));
    expectPassword(driver, password, button);
    ConsoleRun console(serviceSection(unserved.port()), true);
    QVERIFY(driver.finish());
    QCOMPARE(boxes.lines(), unlocked ? QStringList() : QStringList(box(QStringLiteral("Invalid password."))));
    // Round 0 sees the state after the start, round 1 the state after lock(). Both must be equal:
    // a console unlocked at the start stays open, and one that was refused stays locked.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(console.action("actionUnlock")->isEnabled(), !unlocked);
        QCOMPARE(console.action("actionStartService")->isEnabled(), unlocked);
        QCOMPARE(console.action("actionTibbo")->isEnabled(), unlocked);
        console.window->lock();
    }
    // No timer in either case: not for the console that stays unlocked, and not after the refused
    // start, unlike a refused Unlock from the menu in lockAndTimer().
    QVERIFY(!console.window->findChild<QTimer*>(QStringLiteral("lockTimer"))->isActive());
}

void tst_Administration::settingsFieldChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("focus"); // empty: accepted
    // Blanks alone count as no host, although blanks around a name are kept, as the last row
    // shows.
    QTest::addRow("blank host") << QStringLiteral("   ") << QStringLiteral("12345") << QStringLiteral("5")
                                << QStringLiteral("lineEditHost");
    // All three fields are bad, and the focus goes to the host: the fields are checked in the
    // order host, port, lock minutes.
    QTest::addRow("blank host before a bad port")
        << QString() << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("lineEditHost");
    QTest::addRow("empty port") << QStringLiteral("h") << QString() << QStringLiteral("5")
                                << QStringLiteral("lineEditPort");
    QTest::addRow("port 0") << QStringLiteral("h") << QStringLiteral("0") << QStringLiteral("5")
                            << QStringLiteral("lineEditPort");
    // Above 65535, the largest port. The lock minutes are bad too, so the row also shows that the
    // port is checked before them.
    QTest::addRow("port 70000") << QStringLiteral("h") << QStringLiteral("70000") << QStringLiteral("0")
                                << QStringLiteral("lineEditPort");
    // 65535 itself passes as a port, since the focus moves on to the empty lock field.
    QTest::addRow("empty lock") << QStringLiteral("h") << QStringLiteral("65535") << QString()
                                << QStringLiteral("lineEditAdminLock");
    QTest::addRow("lock 0") << QStringLiteral("h") << QStringLiteral("1") << QStringLiteral("0")
                            << QStringLiteral("lineEditAdminLock");
    // The accepted row takes the smallest port, 1, and the largest lock time, 65535. The host must
    // come back with both of its blanks.
    QTest::addRow("host kept with its blanks")
        << QStringLiteral(" site-a ") << QStringLiteral("1") << QStringLiteral("65535") << QString();
}

// A bad field keeps the dialog open with the focus on the first bad one, and no box.
void tst_Administration::settingsFieldChecks()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, lock);
    QFETCH(QString, focus);
    // The dialog takes the access password from the INI file, the other three values from its
    // constructor. The files are declared before the dialog, so they are still open when it is
    // destroyed.
    const ConsoleFiles files(QStringLiteral("[Service]\nPassword=pw\n"));
    ModalDriver driver; // a message box fails the test
    DlgSettings dialog(QStringLiteral("localhost"), 12345, 30);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPassword")->text(), QStringLiteral("pw"));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPort")->text(), QStringLiteral("12345"));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditAdminLock")->text(), QStringLiteral("30"));
    QVERIFY(ModalDriver::fill(&dialog, QStringLiteral("lineEditHost"), host));
    QVERIFY(ModalDriver::fill(&dialog, QStringLiteral("lineEditPort"), port));
    QVERIFY(ModalDriver::fill(&dialog, QStringLiteral("lineEditAdminLock"), lock));
    dialog.accept();
    QCOMPARE(dialog.isVisible(), !focus.isEmpty());
    if (focus.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.host, host);
        QCOMPARE(int(dialog.port), port.toInt());
        QCOMPARE(dialog.adminLock, lock.toInt());
        QCOMPARE(dialog.password, QStringLiteral("pw"));
    } else {
        // focusWidget() gives the child that last received the focus within the dialog, so the
        // check works even if the window system has not made the window active.
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
    }
    QVERIFY(driver.finish());
}

// The row colours are stored by OK only: Cancel keeps the three keys, a colour picked with "..." too.
void tst_Administration::settingsRowColours()
{
    const ConsoleFiles files(
        QStringLiteral("[Console]\nUseAltRowColor=false\nAltRowColor=%1\nAltRowCount=7\n").arg(0xFF102030u));
    // Differs from the stored colour in red, green and blue, so a partly stored colour would be
    // noticed.
    const QColor picked(0x40, 0x80, 0xC0);
    // Cancel has to come first: both rounds expect to find the stored count of 7, and OK replaces
    // it with 12.
    for (const QString& button : {QStringLiteral("Cancel"), QStringLiteral("OK")}) {
        ModalDriver driver;
        driver.expect(QStringLiteral("DlgSettings"), QStringLiteral("Settings"), button, [&](QWidget* dialog) {
            QCOMPARE(child<QSpinBox>(dialog, "spinBoxRowColor")->value(), 7);
            if (button == QLatin1String("Cancel"))
                ScreenShots::save(dialog, QStringLiteral("settings"));
            child<QCheckBox>(dialog, "checkBoxRowColor")->click();
            child<QSpinBox>(dialog, "spinBoxRowColor")->setValue(12);
            // Queued from inside the handler, just before the click that opens the colour dialog
            // on top of this one.
            driver.expectColor(picked);
            child<QPushButton>(dialog, "pushButtonRowColor")->click();
        });
        DlgSettings dialog(QStringLiteral("localhost"), 12345, 30);
        dialog.exec();
        QVERIFY(driver.finish());
        // Writes pending changes out first, since the values are then read through a separate
        // QSettings on the same file.
        QVERIFY(SettingsIniInstance()->sync());
        QSettings stored(consoleIni(), QSettings::IniFormat);
        const bool ok = button == QLatin1String("OK");
        QCOMPARE(stored.value(QStringLiteral("Console/UseAltRowColor")).toBool(), ok);
        QCOMPARE(stored.value(QStringLiteral("Console/AltRowCount")).toUInt(), ok ? 12u : 7u);
        // rgb() includes an alpha of 0xFF, so the picked colour is stored as 0xFF4080C0, in the
        // same form as the 0xFF102030 it replaces.
        QCOMPARE(stored.value(QStringLiteral("Console/AltRowColor")).toUInt(), ok ? picked.rgb() : 0xFF102030u);
    }
}

// OK with nothing changed keeps the connection; a new password alone reconnects with it; the values and the
// password are stored, the file owner-only.
void tst_Administration::settingsReconnect()
{
    const QString accessPassword = QStringLiteral("Zugang:1");
    ServiceCopy service;
    // The service is given a hash of the access password, while the console's INI file holds the
    // password itself.
    QVERIFY(service.configure({QStringLiteral("A")},
        QStringLiteral("AccessPassword=%1\n").arg(AccessPassword::makeHash(accessPassword, 1000))));
    QVERIFY(service.serve());
    ConsoleRun console(serviceSection(service.port(), QStringLiteral("Password=wrong")));
    // The log line shows that the console has been at work on its connection. Without this wait,
    // the count of 0 tabs would be true merely because it was checked too early.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(logFile()).contains("Connection probe"), startTimeoutMs);
    QCOMPARE(console.tabs()->count(), 0);

    ModalDriver driver;
    driver.expect(QStringLiteral("DlgSettings"), QStringLiteral("Settings"), QStringLiteral("OK"), [&](QWidget* d) {
        QCOMPARE(child<QLineEdit>(d, "lineEditPassword")->text(), QStringLiteral("wrong"));
        setText(d, "lineEditPassword", accessPassword);
    });
    // Host, port and lock minutes stay as they were, so the tab that appears afterwards is due to
    // the new password alone.
    console.action("actionSettings")->trigger();
    QVERIFY(driver.finish());
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 1, startTimeoutMs);
    SettingsIniInstance()->sync();
    QSettings stored(consoleIni(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Service/Password")).toString(), accessPassword);
    QCOMPARE(stored.value(QStringLiteral("Service/Host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(stored.value(QStringLiteral("Service/Port")).toInt(), int(service.port()));
    // The INI file had no [Console] section: 30 is the value the console started with, now written
    // out by OK.
    QCOMPARE(stored.value(QStringLiteral("Console/AdminLock")).toInt(), 30);
    // Qt reports the rights of the current user in the User flags besides those of the owner. With
    // these masked out, reading and writing by the owner must remain, and nothing for the group or
    // others.
    QCOMPARE(QFile::permissions(consoleIni()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner);

    // The message may have been logged before, so the checks below compare with this count and not
    // with zero.
    const int disconnects = messages(*console.spy).count(QStringLiteral("Disconnected from service. Reconnecting."));
    driver.expect(QStringLiteral("DlgSettings"), QStringLiteral("Settings"), QStringLiteral("OK"));
    console.action("actionSettings")->trigger();
    QVERIFY(driver.finish());
    // Three probe periods, 3 x 200 = 600 ms, give an unwanted reconnect the time to show in the
    // log.
    QTest::qWait(3 * shortProbeMs);
    QCOMPARE(messages(*console.spy).count(QStringLiteral("Disconnected from service. Reconnecting.")), disconnects);
    QCOMPARE(console.tabs()->count(), 1);

    // The lock minutes alone reconnect as well.
    driver.expect(QStringLiteral("DlgSettings"), QStringLiteral("Settings"), QStringLiteral("OK"),
        [](QWidget* d) { ModalDriver::fill(d, QStringLiteral("lineEditAdminLock"), QStringLiteral("9")); });
    console.action("actionSettings")->trigger();
    QVERIFY(driver.finish());
    QTRY_COMPARE(
        messages(*console.spy).count(QStringLiteral("Disconnected from service. Reconnecting.")), disconnects + 1);
    QTRY_COMPARE_WITH_TIMEOUT(console.tabs()->count(), 1, startTimeoutMs);
    // The new minutes take effect in the running console: 9 x 60000 = 540000 ms.
    QCOMPARE(console.window->findChild<QTimer*>(QStringLiteral("lockTimer"))->interval(), 9 * 60000);
}

// In a network of its own with a second interface, where a broadcast has a route: the dialog's one
// datagram reaches the service and a stranger; the service's answer is listed with its address, the
// stranger's answers only in the exact form.
void tst_Administration::discovery()
{
    const QStringList veth {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("veth0"),
        QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
        QStringLiteral("veth1")};
    if (!OwnNetwork::enter("discovery", veth))
        return;
    const QString ip = OwnNetwork::ipProgram();
    // The order matters: addresses need the interfaces, and the default route needs them to be up.
    // The commands are split at blanks, so no argument may contain one.
    for (const QString& command :
        {QStringLiteral("link add veth0 type veth peer name veth1"), QStringLiteral("addr add 10.200.0.1/24 dev veth0"),
            QStringLiteral("addr add 10.200.0.2/24 dev veth1"), QStringLiteral("link set veth0 up"),
            QStringLiteral("link set veth1 up"), QStringLiteral("route add default via 10.200.0.1")})
        QVERIFY2(QProcess::execute(ip, command.split(QLatin1Char(' '))) == 0, qPrintable(command));

    ServiceHost host;
    QVERIFY(host.writeIni(host.iniText(QStringLiteral("UseTavo=false\n"))));
    host.start();
    QVERIFY(host.waitReady());

    // The stranger answers the first request it hears, the listed form last.
    QUdpSocket stranger;
    // Service and stranger listen on the same port of the same machine. The shared binding makes
    // that possible, and lets the broadcast reach both of them.
    QVERIFY(stranger.bind(QHostAddress::AnyIPv4, DlgSettings::discoveryPort,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    // Collects what the stranger receives, so that the test can count the dialog's datagrams: one
    // after the first scan, two after the second.
    QList<QByteArray> heard;
    connect(&stranger, &QUdpSocket::readyRead, this, [&] {
        while (stranger.hasPendingDatagrams()) {
            const QNetworkDatagram request = stranger.receiveDatagram();
            heard << request.data();
            if (heard.size() > 1)
                continue;
            // Of these six, the last two are listed. "NorviService:1:2" has a part too many and
            // "NorviService:" one too few, while "NorviService::12345" counts as port 12345 in
            // spite of its doubled colon. As the last one sent is a listed one, its row shows that
            // the stranger got through the whole series.
            for (const char* answer : {"NorviService:", "NorviService", "Other:12345", "NorviService:1:2",
                     "NorviService:<b>1</b>\n", "NorviService::12345"})
                stranger.writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
        }
    });

    // The braces are needed: with parentheses, the line would declare a function instead of an
    // object. The INI file is empty.
    const ConsoleFiles files {QString()};
    DlgSettings dialog(QStringLiteral("localhost"), 12345, 30);
    QSignalSpy log(&dialog, &DlgSettings::sigLogWrite);
    auto* tree = child<QTreeWidget>(&dialog, "treeScan");
    auto* select = child<QPushButton>(&dialog, "btnSelect");
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    const QString servicePort = QString::number(host.port());
    // Sorted like the result of rows(). The three rows share one address, as the service and the
    // stranger both answer from this machine.
    const QList<Row> expected = [&] {
        QList<Row> list {{QStringLiteral("10.200.0.1"), servicePort},
            {QStringLiteral("10.200.0.1"), QStringLiteral("<b>1</b>\n")},
            {QStringLiteral("10.200.0.1"), QStringLiteral("12345")}};
        std::sort(list.begin(), list.end());
        return list;
    }();
    // No button has been clicked: the dialog starts its first scan by itself.
    QTRY_COMPARE_WITH_TIMEOUT(rows(tree), expected, 10000);
    QCOMPARE(heard, QList<QByteArray> {QByteArrayLiteral("NorviService")});
    QTRY_VERIFY(readAll(logFile()).contains("Scanning network for services on port 54321"));
    QVERIFY(messages(log).contains(QStringLiteral("Received answer from host 10.200.0.1 on port ") + servicePort));
    // The row keeps the line break as it was received, but the log shows it as \x0a, so that an
    // answer can't break a log line in two.
    QVERIFY(messages(log).contains(QStringLiteral("Received answer from host 10.200.0.1 on port <b>1</b>\\x0a")));

    QVERIFY(!select->isEnabled());
    // A choice needs exactly one row. With the three rows selected the button stays off, as it
    // does with none before and after.
    tree->selectAll();
    QVERIFY(!select->isEnabled());
    tree->clearSelection();
    QVERIFY(!select->isEnabled());
    // Looks for the port in column 1. value(0) gives null if there is no such row, which the next
    // line turns into a test failure.
    QTreeWidgetItem* service = tree->findItems(servicePort, Qt::MatchExactly, 1).value(0);
    QVERIFY(service);
    service->setSelected(true);
    QVERIFY(select->isEnabled());
    ScreenShots::save(&dialog, QStringLiteral("settings-discovery"));
    select->click();
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditHost")->text(), QStringLiteral("10.200.0.1"));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPort")->text(), servicePort);

    // A second scan starts from an empty list.
    log.clear();
    // The old rows are gone as soon as the click returns, before an answer can arrive. The
    // stranger keeps silent this time, so the service's row alone comes back.
    child<QPushButton>(&dialog, "btnScan")->click();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(messages(log), QStringList(QStringLiteral("Scanning network for services on port 54321")));
    QTRY_COMPARE_WITH_TIMEOUT(rows(tree), QList<Row>({{QStringLiteral("10.200.0.1"), servicePort}}), 10000);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(host.stop(), 0);
}

void tst_Administration::serviceControl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer"); // for "Service name"; null: Cancel
    QTest::addColumn<QStringList>("call"); // empty: none
    // For "localhost" the call carries no --host argument.
    QTest::addRow("localhost start") << QStringLiteral("localhost") << QStringLiteral("actionStartService")
                                     << QStringLiteral("NorviService")
                                     << QStringList {QStringLiteral("start"), QStringLiteral("--"),
                                            QStringLiteral("NorviService")};
    // An address is passed on with --host, even the one of this machine. The name loses its outer
    // blanks and stays one argument in spite of the blank inside it.
    QTest::addRow("address stop") << QStringLiteral("127.0.0.1") << QStringLiteral("actionStopService")
                                  << QStringLiteral("  Norvi North ")
                                  << QStringList {QStringLiteral("--host=127.0.0.1"), QStringLiteral("stop"),
                                         QStringLiteral("--"), QStringLiteral("Norvi North")};
    // The "--" in front ends the options, so that a name which looks like one is still taken as a
    // name.
    QTest::addRow("name beginning with a dash")
        << QStringLiteral("localhost") << QStringLiteral("actionStartService") << QStringLiteral("--no-block")
        << QStringList {QStringLiteral("start"), QStringLiteral("--"), QStringLiteral("--no-block")};
    // A null QString stands for Cancel, as the test asks isNull().
    QTest::addRow("cancelled") << QStringLiteral("localhost") << QStringLiteral("actionStartService") << QString()
                               << QStringList();
    // After trimming nothing is left of the name, so OK has the same effect as Cancel: no call.
    QTest::addRow("blank name") << QStringLiteral("localhost") << QStringLiteral("actionStopService")
                                << QStringLiteral("   ") << QStringList();
}

// Never connected: the name is asked for, "NorviService" offered.
void tst_Administration::serviceControl()
{
    QFETCH(QString, host);
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(QStringList, call);
    const ReservedPort unserved;
    ConsoleRun console(QStringLiteral("[Service]\nHost=%1\nPort=%2\n").arg(host).arg(unserved.port()));
    ModalDriver driver;
    driver.expect(QStringLiteral("QInputDialog"), QStringLiteral("Service name"),
        answer.isNull() ? QStringLiteral("Cancel") : QStringLiteral("OK"), [&](QWidget* d) {
            auto* input = qobject_cast<QInputDialog*>(d);
            QCOMPARE(input->textValue(), QStringLiteral("NorviService"));
            QCOMPARE(input->textEchoMode(), QLineEdit::Normal);
            if (!answer.isNull())
                input->setTextValue(answer);
        });
    console.action(action.toLatin1().constData())->trigger();
    QVERIFY(driver.finish());
    QProcess* process = console.window->findChild<QProcess*>();
    // trigger() does not wait for the command to end. The log is read once the process has
    // finished; where none was started, the condition holds at once.
    QTRY_COMPARE(process->state(), QProcess::NotRunning);
    QCOMPARE(stubCalls(QStringLiteral("stub.log")), call.isEmpty() ? QList<QStringList>() : QList<QStringList> {call});
}

void tst_Administration::serviceControlConnected_data()
{
    QTest::addColumn<QString>("exitCode"); // for the stub; "missing": no such program
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("shown"); // a pattern of the box's text; empty: no box
    QTest::addRow("started") << QStringLiteral("0") << QString() << QString();
    // The pattern begins with a line break and ends with $: the program's own words must form the
    // last line of the box, below the error text.
    QTest::addRow("unit not found") << QStringLiteral("4") << QStringLiteral("Unit NorviService.service not found.")
                                    << QStringLiteral("\nUnit NorviService\\.service not found\\.$");
    // Without a program there is no standard error to show, so the pattern covers the box's whole
    // text.
    QTest::addRow("missing program") << QStringLiteral("missing") << QString()
                                     << QStringLiteral("^execvp?: No such file or directory$");
}

// Connected, the service's own name is used: here "--no-block", still a name behind "--". A failure
// shows the box with the error text and what the program wrote to its standard error.
void tst_Administration::serviceControlConnected()
{
    QFETCH(QString, exitCode);
    QFETCH(QString, errors);
    QFETCH(QString, shown);
    // A path at which no file exists, so the start itself fails. init() points the variable back
    // to the stub for the next row.
    if (exitCode == QLatin1String("missing"))
        qputenv("NORVI_SERVICE_CONTROL", QFileInfo(QStringLiteral("no-such-program")).absoluteFilePath().toUtf8());
    else
        qputenv("STUB_EXIT", exitCode.toUtf8());
    qputenv("STUB_STDERR", errors.toUtf8());
    QVERIFY(writeBytes(passwordFile, digest(adminPassword)));
    ServiceHost host;
    QVERIFY(host.writeIni(host.iniText(QStringLiteral("Name=--no-block\nUseTavo=false\n"))));
    host.start();
    QVERIFY(host.waitReady());
    ConsoleRun console(QStringLiteral("[Service]\nHost=localhost\nPort=%1\n").arg(host.port()));
    // The action's text changes once the service has told the console its name. Waiting for it
    // makes sure that the name is known before the click, or the console would ask for one.
    QTRY_COMPARE_WITH_TIMEOUT(console.action("actionStartService")->text(),
        QStringLiteral("Start service '--no-block' at 'localhost'"), startTimeoutMs);
    ModalDriver driver;
    MessageBoxRecorder boxes(driver);
    boxes.admitAll();
    expectPassword(driver, adminPassword);
    console.action("actionUnlock")->trigger();
    QVERIFY(driver.finish());
    QVERIFY(console.action("actionStartService")->isEnabled());

    console.action("actionStartService")->trigger();
    QProcess* process = console.window->findChild<QProcess*>();
    QTRY_COMPARE(process->state(), QProcess::NotRunning);
    // The box may open a little after the process has ended, so its arrival is waited for and not
    // just checked.
    if (!shown.isEmpty())
        QTRY_COMPARE(boxes.boxes().size(), 1);
    QTest::qWait(50); // no second box
    QCOMPARE(boxes.boxes().size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) {
        QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes().first().title, QStringLiteral("Error"));
        QVERIFY2(
            boxes.boxes().first().text.contains(QRegularExpression(shown)), qPrintable(boxes.boxes().first().text));
    }
    // The missing program is not the stub and leaves no log. In the other rows there must be one
    // call, also when the stub reported a failure.
    if (exitCode != QLatin1String("missing"))
        QCOMPARE(stubCalls(QStringLiteral("stub.log")),
            QList<QStringList>({{QStringLiteral("start"), QStringLiteral("--"), QStringLiteral("--no-block")}}));
    QCOMPARE(host.stop(), 0);
}

// A click while the last command still runs starts nothing, without a word from Qt or a dialog.
void tst_Administration::serviceControlBusy()
{
    // A control program that runs until its input closes.
    const QString slow = QFileInfo(QStringLiteral("slow-control.sh")).absoluteFilePath();
    // Hands its arguments to the stub, which logs them, and then waits in "read" until its input
    // closes. The quotes keep the path and the arguments whole if they contain blanks.
    QVERIFY(writeBytes(slow, "#!/bin/sh\n\"" + stub.toUtf8() + "\" \"$@\"\nread line\nexit 0\n"));
    // The console starts the script directly, so it must be executable.
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("NORVI_SERVICE_CONTROL", slow.toUtf8());
    const ReservedPort unserved;
    ConsoleRun console(QStringLiteral("[Service]\nHost=localhost\nPort=%1\n").arg(unserved.port()));
    ModalDriver driver;
    driver.expectText(QStringLiteral("NorviService"), QStringLiteral("Service name"));
    console.action("actionStartService")->trigger();
    QVERIFY(driver.finish());
    QProcess* process = console.window->findChild<QProcess*>();
    // The start is asynchronous. The next clicks mean something only once the command is really
    // running.
    QTRY_COMPARE(process->state(), QProcess::Running);
    // Not even the name is asked for: the driver fails on a dialog it does not expect.
    console.action("actionStopService")->trigger();
    // Both actions share the one process, so a running start command holds back a further start as
    // well as a stop.
    console.action("actionStartService")->trigger();
    QTest::qWait(50);
    // Ends the script's "read", after which it exits with 0.
    process->closeWriteChannel();
    QTRY_COMPARE(process->state(), QProcess::NotRunning);
    // One call in the log, the first: the clicks made meanwhile were not kept for later either.
    QCOMPARE(stubCalls(QStringLiteral("stub.log")),
        QList<QStringList>({{QStringLiteral("start"), QStringLiteral("--"), QStringLiteral("NorviService")}}));
    // cleanup() does not know this file, so the test removes it itself.
    QFile::remove(slow);
}

// The dialogs in Serbian (Latin script), as [Console] Lang=2 shows them.
void tst_Administration::serbianTexts()
{
    const ConsoleFiles files {QString()};
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/norvi-sr-lat.qm")));
    // Installed before the dialogs are made, so that they find the translator when they set their
    // texts.
    QCoreApplication::installTranslator(&translator);
    // Takes the translator out again on every way out of the function, a failed comparison
    // included, so that no other test sees Serbian texts. Declared after the translator, the guard
    // acts before the translator is destroyed.
    const auto remove = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    DlgSettings settings(QStringLiteral("localhost"), 12345, 30);
    settings.setWindowModality(Qt::NonModal);
    settings.show();
    QCOMPARE(settings.windowTitle(), QStringLiteral("Podešavanja"));
    QCOMPARE(child<QPushButton>(&settings, "btnScan")->text(), QStringLiteral("Pretraži"));
    ScreenShots::save(&settings, QStringLiteral("settings-serbian"));

    // The label's text depends on the mode, so both modes are checked for their translation.
    for (const bool change : {false, true}) {
        DlgPassword password(change);
        password.setWindowModality(Qt::NonModal);
        password.show();
        QCOMPARE(password.windowTitle(), QStringLiteral("Lozinka"));
        QCOMPARE(child<QLabel>(&password, "label")->text(),
            change ? QStringLiteral("Stara lozinka")
                   : QStringLiteral("Unesite lozinku za otključavanje administratorskih prava"));
        ScreenShots::save(
            &password, change ? QStringLiteral("password-change-serbian") : QStringLiteral("password-unlock-serbian"));
    }
}

// Started normally, the program only launches its copy, and the tests run there. The class with
// Q_OBJECT is defined in this source file, which is why the generated moc code is included after
// it.
CONSOLE_TEST_MAIN(tst_Administration)

#include "tst_administration.moc"
