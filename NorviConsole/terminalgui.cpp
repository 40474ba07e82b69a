/*
 * Runs one terminal's tab over a ClientObject. The constructor wires the buttons, connects,
 * selects the terminal by its index and lays the tab out by the terminal's type; after that the
 * buttons send requests and the answers come back as client signals. The slots keep two shared
 * states, working and pingOk, from which enableByRule() sets the controls and colourTab() the
 * tab's strip. A direct-command list runs step by step: sendDirCmdStep() sends one byte, and the
 * next idle report in onTermWorking() moves on to the following one.
 */
#include "terminalgui.h"

#include "cnfwindow.h"
#include "dlgdebugresponse.h"
#include "serviceaddress.h"
#include "termtabwidget.h"
#include "ui_terminalgui.h"

#include <clientobject.h>
#include <logtext.h>
#include <settingsini.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The status words the tab sets itself are not translated.
const QString okText = QStringLiteral("OK");
const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The service's terminal type codes.
enum TerminalType {
    Serial = 0,
    Tcp = 1,
    UsbReader = 2,
    Vexa73 = 3,
    Vexa87Serial = 4,
    Vexa87Tcp = 5,
    Vexa62Serial = 7,
    Vexa62Tcp = 8
};

bool isVexa62(int type)
{
    return type == Vexa62Serial || type == Vexa62Tcp;
}

// The Vexa62 types count here too, so layoutByType() asks isVexa62() again where the two families
// differ.
bool isVexa8x(int type)
{
    return type == Vexa87Serial || type == Vexa87Tcp || isVexa62(type);
}

// A title label and its value label.
using Row = std::pair<QLabel*, QLabel*>;

void hideRows(std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        row.first->hide();
        row.second->hide();
    }
}

// A value of 10 with the hex text "0A" gives "10 (0x0A)"; the hex digits are taken from the caller
// as they are.
QString decimalAndHex(uint value, const QString& hex)
{
    return QString::number(value) + QStringLiteral(" (0x") + hex + QLatin1Char(')');
}

} // namespace

TerminalGui::TerminalGui(uint index, QTreeWidget* regTree, TermTabWidget* termTabs)
    : QWidget(termTabs)
    , ui(std::make_unique<Ui::TerminalGui>())
    , terminalIndex(index)
    , regTree(regTree)
    , termTabs(termTabs)
{
    // One timer serves all steps of a direct-command list: each step starts it again, and it fires
    // only when a step outlasts dirCmdStepMs.
    dirCmdTimer = new QTimer(this);
    dirCmdTimer->setInterval(dirCmdStepMs);
    dirCmdTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, and a step has its full time.
    dirCmdTimer->setTimerType(Qt::PreciseTimer);
    connect(dirCmdTimer, &QTimer::timeout, this, &TerminalGui::onDirCmdTmr);
    Journal::connectToLog(this);

    ui->setupUi(this);
    connect(termTabs, &TermTabWidget::sigTabInserted, this, &TerminalGui::onTabInserted);
    connect(ui->pushButtonStatus, &QPushButton::clicked, this, &TerminalGui::status);
    connect(ui->pushButtonSend, &QPushButton::clicked, this, &TerminalGui::send);
    connect(ui->pushButtonTime, &QPushButton::clicked, this, &TerminalGui::time);
    connect(ui->pushButtonPack, &QPushButton::clicked, this, &TerminalGui::pack);
    connect(ui->pushButtonDebug, &QPushButton::clicked, this, &TerminalGui::debug);
    connect(ui->pushButtonCnf, &QPushButton::clicked, this, &TerminalGui::cnf);
    connect(ui->pushButtonReset, &QPushButton::clicked, this, &TerminalGui::reset);
    // clicked() comes from the user only, so the setChecked() in onIgnoreRegs() does not send the
    // state back to the service as a new request.
    connect(ui->checkBoxOnLine, &QCheckBox::clicked, this, &TerminalGui::ignoreRegs);
    // The Cnf button is left out because the configuration window's cnfWindowActive signal enables
    // and disables it instead.
    for (QWidget* control : QList<QWidget*> {ui->pushButtonStatus, ui->pushButtonSend, ui->pushButtonTime,
             ui->pushButtonPack, ui->pushButtonDebug, ui->pushButtonReset, ui->pushButtonDirCmds, ui->checkBoxOnLine})
        connect(this, &TerminalGui::sigEnableControls, control, &QWidget::setEnabled);

    // Must exist before ConnectTermEvents() and enableByRule(), which use it without a null check.
    client = new ClientObject(this);

    // The administrative buttons appear only while the console is unlocked.
    for (QWidget* button : {ui->pushButtonPack, ui->pushButtonTime, ui->pushButtonCnf, ui->pushButtonReset,
             ui->pushButtonDirCmds, ui->pushButtonIDTable})
        button->hide();
    ui->labelIndexValue->setText(QString::number(terminalIndex));
    ConnectTermEvents();
    // A failed connection leaves ConnectTermEvents() before its own call of onTermWorking(), so in
    // that case this call is what sets the controls.
    onTermWorking(false);
}

