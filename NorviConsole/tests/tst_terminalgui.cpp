// The terminal tab in this process, against a copy of the service program with simulated terminals: the
// layout by terminal type, the status and its strip, the registration list, the on-line switch, the
// direct-command lists, the debug read-out and the configuration window. The test runs in a copy of itself,
// so that the console's INI file and log/ sit beside it.

#include "cnfwindow.h"
#include "consolefixture.h"
#include "dlgdebugresponse.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "servicehost.h"
#include "terminalgui.h"
#include "terminalsim.h"
#include "termtabbar.h"
#include "termtabwidget.h"
#include "usbreadersim.h"
#include "vexa73sim.h"
#include "warningguard.h"

#include <clientobject.h>
#include <logger.h>
#include <settingsini.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <deque>

using namespace ConsoleTest;

namespace {

const QString good1 = QStringLiteral("25101508304501A000044332211000005");
const QString good2 = QStringLiteral("25101508304601A000044332211000006");

// The host's INI text with terminal n's "Type=1" replaced by other keys.
QString withTerminal(QString ini, int n, const QString& keys)
{
    return ini.replace(
        QStringLiteral("[Terminal%1]\nType=1\n").arg(n), QStringLiteral("[Terminal%1]\n%2\n").arg(n).arg(keys));
}

// Starts the service and waits until each of its answering terminals has answered the status check that the
// service sends as a terminal connects: meanwhile the terminal is busy, and a command of the test's would be
// refused.
bool serve(ServiceHost& host, int answering = 1)
{
    host.start();
    return host.waitReady()
        && QTest::qWaitFor([&] { return host.countLines(QStringLiteral(" finished: ")) >= answering; }, startTimeoutMs);
}

// One simulated terminal of the default type, served.
bool serveOne(ServiceHost& host)
{
    host.addTerminals(1);
    return host.writeIni(host.iniText()) && serve(host);
}

// The console's log file, which holds what a tab logs while it is built; the log's thread writes it a moment later.
bool logged(const QString& text)
{
    return readAll(QCoreApplication::applicationDirPath() + QStringLiteral("/log/tst_terminalgui.log"))
        .contains(text.toUtf8());
}

// Tabs built as the main window builds them, in a tab widget of their own beside the shared list, with the
// console's INI text and log.
class TabRun : private ConsoleFiles
{
public:
    explicit TabRun(const QString& ini)
        : ConsoleFiles(ini)
    {
        tabs = new TermTabWidget;
        tabs->resize(640, 480);
        tree = new QTreeWidget;
        tree->setColumnCount(5);
        tabs->show();
    }
    ~TabRun()
    {
        qDeleteAll(spies);
        delete tabs;
        delete tree;
    }

    TerminalGui* add(uint index, bool unlocked = false)
    {
        auto* tab = new TerminalGui(index, tree, tabs);
        spies << new QSignalSpy(tab, &TerminalGui::sigLogWrite);
        tabs->addTab(tab, QString());
        emit tab->sigUnlock(unlocked);
        return tab;
    }
    QStringList logOf(int tab) const { return messages(*spies.at(tab)); }
    TermTabBar* bar() const { return tabs->findChild<TermTabBar*>(); }
    // The strip's colour in the middle of a tab; transparent while nothing is painted there.
    QColor strip(int position) const
    {
        const QRect rect = bar()->tabRect(position);
        return bar()->grab().toImage().pixelColor(rect.center().x(), rect.top() + 5);
    }

