#include "settingsini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Reader = std::function<QVariant(Settings&)>;
using Writer = std::function<void(Settings&)>;
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)

// A reader call as a table cell; the result keeps its C++ type so that the tests check it too.
#define READ(call) Reader([](Settings& s) { return QVariant::fromValue(s.call); })
struct ReaderCase
{
    const char* name;
    Reader reader;
    QVariant expected;
};

#define WRITE(call) Writer([](Settings& s) { s.call; })

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults_data();
    void defaults();
    void handEdited_data();
    void handEdited();
    void writes_data();
    void writes();
    void genericAccessLeavesTopLevel();

private:
    QString writeIni(const QByteArray& text);
    static void compareTyped(const QVariant& actual, const QVariant& expected);
    static QString storedText(const QString& path, const QString& group, const QString& key);

    QTemporaryDir m_dir;
    int m_files = 0;
};

QString TestSettings::writeIni(const QByteArray& text)
{
    // A new file each time: QSettings keeps a parsed file per path and would not notice a rewrite of the
    // same size within the same second.
    const QString path = m_dir.filePath(QStringLiteral("prog%1.ini").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestSettings::compareTyped(const QVariant& actual, const QVariant& expected)
{
    QCOMPARE(actual.typeName(), expected.typeName());
    QCOMPARE(actual, expected);
}

// The text after "key=" in the section [group] of an INI file, as the file holds it.
QString TestSettings::storedText(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<no file>");
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QStringLiteral("<absent>");
}

// Bytes no INI writer produces: NULs, invalid UTF-8, unterminated sections, lines without a key.
static const char malformedIni[] = "\x00\xff\xfe[[[\n=\n[Servic\n==x==\n\\\\\\\n[Terminal1\nbroken line\n[]\n=5\n\x00";

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QVariant compares these containers only through a registered comparator.
    QMetaType::registerEqualsComparator<QSet<int>>();
    QMetaType::registerEqualsComparator<QMap<int, QSet<int>>>();
}

void TestSettings::defaults_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");

    const QVector<QPair<const char*, QByteArray>> files {
        {"no file", QByteArray()},
        {"empty file", QByteArray("")},
        {"malformed file", QByteArray(malformedIni, sizeof(malformedIni) - 1)},
        {"unrelated keys", QByteArray("[Other]\nPort=1\n[service]\nport=2\n[Terminal01]\nHost=x\n")},
    };
    QVector<ReaderCase> readers;
    const auto add = [&readers](const char* name, const Reader& reader, const QVariant& expected) {
        readers.append({name, reader, expected});
    };
    add("[Service] Host", READ(valueServiceHost()), QString("localhost"));
    add("[Service] Port", READ(valueServicePort()), 12345u);
    add("[Service] PortWeb", READ(valueServicePortWeb()), 12346u);
    add("[Service] Name", READ(valueServiceName()), QString("NorviService"));
    add("[Service] UseTavo", READ(valueServiceUseTavo()), true);
    add("[Service] UseWeb", READ(valueServiceUseWeb()), false);
    add("[Service] Use28xDevice", READ(valueServiceUse28xDevice()), false);
    add("[Service] Use28xDeviceKB", READ(valueServiceUse28xDeviceKB()), false);
    add("[Service] Use28xDeviceKBNewLine", READ(valueServiceUse28xDeviceKBNewLine()), false);
    add("[Service] Use28xDeviceEvent", READ(valueServiceUse28xDeviceEvent()), false);
    add("[Service] Use28xServer", READ(valueServiceUse28xServer()), false);
    add("[Service] HideConsole", READ(valueServiceHideConsole()), false);
    add("[Service] Maintenance", READ(valueServiceMaintenance()), false);
    add("[Service] Remotes", READ(valueServiceRemotes()), 0u);
    add("[Service] RemoteID", READ(valueServiceRemoteID()), QString("REMOTEID"));
    add("[Service] RemoteClients", READ(valueServiceRemoteClients()), 0u);
    add("[Remote1] Host", READ(valueRemoteHost(1)), QString("UNKNOWN"));
    add("[Remote1] Port", READ(valueRemotePort(1)), 12345u);
    add("[RemoteClient1] RemoteID", READ(valueRemoteClientID(1)), QString(""));
    add("[Log] Level", READ(valueLogLevel()), 4u);
    add("[Log] Count", READ(valueLogCount()), 5u);
    add("[Log] Size", READ(valueLogSize()), 5u);
    add("[Log] Console", READ(valueLogConsole()), false);
    add("[Regs] Count", READ(valueLogRegsCount()), 5u);
    add("[Regs] Size", READ(valueLogRegsSize()), 5u);
    add("[Global] AuxRetryCount", READ(valueGlobalAuxRetryCount()), 10u);
    add("[Global] AuxRetryPause", READ(valueGlobalAuxRetryPause()), 50u);
    add("[Console] WindowPos", READ(valueConsoleWindowPos()), QRect(40, 40, 700, 390));
    add("[Console] WindowPos_IDTable-Gate", READ(valueConsoleWindowPos(QString("IDTable-Gate"))),
        QRect(40, 40, 800, 500));
    add("[Console] WindowPosLog", READ(valueConsoleWindowPosLog()), QRect(40, 40, 800, 500));
    add("[Console] WindowPosLogService", READ(valueConsoleWindowPosLogService()), QRect(40, 40, 800, 500));
    add("[Console] ImageWindowPos", READ(valueConsoleImageWindowPos()), QRect(40, 40, 700, 390));
    add("[Console] WindowState", READ(valueConsoleWindowState()), 0);
    add("[Console] WindowStateLog", READ(valueConsoleWindowStateLog()), 0);
    add("[Console] WindowStateLogService", READ(valueConsoleWindowStateLogService()), 0);
    add("[Console] ImageWindowShow", READ(valueConsoleImageWindowShow()), false);
    add("[Console] ImageRows", READ(valueConsoleImageRows()), 4);
    add("[Console] ImageColumns", READ(valueConsoleImageColumns()), 5);
    add("[Console] ImageShowCam", READ(valueConsoleImageShowCam()), false);
    add("[Console] ImageShowEmp", READ(valueConsoleImageShowEmp()), true);
    add("[Console] UseAltRowColor", READ(valueConsoleUseAltRowColor()), false);
    add("[Console] AltRowColor", READ(valueConsoleAltRowColor()), 0xF0F0F0u);
    add("[Console] AltRowCount", READ(valueConsoleAltRowCount()), 10u);
    add("[Console] RegImportAutoClose", READ(valueConsoleRegImportAutoClose()), false);
    add("[Console] AdminLock", READ(valueConsoleAdminLock()), 30);
    add("[Console] Lang", READ(valueConsoleLang()), 0);
    add("[Console] ManRegMediaIdSelected", READ(valueConsoleManRegMediaIdSelected()), false);
    add("[DirCmdTerm1] Count", READ(valueTermDirCmdCount(1)), 0u);
    add("[DirCmdTerm1] Name1", READ(valueTermDirCmdName(1, 1)), QString("DirCmd"));
    add("[DirCmdTerm1] List1", READ(valueTermDirCmdList(1, 1)), QByteArray());
    add("[Alarms] Count", READ(valueAlarmsCount()), 0u);
    add("[Alarm1] Text", READ(valueAlarmText(1)), QString(""));
    add("[Alarm1] ID", READ(valueAlarmTermID(1)), -1);
    add("[Alarm1] Code", READ(valueAlarmHWCode(1)), -1);
    add("[Alarm1] MediaID", READ(valueAlarmMediaID(1)), QString(""));
    add("[Alarm1] Sound", READ(valueAlarmSound(1)), QString(""));
    add("[Terminals] Count", READ(valueTerminalsCount()), 0u);
    add("[Terminal1] Type", READ(valueTerminalType(1)), 0u);
    add("[Terminal1] Name", READ(valueTerminalRealName(1)), QString(""));
    add("[Terminal1] Name with fallback", READ(valueTerminalName(1)), QString("UNKNOWN"));
    add("[Terminal1] Host", READ(valueTerminalHost(1)), QString("UNKNOWN"));
    add("[Terminal1] Port", READ(valueTerminalPort(1)), QString("UNKNOWN"));
    add("[Terminal1] Port as number", READ(valueTerminalPortInt(1)), 1001u);
    add("[Terminal1] UdpUse", READ(valueTerminalUdpUse(1)), true);
    add("[Terminal1] UdpPort", READ(valueTerminalUdpPort(1)), 65535u);
    add("[Terminal1] OnLine", READ(valueTerminalOnLine(1)), true);
    add("[Terminal1] Ping", READ(valueTerminalPing(1)), false);
    add("[Terminal1] PingPeriod", READ(valueTerminalPingPeriod(1)), 4u);
    add("[Terminal1] PingUnit", READ(valueTerminalPingUnit(1)), 1u);
    add("[Terminal1] TimeSync", READ(valueTerminalTimeSync(1)), false);
    add("[Terminal1] TimeSyncPeriod", READ(valueTerminalTimeSyncPeriod(1)), 30u);
    add("[Terminal1] TimeSyncUnit", READ(valueTerminalTimeSyncUnit(1)), 1u);
    add("[Terminal1] SerialNum", READ(valueTerminalVexa28xSerialNum(1)), QString(""));
    add("[Terminal1] ID", READ(valueTerminalVexa28xID(1)), 0u);
    add("[Terminal1] EC", READ(valueTerminalVexa28xEC(1)), 0u);
    add("[Terminal1] BeepCount", READ(valueTerminalVexa28xBeepCount(1)), 1u);
    add("[Databases] Count", READ(valueDatabasesCount()), 0u);
    add("[Database1] Type", READ(valueDatabaseType(1)), 0u);
    add("[Database1] Name", READ(valueDatabaseName(1)), QString(""));
    add("[Database1] Database", READ(valueDatabaseDatabase(1)), QString(""));
    add("[Database1] DSN", READ(valueDatabaseDSN(1)), QString(""));
    add("[Database1] Driver", READ(valueDatabaseDriver(1)), QString(""));
    add("[Database1] Server", READ(valueDatabaseServer(1)), QString(""));
    add("[Database1] Port", READ(valueDatabasePort(1)), 0);
    add("[Database1] Username", READ(valueDatabaseUsername(1)), QString(""));
    add("[Database1] Password", READ(valueDatabasePassword(1)), QString(""));
    add("[Database1] Image", READ(valueDatabaseImage(1)), false);
    add("[Database1] Table", READ(valueDatabaseUserTable(1)), QString("tblReg"));
    add("[Database1] ColMediaID", READ(valueDatabaseUserColMediaID(1)), QString("colMediaID"));
    add("[Database1] ColDateTime", READ(valueDatabaseUserColDateTime(1)), QString("colDateTime"));
    add("[Database1] ColTermID", READ(valueDatabaseUserColTermID(1)), QString("colTermID"));
    add("[Database1] ColHWAct", READ(valueDatabaseUserColHWAct(1)), QString("colHWAct"));
    add("[Cameras] Count", READ(valueCamerasCount()), 0u);
    add("[Cameras] Days", READ(valueCamerasDays()), 100u);
    add("[Cameras] Folder", READ(valueCamerasFolder()), QString("./Pic"));
    add("[Camera1] Name", READ(valueCameraName(1)), QString("Camera1"));
    add("[Camera1] Host", READ(valueCameraHost(1)), QString(""));
    add("[Camera1] Port", READ(valueCameraPort(1)), 80u);
    add("[Camera1] Protocol", READ(valueCameraProtocol(1)), 0u);
    add("[Camera1] ImageURL", READ(valueCameraImageURL(1)), QString("jpg/image.jpg"));
    add("[Camera1] Username", READ(valueCameraUsername(1)), QString("plumbeto"));
    add("[Camera1] Password", READ(valueCameraPassword(1)), QString("plumbeto"));
    add("[Camera1] GV", READ(valueCameraGV(1)), false);
    add("[Camera1] Delay", READ(valueCameraDelay(1)), 0u);
    add("[Camera1] Cameras", READ(valueCameraCameras(1)), QVariant::fromValue(QSet<int>()));
    add("[Camera1] Terminals", READ(valueCameraTermAct(1)), QVariant::fromValue(QMap<int, QSet<int>>()));
    for (const auto& file : files) {
        for (const ReaderCase& reader : readers)
            QTest::addRow("%s: %s", file.first, reader.name) << file.second << reader.reader << reader.expected;
    }
}