TerminalGui::~TerminalGui()
{
    // The configuration windows opened by cnf() are deleted through this signal; it goes out while
    // ui and client still exist.
    emit sigDestroying();
}

void TerminalGui::ConnectTermEvents()
{
    // Override cursors are stacked, so each way out of this method has to restore once, or the
    // whole application would keep the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ServiceAddress address = ServiceAddress::fromSettings();
    const QString shown = address.shownUrl();
    // The tab does not retry: the main window builds every tab again after its own reconnection.
    if (client->connect(address.url()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Failed to connect to ") + shown);
        QApplication::restoreOverrideCursor();
        return;
    }
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connected to ") + shown);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Assigned Client UUID: ") + client->clientUuid().toString());
    // The index goes first: the name, UUID, type and port asked for afterwards belong to the
    // terminal selected here.
    client->setIndex(terminalIndex);
    m_terminalName = client->termName().toString();
    m_terminalUuid = client->termUuid().toString();

    // These connections precede layoutByType(), which asks for the ignore state and the last
    // check, so the slots are in place when the answers come.
    connect(client, &ClientObject::sigLastPing, this, &TerminalGui::onLastPing);
    // sigIgnoreRegs is overloaded, so the bool signature has to be named for the pointer to be
    // unambiguous.
    connect(client, qOverload<bool>(&ClientObject::sigIgnoreRegs), this, &TerminalGui::onIgnoreRegs);
    connect(client, &ClientObject::sigStatus, this, &TerminalGui::onStatus);
    connect(client, &ClientObject::sigDebug, this, &TerminalGui::onDebug);
    connect(client, &ClientObject::sigTermWorking, this, &TerminalGui::onTermWorking);
    connect(client, &ClientObject::sigTimeout, this, &TerminalGui::onTimeout);
    connect(client, &ClientObject::sigFail, this, &TerminalGui::onFail);
    connect(client, &ClientObject::sigRegs, this, &TerminalGui::onRegs);
    connect(client, &ClientObject::sigPingFailed, this, &TerminalGui::onPingFailed);
    connect(client, &ClientObject::sigPingSucceeded, this, &TerminalGui::onPingSucceeded);
    onTermWorking(working);

    terminalType = client->termType().toInt();
    layoutByType();
    QApplication::restoreOverrideCursor();
}