    TermTabWidget* tabs = nullptr;
    QTreeWidget* tree = nullptr;
    QList<QSignalSpy*> spies;
};

template<typename T> T* child(QWidget* tab, const char* name)
{
    return tab->findChild<T*>(QLatin1String(name));
}

QString text(QWidget* tab, const char* name)
{
    return child<QLabel>(tab, name)->text();
}

// The tab's buttons with this text: the direct-command lists' buttons carry their names only.
QList<QPushButton*> buttonsLabelled(QWidget* tab, const QString& label)
{
    QList<QPushButton*> buttons;
    for (QPushButton* button : tab->findChildren<QPushButton*>()) {
        if (button->text() == label)
            buttons << button;
    }
    return buttons;
}

QPushButton* button(QWidget* tab, const char* name)
{
    return child<QPushButton>(tab, name);
}

// The direct commands the terminal received, in order.
QList<int> directCommands(ServiceHost& host, int terminal = 0)
{
    QList<int> commands;
    host.onTerminals([&](const QVector<TerminalSim*>& terminals) {
        for (const TerminalSim::Request& request : terminals.at(terminal)->requests()) {
            if (request.letters == "QQ")
                commands << request.payload.chopped(1).toInt();
        }
    });
    return commands;
}

// A tab's list of direct commands: "Gate", steps 2, 0 and 5.
const QString gateList = QStringLiteral("[DirCmdTerm1]\nCount=1\nName1=Gate\nList1=2,0,5\n");

// The tab's "Gate" button once it is enabled, with the terminal from then on answering every direct command
// with the fault and everything else as usual; null when there is no such button or it stays disabled.
QPushButton* gateAnswered(ServiceHost& host, TerminalGui* tab, TerminalSim::Fault fault)
{
    QPushButton* gate = buttonsLabelled(tab, QStringLiteral("Gate")).value(0);
    if (!gate || !QTest::qWaitFor([gate] { return gate->isEnabled(); }, startTimeoutMs))
        return nullptr;
    host.onTerminals([fault](const QVector<TerminalSim*>& terminals) {
        TerminalSim* sim = terminals.at(0);
        sim->clearLog();
        QObject::connect(sim, &TerminalSim::sigRequest, sim, [sim, fault](const QByteArray& letters) {
            if (letters == "QQ")
                sim->inject(TerminalSim::At::Reply, fault);
        });
    });
    return gate;
}

} // namespace

class tst_TerminalGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WarningGuard::install();
        WarningGuard::allow(
            QRegularExpression(QStringLiteral("This plugin does not support (propagateSizeHints|raise)")));
    }
    void cleanup()
    {
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
        QFile::remove(consoleIni());
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/log")).removeRecursively();
    }
    void cleanupTestCase()
    {
        layoutHost.reset();
        unservedTerminals.clear();
    }

    void layoutByType_data();
    void layoutByType();
    void noService();
    void statusByType_data();
    void statusByType();
    void statusAndStrip();
    void periodicCheckFails();
    void registrationRows();
    void sharedRowLimit();
    void onLineSwitch();
    void onLineHiddenInMaintenance();
    void directCommandList();
    void directCommandTimeout();
    void directCommandRefused();
    void debugReadOut();
    void configWindow();

private:
    std::unique_ptr<ServiceHost> layoutHost;
    std::unique_ptr<UsbReaderSim> readers;
    std::unique_ptr<QTemporaryDir> readerDir;
    // The network terminals' ports, where nothing listens while the layout's service lives.
    std::deque<ReservedPort> unservedTerminals;
};

// One service for every row: terminals of each type, the serial ones on ports that do not exist and the
// network ones where nobody listens, which the layout does not need; the USB reader is simulated.
void tst_TerminalGui::layoutByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("unlocked");
    const int types[] = {0, 1, 2, 3, 4, 5, 7, 8};
    if (!layoutHost) {
        readerDir = std::make_unique<QTemporaryDir>();
        readers = std::make_unique<UsbReaderSim>(readerDir->filePath(QStringLiteral("usb")));
        QVERIFY(readers->plug(QStringLiteral("FT0002"), UsbReaderSim::rfTagReader(),
            QByteArray::fromHex("2d000041420000000000000000000000")));
        layoutHost = std::make_unique<ServiceHost>();
        layoutHost->setEnvironment(QStringLiteral("NORVI_D2XX"), readers->backend());
        QString ini = layoutHost->iniText() + QStringLiteral("[Terminals]\nCount=8\n\n");
        for (int i = 0; i < 8; ++i) {
            const int type = types[i];
            QString keys;
            if (type == 2)
                keys = QStringLiteral("SerialNum=FT0002\nID=7\nEC=3\nBeepCount=2\n");
            else if (type == 1 || type == 5 || type == 8)
                keys = QStringLiteral("Host=127.0.0.1\nPort=%1\nUdpUse=false\n")
                           .arg(unservedTerminals.emplace_back().port());
            else
                keys = QStringLiteral("Port=%1\n").arg(layoutHost->path(QStringLiteral("tty%1").arg(i)));
            ini += QStringLiteral("[Terminal%1]\nType=%2\nName=T%2\n%3\n").arg(i + 1).arg(type).arg(keys);
        }
        QVERIFY(layoutHost->writeIni(ini + QStringLiteral("[Databases]\nCount=0\n")));
        layoutHost->start();
        QVERIFY(layoutHost->waitReady());
    }
    for (int i = 0; i < 8; ++i) {
        for (bool unlocked : {false, true})
            QTest::addRow("type %d, %s", types[i], unlocked ? "unlocked" : "locked") << types[i] << unlocked;
    }
}

