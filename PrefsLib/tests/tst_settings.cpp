/*
 * Tests the typed settings accessors against real INI files in a temporary folder. Rows carry the
 * INI text, an accessor call wrapped as a Reader or Writer, and the expected result, so that a few
 * short routines can run long tables. Read rows end in checkRead, which turns the text into a
 * file, a folder or a missing path, opens SettingsIni on it and compares value and type. Write
 * rows let the first instance go out of scope, look at the raw text on disk, and then read through
 * a second instance. A running file counter, shared by these helpers, gives new names to the files
 * and folders they create.
 */
#include "settingsini.h"
#include "warningguard.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Reader = std::function<QVariant(Settings&)>;
using Writer = std::function<void(Settings&)>;
// Qt Test moves column values through its meta-type system; without these two declarations the
// function types could neither be added as columns nor fetched from a row.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)

// A reader call as a table cell; the result keeps its C++ type so that the tests check it too.
#define READ(call) Reader([](Settings& s) { return QVariant::fromValue(s.call); })
struct ReaderCase
{
    // Must outlive the row set-up, as it is a bare pointer; the string literals passed to it do.
    const char* name;
    Reader reader;
    // The C++ type counts as much as the value: 12345u and 12345 are different expectations,
    // because compareTyped looks at the type name first.
    QVariant expected;
};

// The counterpart of READ for calls that change the store. The lambda captures nothing, so
// arguments must be constants or types visible at the row, not local variables. Commas inside the
// call's own parentheses do not split the macro argument, so TermAct {{2, {16, 17}}} can stand
// there as it is.
#define WRITE(call) Writer([](Settings& s) { s.call; })

// Qt Test pairs a slot with the one of the same name plus _data, and runs it once for each row
// that the data slot adds. A new table thus needs both slots under matching names; a data slot
// without rows to match its columns would test nothing useful.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults_data();
    void defaults();
    void handEdited_data();
    void handEdited();
    void terminalName_data();
    void terminalName();
    void camera_data();
    void camera();
    void numberLists_data();
    void numberLists();
    void console_data();
    void console();
    void writes_data();
    void writes();
    void genericAccessLeavesTopLevel();

private:
    static void readColumns();
    void checkRead();
    QString writeIni(const QByteArray& text);
    static void compareTyped(const QVariant& actual, const QVariant& expected);
    static QString storedText(const QString& path, const QString& group, const QString& key);

    // Holds the files and folders that the rows create and is removed with its contents when the
    // test object goes; initTestCase checks that it exists.
    QTemporaryDir m_dir;
    // Raised before use, so the first name gets 1. One test object serves the whole run, and
    // writeIni and the folder branch of checkRead share the counter, so a name does not come back
    // in a later row.
    int m_files = 0;
};

// Puts the bytes into a new numbered file and returns its path. A null or empty text gives an
// empty file here, whereas checkRead treats null as no file at all. Failure ends the program
// through qFatal, since QVERIFY returns without a value and cannot be used in a function that
// returns one.
QString TestSettings::writeIni(const QByteArray& text)
{
    // A new file each time: QSettings keeps a parsed file per path and would not notice a rewrite of the
    // same size within the same second.
    const QString path = m_dir.filePath(QStringLiteral("prog%1.ini").arg(++m_files));
    // Opened without the Text flag, so the bytes reach the disk unchanged, NULs included. The file
    // closes when this object is destroyed at the return, before the caller opens the path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Stands for a folder in place of the INI file: it cannot be read even by root.
static const QByteArray unreadableIni = QByteArrayLiteral("<folder>");

// A read case: the INI text (null for no file), the reader call and the value it returns.
void TestSettings::readColumns()
{
    // Names and types must agree with the QFETCH lines in checkRead, and rows must stream their
    // values in this order; Qt Test finds a mismatch only at run time.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Reader>("reader");
    // A QVariant column takes QVariant values, which is why rows wrap even plain numbers, as in
    // QVariant(4000u).
    QTest::addColumn<QVariant>("expected");
}

// Runs one read row. The checks inside return from this function or from compareTyped, not from
// the calling slot, so a slot that did more work after this call would go on even after a failure.
void TestSettings::checkRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(Reader, reader);
    QFETCH(QVariant, expected);
    // The path for a null text. The helpers create numbered names, so this one stays without a
    // file and the settings start from nothing.
    QString path = m_dir.filePath(QStringLiteral("absent.ini"));
    // The marker is recognised by its content. It must remain a text that no row wants to use as
    // real INI content, or that row would get a folder instead.
    if (ini == unreadableIni) {
        path = m_dir.filePath(QStringLiteral("folder%1.ini").arg(++m_files));
        QVERIFY(QDir().mkpath(path));
        // A folder is no file the settings read or write, and they say so.
        WarningGuard::allow(QRegularExpression(QStringLiteral("^Settings are not read from %1 \\(not a regular file\\)")
                                                   .arg(QRegularExpression::escape(path))));
    } else if (!ini.isNull()) {
        // Reached for an empty but non-null text as well: QByteArray("") makes an empty file,
        // QByteArray() makes none. The two defaults rows "no file" and "empty file" rest on that
        // difference.
        path = writeIni(ini);
    }
    // The constructor passes the path through storeFile, which warns about a folder and hands on
    // an empty name. The warning therefore comes from this line, and the allowance above has to be
    // in place before it.
    SettingsIni settings(path);
    compareTyped(reader(settings), expected);
    // A reader that enters a group must leave it again, or later keys would be looked up under
    // that group. This check still runs when the comparison above has failed, because that failure
    // returns only from compareTyped.
    QVERIFY(settings.group().isEmpty());
}

// Compares type and value of two variants. A failed QCOMPARE leaves this function alone, so
// callers carry on with their next statement.
void TestSettings::compareTyped(const QVariant& actual, const QVariant& expected)
{
    // Comes first because variants holding different number types can compare equal: QVariant(0)
    // and QVariant(0u) do. Without this line a reader that changed from uint to int would go
    // unnoticed. QCOMPARE compares the two names as text, not as pointers.
    QCOMPARE(actual.typeName(), expected.typeName());
    QCOMPARE(actual, expected);
}

