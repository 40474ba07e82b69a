// USB tag readers on simulated devices, with the service's manager and its USB reader terminal: the
// frames a reader takes, the registrations and beeps they give, the keyboard mode, the user-area answers,
// the failures that end a reader and the scans that find it again. Each test function is a process of its
// own (the enumerator, the manager and the settings are one per process).

#include "hubtest.h"

#include "d2xx.h"
#include "manager.h"
#include "settingsini.h"
#include "terminal.h"
#include "usbreadersim.h"
#include "vexa28xdevenum.h"

using HubTest::LogLines;

namespace {

const QString serial = QStringLiteral("FT0001");
const QString prefix = QStringLiteral("[Vexa-284 FT0001]");
// useDB, media-length code 3, beep code 2; id -56; name "AB".
const QByteArray userArea = QByteArray::fromHex("2dc8004142000000000000000000aabb");
const QByteArray goodData = "021CB801000000A2";
const QByteArray beep = QByteArray::fromHex("012a31");
constexpr int scanWait = 20000;

// Whether the lines hold the expected ones in this order, others between them.
bool inOrder(const QStringList& lines, const QStringList& expected)
{
    int next = 0;
    for (const QString& line : lines)
        if (next < expected.size() && line == expected.at(next))
            ++next;
    return next == expected.size();
}

QByteArray frame(const QByteArray& data, const QByteArray& check)
{
    return '\x01' + data + '0' + check + '\x04';
}

// Records a signal in the test's thread. The readers, the enumerator and the terminals emit in threads of
// their own, where a QSignalSpy would record.
class Recorded : public QObject
{
public:
    template<class Sender, class... Args> Recorded(Sender* sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this, [this](Args... args) { m_calls.append(QVariantList {QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    int count() const { return m_calls.size(); }
    QVariantList at(int i) const { return m_calls.at(i); }
    void clear() { m_calls.clear(); }
    bool wait(int ms)
    {
        const int before = count();
        return QTest::qWaitFor([&] { return count() > before; }, ms);
    }

private:
    QList<QVariantList> m_calls;
};

} // namespace

class tst_UsbReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void ownedReader_data();
    void ownedReader();
    void userAreaAnswers();
    void keyboardMode();
    void keyboardModeOff();
    void failures_data();
    void failures();
    void scans();
    void manyDevices();

private:
    // Writes the INI file, selects the simulated devices and starts the manager and the enumerator, once per
    // process.
    void start(const QString& ini);
    QString readerLine(const QString& message) const { return prefix + message; }
    Terminal* terminal() const { return ManagerInstance()->terminals().value(0); }
    bool waitForLine(const QString& message, int count = 1) const
    {
        return QTest::qWaitFor([&] { return m_log->count(message) >= count; }, scanWait);
    }

    std::unique_ptr<LogLines> m_log;
    std::unique_ptr<UsbReaderSim> m_sim;
};

void tst_UsbReaders::initTestCase()
{
    WarningGuard::install();
    m_sim = std::make_unique<UsbReaderSim>(HubTest::besideProgram(QStringLiteral("usb")));
}

void tst_UsbReaders::cleanupTestCase()
{
    if (Manager::ready())
        ManagerInstance()->shutdown();
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_UsbReaders::start(const QString& ini)
{
    if (m_log)
        return;
    QVERIFY(HubTest::writeIni(ini));
    QVERIFY(D2xx::selectBackend(m_sim->backend()));
    SettingsIniOpen();
    m_log = std::make_unique<LogLines>();
    ManagerInstance();
    Vexa28xDevEnum::instance();
}

// The reader of terminal 1 takes its frames whole or in parts; a good one becomes one registration of the
// terminal and two beeps (the terminal's BeepCount), a bad one a log line and nothing else.
void tst_UsbReaders::ownedReader_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("registered");
    const QByteArray good = frame(goodData, "0F");
    QTest::addRow("whole frame") << QList<QByteArray> {good} << QString() << true;
    QTest::addRow("frame over two polls") << QList<QByteArray> {good.left(9), good.mid(9)} << QString() << true;
    QTest::addRow("zero byte ends the read") << QList<QByteArray> {good + '\0' + "ZZZZ"} << QString() << true;
    QTest::addRow("bytes before the frame")
        << QList<QByteArray> {"ZZ" + good} << " Data length mismatch: got 23 bytes, should be 21" << false;
    QTest::addRow("two frames at once") << QList<QByteArray> {good + good}
                                        << " Data length mismatch: got 42 bytes, should be 21" << false;
    QTest::addRow("noise without a frame")
        << QList<QByteArray> {QByteArray(22, 'x')} << " Data length mismatch: got 22 bytes, should be 21" << false;
    QTest::addRow("lower-case data check")
        << QList<QByteArray> {frame(goodData, "0f")} << " Data CRC8 mismatch: got 0f, calculated 0F" << false;
    QTest::addRow("tag check") << QList<QByteArray> {frame("021CB801000000A3", "0F")}
                               << " iButton CRC8 mismatch: got A3, calculated A2" << false;
    QTest::addRow("control byte in the data") << QList<QByteArray> {frame("02\x1b"
                                                                          "CB801000000A2",
        "0F")} << " iButton CRC8 mismatch: got A2, calculated --"
                                              << false;
}

void tst_UsbReaders::ownedReader()
{
    QFETCH(QList<QByteArray>, parts);
    QFETCH(QString, line);
    QFETCH(bool, registered);
    if (!m_log) {
        QVERIFY(m_sim->plug(serial, UsbReaderSim::iButtonReader(), userArea));
        start(QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=2\nSerialNum=FT0001\nID=7\nEC=3\n"
                             "BeepCount=2\n"));
        QVERIFY(waitForLine(readerLine(QStringLiteral(" Index set to 1"))));
    }
    Recorded regs(terminal(), &Terminal::sigRegs);
    const QByteArray beepsBefore = m_sim->written(serial);
    const int linesBefore = line.isEmpty() ? 0 : m_log->count(readerLine(line));
    for (const QByteArray& part : parts) {
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->taken(serial), scanWait);
        QVERIFY(m_sim->send(serial, part));
    }
    if (registered) {
        QVERIFY(regs.wait(scanWait));
        const RegistrationList list = regs.at(0).at(0).value<RegistrationList>();
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.termIdx(), 1);
        QCOMPARE(list.total(), quint8(1));
        QCOMPARE(list.block(), false);
        const Registration reg = list.at(0);
        QVERIFY(reg.ok());
        QCOMPARE(reg.media(), QStringLiteral("0001B81C"));
        QCOMPARE(reg.code(), quint8(3));
        QCOMPARE(reg.id(), quint32(7));
        QCOMPARE(reg.raw().size(), 28);
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(serial), beepsBefore + beep + beep, scanWait);
    } else {
        QVERIFY(waitForLine(readerLine(line), linesBefore + 1));
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->taken(serial), scanWait);
    }
    // The reader's buffer is empty again: a good frame now gives exactly one registration.
    regs.clear();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->taken(serial), scanWait);
    QVERIFY(m_sim->send(serial, frame(goodData, "0F")));
    QVERIFY(regs.wait(scanWait));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(serial).size(), beepsBefore.size() + (registered ? 4 : 2) * 3, scanWait);
    QCOMPARE(regs.count(), 1);
    QCOMPARE(m_log->count(readerLine(QStringLiteral(" Zero bytes written to device."))), 0);
}