void tst_TerminalGui::layoutByType()
{
    QFETCH(int, type);
    QFETCH(bool, unlocked);
    const int index = QList<int>({0, 1, 2, 3, 4, 5, 7, 8}).indexOf(type) + 1;
    TabRun run(serviceSection(layoutHost->port())
        + QStringLiteral("[DirCmdTerm%1]\nCount=1\nName1=Open\nList1=1\n").arg(index));
    TerminalGui* tab = run.add(uint(index), unlocked);
    QTRY_COMPARE(run.tabs->tabText(0), QStringLiteral("%1. T%2").arg(index).arg(type));

    const QList<int> all = {0, 1, 2, 3, 4, 5, 7, 8};
    const QList<int> noReader = {0, 1, 3, 4, 5, 7, 8};
    const QList<int> withSend = {0, 1, 3, 4, 5};
    const QList<int> withLists = {0, 1, 4, 5, 7, 8};
    const QList<int> adminTypes = unlocked ? noReader : QList<int>();
    const QList<int> adminWithPack = unlocked ? withSend : QList<int>();
    const QList<QPair<QStringList, QList<int>>> table = {
        {{"labelIndex", "labelIndexValue", "labelSerialTitle", "labelSerial"}, all},
        {{"labelHost", "labelHostValue"}, {1, 5, 8}},
        {{"labelPort", "labelPortValue", "labelFirmwareTitle", "labelFirmware", "labelDateTimeTitle", "labelDateTime",
             "labelBufferTitle", "labelBuffer", "pushButtonStatus", "checkBoxOnLine"},
            noReader},
        {{"labelDOWTitle", "labelDOW", "labelResetsTitle", "labelResets", "labelFatalsTitle", "labelFatals"},
            {0, 1, 4, 5, 7, 8}},
        {{"labelDIPTitle", "labelDIP", "labelLangTitle", "labelLang"}, {0, 1}},
        {{"labelNameTitle", "labelNameValue", "labelBeepCountTitle", "labelBeepCountValue", "labelIDTitle",
             "labelIDValue", "labelCodeTitle", "labelCodeValue"},
            {2}},
        {{"pushButtonSend"}, withSend},
        {{"pushButtonTime", "pushButtonCnf", "pushButtonReset", "pushButtonDirCmds"}, adminTypes},
        {{"pushButtonPack", "pushButtonIDTable"}, adminWithPack},
        {{"pushButtonDebug"}, {4, 5}},
    };
    for (const auto& row : table) {
        for (const QString& name : row.first) {
            QWidget* widget = tab->findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            QVERIFY2(widget->isVisibleTo(tab) == row.second.contains(type), qPrintable(name));
        }
    }
    QCOMPARE(buttonsLabelled(tab, QStringLiteral("Open")).size(), withLists.contains(type) ? 1 : 0);

    if (type == 2) {
        QTRY_COMPARE(text(tab, "labelNameValue"), QStringLiteral("AB"));
        QCOMPARE(text(tab, "labelSerial"), QStringLiteral("FT0002"));
        QCOMPARE(text(tab, "labelBeepCountValue"), QStringLiteral("2"));
        QCOMPARE(text(tab, "labelIDValue"), QStringLiteral("7"));
        QCOMPARE(text(tab, "labelCodeValue"), QStringLiteral("3"));
    } else if (type == 1) {
        QCOMPARE(text(tab, "labelHostValue"), QStringLiteral("127.0.0.1"));
    } else if (type == 0) {
        QCOMPARE(text(tab, "labelPortValue"), layoutHost->path(QStringLiteral("tty0")));
    }
    ScreenShots::save(run.tabs, QStringLiteral("type-%1-%2").arg(type).arg(unlocked ? "unlocked" : "locked"));
}