// The text after "key=" in the section [group] of an INI file, as the file holds it.
QString TestSettings::storedText(const QString& path, const QString& group, const QString& key)
{
    // Reads the file directly, without QSettings, so that the test sees the written form itself
    // and not what the same library makes of it. Text mode turns platform line ends into plain
    // newlines.
    QFile file(path);
    // A marker text in place of a failed check, as this function returns a value; the caller's
    // QCOMPARE then shows it as the actual text.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<no file>");
    // False until the wanted header is met, so keys ahead of the first section are passed over.
    bool inGroup = false;
    while (!file.atEnd()) {
        // Latin-1 maps each byte to one character, so escapes and markers such as @Invalid() come
        // through untouched. Trimming removes the line end, and with it blanks at the end of a
        // value.
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        // Each header switches the state on or off by an exact match, so [Terminal2] does not
        // match [Terminal21]. The key test below includes the equals sign for the same reason: key
        // "Terminal2" takes "Terminal2=16" and returns "16", but passes over "Terminal21=16". The
        // first match wins.
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    // Differs from an empty result: a line "Cameras=" returns "", as the row "cameras cleared"
    // expects, while a missing line returns this marker.
    return QStringLiteral("<absent>");
}

// Bytes no INI writer produces: NULs, invalid UTF-8, unterminated sections, lines without a key.
static const char malformedIni[] = "\x00\xff\xfe[[[\n=\n[Servic\n==x==\n\\\\\\\n[Terminal1\nbroken line\n[]\n=5\n\x00";

// Qt Test calls this once before the other slots, and runs none of them if it fails.
void TestSettings::initTestCase()
{
    // Without the folder every path built from m_dir would be useless, so the run stops here
    // rather than failing row by row.
    QVERIFY(m_dir.isValid());
    // QVariant compares these containers only through a registered comparator.
    QMetaType::registerEqualsComparator<QSet<int>>();
    QMetaType::registerEqualsComparator<QMap<int, QSet<int>>>();
}

// Crosses a list of file states with a list of readers: in none of these states may a reader find
// a value of its own, so each has to return its built-in default. A new accessor needs one add
// line and is then tried against all the file states.
void TestSettings::defaults_data()
{
    readColumns();
    // The states differ in what checkRead builds from them: null gives no file, the marker a
    // folder, "" an empty file. The malformed text holds NULs and so needs an explicit length;
    // minus 1 drops the literal's own terminator but keeps the final \x00 written in it. The last
    // entry holds near misses, such as [service] for [Service] and [Terminal01] for index 1, which
    // must not be taken for the real groups.
    const QVector<QPair<const char*, QByteArray>> files {
        {"no file", QByteArray()},
        {"unreadable file", unreadableIni},
        {"empty file", QByteArray("")},
        {"malformed file", QByteArray(malformedIni, sizeof(malformedIni) - 1)},
        {"unrelated keys", QByteArray("[Other]\nPort=1\n[service]\nport=2\n[Terminal01]\nHost=x\n")},
    };
    QVector<ReaderCase> readers;
    // Captures the list by reference, so it may be used only while readers is in scope. The name
    // is just the label shown for the row; it takes no part in the lookup.
    const auto add = [&readers](const char* name, const Reader& reader, const QVariant& expected) {
        readers.append({name, reader, expected});
    };
    // The readers below are called without a default argument, so the expected values pin the
    // defaults built into the accessors. A changed default has to be changed here too.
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
    // An int, unlike the unsigned counts around it; the type check would reject 64u.
    add("[Service] MaxClientsPerAddress", READ(valueServiceMaxClientsPerAddress()), 64);
    // Indexed accessors are tried with index 1, which becomes part of the group name, as in
    // [Remote1].
    add("[Remote1] Host", READ(valueRemoteHost(1)), QString("UNKNOWN"));
    add("[Remote1] Port", READ(valueRemotePort(1)), 12345u);
    add("[Remote1] Password", READ(valueRemotePassword(1)), QString(""));
    add("[RemoteClient1] RemoteID", READ(valueRemoteClientID(1)), QString(""));
    add("[Log] Level", READ(valueLogLevel()), 4u);
    add("[Log] Count", READ(valueLogCount()), 5u);
    add("[Log] Size", READ(valueLogSize()), 5u);
    add("[Log] Console", READ(valueLogConsole()), false);
    add("[Regs] Count", READ(valueLogRegsCount()), 5u);
    add("[Regs] Size", READ(valueLogRegsSize()), 5u);
    add("[Global] AuxRetryCount", READ(valueGlobalAuxRetryCount()), 10u);
    add("[Global] AuxRetryPause", READ(valueGlobalAuxRetryPause()), 50u);
    // The main window has a smaller built-in rectangle than a named one: 700 by 390 here, 800 by
    // 500 with the name on the next line.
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
    // The label shows the key, ID, while the accessor is called valueAlarmTermID. Several
    // accessors differ from their keys like this, and existing INI files depend on the key.
    add("[Alarm1] ID", READ(valueAlarmTermID(1)), -1);
    add("[Alarm1] Code", READ(valueAlarmHWCode(1)), -1);
    add("[Alarm1] MediaID", READ(valueAlarmMediaID(1)), QString(""));
    add("[Alarm1] Sound", READ(valueAlarmSound(1)), QString(""));
    add("[Terminals] Count", READ(valueTerminalsCount()), 0u);
    add("[Terminal1] Type", READ(valueTerminalType(1)), 0u);
    // Two accessors for the terminal's name: this one returns the stored text, empty if there is
    // none, and the next one finds a substitute. The table in terminalName_data shows how the
    // substitute is built.
    add("[Terminal1] Name", READ(valueTerminalRealName(1)), QString(""));
    add("[Terminal1] Name with fallback", READ(valueTerminalName(1)), QString("UNKNOWN"));
    add("[Terminal1] Host", READ(valueTerminalHost(1)), QString("UNKNOWN"));
    // Port is read in two ways, as text and as a number, with unrelated defaults: "UNKNOWN" here
    // and 1001 on the next line.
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
    // Signed, in contrast to the service, remote and camera ports, which are unsigned.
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
    // The default depends on the index: camera 1 is called "Camera1", camera 3 "Camera3".
    add("[Camera1] Name", READ(valueCameraName(1)), QString("Camera1"));
    add("[Camera1] Host", READ(valueCameraHost(1)), QString(""));
    // Follows from the protocol, whose default is 0; camera_data covers the other protocols.
    add("[Camera1] Port", READ(valueCameraPort(1)), 80u);
    add("[Camera1] Protocol", READ(valueCameraProtocol(1)), 0u);
    add("[Camera1] ImageURL", READ(valueCameraImageURL(1)), QString("jpg/image.jpg"));
    add("[Camera1] Username", READ(valueCameraUsername(1)), QString("plumbeto"));
    add("[Camera1] Password", READ(valueCameraPassword(1)), QString("plumbeto"));
    add("[Camera1] GV", READ(valueCameraGV(1)), false);
    add("[Camera1] Delay", READ(valueCameraDelay(1)), 0u);
    // Containers go in through fromValue, as READ does with the result, so that both sides hold
    // the same type and the comparators registered in initTestCase apply.
    add("[Camera1] Cameras", READ(valueCameraCameras(1)), QVariant::fromValue(QSet<int>()));
    add("[Camera1] Terminals", READ(valueCameraTermAct(1)), QVariant::fromValue(QMap<int, QSet<int>>()));
    // Row names join both parts, as in "empty file: [Log] Level", so a failure tells the file
    // state as well as the accessor.
    for (const auto& file : files) {
        for (const ReaderCase& reader : readers)
            QTest::addRow("%s: %s", file.first, reader.name) << file.second << reader.reader << reader.expected;
    }
}

void TestSettings::defaults()
{
    checkRead();
}

// Keys as an operator writes them by hand: the readers convert without checking and apply their own
// rules; absent keys and other groups do not leak in.
void TestSettings::handEdited_data()
{
    readColumns();
    // The default passed in differs from the stored number, so a reader that ignored the file
    // would return 12345 and fail.
    QTest::addRow("port number") << QByteArray("[Service]\nPort=4000\n") << READ(valueServicePort(12345))
                                 << QVariant(4000u);
    // A key that is present wins even if its text is no number: the failed conversion gives 0, and
    // the default 12345 is not used. Callers cannot rely on their default to cover a typing error.
    QTest::addRow("letters under a uint read 0")
        << QByteArray("[Service]\nPort=abc\n") << READ(valueServicePort(12345)) << QVariant(0u);
    // The minus sign makes the unsigned conversion fail, so the result is 0 and not a huge wrapped
    // number.
    QTest::addRow("negative under a uint read 0")
        << QByteArray("[Global]\nAuxRetryCount=-1\n") << READ(valueGlobalAuxRetryCount(10)) << QVariant(0u);
    QTest::addRow("letters under AuxRetryPause read 0")
        << QByteArray("[Global]\nAuxRetryPause=fast\n") << READ(valueGlobalAuxRetryPause(50)) << QVariant(0u);
    // "Level=" counts as present. The empty text converts to 0, and the default 4 would apply only
    // if the line were missing.
    QTest::addRow("empty value is present") << QByteArray("[Log]\nLevel=\n") << READ(valueLogLevel(4)) << QVariant(0u);
    QTest::addRow("letters under an int read 0")
        << QByteArray("[Alarm2]\nID=gate\n") << READ(valueAlarmTermID(2, -1)) << QVariant(0);
    // This limit has a rule of its own: 0 is not accepted and gives the built-in 64.
    QTest::addRow("clients per address 0") << QByteArray("[Service]\nMaxClientsPerAddress=0\n")
                                           << READ(valueServiceMaxClientsPerAddress()) << QVariant(64);
    // 4000000000 is above 2147483647, the largest int, and gives 64 as well instead of turning
    // negative.
    QTest::addRow("clients per address beyond an int") << QByteArray("[Service]\nMaxClientsPerAddress=4000000000\n")
                                                       << READ(valueServiceMaxClientsPerAddress()) << QVariant(64);
    QTest::addRow("clients per address 8")
        << QByteArray("[Service]\nMaxClientsPerAddress=8\n") << READ(valueServiceMaxClientsPerAddress()) << QVariant(8);
    // The default is true, so false can only have come from the file. The next row expects the
    // same of 0.
    QTest::addRow("bool false") << QByteArray("[Service]\nUseTavo=false\n") << READ(valueServiceUseTavo(true))
                                << QVariant(false);
    QTest::addRow("bool 0") << QByteArray("[Service]\nUseTavo=0\n") << READ(valueServiceUseTavo(true))
                            << QVariant(false);
    QTest::addRow("bool 1") << QByteArray("[Service]\nUseWeb=1\n") << READ(valueServiceUseWeb(false)) << QVariant(true);
    // The quotes matter: QSettings would split an unquoted value at the comma and read a list of
    // two texts.
    QTest::addRow("quoted text") << QByteArray("[Service]\nName=\"North gate, 2\"\n") << READ(valueServiceName(""))
                                 << QVariant(QString("North gate, 2"));
    // Count occurs in both groups with different numbers; 3 shows that the reader looked in
    // [Terminals].
    QTest::addRow("key of another group")
        << QByteArray("[Service]\nCount=7\n[Terminals]\nCount=3\n") << READ(valueTerminalsCount(0)) << QVariant(3u);
    // The index goes into the group name as it is, without a range check: 0 reads [Terminal0], and
    // the next row reads [Terminal-1].
    QTest::addRow("index 0") << QByteArray("[Terminal0]\nHost=zero\n[Terminal1]\nHost=one\n")
                             << READ(valueTerminalHost(0, "UNKNOWN")) << QVariant(QString("zero"));
    QTest::addRow("index -1") << QByteArray("[Terminal-1]\nHost=minus\n") << READ(valueTerminalHost(-1, "UNKNOWN"))
                              << QVariant(QString("minus"));
    // Index 1 means [Terminal1] exactly, so the padded group is not found and the default comes
    // back.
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
    // The value does not fit an int and keeps its low 32 bits: 4294967295 - 4294967296 = -1. The
    // row "database port above int range" in writes_data shows the same effect after a write.
    QTest::addRow("database port above int range reads negative")
        << QByteArray("[Database1]\nPort=4294967295\n") << READ(valueDatabasePort(1, 0)) << QVariant(-1);
    QTest::addRow("database port letters")
        << QByteArray("[Database1]\nPort=sql\n") << READ(valueDatabasePort(1, 0)) << QVariant(0);

    // Port may hold a device path. Read as a number that gives 0, not the default 1001, because
    // the key is present.
    QTest::addRow("terminal port text as number reads 0")
        << QByteArray("[Terminal2]\nPort=/dev/ttyUSB0\n") << READ(valueTerminalPortInt(2, 1001)) << QVariant(0u);
    QTest::addRow("terminal port number as text")
        << QByteArray("[Terminal2]\nPort=1001\n") << READ(valueTerminalPort(2, "UNKNOWN")) << QVariant(QString("1001"));

    QTest::addRow("on-line 1") << QByteArray("[Terminal1]\nOnLine=1\n") << READ(valueTerminalOnLine(1, false))
                               << QVariant(true);
    QTest::addRow("on-line 0") << QByteArray("[Terminal1]\nOnLine=0\n") << READ(valueTerminalOnLine(1, true))
                               << QVariant(false);
    // Of the stored values tried here, only 1 means on-line; another non-zero number does not.
    QTest::addRow("on-line 2 is off-line")
        << QByteArray("[Terminal1]\nOnLine=2\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    // Unlike the plain switches, which accept words such as false, this key is compared as a
    // number. The writer therefore stores 1 or 0, as the rows "on-line true" and "on-line false"
    // in writes_data check.
    QTest::addRow("on-line text true is off-line")
        << QByteArray("[Terminal1]\nOnLine=true\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    QTest::addRow("on-line absent, default false")
        << QByteArray("[Terminal1]\nHost=x\n") << READ(valueTerminalOnLine(1, false)) << QVariant(false);
    // Maintenance in [Service] overrules the terminal's own key. The next row shows that it
    // overrules the caller's default too, so one switch takes terminals off-line without changing
    // their entries.
    QTest::addRow("on-line during maintenance") << QByteArray("[Service]\nMaintenance=true\n[Terminal1]\nOnLine=1\n")
                                                << READ(valueTerminalOnLine(1, true)) << QVariant(false);
    QTest::addRow("on-line absent during maintenance")
        << QByteArray("[Service]\nMaintenance=true\n") << READ(valueTerminalOnLine(1, true)) << QVariant(false);
}

void TestSettings::handEdited()
{
    checkRead();
}

void TestSettings::terminalName_data()
{
    readColumns();
    // Type 1 without a name gives host and port joined by a colon.
    QTest::addRow("tcp: host and port") << QByteArray("[Terminal1]\nType=1\nHost=10.0.0.5\nPort=1001\n")
                                        << READ(valueTerminalName(1, "")) << QVariant(QString("10.0.0.5:1001"));
    // The parts missing from the file take the fallbacks "UNKNOWN" and 1001, the defaults that the
    // host and numeric port readers have as well.
    QTest::addRow("tcp: neither host nor port")
        << QByteArray("[Terminal1]\nType=1\n") << READ(valueTerminalName(1, "")) << QVariant(QString("UNKNOWN:1001"));
    // The port goes through a number, so letters turn into 0, as with valueTerminalPortInt.
    QTest::addRow("tcp: port of letters") << QByteArray("[Terminal1]\nType=1\nHost=gate\nPort=tcp\n")
                                          << READ(valueTerminalName(1, "")) << QVariant(QString("gate:0"));
    // Guards the way the text is put together. Filling "%1:%2" in two separate arg() steps would
    // first give "%2:%2" and then "7:7"; the host's own marker must survive as text.
    QTest::addRow("tcp: host holding a place marker") << QByteArray("[Terminal1]\nType=1\nHost=%2\nPort=7\n")
                                                      << READ(valueTerminalName(1, "")) << QVariant(QString("%2:7"));
    QTest::addRow("device 87 over tcp") << QByteArray("[Terminal2]\nType=5\nHost=h87\nPort=2001\n")
                                        << READ(valueTerminalName(2, "")) << QVariant(QString("h87:2001"));
    // The serial number is not used for the name; type 2 gets host and port like type 1, here both
    // from the fallbacks.
    QTest::addRow("usb reader") << QByteArray("[Terminal2]\nType=2\nSerialNum=FT123\n")
                                << READ(valueTerminalName(2, "")) << QVariant(QString("UNKNOWN:1001"));
    // For type 0 the port text alone is the name. It is taken as text, so a device path stays
    // whole.
    QTest::addRow("serial: port") << QByteArray("[Terminal3]\nType=0\nPort=/dev/ttyUSB0\n")
                                  << READ(valueTerminalName(3, "")) << QVariant(QString("/dev/ttyUSB0"));
    QTest::addRow("serial: COM3") << QByteArray("[Terminal3]\nType=0\nPort=COM3\n") << READ(valueTerminalName(3, ""))
                                  << QVariant(QString("COM3"));
    QTest::addRow("serial: no port") << QByteArray("[Terminal3]\nType=0\n") << READ(valueTerminalName(3, ""))
                                     << QVariant(QString("UNKNOWN"));
    // A missing type reads as 0 and so takes the serial branch, where the host plays no part.
    QTest::addRow("no type is serial") << QByteArray("[Terminal3]\nPort=/dev/ttyS1\nHost=ignored\n")
                                       << READ(valueTerminalName(3, "")) << QVariant(QString("/dev/ttyS1"));
    // The word "tcp" is no number and converts to 0, so the terminal is named by its port just as
    // if Type were missing.
    QTest::addRow("type of letters is serial") << QByteArray("[Terminal3]\nType=tcp\nPort=/dev/ttyS1\n")
                                               << READ(valueTerminalName(3, "")) << QVariant(QString("/dev/ttyS1"));
    QTest::addRow("name") << QByteArray("[Terminal1]\nType=1\nName=Main gate\n") << READ(valueTerminalName(1, ""))
                          << QVariant(QString("Main gate"));
    // A single blank is not empty, so it stands and no substitute is built. Camera names behave
    // differently: they are trimmed first.
    QTest::addRow("name of one blank is kept")
        << QByteArray("[Terminal1]\nType=1\nName=\" \"\n") << READ(valueTerminalName(1, "")) << QVariant(QString(" "));
    QTest::addRow("empty name falls back") << QByteArray("[Terminal1]\nType=1\nName=\nHost=h\n")
                                           << READ(valueTerminalName(1, "")) << QVariant(QString("h:1001"));
    // The order is stored name, then the caller's default, then host and port. A non-empty default
    // thus hides the built name.
    QTest::addRow("caller's default name")
        << QByteArray("[Terminal1]\nType=1\n") << READ(valueTerminalName(1, "Door")) << QVariant(QString("Door"));
    // The same kind of entry through the other accessor: with no stored name it stays empty,
    // although a host is known.
    QTest::addRow("stored name without fallback")
        << QByteArray("[Terminal1]\nType=1\nHost=h\n") << READ(valueTerminalRealName(1, "")) << QVariant(QString(""));
}

void TestSettings::terminalName()
{
    checkRead();
}

void TestSettings::camera_data()
{
    readColumns();
    QTest::addRow("no name") << QByteArray("[Camera3]\nHost=cam\n") << READ(valueCameraName(3, ""))
                             << QVariant(QString("Camera3"));
    // Trimming comes before the test for an empty name, so blanks alone lead to the built name.
    QTest::addRow("name of blanks") << QByteArray("[Camera3]\nName=\"   \"\n") << READ(valueCameraName(3, ""))
                                    << QVariant(QString("Camera3"));
    QTest::addRow("name trimmed") << QByteArray("[Camera3]\nName=\"  Lobby 1  \"\n") << READ(valueCameraName(3, ""))
                                  << QVariant(QString("Lobby 1"));
    // The null text means no file, so the name can only come from the argument, which is trimmed
    // like a stored one.
    QTest::addRow("caller's default trimmed")
        << QByteArray() << READ(valueCameraName(3, " Yard ")) << QVariant(QString("Yard"));
    QTest::addRow("index -1 name") << QByteArray() << READ(valueCameraName(-1, "")) << QVariant(QString("Camera-1"));
    // A port of 0 stands for "not set" and is replaced according to the protocol: 80 for protocol
    // 0, 21 for 1, and 0 for 2, as the next rows show.
    QTest::addRow("no port") << QByteArray("[Camera1]\nHost=cam\n") << READ(valueCameraPort(1, 0)) << QVariant(80u);
    QTest::addRow("no port, protocol 1") << QByteArray("[Camera1]\nProtocol=1\n") << READ(valueCameraPort(1, 0))
                                         << QVariant(21u);
    QTest::addRow("no port, protocol 2") << QByteArray("[Camera1]\nProtocol=2\n") << READ(valueCameraPort(1, 0))
                                         << QVariant(0u);
    // Protocol is read as a number, so the word "ftp" becomes 0 and gives 80, not the 21 of
    // protocol 1.
    QTest::addRow("no port, protocol of letters")
        << QByteArray("[Camera1]\nProtocol=ftp\n") << READ(valueCameraPort(1, 0)) << QVariant(80u);
    // A stored 0 is treated like a missing port, so it cannot be used to force port 0 for protocol
    // 1.
    QTest::addRow("port 0, protocol 1") << QByteArray("[Camera1]\nPort=0\nProtocol=1\n") << READ(valueCameraPort(1, 0))
                                        << QVariant(21u);
    // Two steps: "http" converts to 0, and 0 is then replaced by the port of protocol 0.
    QTest::addRow("port of letters") << QByteArray("[Camera1]\nPort=http\n") << READ(valueCameraPort(1, 0))
                                     << QVariant(80u);
    QTest::addRow("port 8080 whatever the protocol")
        << QByteArray("[Camera1]\nPort=8080\nProtocol=1\n") << READ(valueCameraPort(1, 0)) << QVariant(8080u);
    // The caller's 554 is not 0, so it comes ahead of the protocol's 21.
    QTest::addRow("caller's default port")
        << QByteArray("[Camera1]\nProtocol=1\n") << READ(valueCameraPort(1, 554)) << QVariant(554u);
    QTest::addRow("protocol of another camera")
        << QByteArray("[Camera2]\nProtocol=1\n") << READ(valueCameraPort(1, 0)) << QVariant(80u);
}

void TestSettings::camera()
{
    checkRead();
}

// Number lists: repeated entries dropped (the first stays), entries that do not parse skipped.
void TestSettings::numberLists_data()
{
    readColumns();
    // Wraps the numbers as the QSet<int> variant that the reader returns; set({}) is an empty set,
    // not an invalid variant.
    const auto set = [](std::initializer_list<int> numbers) { return QVariant::fromValue(QSet<int>(numbers)); };
    using TermAct = QMap<int, QSet<int>>;

    // QSettings splits an unquoted value at its commas, so the reader receives a list of texts. Of
    // 4, 4 and x the second 4 is a repeat and x no number, which leaves {4}.
    QTest::addRow("cameras 4, 4, x") << QByteArray("[Camera1]\nCameras=4, 4, x\n") << READ(valueCameraCameras(1))
                                     << set({4});
    QTest::addRow("cameras 5, 5, x, 7") << QByteArray("[Camera1]\nCameras=5, 5, x, 7\n") << READ(valueCameraCameras(1))
                                        << set({5, 7});
    // Entries must be whole decimal numbers. Signs are accepted, so -2 and +3 count; 1.5 and 0x10
    // are skipped, not cut down to 1 or 0.
    QTest::addRow("cameras signed") << QByteArray("[Camera1]\nCameras=-2, +3, 1.5, 0x10\n")
                                    << READ(valueCameraCameras(1)) << set({-2, 3});
    // Without a comma QSettings delivers a single text and not a list, so this form needs a row of
    // its own.
    QTest::addRow("cameras one entry") << QByteArray("[Camera1]\nCameras=9\n") << READ(valueCameraCameras(1))
                                       << set({9});
    QTest::addRow("cameras cleared") << QByteArray("[Camera1]\nCameras=\n") << READ(valueCameraCameras(1)) << set({});
    // @Invalid() is what the file holds after an empty list is written, as the row "no cameras" in
    // writes_data checks. It must read as empty too.
    QTest::addRow("cameras empty list") << QByteArray("[Camera1]\nCameras=@Invalid()\n") << READ(valueCameraCameras(1))
                                        << set({});
    QTest::addRow("cameras of another camera")
        << QByteArray("[Camera2]\nCameras=1, 3\n") << READ(valueCameraCameras(1)) << set({});

    // Terminals lists the numbers, and a key Terminal<n> in the same group holds the codes of
    // terminal n. Terminal 5 is listed but has no Terminal5 key, so it is missing from the map
    // instead of appearing with an empty set.
    QTest::addRow("terminal without codes left out")
        << QByteArray("[Camera1]\nTerminals=3, 5\nTerminal3=1, 2\n") << READ(valueCameraTermAct(1))
        << QVariant::fromValue(TermAct {{3, {1, 2}}});
    QTest::addRow("one terminal, one code") << QByteArray("[Camera1]\nTerminals=2\nTerminal2=16\n")
                                            << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct {{2, {16}}});
    // The list rules hold at both levels: x is dropped and 4 counted once among the terminals,
    // then y is dropped and 9 counted once among the codes.
    QTest::addRow("bad terminal entries skipped")
        << QByteArray("[Camera1]\nTerminals=x, 4, 4\nTerminal4=9, y, 9\n") << READ(valueCameraTermAct(1))
        << QVariant::fromValue(TermAct {{4, {9}}});
    // The list decides which terminals exist. Terminal2 is still in the file but no longer listed,
    // so its codes are ignored.
    QTest::addRow("terminals cleared, codes stay") << QByteArray("[Camera1]\nTerminals=\nTerminal2=16\n")
                                                   << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct());
    QTest::addRow("codes without terminals")
        << QByteArray("[Camera1]\nTerminal2=16\n") << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct());
    // "03" and "3" both parse to 3, so repeats are judged by number and not by text.
    QTest::addRow("same terminal written twice")
        << QByteArray("[Camera1]\nTerminals=3, 03\nTerminal3=1\n") << READ(valueCameraTermAct(1))
        << QVariant::fromValue(TermAct {{3, {1}}});

    // The result is one byte per command in the order of the file. The explicit length 3 is needed
    // because the 0 in the middle would otherwise end the literal.
    QTest::addRow("commands 2, 0, 5") << QByteArray("[DirCmdTerm1]\nList1=2, 0, 5\n") << READ(valueTermDirCmdList(1, 1))
                                      << QVariant(QByteArray("\x02\x00\x05", 3));
    QTest::addRow("commands 1, 1, 3") << QByteArray("[DirCmdTerm1]\nList1=1, 1, 3\n") << READ(valueTermDirCmdList(1, 1))
                                      << QVariant(QByteArray("\x01\x03"));
    // 300 - 256 = 44, which is 0x2c; 256 leaves 0; 200 fits and is 0xc8.
    QTest::addRow("commands above 255 keep their low byte")
        << QByteArray("[DirCmdTerm1]\nList1=300, 256, 200\n") << READ(valueTermDirCmdList(1, 1))
        << QVariant(QByteArray("\x2c\x00\xc8", 3));
    // -1 and 4294967296 lie outside a 32-bit unsigned number and fail to parse, so they are
    // skipped like x. Contrast 300 above, which parses and is then cut to a byte.
    QTest::addRow("commands not parsing skipped")
        << QByteArray("[DirCmdTerm1]\nList1=7, x, -1, 4294967296, 4\n") << READ(valueTermDirCmdList(1, 1))
        << QVariant(QByteArray("\x07\x04"));
    // The second argument picks the key, List2 here, and the first the group; the next row varies
    // the group.
    QTest::addRow("commands of another list")
        << QByteArray("[DirCmdTerm1]\nList1=1, 2\n") << READ(valueTermDirCmdList(1, 2)) << QVariant(QByteArray());
    QTest::addRow("commands of another terminal")
        << QByteArray("[DirCmdTerm2]\nList1=1, 2\n") << READ(valueTermDirCmdList(1, 1)) << QVariant(QByteArray());
}

