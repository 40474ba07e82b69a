// The USB readers seen by RPC clients: the USB event object's clients receive the tag texts of a reader
// that no terminal owns in keyboard mode, while the clients of a terminal whose reader it is receive its
// registrations, its presence and its user area. The manager, the RPC server and the readers run beside
// the clients' thread; each test function is a process of its own.

#include "hubtest.h"
#include "threadrunner.h"

#include "accesspassword.h"
#include "clientobject.h"
#include "clientobjectvexa28xevent.h"
#include "manager.h"
#include "serviceobject.h"
#include "serviceobjectvexa28xevent.h"
#include "settingsini.h"
#include "usbreadersim.h"
#include "vexa28xdevenum.h"

#include <server.h>

#include <QSignalSpy>
#include <QUrl>

#include "d2xx.h"

using HubTest::LogLines;
using QtRpc::ReturnValue;

namespace {

const QString unowned = QStringLiteral("FT0001");
const QString owned = QStringLiteral("FT0002");
// useDB, media-length code 3, beep code 2; name "AB".
const QByteArray userArea = QByteArray::fromHex("2d000041420000000000000000000000");
const QByteArray tagFrame = QByteArray("\x01"
                                       "021CB801000000A2"
                                       "0"
                                       "0F"
                                       "\x04");
constexpr int wait = 20000;

} // namespace

class tst_UsbEvent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keyboardMode();
    void keyboardModeOff();
    void accessPassword();

private:
    // The service as the host makes it: the manager, the enumerator right after it, and the RPC server with
    // both objects, in the runner's thread.
    void start(const QString& serviceGroup);
    QString url(const QString& service, const QString& password = QString()) const;

    ThreadRunner m_runner;
    QtRpc::Server* m_server = nullptr;
    quint16 m_port = 0;
    std::unique_ptr<LogLines> m_log;
    std::unique_ptr<UsbReaderSim> m_sim;
};

void tst_UsbEvent::initTestCase()
{
    WarningGuard::install();
    m_sim = std::make_unique<UsbReaderSim>(HubTest::besideProgram(QStringLiteral("usb")));
    qputenv("NORVI_KEYBOARD_SINK", HubTest::besideProgram(QStringLiteral("typed")).toLocal8Bit());
}