void tst_TerminalGui::noService()
{
    const ReservedPort unserved;
    const quint16 port = unserved.port();
    TabRun run(serviceSection(port));
    TerminalGui* tab = run.add(1, true);
    QTRY_VERIFY(logged(QStringLiteral("[ERROR] Failed to connect to tcp://127.0.0.1:%1/NorviService").arg(port)));
    QStringList visible;
    for (QPushButton* button : tab->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(tab)) {
            visible << button->objectName();
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        }
    }
    visible.sort();
    QCOMPARE(visible, QStringList({"pushButtonDebug", "pushButtonSend", "pushButtonStatus"}));
    for (const char* name : {"labelFirmware", "labelSerial", "labelNameValue", "labelPortValue"})
        QCOMPARE(text(tab, name), QStringLiteral("?"));
    // What the service or the terminal says is never read as markup.
    for (QLabel* label : tab->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("?") || label->objectName() == QStringLiteral("labelMsg"))
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
}

void tst_TerminalGui::statusByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("family");
    const int main = int(TerminalSim::Family::Main);
    const int vexa87 = int(TerminalSim::Family::Vexa87);
    const int vexa62 = int(TerminalSim::Family::Vexa62);
    QTest::addRow("type 0, socat pty") << 0 << true << main;
    QTest::addRow("type 1") << 1 << false << main;
    QTest::addRow("type 3, device 73 on a socat pty") << 3 << true << -1;
    QTest::addRow("type 4, socat pty") << 4 << true << vexa87;
    QTest::addRow("type 5") << 5 << false << vexa87;
    QTest::addRow("type 7, socat pty") << 7 << true << vexa62;
    QTest::addRow("type 8") << 8 << false << vexa62;
}

// Each terminal type answers Status: the firmware and the serial number as "decimal (0xHEX)", a green strip.
void tst_TerminalGui::statusByType()
{
    QFETCH(int, type);
    QFETCH(bool, serial);
    QFETCH(int, family);
    ServiceHost host;
    QString version;
    if (serial) {
        const QString path = host.addSerialTerminal([family, &version](QIODevice* line) {
            if (family < 0) {
                auto* sim = new Vexa73Sim(line);
                version = sim->model.version;
                sim->attach(line);
            } else {
                auto* sim = new TerminalSim(line);
                sim->model.family = TerminalSim::Family(family);
                version = sim->model.version;
                sim->attach(line);
            }
        });
        QVERIFY2(!path.isEmpty(), "no socat pseudo-terminal pair");
        QVERIFY(host.writeIni(host.iniText()
            + QStringLiteral("[Terminals]\nCount=1\n\n[Terminal1]\nType=%1\nPort=%2\n").arg(type).arg(path)));
    } else {
        host.addTerminals(1);
        host.onTerminals([family, &version](const QVector<TerminalSim*>& terminals) {
            terminals.at(0)->model.family = TerminalSim::Family(family);
            version = terminals.at(0)->model.version;
        });
        QVERIFY(host.writeIni(withTerminal(host.iniText(), 1, QStringLiteral("Type=%1").arg(type))));
    }
    QVERIFY(serve(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    QTRY_VERIFY_WITH_TIMEOUT(button(tab, "pushButtonStatus")->isEnabled(), startTimeoutMs);
    button(tab, "pushButtonStatus")->click();
    QTRY_COMPARE_WITH_TIMEOUT(text(tab, "labelFirmware"), version, startTimeoutMs);
    const QRegularExpressionMatch number
        = QRegularExpression(QStringLiteral("^(\\d+) \\(0x([0-9A-F]+)\\)$")).match(text(tab, "labelSerial"));
    QVERIFY2(number.hasMatch(), qPrintable(text(tab, "labelSerial")));
    QCOMPARE(number.captured(1).toUInt(), number.captured(2).toUInt(nullptr, 16));
    QTRY_COMPARE(run.strip(0), QColor(Qt::green));
}

void tst_TerminalGui::statusAndStrip()
{
    ServiceHost host;
    host.addTerminals(3);
    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(1)->model.family = TerminalSim::Family::Vexa87;
        terminals.at(1)->model.serial = 300;
    });
    QVERIFY(host.writeIni(withTerminal(host.iniText(), 2, QStringLiteral("Type=5"))));
    QVERIFY(serve(host, 3));
    TabRun run(serviceSection(host.port()));
    QList<TerminalGui*> tabs;
    for (uint i = 1; i <= 3; ++i)
        tabs << run.add(i);

    button(tabs.at(1), "pushButtonStatus")->click();
    QTRY_COMPARE(text(tabs.at(1), "labelSerial"), QStringLiteral("300 (0x12C)"));
    QVERIFY(!text(tabs.at(1), "labelFirmware").isEmpty());
    QTRY_COMPARE(run.strip(1), QColor(Qt::green));
    QVERIFY(run.logOf(1).contains(QStringLiteral("Status")));
    QTRY_VERIFY(logged(QStringLiteral("Requesting last periodic status check")));

    // A language change shows the form's texts anew: the status values are unknown again until the next
    // answer, while the terminal's index and address stay.
    const QString port = text(tabs.at(1), "labelPortValue");
    QTranslator serbian;
    QVERIFY(serbian.load(QStringLiteral(":/norvi-sr-lat.qm")));
    QCoreApplication::installTranslator(&serbian);
    QTRY_COMPARE(button(tabs.at(1), "pushButtonSend")->text(), QStringLiteral("Preuzmi"));
    for (const char* name : {"labelSerial", "labelFirmware", "labelDateTime", "labelBuffer"})
        QCOMPARE(text(tabs.at(1), name), QStringLiteral("?"));
    QCOMPARE(text(tabs.at(1), "labelMsg"), QStringLiteral("OK"));
    QCOMPARE(text(tabs.at(1), "labelIndexValue"), QStringLiteral("2"));
    QCOMPARE(text(tabs.at(1), "labelHostValue"), QStringLiteral("127.0.0.1"));
    QCOMPARE(text(tabs.at(1), "labelPortValue"), port);
    QCoreApplication::removeTranslator(&serbian);
    QTRY_COMPARE(button(tabs.at(1), "pushButtonSend")->text(), QStringLiteral("Send"));

    // A tab before it goes, as a remote terminal's does: the third terminal's status colours its own tab,
    // now the second, whose state the test clears first.
    delete tabs.takeAt(1);
    QCOMPARE(run.tabs->count(), 2);
    run.bar()->setTabData(1, QVariant());
    QCOMPARE(run.strip(1), QColor(Qt::darkGray));
    const QColor before = run.strip(0);
    button(tabs.at(1), "pushButtonStatus")->click();
    QTRY_COMPARE(run.strip(1), QColor(Qt::green));
    QCOMPARE(run.strip(0), before);
}