void TerminalGui::layoutByType()
{
    // The first group shows a port text and no host, the TCP types a host and a port number; any
    // other type, known or not, shows neither row.
    switch (terminalType) {
    case Serial:
    case Vexa87Serial:
    case Vexa62Serial:
    case Vexa73:
        hideRows({{ui->labelHost, ui->labelHostValue}});
        ui->labelPortValue->setText(client->termPort().toString());
        break;
    case Tcp:
    case Vexa87Tcp:
    case Vexa62Tcp:
        ui->labelHostValue->setText(client->termHost().toString());
        ui->labelPortValue->setText(QString::number(client->termPortInt().toUInt()));
        break;
    default:
        hideRows({{ui->labelHost, ui->labelHostValue}, {ui->labelPort, ui->labelPortValue}});
        // The flag also keeps this tab from emitting sigPingFinished later on.
        usbReader = terminalType == UsbReader;
        break;
    }
    if (isVexa62(terminalType)) {
        for (QWidget* button : {ui->pushButtonSend, ui->pushButtonPack, ui->pushButtonIDTable})
            button->hide();
    }
    // Of all types, only the two Vexa87 ones keep the Debug button.
    if (isVexa8x(terminalType)) {
        hideRows({{ui->labelDIPTitle, ui->labelDIP}, {ui->labelLangTitle, ui->labelLang}});
        if (isVexa62(terminalType))
            ui->pushButtonDebug->hide();
    } else {
        ui->pushButtonDebug->hide();
        ui->pushButtonReset->hide();
    }

    LOG_WRITE(LogInfo, QString(), QStringLiteral("Reguesting ignore regs status"));
    client->ignoreRegs();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Requesting last periodic status check"));
    client->lastPing();
    // Asked once, at layout: a later change of the maintenance state shows only when the tab is
    // built again.
    ui->checkBoxOnLine->setVisible(!client->maintenance().toBool());

    if (usbReader) {
        hideRows({{ui->labelBufferTitle, ui->labelBuffer}, {ui->labelDateTimeTitle, ui->labelDateTime},
            {ui->labelFirmwareTitle, ui->labelFirmware}, {ui->labelDIPTitle, ui->labelDIP},
            {ui->labelDOWTitle, ui->labelDOW}, {ui->labelFatalsTitle, ui->labelFatals},
            {ui->labelLangTitle, ui->labelLang}, {ui->labelResetsTitle, ui->labelResets}});
        for (QWidget* control : QList<QWidget*> {ui->pushButtonStatus, ui->pushButtonSend, ui->pushButtonDirCmds,
                 ui->pushButtonCnf, ui->pushButtonIDTable, ui->checkBoxOnLine})
            control->hide();
        // Connected before the request, so the answer cannot be missed. The return below leaves
        // the reader without unlockable buttons and direct-command lists.
        connect(client, &ClientObject::sigUAResponse, this, &TerminalGui::onUAResponse);
        client->UARequest();
        return;
    }

    QList<QWidget*> unlockable = {ui->pushButtonTime, ui->pushButtonCnf, ui->pushButtonReset, ui->pushButtonDirCmds};
    // On a Vexa62 these two buttons stay unconnected, because a connected one would reappear at
    // the next unlock.
    if (!isVexa62(terminalType))
        unlockable << ui->pushButtonPack << ui->pushButtonIDTable;
    // The signal's bool goes straight to setVisible(), so locking again hides the buttons.
    // qAsConst() keeps the loop from detaching the list.
    for (QWidget* button : qAsConst(unlockable))
        connect(this, &TerminalGui::sigUnlock, button, &QWidget::setVisible);
    if (terminalType == Vexa73) {
        hideRows({{ui->labelDIPTitle, ui->labelDIP}, {ui->labelDOWTitle, ui->labelDOW},
            {ui->labelFatalsTitle, ui->labelFatals}, {ui->labelLangTitle, ui->labelLang},
            {ui->labelResetsTitle, ui->labelResets}});
    }
    // onUAResponse() fills these rows, and it is connected for the USB reader only, so here they
    // would stay without values.
    hideRows({{ui->labelNameTitle, ui->labelNameValue}, {ui->labelIDTitle, ui->labelIDValue},
        {ui->labelCodeTitle, ui->labelCodeValue}, {ui->labelBeepCountTitle, ui->labelBeepCountValue}});
    // Codes 0, 1 and 4 to 8 get direct-command buttons; Vexa73 (3) does not, and the USB reader
    // (2) has already returned above.
    if (terminalType == Serial || terminalType == Tcp || (terminalType >= Vexa87Serial && terminalType <= Vexa62Tcp))
        initDirCmdButtons();
}