void tst_UsbEvent::cleanupTestCase()
{
    m_runner.run([this] {
        delete m_server;
        if (Manager::ready())
            ManagerInstance()->shutdown();
    });
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_UsbEvent::start(const QString& serviceGroup)
{
    QVERIFY(m_sim->plug(unowned, UsbReaderSim::iButtonReader(), userArea));
    QVERIFY(m_sim->plug(owned, UsbReaderSim::rfTagReader(), userArea));
    QVERIFY(HubTest::writeIni(serviceGroup
        + QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=2\nSerialNum=FT0002\nID=7\nEC=3\nBeepCount=2\n")));
    QVERIFY(D2xx::selectBackend(m_sim->backend()));
    m_log = std::make_unique<LogLines>();
    m_runner.run([this] {
        SettingsIniOpen();
        ManagerInstance();
        Vexa28xDevEnum::instance();
        m_server = new QtRpc::Server;
        m_server->registerService<ServiceObject>(QStringLiteral("NorviService"));
        m_server->registerService<ServiceObjectVexa28xEvent>(QStringLiteral("NorviService28xEvent"));
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
    });
    QVERIFY(m_port != 0);
    QVERIFY(
        QTest::qWaitFor([this] { return m_log->count(QStringLiteral("[Vexa-284 FT0002] Index set to 1")) > 0; }, wait));
    QVERIFY(QTest::qWaitFor(
        [this] { return m_log->count(QStringLiteral("[Vexa-284 FT0001] User area name: AB")) > 0; }, wait));
}

QString tst_UsbEvent::url(const QString& service, const QString& password) const
{
    QUrl url;
    url.setScheme(QStringLiteral("tcp"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(QLatin1Char('/') + service);
    if (!password.isEmpty())
        url.setPassword(password);
    return url.toString();
}

void tst_UsbEvent::keyboardMode()
{
    start(QStringLiteral("[Service]\nUse28xDeviceKB=true\nUse28xDeviceKBNewLine=true\n\n"));
    ClientObjectVexa28xEvent first;
    ClientObjectVexa28xEvent second;
    QVERIFY(!first.connect(url(QStringLiteral("NorviService28xEvent"))).isError());
    QVERIFY(!second.connect(url(QStringLiteral("NorviService28xEvent"))).isError());
    ClientObject terminalClient;
    QVERIFY(!terminalClient.connect(url(QStringLiteral("NorviService"))).isError());
    QVERIFY(!terminalClient.setIndex(1).isError());
    QSignalSpy firstTexts(&first, &ClientObjectVexa28xEvent::sigNewReg);
    QSignalSpy secondTexts(&second, &ClientObjectVexa28xEvent::sigNewReg);
    QSignalSpy regs(&terminalClient, &ClientObject::sigRegs);
    QSignalSpy userAreas(&terminalClient, &ClientObject::sigUAResponse);

    QVERIFY(m_sim->send(unowned, tagFrame));
    QVERIFY(firstTexts.wait(wait));
    QTRY_COMPARE_WITH_TIMEOUT(secondTexts.count(), 1, wait);
    QCOMPARE(firstTexts.at(0).at(0).toString(), QStringLiteral("A200000001B81C02"));
    QCOMPARE(secondTexts.at(0).at(0).toString(), QStringLiteral("A200000001B81C02"));
    QFile typed(HubTest::besideProgram(QStringLiteral("typed")));
    QTRY_VERIFY_WITH_TIMEOUT(typed.size() > 0, wait);
    QVERIFY(typed.open(QIODevice::ReadOnly));
    QCOMPARE(typed.readAll(), QByteArray("A200000001B81C02\n"));

    // The owned reader's read is its terminal's registration, and no event of the USB object.
    QVERIFY(m_sim->send(owned, tagFrame));
    QVERIFY(regs.wait(wait));
    const RegistrationList list = regs.at(0).at(0).value<RegistrationList>();
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.at(0).media(), QStringLiteral("0001B81C"));
    QCOMPARE(list.at(0).code(), quint8(3));
    QCOMPARE(list.at(0).id(), quint32(7));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(owned), QByteArray::fromHex("012a31012a31"), wait);
    QCOMPARE(firstTexts.count(), 1);

    // The terminal's own settings travel with its reader's user area.
    QVERIFY(!terminalClient.UARequest().isError());
    QVERIFY(userAreas.wait(wait));
    QCOMPARE(userAreas.at(0), (QVariantList {owned, QStringLiteral("AB"), true, false, 16, 2, 7, 3}));

    QCOMPARE(m_log->count(QStringLiteral("ServiceObjectVexa28xEvent created")), 2);
    QCOMPARE(m_log->count(QStringLiteral("Client connected.")), 2);
    first.disconnect();
    QVERIFY(QTest::qWaitFor(
        [this] { return !m_log->startingWith(QStringLiteral("Client disconnected. Reason: ")).isEmpty(); }, wait));
}

void tst_UsbEvent::keyboardModeOff()
{
    start(QStringLiteral("[Service]\nUse28xDeviceKB=false\n\n"));
    ClientObjectVexa28xEvent client;
    QVERIFY(!client.connect(url(QStringLiteral("NorviService28xEvent"))).isError());
    QSignalSpy texts(&client, &ClientObjectVexa28xEvent::sigNewReg);
    QVERIFY(m_sim->send(unowned, tagFrame));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(unowned), QByteArray::fromHex("012a31"), wait);
    // A round trip on another connection of the same server: what the reader sent before has been handled.
    ClientObject other;
    QVERIFY(!other.connect(url(QStringLiteral("NorviService"))).isError());
    other.clientUuid();
    QCoreApplication::processEvents();
    QCOMPARE(texts.count(), 0);
    QVERIFY(!QFile::exists(HubTest::besideProgram(QStringLiteral("typed"))));
}

// With an access password, the USB object admits only the clients that give it.
void tst_UsbEvent::accessPassword()
{
    // A short derivation: a full one takes seconds in an instrumented build on a loaded machine.
    start(QStringLiteral("[Service]\nAccessPassword=%1\n\n")
              .arg(AccessPassword::makeHash(QStringLiteral("s3cret"), 1000)));
    ClientObjectVexa28xEvent refused;
    const ReturnValue result = refused.connect(url(QStringLiteral("NorviService28xEvent"), QStringLiteral("wrong")));
    QVERIFY(result.isError());
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(QStringLiteral("client 127.0.0.1: Access refused.")), 1, wait);
    // A wrong password makes its address wait a moment before its next check, which refuses even the right one.
    ClientObjectVexa28xEvent admitted;
    QTRY_VERIFY_WITH_TIMEOUT(
        !admitted.connect(url(QStringLiteral("NorviService28xEvent"), QStringLiteral("s3cret"))).isError(), wait);
}

HUB_TEST_MAIN(tst_UsbEvent)
#include "tst_usbevent.moc"