void tst_TerminalGui::periodicCheckFails()
{
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(
        host.writeIni(withTerminal(host.iniText(), 1, QStringLiteral("Type=1\nPing=true\nPingPeriod=1\nPingUnit=0"))));
    QVERIFY(serve(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    QSignalSpy finished(tab, &TerminalGui::sigPingFinished);
    QTRY_VERIFY_WITH_TIMEOUT(run.logOf(0).contains(QStringLiteral("Periodic status check SUCCEEDED")), startTimeoutMs);
    QTRY_COMPARE(run.strip(0), QColor(Qt::green));
    QVERIFY(!finished.isEmpty());
    QCOMPARE(finished.first(), QVariantList({true, tab->terminalName()}));

    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        for (int i = 0; i < 50; ++i)
            terminals.at(0)->inject(TerminalSim::At::Soh, TerminalSim::Fault::Silence);
    });
    QTRY_COMPARE_WITH_TIMEOUT(text(tab, "labelMsg"), QStringLiteral("Periodic status check FAILED"), startTimeoutMs);
    QTRY_COMPARE(run.strip(0), QColor(Qt::red));
    QCOMPARE(finished.last(), QVariantList({false, tab->terminalName()}));
    // The first answer to the tab's own request raised nothing: every message came from a periodic check.
    QCOMPARE(finished.size(), run.logOf(0).filter(QStringLiteral("Periodic status check")).size());

    // The checks of a silent terminal follow each other a period apart, and the tab's own request is sent
    // only between two of them (the button is disabled meanwhile) and refused as busy when the next one
    // starts before it arrives: sent again then, until the terminal takes it.
    const QString refused = QStringLiteral("\\|CmdStatus\\|\\d+\\] busy$");
    for (int refusals = host.countLines(refused); text(tab, "labelMsg") != QStringLiteral("Timeout");) {
        QTRY_VERIFY_WITH_TIMEOUT(button(tab, "pushButtonStatus")->isEnabled(), startTimeoutMs);
        button(tab, "pushButtonStatus")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            text(tab, "labelMsg") == QStringLiteral("Timeout") || host.countLines(refused) > refusals, startTimeoutMs);
        refusals = host.countLines(refused);
    }
    // The time-out shown is the tab's own request's, not a check's.
    QTRY_COMPARE(host.countLines(QStringLiteral("\\|CmdStatus\\|\\d+\\] timeout$")), 1);
}