void TestSettings::numberLists()
{
    checkRead();
}

// The console's geometry and view settings: built-in rectangles, caps and floors.
void TestSettings::console_data()
{
    readColumns();
    // @Rect holds x, y, width and height, the order of the QRect constructor.
    QTest::addRow("rectangle") << QByteArray("[Console]\nWindowPos=@Rect(1 2 300 400)\n")
                               << READ(valueConsoleWindowPos()) << QVariant(QRect(1, 2, 300, 400));
    QTest::addRow("rectangle of a named window")
        << QByteArray("[Console]\nWindowPos_IDTable-Gate=@Rect(5 6 70 80)\nWindowPos=@Rect(1 2 3 4)\n")
        << READ(valueConsoleWindowPos(QString("IDTable-Gate"))) << QVariant(QRect(5, 6, 70, 80));
    // A present value that is no rectangle gives an empty QRect, not the built-in one. Code that
    // applies the geometry has to expect that.
    QTest::addRow("rectangle of text") << QByteArray("[Console]\nWindowPosLog=wide\n")
                                       << READ(valueConsoleWindowPosLog()) << QVariant(QRect());
    // A named window does not fall back on the plain WindowPos key, even when that is stored; it
    // gets the built-in rectangle for named windows.
    QTest::addRow("named window absent") << QByteArray("[Console]\nWindowPos=@Rect(1 2 3 4)\n")
                                         << READ(valueConsoleWindowPos(QString("Gate")))
                                         << QVariant(QRect(40, 40, 800, 500));

    QTest::addRow("rows 9 capped at 4") << QByteArray("[Console]\nImageRows=9\n") << READ(valueConsoleImageRows(4))
                                        << QVariant(4);
    QTest::addRow("rows 3") << QByteArray("[Console]\nImageRows=3\n") << READ(valueConsoleImageRows(4)) << QVariant(3);
    // The cap works from above alone: -2 is below 4 and comes back unchanged, so users of the
    // value cannot assume a positive count.
    QTest::addRow("rows negative kept") << QByteArray("[Console]\nImageRows=-2\n") << READ(valueConsoleImageRows(4))
                                        << QVariant(-2);
    // The cap applies after the default is chosen, so a caller's 7 becomes 4 too.
    QTest::addRow("rows default above the cap") << QByteArray() << READ(valueConsoleImageRows(7)) << QVariant(4);
    QTest::addRow("columns 3") << QByteArray("[Console]\nImageColumns=3\n") << READ(valueConsoleImageColumns(5))
                               << QVariant(3);
    QTest::addRow("columns 9 capped at 5")
        << QByteArray("[Console]\nImageColumns=9\n") << READ(valueConsoleImageColumns(5)) << QVariant(5);
    QTest::addRow("admin lock 0") << QByteArray("[Console]\nAdminLock=0\n") << READ(valueConsoleAdminLock(30))
                                  << QVariant(30);
    QTest::addRow("admin lock -5") << QByteArray("[Console]\nAdminLock=-5\n") << READ(valueConsoleAdminLock(30))
                                   << QVariant(30);
    // A refused number is replaced by the caller's default, here 15, and not by a fixed 30.
    QTest::addRow("admin lock -5, caller's default")
        << QByteArray("[Console]\nAdminLock=-5\n") << READ(valueConsoleAdminLock(15)) << QVariant(15);
    // "never" converts to 0, which is refused like a stored 0.
    QTest::addRow("admin lock letters") << QByteArray("[Console]\nAdminLock=never\n") << READ(valueConsoleAdminLock(30))
                                        << QVariant(30);
    QTest::addRow("admin lock 45") << QByteArray("[Console]\nAdminLock=45\n") << READ(valueConsoleAdminLock(30))
                                   << QVariant(45);
    QTest::addRow("lang -1") << QByteArray("[Console]\nLang=-1\n") << READ(valueConsoleLang(0)) << QVariant(0);
    QTest::addRow("lang 2") << QByteArray("[Console]\nLang=2\n") << READ(valueConsoleLang(0)) << QVariant(2);
    // The floor of 0 applies to the default as well as to stored values.
    QTest::addRow("lang default negative") << QByteArray() << READ(valueConsoleLang(-3)) << QVariant(0);
}