void TerminalGui::colourTab()
{
    // The tab's own current place: a remote terminal's tab that went away moves the later tabs along.
    const int position = termTabs->indexOf(this);
    // indexOf() gives -1 while the tab is not in the widget, for example when an answer arrives
    // before its insertion; there is no strip to colour then.
    if (position >= 0)
        termTabs->setTabStateColor(position, ui->checkBoxOnLine->isChecked(), pingOk);
}

// Both conditions count: a busy terminal gets no further command from the buttons, and a lost
// connection could carry none. The rule is evaluated only when this is called, so code that
// changes working has to call it afterwards.
void TerminalGui::enableByRule()
{
    emit sigEnableControls(!working && client->state() == QtRpc::ClientProxy::Connected);
}

// Clears an earlier "Timeout" or failure text before the request; the answer arrives in
// onStatus(). send(), time(), pack() and debug() follow the same pattern.
void TerminalGui::status()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Status"));
    ui->labelMsg->setText(okText);
    client->status();
}

// The buffer read out this way comes back through onRegs() as a block, which is kept from the
// alarms.
void TerminalGui::send()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Send"));
    ui->labelMsg->setText(okText);
    client->send();
}

void TerminalGui::time()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Time"));
    ui->labelMsg->setText(okText);
    client->time();
}

void TerminalGui::pack()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Pack"));
    ui->labelMsg->setText(okText);
    client->pack();
}

void TerminalGui::debug()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Debug"));
    ui->labelMsg->setText(okText);
    client->debug();
}

// Unlike the other commands, this one leaves the message label as it is.
void TerminalGui::reset()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Reset"));
    client->reset();
}

// The box and the service's flag are opposites: unchecking gives val = false, logs "Ignoring regs:
// 1" and sends ignoreRegs(true).
void TerminalGui::ignoreRegs(bool val)
{
    // An unchecked box takes the terminal off line: its registrations are ignored.
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Ignoring regs: ") + QString::number(int(!val)));
    client->ignoreRegs(!val);
}

// The window works on the tab's own client, so both share one connection, and its life is bound to
// the tab through sigDestroying. While it is active the Cnf button is disabled, so a click cannot
// open a second one.
void TerminalGui::cnf()
{
    auto* window = new CnfWindow(client, nullptr);
    connect(this, &TerminalGui::sigDestroying, window, &QObject::deleteLater);
    connect(window, &CnfWindow::cnfWindowActive, ui->pushButtonCnf, &QWidget::setDisabled);
    connect(window, &CnfWindow::cnfWindowActive, ui->pushButtonIDTable, &QWidget::setDisabled);
    connect(window, &CnfWindow::cnfWindowActive, this, &TerminalGui::onWindowActive);
    window->show();
}

void TerminalGui::onWindowActive(bool active)
{
    // A closing window may leave a command script of its own running on the terminal.
    if (!active)
        client->scriptCancel();
}

// Differs from pingFinished() in two ways: it leaves the message label alone, and its first call
// emits no sigPingFinished.
void TerminalGui::onLastPing(bool val)
{
    if (val)
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Startup periodic status check SUCCEEDED"));
    else
        LOG_WRITE(LogWarning, QString(), QStringLiteral("Startup periodic status check FAILED"));
    // Stored before colourTab(), which reads it.
    pingOk = val;
    colourTab();
    enableByRule();
    // The answer to the tab's own start-up request raises no tray message.
    if (firstLastPing) {
        firstLastPing = false;
        return;
    }
    if (!usbReader)
        emit sigPingFinished(val, m_terminalName);
}