void tst_TerminalGui::registrationRows()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    QSignalSpy alarms(tab, &TerminalGui::sigNewRegs);
    int items = 0;
    connect(tab, &TerminalGui::sigNewItem, this, [&items] { ++items; });
    QTRY_VERIFY(button(tab, "pushButtonSend")->isEnabled());

    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(0)->send(TerminalSim::opening(false) + TerminalSim::block({good1, "garbage", good2}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(run.tree->topLevelItemCount(), 2, startTimeoutMs);
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(items, 2);
    const Registration first(good1, 1);
    QTreeWidgetItem* row = run.tree->topLevelItem(0);
    QCOMPARE(row->text(0), first.media());
    QCOMPARE(row->text(1), first.datetime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(row->text(2), QString::number(first.code()));
    QCOMPARE(row->text(3), QString::number(first.id()));
    QVERIFY(row->text(4).startsWith(good1));
    QVERIFY(run.tree->topLevelItem(1)->text(4).startsWith(good2));

    // The buffer read out by Send: rows, but no alarm.
    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(0)->model.regs = QStringList({good1, good2});
    });
    button(tab, "pushButtonSend")->click();
    QTRY_COMPARE_WITH_TIMEOUT(run.tree->topLevelItemCount(), 4, startTimeoutMs);
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(items, 4);
}

void tst_TerminalGui::sharedRowLimit()
{
    const ReservedPort unserved;
    TabRun run(serviceSection(unserved.port()));
    TerminalGui* one = run.add(1);
    TerminalGui* two = run.add(2);
    QSignalSpy alarms(one, &TerminalGui::sigNewRegs);
    QStringList first;
    QStringList second;
    // Device-8x registrations whose media IDs count up, so that each row tells where it came from.
    for (int i = 0; i < 150; ++i)
        first << QStringLiteral("1712607081%1").arg(i, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('1');
    for (int i = 0; i < 100; ++i)
        second << good2;
    one->onRegs(RegistrationList(first + QStringList(QStringLiteral("garbage")), false, 1));
    QCOMPARE(run.tree->topLevelItemCount(), 150);
    QCOMPARE(alarms.size(), 1);
    two->onRegs(RegistrationList(second, true, 2));
    QCOMPARE(run.tree->topLevelItemCount(), TerminalGui::regRowLimit);
    // The oldest 50 went: the first tab's 51st row is now the first.
    QVERIFY(run.tree->topLevelItem(0)->text(4).startsWith(first.at(50)));
    QVERIFY(run.tree->topLevelItem(99)->text(4).startsWith(first.at(149)));
    QVERIFY(run.tree->topLevelItem(100)->text(4).startsWith(good2));
}

void tst_TerminalGui::onLineSwitch()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    auto* box = child<QCheckBox>(tab, "checkBoxOnLine");
    QTRY_VERIFY(box->isChecked());
    QTRY_VERIFY(box->isEnabled());

    box->click();
    QVERIFY(run.logOf(0).contains(QStringLiteral("Ignoring regs: 1")));
    // Once in a loaded run the setting was not in the file 30 s later: the file and the service's log then
    // tell why.
    const bool offLineKept = QTest::qWaitFor(
        [&] {
            return QSettings(host.iniPath(), QSettings::IniFormat).value(QStringLiteral("Terminal1/OnLine")).toString()
                == QStringLiteral("0");
        },
        startTimeoutMs);
    QVERIFY2(offLineKept,
        qPrintable(QStringLiteral("INI file:\n%1\nservice log:\n%2")
                       .arg(QString::fromUtf8(readAll(host.iniPath())), host.logLines().join(QLatin1Char('\n')))));

    // Another client puts it back on line; the box follows.
    ClientObject other;
    QVERIFY(!other.connect(host.url()).isError());
    other.setIndex(1);
    other.ignoreRegs(false);
    QTRY_VERIFY_WITH_TIMEOUT(box->isChecked(), startTimeoutMs);
    QVERIFY(run.logOf(0).contains(QStringLiteral("Ignore regs status: 0")));
}

