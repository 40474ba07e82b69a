// The service program with USB tag readers, from outside: a copy of it in a folder of its own with its INI
// file, simulated readers (NORVI_D2XX=sim:DIR) and the keyboard buffer's file, met by RPC clients of the
// service object and of the USB event object.

#include "clientobject.h"
#include "clientobjectvexa28xevent.h"
#include "registrationlist.h"
#include "testbasics.h"
#include "usbreadersim.h"
#include "warningguard.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

using TestBasics::readAll;
using TestBasics::ReservedPort;

// Upper limit in milliseconds for each wait on the service. A wait ends as soon as its condition
// holds, so only a failing run takes this long.
constexpr int wait = 30000;
// 21 bytes: 0x01, sixteen data digits, "0", two check digits, 0x04. The literal is split because a
// hex escape takes every hex digit after it: "\x01" joined to "021C" would no longer be one byte.
const QByteArray tagFrame = QByteArray("\x01"
                                       "021CB801000000A2"
                                       "0"
                                       "0F"
                                       "\x04");
const QByteArray userArea = QByteArray::fromHex("2d000041420000000000000000000000");

} // namespace

class tst_UsbHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void readersOfTheService();
};

// Follows one tag read through each reader, then ends the service. FT0001 has no terminal in the
// INI file, so its read becomes typed text and an event; FT0002 belongs to terminal 1, so its read
// becomes a registration.
void tst_UsbHost::readersOfTheService()
{
    // Declared first and so destroyed last: the folder is removed only after the guard below has
    // ended the program running in it.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("NorviService"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/NorviService"), program));
    UsbReaderSim sim(dir.filePath(QStringLiteral("usb")));
    QVERIFY(sim.plug(QStringLiteral("FT0001"), UsbReaderSim::iButtonReader(), userArea));
    QVERIFY(sim.plug(QStringLiteral("FT0002"), UsbReaderSim::rfTagReader(), userArea));
    const ReservedPort held;
    const quint16 port = held.port();
    QFile ini(program + QStringLiteral(".ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Service]\nPort=%1\nUse28xDeviceKB=true\nUse28xDeviceKBNewLine=true\n\n"
                             "[Log]\nLevel=5\n\n[Terminals]\nCount=1\n\n"
                             "[Terminal1]\nType=2\nSerialNum=FT0002\nID=7\nEC=3\nBeepCount=2\n")
                  .arg(port)
                  .toUtf8());
    // Closing flushes the buffered text, which must be on disk before the service starts and reads
    // it.
    ini.close();

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy runs outside the build folder, so the loader is pointed to the libraries there.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    environment.insert(QStringLiteral("NORVI_D2XX"), sim.backend());
    environment.insert(QStringLiteral("NORVI_KEYBOARD_SINK"), dir.filePath(QStringLiteral("typed")));
    host.setProcessEnvironment(environment);
    host.setWorkingDirectory(dir.path());
    host.start(program, QStringList());
    // A failed check returns from the function at once; the guard then kills the service before
    // its QProcess is destroyed. After a normal end it does nothing.
    const auto stopHost = qScopeGuard([&host] {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished();
        }
    });
    const QString log = dir.filePath(QStringLiteral("log/NorviService.log"));
    // A USB reader terminal starts the readers without [Service] Use28xDevice.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("[Vexa-284 FT0002] Index set to 1"), wait);

    const QString base = QStringLiteral("tcp://127.0.0.1:%1/").arg(port);
    ClientObjectVexa28xEvent events;
    QVERIFY(!events.connect(base + QStringLiteral("NorviService28xEvent")).isError());
    ClientObject terminalClient;
    QVERIFY(!terminalClient.connect(base + QStringLiteral("NorviService")).isError());
    QVERIFY(!terminalClient.setIndex(1).isError());
    // The spies exist before any frame is sent, since a signal emitted earlier would not be
    // recorded.
    QSignalSpy texts(&events, &ClientObjectVexa28xEvent::sigNewReg);
    QSignalSpy regs(&terminalClient, &ClientObject::sigRegs);
    QSignalSpy userAreas(&terminalClient, &ClientObject::sigUAResponse);

    QVERIFY(sim.send(QStringLiteral("FT0001"), tagFrame));
    QVERIFY(texts.wait(wait));
    // The data's byte pairs in reverse order: 02 1C B8 ... A2 is read as A2 ... B8 1C 02.
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("A200000001B81C02"));
    QTRY_COMPARE_WITH_TIMEOUT(readAll(dir.filePath(QStringLiteral("typed"))), QByteArray("A200000001B81C02\n"), wait);

    QVERIFY(sim.send(QStringLiteral("FT0002"), tagFrame));
    QVERIFY(regs.wait(wait));
    const RegistrationList list = regs.at(0).at(0).value<RegistrationList>();
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.at(0).media(), QStringLiteral("0001B81C"));
    QCOMPARE(list.at(0).raw().size(), 28);
    // Two beeps of three bytes each, from the terminal's BeepCount=2.
    QTRY_COMPARE_WITH_TIMEOUT(sim.written(QStringLiteral("FT0002")), QByteArray::fromHex("012a31012a31"), wait);

    QVERIFY(!terminalClient.UARequest().isError());
    QVERIFY(userAreas.wait(wait));
    // The last three values are the terminal's BeepCount, ID and EC.
    QCOMPARE(
        userAreas.at(0), (QVariantList {QStringLiteral("FT0002"), QStringLiteral("AB"), true, false, 16, 2, 7, 3}));
    // Checked after FT0002's read has been handled: still one text, so that read raised no event
    // here.
    QCOMPARE(texts.count(), 1);

    // The service ends cleanly with its readers polling.
    ::kill(pid_t(host.processId()), SIGTERM);
    QVERIFY(host.waitForFinished(wait));
    // A process that SIGTERM simply killed would report CrashExit, so this shows that the service
    // handles the signal.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_UsbHost)
#include "tst_usbhost.moc"