// shownText is a translation key that the callers mark with QT_TR_NOOP(). It is looked up only
// here, so the label follows the chosen language while the log text stays untranslated.
void TerminalGui::pingFinished(bool ok, const QString& logText, const char* shownText)
{
    LOG_WRITE(ok ? LogInfo : LogWarning, QString(), logText);
    pingOk = ok;
    ui->labelMsg->setText(tr(shownText));
    colourTab();
    enableByRule();
    if (!usbReader)
        emit sigPingFinished(ok, m_terminalName);
}

void TerminalGui::onPingFailed()
{
    pingFinished(false, QStringLiteral("Periodic status check FAILED"), QT_TR_NOOP("Periodic status check FAILED"));
}

void TerminalGui::onPingSucceeded()
{
    pingFinished(
        true, QStringLiteral("Periodic status check SUCCEEDED"), QT_TR_NOOP("Periodic status check  SUCCEEDED"));
}

void TerminalGui::onIgnoreRegs(bool val)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Ignore regs status: ") + QString::number(int(val)));
    // The box has to be the opposite of val, so equal values mean it is out of date: val = true
    // with a checked box unchecks it.
    if (ui->checkBoxOnLine->isChecked() == val)
        ui->checkBoxOnLine->setChecked(!val);
    colourTab();
}

void TerminalGui::onStatus(Status status)
{
    ui->labelBuffer->setText(QString::number(status.buffer()));
    ui->labelDateTime->setText(status.datetime().toString(dateTimeFormat));
    ui->labelDIP->setText(decimalAndHex(status.dip(), status.dipHex()));
    ui->labelDOW->setText(status.dowString());
    ui->labelFatals->setText(QString::number(status.fatal()));
    ui->labelFirmware->setText(status.version());
    ui->labelLang->setText(status.langString());
    ui->labelResets->setText(QString::number(status.reset()));
    ui->labelSerial->setText(decimalAndHex(status.serial(), status.serialHex()));
    // A status that arrives shows that the terminal answers, so the strip turns green even after a
    // failed check, without a sigPingFinished.
    pingOk = true;
    colourTab();
}

void TerminalGui::onDebug(QString txt)
{
    DlgDebugResponse dialog(this);
    dialog.setResponse(txt);
    // exec() runs its own event loop, so client signals are still handled while the dialog is
    // open.
    dialog.exec();
}

// Besides showing the busy state, this drives a running direct-command list, where each idle
// report counts as the end of the current step. With three bytes, step 0 is sent by
// executeDirCmdList(); idle reports then raise dirCmdStep to 1 and 2, which are sent, and to 3,
// which ends the list.
void TerminalGui::onTermWorking(bool w)
{
    working = w;
    ui->labelMsg->setText(w ? QStringLiteral("Busy") : okText);
    enableByRule();
    if (w || !dirCmdRunning)
        return;
    // Without this stop the timer would still fire after the last step and log a timeout for a
    // finished list.
    dirCmdTimer->stop();
    ++dirCmdStep;
    if (dirCmdStep >= dirCmdLists.value(dirCmdListIndex).size()) {
        dirCmdRunning = false;
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Done executing direct commands."));
        return;
    }
    sendDirCmdStep();
}

// Clearing dirCmdRunning drops the rest of a list: a later idle report then returns from
// onTermWorking() before the next step. onFail() does the same.
void TerminalGui::onTimeout()
{
    dirCmdRunning = false;
    ui->labelMsg->setText(QStringLiteral("Timeout"));
}

void TerminalGui::onFail(QString msg)
{
    dirCmdRunning = false;
    ui->labelMsg->setText(msg);
}