void tst_TerminalGui::onLineHiddenInMaintenance()
{
    ServiceHost host;
    host.addTerminals(1);
    QVERIFY(host.writeIni(host.iniText(QStringLiteral("Maintenance=true"))));
    host.start();
    QVERIFY(host.waitReady());
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    QVERIFY(!child<QCheckBox>(tab, "checkBoxOnLine")->isVisibleTo(tab));
    QVERIFY(button(tab, "pushButtonStatus")->isVisibleTo(tab));
}

void tst_TerminalGui::directCommandList()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(
        serviceSection(host.port()) + QStringLiteral("[DirCmdTerm1]\nCount=2\nName1=Gate\nList1=2, 0, 5\nList2=\n"));
    TerminalGui* tab = run.add(1);
    const QList<QPushButton*> lists
        = buttonsLabelled(tab, QStringLiteral("Gate")) + buttonsLabelled(tab, QStringLiteral("DirCmd"));
    QCOMPARE(lists.size(), 2);
    QTRY_VERIFY(lists.at(0)->isEnabled());
    host.onTerminals([](const QVector<TerminalSim*>& terminals) { terminals.at(0)->clearLog(); });

    // What the tab logs and when it lets the controls go, in one sequence.
    QStringList sequence;
    connect(tab, &TerminalGui::sigLogWrite, this,
        [&sequence](int, const QString& line) { sequence << line.left(line.lastIndexOf(QStringLiteral(" ["))); });
    connect(tab, &TerminalGui::sigEnableControls, this, [&sequence](bool enabled) {
        if (enabled)
            sequence << QStringLiteral("idle");
    });
    lists.at(1)->click(); // an empty list does nothing
    QVERIFY(sequence.isEmpty());
    lists.at(0)->click();
    tab->executeDirCmdList(0); // a click while the list runs sends nothing
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(QStringLiteral("Done executing direct commands.")), startTimeoutMs);
    QCOMPARE(directCommands(host), QList<int>({2, 0, 5}));
    QCOMPARE(sequence.filter(QStringLiteral("Executing")),
        QStringList({"Executing direct command 2", "Executing direct command 0", "Executing direct command 5"}));
    // Each step goes out only after the terminal was idle again.
    for (int step : {0, 5}) {
        const int sent = sequence.indexOf(QStringLiteral("Executing direct command %1").arg(step));
        QCOMPARE(sequence.at(sent - 1), QStringLiteral("idle"));
    }
    QCOMPARE(sequence.last(), QStringLiteral("Done executing direct commands."));
    QVERIFY(!sequence.contains(QStringLiteral("Direct command timeout.")));
    QTest::qWait(TerminalGui::dirCmdStepMs + 200); // the watchdog was stopped with the last step
    QVERIFY(!sequence.contains(QStringLiteral("Direct command timeout.")));
}

void tst_TerminalGui::directCommandTimeout()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(serviceSection(host.port()) + gateList);
    TerminalGui* tab = run.add(1);
    QPushButton* gate = gateAnswered(host, tab, TerminalSim::Fault::Silence);
    QVERIFY(gate);

    QElapsedTimer sinceSent;
    sinceSent.start();
    gate->click();
    QTRY_VERIFY_WITH_TIMEOUT(run.logOf(0).contains(QStringLiteral("Direct command timeout.")), startTimeoutMs);
    QVERIFY(sinceSent.elapsed() >= TerminalGui::dirCmdStepMs);
    // The terminal's own time-out ends the step later: nothing more is sent.
    QTRY_COMPARE_WITH_TIMEOUT(text(tab, "labelMsg"), QStringLiteral("Timeout"), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(gate->isEnabled(), startTimeoutMs);
    QCOMPARE(run.logOf(0).filter(QStringLiteral("Executing direct command")),
        QStringList(QStringLiteral("Executing direct command 2")));
    QCOMPARE(run.logOf(0).filter(QStringLiteral("Done executing")).size(), 0);
    QVERIFY(!directCommands(host).contains(0));
}

// The terminal refuses every step: the failure ends the list. The service reports the terminal idle just
// before the failure, so the step after the refused one may still have gone out, but none after that.
void tst_TerminalGui::directCommandRefused()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(serviceSection(host.port()) + gateList);
    TerminalGui* tab = run.add(1);
    QPushButton* gate = gateAnswered(host, tab, TerminalSim::Fault::Nak);
    QVERIFY(gate);
    QSignalSpy fails(tab->findChild<ClientObject*>(), &ClientObject::sigFail);
    gate->click();
    QTRY_VERIFY_WITH_TIMEOUT(!fails.isEmpty(), startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(gate->isEnabled(), startTimeoutMs);
    QTest::qWait(TerminalGui::dirCmdStepMs + 500);
    QVERIFY(!directCommands(host).contains(5));
    QVERIFY(!run.logOf(0).contains(QStringLiteral("Executing direct command 5")));
    QVERIFY(!run.logOf(0).contains(QStringLiteral("Done executing direct commands.")));
    QCOMPARE(text(tab, "labelMsg"), fails.last().first().toString());
}