// The reader announces its user area with the defaults of an unowned reader; afterwards the terminal's
// request and a client's query for all readers are answered from it.
void tst_UsbReaders::userAreaAnswers()
{
    QVERIFY(m_sim->plug(serial, UsbReaderSim::rfTagReader(), userArea));
    start(QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=2\nSerialNum=FT0001\nID=7\nEC=3\nBeepCount=2\n"));
    Manager* manager = ManagerInstance();
    Recorded announced(manager, &Manager::sigUAResponse);
    QVERIFY(waitForLine(readerLine(QStringLiteral(" Index set to 1"))));
    QVERIFY(announced.count() >= 1);
    QCOMPARE(announced.at(0), (QVariantList {serial, QStringLiteral("AB"), true, false, 16, 1, 0, 0}));
    QCOMPARE(m_log->levelOf(readerLine(QStringLiteral(" User area name: AB"))), QStringLiteral("INFO"));

    Recorded answered(terminal(), &Terminal::sigUAResponse);
    QVERIFY(QMetaObject::invokeMethod(terminal(), "UARequest", Qt::QueuedConnection));
    QVERIFY(answered.wait(scanWait));
    QCOMPARE(answered.at(0), (QVariantList {serial, QStringLiteral("AB"), true, false, 16, 2, 7, 3}));

    Recorded all(manager, &Manager::sigUAResponseAll);
    const QUuid asker = QUuid::createUuid();
    emit manager->sigUARequestAll(asker);
    QVERIFY(all.wait(scanWait));
    QCOMPARE(all.at(0), (QVariantList {QVariant::fromValue(asker), serial, QStringLiteral("AB")}));
}

// A reader that no terminal owns types its tag text and tells sigNewReg(QString), then beeps once.
void tst_UsbReaders::keyboardMode()
{
    const QString sink = HubTest::besideProgram(QStringLiteral("typed"));
    qputenv("NORVI_KEYBOARD_SINK", sink.toLocal8Bit());
    QVERIFY(m_sim->plug(serial, UsbReaderSim::iButtonReader(), userArea));
    start(QStringLiteral("[Service]\nUse28xDeviceKB=true\nUse28xDeviceKBNewLine=true\n"));
    Recorded texts(Vexa28xDevEnum::instance(), qOverload<QString>(&Vexa28xDevEnum::sigNewReg));
    QVERIFY(waitForLine(readerLine(QStringLiteral(" User area name: AB"))));
    QVERIFY(m_sim->send(serial, frame(goodData, "0F")));
    QVERIFY(texts.wait(scanWait));
    QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("A200000001B81C02"));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->count(readerLine(QStringLiteral(" Sending MediaID A200000001B81C02 to keyboard buffer."))), 1, scanWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(serial), beep, scanWait);
    QFile typed(sink);
    QTRY_VERIFY_WITH_TIMEOUT(typed.size() > 0, scanWait);
    QVERIFY(typed.open(QIODevice::ReadOnly));
    QCOMPARE(typed.readAll(), QByteArray("A200000001B81C02\n"));
}