void TerminalGui::onRegs(RegistrationList regList)
{
    // The alarms watch live registrations only, not a buffer read out by Send.
    if (!regList.block())
        emit sigNewRegs(regList);
    for (const Registration& reg : regList.list()) {
        // Such entries get no row, although a live list reaches the alarms whole.
        if (!reg.ok())
            continue;
        auto* row = new QTreeWidgetItem({reg.media(), reg.datetime().toString(dateTimeFormat),
            QString::number(reg.code()), QString::number(reg.id()), reg.raw()});
        // The tree now owns the row. Receivers of sigNewItem must not keep the pointer, because
        // trimming, by this tab or another, deletes old rows.
        regTree->addTopLevelItem(row);
        emit sigNewItem(row);
    }
    // Rows are appended, so the oldest stand at the top: with 203 rows the first three go.
    // takeTopLevelItem() gives up ownership, which is why the row is deleted here.
    while (regTree->topLevelItemCount() > regRowLimit)
        delete regTree->takeTopLevelItem(0);
    regTree->scrollToBottom();
}

void TerminalGui::onUAResponse(
    QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec)
{
    // The reader's database and keyboard switches and its media length are not shown.
    ui->labelNameValue->setText(strName);
    ui->labelSerial->setText(strSerial);
    ui->labelBeepCountValue->setText(QString::number(beepCount));
    ui->labelIDValue->setText(QString::number(id));
    ui->labelCodeValue->setText(QString::number(ec));
}

// Can be called again to reread the settings: deleting the old buttons also removes their
// connections and their places in the layout.
void TerminalGui::initDirCmdButtons()
{
    qDeleteAll(dirCmdButtons);
    dirCmdButtons.clear();
    dirCmdNames.clear();
    dirCmdLists.clear();
    SettingsIni* settings = SettingsIniInstance();
    const uint count = settings->valueTermDirCmdCount(terminalIndex);
    for (uint i = 1; i <= count; ++i) {
        // The settings number the lists from 1, the maps from 0: list 1 is kept under key 0.
        const int key = int(i - 1);
        dirCmdNames.insert(key, settings->valueTermDirCmdName(terminalIndex, i));
        dirCmdLists.insert(key, settings->valueTermDirCmdList(terminalIndex, i));
        auto* button = new QPushButton(dirCmdNames.value(key), this);
        connect(this, &TerminalGui::sigEnableControls, button, &QWidget::setEnabled);
        // key is captured by value because it is gone after this turn of the loop.
        connect(button, &QPushButton::clicked, this, [this, key] { executeDirCmdList(key); });
        ui->verticalLayoutDirCmd->addWidget(button);
        dirCmdButtons << button;
    }
}

// A second list cannot start during the first, since both would share dirCmdStep and the timer. An
// unknown idx yields an empty list from value() and is ignored like one.
void TerminalGui::executeDirCmdList(int idx)
{
    if (dirCmdRunning || dirCmdLists.value(idx).isEmpty())
        return;
    dirCmdListIndex = idx;
    dirCmdRunning = true;
    dirCmdStep = 0;
    sendDirCmdStep();
}

// Needs dirCmdStep to lie inside the list, as at() accepts no index past the end;
// executeDirCmdList() turns away empty lists and onTermWorking() compares with the size first.
void TerminalGui::sendDirCmdStep()
{
    // The cast keeps bytes from 0x80 up in range: a signed char of -56 becomes 200 instead of a
    // huge uint.
    const uint command = quint8(dirCmdLists.value(dirCmdListIndex).at(dirCmdStep));
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Executing direct command ") + QString::number(command));
    // Started before the request, so that an idle report during the call finds a running timer to
    // stop, not one that starts afterwards.
    dirCmdTimer->start();
    client->directCommand(command);
}

// The remaining steps are dropped, and a late idle report finds dirCmdRunning false and sends
// nothing more.
void TerminalGui::onDirCmdTmr()
{
    LOG_WRITE(LogError, QString(), QStringLiteral("Direct command timeout."));
    dirCmdRunning = false;
    dirCmdTimer->stop();
}

// The signal reaches every tab, so each one picks out its own insertion. Index 3 with the name
// "Gate" gives "3. Gate".
void TerminalGui::onTabInserted(int index)
{
    if (index == termTabs->indexOf(this))
        termTabs->setTabText(index, QStringLiteral("%1. %2").arg(terminalIndex).arg(m_terminalName));
}

void TerminalGui::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