void tst_TerminalGui::debugReadOut()
{
    ServiceHost host;
    host.addTerminals(1);
    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        terminals.at(0)->model.family = TerminalSim::Family::Vexa87;
        terminals.at(0)->model.debugText = QByteArrayLiteral("RST 3\r<b>ERR</b> 0\r");
    });
    QVERIFY(host.writeIni(withTerminal(host.iniText(), 1, QStringLiteral("Type=5"))));
    QVERIFY(serve(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1);
    QTRY_VERIFY(button(tab, "pushButtonDebug")->isEnabled());
    QSignalSpy answers(tab->findChild<ClientObject*>(), &ClientObject::sigDebug);

    ModalDriver driver;
    QString shown;
    driver.expect(
        QStringLiteral("DlgDebugResponse"), QStringLiteral("Debug"), QStringLiteral("OK"), [&](QWidget* dialog) {
            auto* edit = dialog->findChild<QPlainTextEdit*>();
            shown = edit->toPlainText();
            QVERIFY(edit->isReadOnly());
            QVERIFY(edit->textInteractionFlags() & Qt::TextSelectableByMouse);
            QVERIFY(edit->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            ScreenShots::save(dialog, QStringLiteral("debug"));
        });
    button(tab, "pushButtonDebug")->click();
    QVERIFY(driver.finish());
    QCOMPARE(answers.size(), 1);
    // The terminal ends each line with CR; the dialog shows the lines as they are.
    QCOMPARE(shown, answers.first().first().toString().replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed());
    QVERIFY(shown.contains(QStringLiteral("<b>ERR</b> 0")));
}

void tst_TerminalGui::configWindow()
{
    ServiceHost host;
    QVERIFY(serveOne(host));
    TabRun run(serviceSection(host.port()));
    TerminalGui* tab = run.add(1, true);
    QPushButton* config = button(tab, "pushButtonCnf");
    QPushButton* idTable = button(tab, "pushButtonIDTable");
    QVERIFY(config->isVisibleTo(tab));
    QVERIFY(config->isEnabled() && idTable->isEnabled());

    config->click();
    auto* window = qobject_cast<CnfWindow*>([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<CnfWindow*>(widget))
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    }());
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QTRY_VERIFY(!config->isEnabled());
    QVERIFY(!idTable->isEnabled());
    // A job that the window started on the tab's connection, stalled by a silent terminal, is cancelled
    // when the window closes.
    host.onTerminals([](const QVector<TerminalSim*>& terminals) {
        for (int i = 0; i < 10; ++i)
            terminals.at(0)->inject(TerminalSim::At::Reply, TerminalSim::Fault::Silence);
    });
    auto* client = tab->findChild<ClientObject*>();
    QSignalSpy scriptEnds(client, &ClientObject::sigCmdScriptFinished);
    QSignalSpy scriptStarts(client, &ClientObject::sigCmdScriptStart);
    client->idtElemGetAll();
    QTRY_COMPARE_WITH_TIMEOUT(scriptStarts.size(), 1, startTimeoutMs);
    QPointer<CnfWindow> watched(window);
    QSignalSpy quits(qApp, &QCoreApplication::aboutToQuit);
    window->close();
    QTRY_VERIFY(watched.isNull());
    QVERIFY(config->isEnabled() && idTable->isEnabled());
    QCOMPARE(quits.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(scriptEnds.size(), 1, startTimeoutMs);
    QCOMPARE(scriptEnds.first().at(1).toString(), QStringLiteral("Cancel"));

    // A window still open goes with its tab.
    config->click();
    QTRY_VERIFY(!config->isEnabled());
    QPointer<QWidget> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<CnfWindow*>(widget))
            open = widget;
    }
    QVERIFY(open);
    delete tab;
    QTRY_VERIFY(open.isNull());
}

CONSOLE_TEST_MAIN(tst_TerminalGui)

#include "tst_terminalgui.moc"