void TestSettings::defaults()
{
    QFETCH(QByteArray, ini);
    QFETCH(Reader, reader);
    QFETCH(QVariant, expected);
    const QString path = ini.isNull() ? m_dir.filePath(QStringLiteral("absent.ini")) : writeIni(ini);
    SettingsIni settings(path);
    compareTyped(reader(settings), expected);
    QVERIFY(settings.group().isEmpty());
}

// Keys as an operator writes them by hand: the readers convert without checking and apply their own
// rules; absent keys and other groups do not leak in.
void TestSettings::handEdited_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");

    QTest::addRow("port number") << QByteArray("[Service]\nPort=4000\n") << READ(valueServicePort(12345))
                                 << QVariant(4000u);
    QTest::addRow("letters under a uint read 0")
        << QByteArray("[Service]\nPort=abc\n") << READ(valueServicePort(12345)) << QVariant(0u);
    QTest::addRow("negative under a uint read 0")
        << QByteArray("[Global]\nAuxRetryCount=-1\n") << READ(valueGlobalAuxRetryCount(10)) << QVariant(0u);
    QTest::addRow("letters under AuxRetryPause read 0")
        << QByteArray("[Global]\nAuxRetryPause=fast\n") << READ(valueGlobalAuxRetryPause(50)) << QVariant(0u);
    QTest::addRow("empty value is present") << QByteArray("[Log]\nLevel=\n") << READ(valueLogLevel(4)) << QVariant(0u);
    QTest::addRow("letters under an int read 0")
        << QByteArray("[Alarm2]\nID=gate\n") << READ(valueAlarmTermID(2, -1)) << QVariant(0);
    QTest::addRow("bool false") << QByteArray("[Service]\nUseTavo=false\n") << READ(valueServiceUseTavo(true))
                                << QVariant(false);
    QTest::addRow("bool 0") << QByteArray("[Service]\nUseTavo=0\n") << READ(valueServiceUseTavo(true))
                            << QVariant(false);
    QTest::addRow("bool 1") << QByteArray("[Service]\nUseWeb=1\n") << READ(valueServiceUseWeb(false)) << QVariant(true);
    QTest::addRow("quoted text") << QByteArray("[Service]\nName=\"North gate, 2\"\n") << READ(valueServiceName(""))
                                 << QVariant(QString("North gate, 2"));
    QTest::addRow("key of another group")
        << QByteArray("[Service]\nCount=7\n[Terminals]\nCount=3\n") << READ(valueTerminalsCount(0)) << QVariant(3u);
    QTest::addRow("index 0") << QByteArray("[Terminal0]\nHost=zero\n[Terminal1]\nHost=one\n")
                             << READ(valueTerminalHost(0, "UNKNOWN")) << QVariant(QString("zero"));
    QTest::addRow("index -1") << QByteArray("[Terminal-1]\nHost=minus\n") << READ(valueTerminalHost(-1, "UNKNOWN"))
                              << QVariant(QString("minus"));
    QTest::addRow("no leading zeros") << QByteArray("[Terminal01]\nHost=padded\n")
                                      << READ(valueTerminalHost(1, "UNKNOWN")) << QVariant(QString("UNKNOWN"));
    QTest::addRow("remote client id") << QByteArray("[RemoteClient2]\nRemoteID=branch-7\n")
                                      << READ(valueRemoteClientID(2, "")) << QVariant(QString("branch-7"));
    QTest::addRow("alarm Code key") << QByteArray("[Alarm1]\nCode=12\n") << READ(valueAlarmHWCode(1, -1))
                                    << QVariant(12);
    QTest::addRow("user table key") << QByteArray("[Database1]\nTable=regs\n")
                                    << READ(valueDatabaseUserTable(1, "tblReg")) << QVariant(QString("regs"));
    QTest::addRow("reader ID key") << QByteArray("[Terminal4]\nID=77\n") << READ(valueTerminalVexa28xID(4, 0))
                                   << QVariant(77u);

    QTest::addRow("database port") << QByteArray("[Database1]\nPort=1433\n") << READ(valueDatabasePort(1, 0))
                                   << QVariant(1433);
    QTest::addRow("database port above int range reads negative")
        << QByteArray("[Database1]\nPort=4294967295\n") << READ(valueDatabasePort(1, 0)) << QVariant(-1);
    QTest::addRow("database port letters")
        << QByteArray("[Database1]\nPort=sql\n") << READ(valueDatabasePort(1, 0)) << QVariant(0);

    QTest::addRow("terminal port text as number reads 0")
        << QByteArray("[Terminal2]\nPort=/dev/ttyUSB0\n") << READ(valueTerminalPortInt(2, 1001)) << QVariant(0u);
    QTest::addRow("terminal port number as text")
        << QByteArray("[Terminal2]\nPort=1001\n") << READ(valueTerminalPort(2, "UNKNOWN")) << QVariant(QString("1001"));

    QTest::addRow("on-line 1") << QByteArray("[Terminal1]\nOnLine=1\n") << READ(valueTerminalOnLine(1, false))
                               << QVariant(true);
    QTest::addRow("on-line 0") << QByteArray("[Terminal1]\nOnLine=0\n") << READ(valueTerminalOnLine(1, true))
                               << QVariant(false);
    QTest::addRow("on-line 2 is off-line")
        << QByteArray("[Terminal1]\nOnLine=2\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    QTest::addRow("on-line text true is off-line")
        << QByteArray("[Terminal1]\nOnLine=true\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    QTest::addRow("on-line absent, default false")
        << QByteArray("[Terminal1]\nHost=x\n") << READ(valueTerminalOnLine(1, false)) << QVariant(false);
    QTest::addRow("on-line during maintenance") << QByteArray("[Service]\nMaintenance=true\n[Terminal1]\nOnLine=1\n")
                                                << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    QTest::addRow("on-line absent during maintenance")
        << QByteArray("[Service]\nMaintenance=true\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);

    QTest::addRow("rectangle") << QByteArray("[Console]\nWindowPos=@Rect(1 2 300 400)\n")
                               << READ(valueConsoleWindowPos()) << QVariant(QRect(1, 2, 300, 400));
    QTest::addRow("rectangle of a named window")
        << QByteArray("[Console]\nWindowPos_IDTable-Gate=@Rect(5 6 70 80)\nWindowPos=@Rect(1 2 3 4)\n")
        << READ(valueConsoleWindowPos(QString("IDTable-Gate"))) << QVariant(QRect(5, 6, 70, 80));
    QTest::addRow("rectangle of text") << QByteArray("[Console]\nWindowPosLog=wide\n")
                                       << READ(valueConsoleWindowPosLog()) << QVariant(QRect());
}

void TestSettings::handEdited()
{
    QFETCH(QByteArray, ini);
    QFETCH(Reader, reader);
    QFETCH(QVariant, expected);
    SettingsIni settings(writeIni(ini));
    compareTyped(reader(settings), expected);
    QVERIFY(settings.group().isEmpty());
}

// What a writer stores in the file and what a fresh instance reads back from it.
void TestSettings::writes_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");

    QTest::addRow("service port") << QByteArray() << WRITE(setValueServicePort(4242)) << "Service"
                                  << "Port"
                                  << "4242" << READ(valueServicePort(12345)) << QVariant(4242u);
    QTest::addRow("remote host") << QByteArray() << WRITE(setValueRemoteHost(3, "10.1.1.3")) << "Remote3"
                                 << "Host"
                                 << "10.1.1.3" << READ(valueRemoteHost(3, "UNKNOWN")) << QVariant(QString("10.1.1.3"));
    QTest::addRow("log level") << QByteArray() << WRITE(setValueLogLevel(5)) << "Log"
                               << "Level"
                               << "5" << READ(valueLogLevel(4)) << QVariant(5u);
    QTest::addRow("regs size") << QByteArray() << WRITE(setValueLogRegsSize(9)) << "Regs"
                               << "Size"
                               << "9" << READ(valueLogRegsSize(5)) << QVariant(9u);
    QTest::addRow("on-line true") << QByteArray() << WRITE(setValueTerminalOnLine(2, true)) << "Terminal2"
                                  << "OnLine"
                                  << "1" << READ(valueTerminalOnLine(2, false)) << QVariant(true);
    QTest::addRow("on-line false") << QByteArray() << WRITE(setValueTerminalOnLine(2, false)) << "Terminal2"
                                   << "OnLine"
                                   << "0" << READ(valueTerminalOnLine(2, true)) << QVariant(false);
    QTest::addRow("on-line true during maintenance stores 0")
        << QByteArray("[Service]\nMaintenance=true\n") << WRITE(setValueTerminalOnLine(2, true)) << "Terminal2"
        << "OnLine"
        << "0" << READ(valueTerminalRealName(2, "")) << QVariant(QString(""));
    QTest::addRow("terminal port as number, read as text")
        << QByteArray() << WRITE(setValueTerminalPortInt(1, 1001)) << "Terminal1"
        << "Port"
        << "1001" << READ(valueTerminalPort(1, "UNKNOWN")) << QVariant(QString("1001"));
    QTest::addRow("database port above int range")
        << QByteArray() << WRITE(setValueDatabasePort(1, 3000000000u)) << "Database1"
        << "Port"
        << "3000000000" << READ(valueDatabasePort(1, 0)) << QVariant(int(3000000000u));
    QTest::addRow("admin lock 0 stores 30") << QByteArray() << WRITE(setValueConsoleAdminLock(0)) << "Console"
                                            << "AdminLock"
                                            << "30" << READ(valueConsoleAdminLock(30)) << QVariant(30);
    QTest::addRow("admin lock -5 stores 30") << QByteArray() << WRITE(setValueConsoleAdminLock(-5)) << "Console"
                                             << "AdminLock"
                                             << "30" << READ(valueConsoleAdminLock(15)) << QVariant(30);
    QTest::addRow("admin lock 12") << QByteArray() << WRITE(setValueConsoleAdminLock(12)) << "Console"
                                   << "AdminLock"
                                   << "12" << READ(valueConsoleAdminLock(30)) << QVariant(12);
    QTest::addRow("rectangle") << QByteArray() << WRITE(setValueConsoleImageWindowPos(QRect(3, 4, 500, 600)))
                               << "Console"
                               << "ImageWindowPos"
                               << "@Rect(3 4 500 600)" << READ(valueConsoleImageWindowPos())
                               << QVariant(QRect(3, 4, 500, 600));
    QTest::addRow("named window") << QByteArray() << WRITE(setValueConsoleWindowPos(QString("Gate"), QRect(1, 1, 9, 9)))
                                  << "Console"
                                  << "WindowPos_Gate"
                                  << "@Rect(1 1 9 9)" << READ(valueConsoleWindowPos(QString("Gate")))
                                  << QVariant(QRect(1, 1, 9, 9));
    QTest::addRow("direct-command list name")
        << QByteArray() << WRITE(setValueTermDirCmdName(4, 2, "Open all")) << "DirCmdTerm4"
        << "Name2"
        << "Open all" << READ(valueTermDirCmdName(4, 2, "DirCmd")) << QVariant(QString("Open all"));
    QTest::addRow("alarm code") << QByteArray() << WRITE(setValueAlarmHWCode(2, 7)) << "Alarm2"
                                << "Code"
                                << "7" << READ(valueAlarmHWCode(2, -1)) << QVariant(7);
    QTest::addRow("camera credential") << QByteArray() << WRITE(setValueCameraPassword(1, "s3cret")) << "Camera1"
                                       << "Password"
                                       << "s3cret" << READ(valueCameraPassword(1, "plumbeto"))
                                       << QVariant(QString("s3cret"));
    QTest::addRow("user column") << QByteArray() << WRITE(setValueDatabaseUserColHWAct(2, "act")) << "Database2"
                                 << "ColHWAct"
                                 << "act" << READ(valueDatabaseUserColHWAct(2, "colHWAct")) << QVariant(QString("act"));
}

void TestSettings::writes()
{
    QFETCH(QByteArray, ini);
    QFETCH(Writer, writer);
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(Reader, reader);
    QFETCH(QVariant, expected);
    const QString path = writeIni(ini);
    {
        SettingsIni settings(path);
        writer(settings);
        QVERIFY(settings.group().isEmpty());
    } // written back when destroyed
    QCOMPARE(storedText(path, group, key), stored);
    SettingsIni settings(path);
    compareTyped(reader(settings), expected);
}

void TestSettings::genericAccessLeavesTopLevel()
{
    SettingsIni settings(writeIni("Key=top\n[Service]\nKey=service\nPort=1\n"));
    QCOMPARE(settings.valueServicePort(12345), 1u);
    QCOMPARE(settings.value(QStringLiteral("Key")).toString(), QStringLiteral("top"));
    QCOMPARE(
        settings.value(QStringLiteral("Service"), QStringLiteral("Key"), {}).toString(), QStringLiteral("service"));
    settings.setValue(QStringLiteral("Service"), QStringLiteral("Other"), 5);
    settings.setValue(QStringLiteral("Added"), 6);
    QVERIFY(settings.group().isEmpty());
    QCOMPARE(settings.value(QStringLiteral("Service/Other")).toInt(), 5);
    QCOMPARE(settings.value(QStringLiteral("Added")).toInt(), 6);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