void tst_UsbReaders::keyboardModeOff()
{
    const QString sink = HubTest::besideProgram(QStringLiteral("typed"));
    qputenv("NORVI_KEYBOARD_SINK", sink.toLocal8Bit());
    QVERIFY(m_sim->plug(serial, UsbReaderSim::iButtonReader(), userArea));
    start(QStringLiteral("[Service]\nUse28xDeviceKB=false\n"));
    Recorded texts(Vexa28xDevEnum::instance(), qOverload<QString>(&Vexa28xDevEnum::sigNewReg));
    QVERIFY(waitForLine(readerLine(QStringLiteral(" User area name: AB"))));
    QVERIFY(m_sim->send(serial, frame(goodData, "0F")));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->written(serial), beep, scanWait);
    QVERIFY(waitForLine(readerLine(QStringLiteral(" iButton A200000001B81C02 (Data: 021CB801000000A2, CRC: 0F)"))));
    QCOMPARE(texts.count(), 0);
    QVERIFY(!QFile::exists(sink));
    QVERIFY(m_log->startingWith(readerLine(QStringLiteral(" Sending"))).isEmpty());
}

// A failure ends the reader, its terminal shows it absent, and the next scan makes a new reader.
void tst_UsbReaders::failures_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("queue status") << "queue" << 4u
                                  << QStringList {" Error reading device queue status: 4", " Removed."};
    QTest::addRow("read") << "read" << 4u << QStringList {" Error reading device data: 4", " Removed."};
    QTest::addRow("open") << "open" << 3u << QStringList {" Unable to open device, error 3", " Removed."};
    QTest::addRow("user area") << "ua" << 11u
                               << QStringList {
                                      " Unable to read user area, error 11", " Unable to read user area.", " Removed."};
}