void TestSettings::console()
{
    checkRead();
}

// What a writer stores in the file and what a fresh instance reads back from it.
void TestSettings::writes_data()
{
    // These columns match the QFETCH lines in writes. Here a null text is an empty file, since
    // writes passes it straight to writeIni; the group, key and stored columns describe the line
    // expected in the file afterwards.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");

    // The reader's default, 12345, differs from the number written, so the last check cannot pass
    // on the default.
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
    // Maintenance also affects the writer: true is stored as 0, so the terminal stays off-line
    // after maintenance ends until it is set again. The reader asks for the name instead, since
    // the on-line reader would return false during maintenance whatever was stored.
    QTest::addRow("on-line true during maintenance stores 0")
        << QByteArray("[Service]\nMaintenance=true\n") << WRITE(setValueTerminalOnLine(2, true)) << "Terminal2"
        << "OnLine"
        << "0" << READ(valueTerminalRealName(2, "")) << QVariant(QString(""));
    QTest::addRow("terminal port as number, read as text")
        << QByteArray() << WRITE(setValueTerminalPortInt(1, 1001)) << "Terminal1"
        << "Port"
        << "1001" << READ(valueTerminalPort(1, "UNKNOWN")) << QVariant(QString("1001"));
    // The file keeps the full unsigned number. Only the int reader changes it: 3000000000 -
    // 4294967296 = -1294967296.
    QTest::addRow("database port above int range")
        << QByteArray() << WRITE(setValueDatabasePort(1, 3000000000u)) << "Database1"
        << "Port"
        << "3000000000" << READ(valueDatabasePort(1, 0)) << QVariant(int(3000000000u));
    // The writer applies the rule before storing, so the file gets 30 and not the 0 that was
    // passed in.
    QTest::addRow("admin lock 0 stores 30") << QByteArray() << WRITE(setValueConsoleAdminLock(0)) << "Console"
                                            << "AdminLock"
                                            << "30" << READ(valueConsoleAdminLock(30)) << QVariant(30);
    // Read back with default 15, so that the 30 is shown to come from the file and not from the
    // reader's replacement.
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
    // Both indexes end up in the path: terminal 4 in the group, list 2 in the key.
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

    using TermAct = QMap<int, QSet<int>>;
    QTest::addRow("commands 2, 0, 5") << QByteArray()
                                      << WRITE(setValueTermDirCmdList(3, 1, QByteArray("\x02\x00\x05", 3)))
                                      << "DirCmdTerm3"
                                      << "List1"
                                      << "2, 0, 5" << READ(valueTermDirCmdList(3, 1))
                                      << QVariant(QByteArray("\x02\x00\x05", 3));
    // The writer drops the repeat itself; the file already holds "1, 3" before the reader applies
    // the same rule.
    QTest::addRow("commands 1, 1, 3") << QByteArray() << WRITE(setValueTermDirCmdList(3, 2, QByteArray("\x01\x01\x03")))
                                      << "DirCmdTerm3"
                                      << "List2"
                                      << "1, 3" << READ(valueTermDirCmdList(3, 2)) << QVariant(QByteArray("\x01\x03"));
    // Bytes are written as unsigned numbers. Through a signed char 0xc8 would come out as -56,
    // which the reader would skip.
    QTest::addRow("command 200") << QByteArray() << WRITE(setValueTermDirCmdList(3, 1, QByteArray("\xc8")))
                                 << "DirCmdTerm3"
                                 << "List1"
                                 << "200" << READ(valueTermDirCmdList(3, 1)) << QVariant(QByteArray("\xc8"));
    // Starts from a stored list, to show that an empty one replaces it and does not leave 4, 5
    // behind.
    QTest::addRow("no commands") << QByteArray("[DirCmdTerm3]\nList1=4, 5\n")
                                 << WRITE(setValueTermDirCmdList(3, 1, QByteArray())) << "DirCmdTerm3"
                                 << "List1"
                                 << "@Invalid()" << READ(valueTermDirCmdList(3, 1)) << QVariant(QByteArray());
    QTest::addRow("one camera") << QByteArray() << WRITE(setValueCameraCameras(2, {4})) << "Camera2"
                                << "Cameras"
                                << "4" << READ(valueCameraCameras(2)) << QVariant::fromValue(QSet<int> {4});
    QTest::addRow("no cameras") << QByteArray("[Camera2]\nCameras=1, 2\n") << WRITE(setValueCameraCameras(2, {}))
                                << "Camera2"
                                << "Cameras"
                                << "@Invalid()" << READ(valueCameraCameras(2)) << QVariant::fromValue(QSet<int>());
    // Clearing leaves "Cameras=" with an empty value, while writing an empty set in the row above
    // leaves @Invalid(). The line stays in the file both times, and both read as no cameras.
    QTest::addRow("cameras cleared") << QByteArray("[Camera2]\nCameras=1, 2\n") << WRITE(clearValueCameraCameras(2))
                                     << "Camera2"
                                     << "Cameras"
                                     << "" << READ(valueCameraCameras(2)) << QVariant::fromValue(QSet<int>());
    // Two codes in one set are compared only after reading back: QSet has no fixed order, so the
    // text of Terminal2 could be "16, 17" or "17, 16". The row checks the Terminals line instead.
    QTest::addRow("terminal map: terminals")
        << QByteArray() << WRITE(setValueCameraTermAct(1, TermAct {{2, {16, 17}}})) << "Camera1"
        << "Terminals"
        << "2" << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct {{2, {16, 17}}});
    QTest::addRow("terminal map: codes") << QByteArray()
                                         << WRITE(setValueCameraTermAct(1, TermAct {{2, {16}}, {5, {1}}})) << "Camera1"
                                         << "Terminal2"
                                         << "16" << READ(valueCameraTermAct(1))
                                         << QVariant::fromValue(TermAct {{2, {16}}, {5, {1}}});
    // QMap iterates by ascending key, so the order given here, 9, -3, 4, does not matter and the
    // stored text can be compared.
    QTest::addRow("terminal map: terminals ascending")
        << QByteArray() << WRITE(setValueCameraTermAct(1, TermAct {{9, {1}}, {-3, {2}}, {4, {3}}})) << "Camera1"
        << "Terminals"
        << "-3, 4, 9" << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct {{9, {1}}, {-3, {2}}, {4, {3}}});
    // A terminal with no codes does not survive the round trip: its key is written, but the reader
    // leaves out terminals without codes.
    QTest::addRow("terminal map: empty set")
        << QByteArray() << WRITE(setValueCameraTermAct(1, TermAct {{2, {}}})) << "Camera1"
        << "Terminal2"
        << "@Invalid()" << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct());
    // The writer replaces the Terminals list but does not remove the keys of terminals that left
    // it. Terminal7 stays in the file without effect, and listing terminal 7 again by hand would
    // bring its codes back.
    QTest::addRow("terminal map: old codes stay")
        << QByteArray("[Camera1]\nTerminals=7\nTerminal7=1\n") << WRITE(setValueCameraTermAct(1, TermAct {{2, {16}}}))
        << "Camera1"
        << "Terminal7"
        << "1" << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct {{2, {16}}});
    QTest::addRow("terminal map cleared, codes stay")
        << QByteArray("[Camera1]\nTerminals=2\nTerminal2=16\n") << WRITE(clearValueCameraTermAct(1)) << "Camera1"
        << "Terminal2"
        << "16" << READ(valueCameraTermAct(1)) << QVariant::fromValue(TermAct());
}

// Writes through one instance, checks the raw line on disk, then checks the value through a second
// instance. A wrong stored form ends the row before the reading check.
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
        // The inner block matters: QSettings writes pending changes at the latest when it is
        // destroyed, so storedText must run after this object is gone.
        SettingsIni settings(path);
        writer(settings);
        QVERIFY(settings.group().isEmpty());
    } // written back when destroyed
    QCOMPARE(storedText(path, group, key), stored);
    SettingsIni settings(path);
    compareTyped(reader(settings), expected);
}

// Mixes typed accessors with plain value and setValue calls on one instance, to show that a visit
// to a group does not shift where later keys are looked up.
void TestSettings::genericAccessLeavesTopLevel()
{
    // Key exists at the top and in [Service] with different texts, so the answer tells which level
    // was read.
    SettingsIni settings(writeIni("Key=top\n[Service]\nKey=service\nPort=1\n"));
    // Has to come before the next line: if this reader left [Service] open, the lookup of Key
    // would return "service".
    QCOMPARE(settings.valueServicePort(12345), 1u);
    QCOMPARE(settings.value(QStringLiteral("Key")).toString(), QStringLiteral("top"));
    // The form with a group as its first argument reads inside that group; the empty braces are
    // the default value.
    QCOMPARE(
        settings.value(QStringLiteral("Service"), QStringLiteral("Key"), {}).toString(), QStringLiteral("service"));
    // The same order for writing: first into the group, then at the top level, where a group left
    // open would put Added under [Service].
    settings.setValue(QStringLiteral("Service"), QStringLiteral("Other"), 5);
    settings.setValue(QStringLiteral("Added"), 6);
    QVERIFY(settings.group().isEmpty());
    // The slash path reaches the grouped key from the top level, and the next line finds Added
    // without a prefix, so both writes landed where they should.
    QCOMPARE(settings.value(QStringLiteral("Service/Other")).toInt(), 5);
    QCOMPARE(settings.value(QStringLiteral("Added")).toInt(), 6);
}

// Runs the slots under a QCoreApplication, without a display; QRect belongs to QtCore and needs no
// more. The .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