void tst_UsbReaders::failures()
{
    QFETCH(QString, call);
    QFETCH(quint32, status);
    QFETCH(QStringList, lines);
    if (!m_log) {
        QVERIFY(m_sim->plug(serial, UsbReaderSim::iButtonReader(), userArea));
        start(QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=2\nSerialNum=FT0001\n"));
        QVERIFY(waitForLine(readerLine(QStringLiteral(" Index set to 1"))));
    }
    // Each row ends with a reader that its terminal has claimed again.
    Recorded present(terminal(), &Terminal::sigLastPing);
    const int first = m_log->lines().size();
    QVERIFY(m_sim->failNext(serial, call, status));
    if (call == QLatin1String("read"))
        QVERIFY(m_sim->send(serial, "x"));
    // Open and user-area failures come with the next reader: this one is ended by its queue.
    if (call == QLatin1String("open") || call == QLatin1String("ua"))
        QVERIFY(m_sim->failNext(serial, QStringLiteral("queue"), 4));
    // The reader's own announcements may still report it present; the removal is the first absence.
    const auto indexOf = [&present](bool value, int from) {
        for (int i = from; i < present.count(); ++i)
            if (present.at(i).at(0).toBool() == value)
                return i;
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(indexOf(false, 0) >= 0, scanWait);
    QStringList expected;
    for (const QString& line : qAsConst(lines))
        expected << readerLine(line);
    expected << serial + QStringLiteral(" destroyed.");
    QTRY_VERIFY_WITH_TIMEOUT(inOrder(m_log->messages().mid(first), expected), 2 * scanWait);
    QCOMPARE(m_log->levelOf(expected.first()), QStringLiteral("ERROR"));
    QCOMPARE(m_log->levelOf(serial + QStringLiteral(" destroyed.")), QStringLiteral("DEBUG"));
    QTRY_VERIFY_WITH_TIMEOUT(indexOf(true, indexOf(false, 0)) >= 0, 3 * scanWait);
}

// Each scan looks at every device: a known reader is left alone wherever it is listed, a device of
// another kind is passed over in silence, a busy one is skipped with a debug line, and a failed listing
// is followed by the next scan.
void tst_UsbReaders::scans()
{
    QVERIFY(m_sim->plug(QStringLiteral("M0001"), UsbReaderSim::iButtonReader(), userArea));
    QVERIFY(m_sim->plug(QStringLiteral("Z0001"), QStringLiteral("FT232R USB UART"), QByteArray(16, '\0')));
    QVERIFY(m_sim->plug(QStringLiteral("Z0002"), UsbReaderSim::rfTagReader(), userArea));
    QVERIFY(m_sim->setBusy(QStringLiteral("Z0002"), true));
    start(QString());
    QVERIFY(waitForLine(QStringLiteral("[Vexa-284 M0001] Opened.")));
    QCOMPARE(m_log->levelOf(QStringLiteral("Device 0: M0001, Vexa-284 USB iButton Reader")), QStringLiteral("INFO"));
    const QString skip
        = QStringLiteral("Device 2 : Serial number or description is empty, device is probably in use. Skipping.");
    QCOMPARE(m_log->levelOf(skip), QStringLiteral("DEBUG"));

    // Another device listed before the known reader moves it to position 1.
    QVERIFY(m_sim->plug(QStringLiteral("A0001"), QStringLiteral("FT232R USB UART"), QByteArray(16, '\0')));
    QVERIFY(waitForLine(QStringLiteral("Device count: 4")));
    QVERIFY(m_sim->failNextList(18));
    QVERIFY(waitForLine(QStringLiteral("FT_CreateDeviceInfoList: Error 18")));
    QVERIFY(waitForLine(QStringLiteral("Device count: 4"), 2));
    QCOMPARE(m_log->count(QStringLiteral("[Vexa-284 M0001] Created.")), 1);
    QVERIFY(m_log->startingWith(QStringLiteral("Device 0: A0001")).isEmpty());
    QVERIFY(m_log->startingWith(QStringLiteral("Device 2: Z0001")).isEmpty());
    // The scan logs its count before the devices it goes through.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_log->count(
            QStringLiteral("Device 3 : Serial number or description is empty, device is probably in use. Skipping."))
            >= 2,
        10000);

    // Free again, the busy reader is found.
    QVERIFY(m_sim->setBusy(QStringLiteral("Z0002"), false));
    QVERIFY(waitForLine(QStringLiteral("[Vexa-284 Z0002] Opened.")));
}

// More devices than one scan's list holds: the first 256 are looked at, and the scans go on.
void tst_UsbReaders::manyDevices()
{
    QVERIFY(m_sim->plug(QStringLiteral("A0000"), UsbReaderSim::iButtonReader(), userArea));
    for (int i = 1; i < 300; ++i)
        QVERIFY(m_sim->plug(QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0')),
            i == 299 ? UsbReaderSim::iButtonReader() : QStringLiteral("FT232R USB UART"), QByteArray(16, '\0')));
    start(QString());
    QVERIFY(waitForLine(QStringLiteral("[Vexa-284 A0000] Opened.")));
    QVERIFY(waitForLine(QStringLiteral("Device count: 300"), 2));
    QVERIFY(m_log->startingWith(QStringLiteral("[Vexa-284 B0299]")).isEmpty());
    // Once fewer are attached, the last one is within the list.
    for (int i = 1; i < 100; ++i)
        QVERIFY(m_sim->unplug(QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0'))));
    QVERIFY(waitForLine(QStringLiteral("[Vexa-284 B0299] Opened.")));
}

HUB_TEST_MAIN(tst_UsbReaders)
#include "tst_usbreaders.moc"
