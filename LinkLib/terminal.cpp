/*
 * Serves one terminal on a byte device and gives the line to one user at a time: a single command,
 * a script job or the listener that takes in registrations. admit() and execNewCmdScript() start a
 * request when the terminal is free and its client's turn has come, and otherwise discard it.
 * Incoming bytes are spread through _sigNewData to the listener and to whatever runs. Results
 * arrive in the onCmdFinished() overloads, which free the terminal through endCmd() before they
 * signal outward. Registrations are passed on at once or, in store-first mode, after the store has
 * answered. postConstruct() and then OpenDevice() set this up.
 */
#include "terminal.h"

#include "basislib.h"
#include "clientturns_p.h"
#include "cmdauxboot.h"
#include "cmdauxeepromread.h"
#include "cmdauxeepromwrite.h"
#include "cmdauxreadqt.h"
#include "cmddaytype.h"
#include "cmddebug.h"
#include "cmddirect.h"
#include "cmdeeprom.h"
#include "cmdidtable.h"
#include "cmdnodata.h"
#include "cmdonline.h"
#include "cmdscriptauxeepromread.h"
#include "cmdscriptauxeepromwrite.h"
#include "cmdscriptauxqtread.h"
#include "cmdscriptdaytypesread.h"
#include "cmdscriptdaytypeswrite.h"
#include "cmdscripteepromread.h"
#include "cmdscripteepromwrite.h"
#include "cmdscriptidtableread.h"
#include "cmdscriptidtablewrite.h"
#include "cmdscriptweektypesread.h"
#include "cmdscriptweektypeswrite.h"
#include "cmdstatus.h"
#include "cmdstatusvexa62.h"
#include "cmdstatusvexa87.h"
#include "cmdtime.h"
#include "logger.h"
#include "loggerregs.h"
#include "logtext.h"
#include "settingsini.h"
#include "storetickets_p.h"
#include "textform_p.h"

#include <QIODevice>
#include <QTimer>

#include <limits>

namespace {

constexpr uint retryLimit = 5;
constexpr int startUpDelayMs = 10;

// The store numbers the registrations of a list consecutively, in their order.
RegistrationList numbered(const RegistrationList& list, qint64 firstSeq)
{
    // The result is a new list, so total, block and terminal index are copied before the
    // registrations. Each registration is changed in a copy and the caller's list stays as it was.
    // With firstSeq 100 and three registrations the numbers become 100, 101 and 102.
    RegistrationList out;
    out.setTotal(list.total());
    out.setBlock(list.block());
    out.setTermIdx(list.termIdx());
    for (int i = 0; i < list.count(); ++i) {
        Registration reg = list.at(i);
        reg.setSeq(firstSeq + i);
        out.append(reg);
    }
    return out;
}

} // namespace

Terminal::Terminal(uint idx, QObject* parent)
    : QObject(parent)
    , m_index(idx)
    , m_uuid(QUuid::createUuid())
    , m_turns(std::make_unique<ClientTurns>())
    , m_storeTickets(std::make_unique<StoreTickets>())
{
    // The rest of the setup waits for the event loop, so postConstruct() runs after the
    // constructors have returned, on a complete object, also when this class is the base of
    // another. The timer has this object as its context, so a terminal deleted within the delay is
    // not called any more.
    QTimer::singleShot(startUpDelayMs, this, &Terminal::postConstruct);
}

// Defined here, where ClientTurns and StoreTickets are complete types: the smart pointers need
// that to delete what they own.
Terminal::~Terminal() = default;

// A terminal with an index takes its name, timers and online state from the settings under that
// index. For index 0 no settings are read: the terminal is named Term, is offline with both timers
// off, and goes on as index 1.
void Terminal::postConstruct()
{
    // Precise, so that a period is not cut by up to 5 %.
    m_timeSyncTimer = new QTimer(this);
    m_timeSyncTimer->setTimerType(Qt::PreciseTimer);
    m_pingTimer = new QTimer(this);
    m_pingTimer->setTimerType(Qt::PreciseTimer);
    if (m_index != 0) {
        SettingsIni* settings = SettingsIniInstance();
        const int idx = int(m_index);
        {
            // termName() reads the name under the same mutex. The scope has to close before
            // anything is logged, because fmtOutput() locks the mutex again through termName(),
            // and a std::mutex must not be locked twice by one thread.
            const std::lock_guard<std::mutex> lock(m_identityMutex);
            m_name = settings->valueTerminalName(idx);
        }
        m_timeSync = settings->valueTerminalTimeSync(idx, false);
        m_timeSyncUnit = settings->valueTerminalTimeSyncUnit(idx, 1);
        m_timeSyncPeriod = settings->valueTerminalTimeSyncPeriod(idx, 30);
        m_ping = settings->valueTerminalPing(idx, false);
        m_pingUnit = settings->valueTerminalPingUnit(idx, 1);
        m_pingPeriod = settings->valueTerminalPingPeriod(idx, 4);
        // The setting says online and the member says offline, hence the negation here and again
        // in ignoreRegs(bool), where the value is written back.
        m_offLine = !settings->valueTerminalOnLine(idx, true);
    } else {
        m_index = 1;
        {
            const std::lock_guard<std::mutex> lock(m_identityMutex);
            m_name = QStringLiteral("Term");
        }
        m_timeSync = m_ping = false;
        m_timeSyncUnit = m_timeSyncPeriod = m_pingUnit = m_pingPeriod = 0;
        m_offLine = true;
    }
    connectLogs();
    // Queued, so OpenDevice() runs in a later pass of the event loop, when postConstruct() has
    // ended and written its log line.
    connect(this, &Terminal::_sigOpenDevice, this, &Terminal::OpenDevice, Qt::QueuedConnection);
    emit _sigOpenDevice();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" postConstruct"));
}

// Connects the device and the request signals to their handlers, creates the listener, and then
// starts the ping. The device has to exist by now, since readyRead is connected here and the
// listener is built on it. The first ping comes last, when the connections that carry a command
// and its reply are in place.
void Terminal::OpenDevice()
{
    if (m_opened)
        return; // the wiring below is made once per terminal
    m_opened = true;
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" opened"));
    if (m_timeSync) {
        const int interval = startPeriodic(
            m_timeSyncTimer, m_timeSyncUnit, m_timeSyncPeriod, &Terminal::time, QStringLiteral("TimeSyncPeriod"));
        if (interval > 0)
            LOG_WRITE(LogInfo, fmtOutput(),
                QStringLiteral(" setting time sync to ") + QString::number(interval / 1000)
                    + QStringLiteral(" seconds"));
    }
    connect(device(), &QIODevice::readyRead, this, &Terminal::onReadyRead);

    connect(this, &Terminal::_sigTermBusy, this, &Terminal::onTermBusy);
    // Each overload of the signal goes to the handler for the same command type. A new command
    // type with its own overload needs its own connection here, otherwise its signal reaches no
    // handler and the command never runs.
    connect(this, qOverload<Cmd*>(&Terminal::_sigExecNewCmd), this, qOverload<Cmd*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdStatus*>(&Terminal::_sigExecNewCmd), this, qOverload<CmdStatus*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdStatusVexa87*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdStatusVexa87*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdStatusVexa62*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdStatusVexa62*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdPing*>(&Terminal::_sigExecNewCmd), this, qOverload<CmdPing*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdPingVexa87*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdPingVexa87*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdPingVexa62*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdPingVexa62*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdDebug*>(&Terminal::_sigExecNewCmd), this, qOverload<CmdDebug*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdDayTypeGet*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdDayTypeGet*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdWeekTypeGet*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdWeekTypeGet*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdIdTableCount*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdIdTableCount*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdIdElemGet*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdIdElemGet*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdEepromRead*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdEepromRead*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdEepromWrite*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdEepromWrite*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdAuxEepromWrite*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdAuxEepromWrite*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdAuxEepromRead*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdAuxEepromRead*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdAuxReboot*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdAuxReboot*>(&Terminal::execNewCmd));
    connect(this, qOverload<CmdAuxReadQt*>(&Terminal::_sigExecNewCmd), this,
        qOverload<CmdAuxReadQt*>(&Terminal::execNewCmd));
    connect(this, &Terminal::_sigNewData, this, &Terminal::newData);
    // The same pairing for script jobs. The pointer type decides which handler runs, and that
    // handler wires the job's own results and requests before the common admission.
    connect(this, qOverload<CmdScriptIdTableRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptIdTableRead*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptDayTypesRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptDayTypesRead*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptWeekTypesRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptWeekTypesRead*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptDayTypesWrite*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptDayTypesWrite*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptWeekTypesWrite*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptWeekTypesWrite*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptIdTableWrite*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptIdTableWrite*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptEepromRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptEepromRead*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptEepromWrite*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptEepromWrite*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptAuxEepromRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptAuxEepromRead*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptAuxEepromWrite*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptAuxEepromWrite*>(&Terminal::execNewCmdScript));
    connect(this, qOverload<CmdScriptAuxQtRead*>(&Terminal::_sigExecNewCmdScript), this,
        qOverload<CmdScriptAuxQtRead*>(&Terminal::execNewCmdScript));

    // The listener has to exist before the two signals that follow. They reach it through
    // connections made in createCmdOnline(), and a signal emitted before its connection is lost.
    createCmdOnline();
    emit _sigIgnoreRegs(m_offLine);
    LOG_WRITE(LogInfo, fmtOutput(), m_offLine ? QStringLiteral(" OffLine") : QStringLiteral(" OnLine"));
    // Two separate switches act on the listener. This one turns it on and off around commands,
    // while _sigIgnoreRegs carries the offline setting. That is why it is sent for an offline
    // terminal too.
    setOnLine(true);
    if (m_ping) {
        const int interval
            = startPeriodic(m_pingTimer, m_pingUnit, m_pingPeriod, &Terminal::ping, QStringLiteral("PingPeriod"));
        if (interval > 0)
            LOG_WRITE(LogInfo, fmtOutput(),
                QStringLiteral(" setting ping to ") + QString::number(interval / 1000)
                    + QStringLiteral(" seconds of inactivity."));
    } else {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Ping not used."));
    }
    unconditionalPing();
}

// Starts a timer from a configured unit and period and returns its interval in milliseconds, or 0
// when it stays off, so that the caller logs only a timer that runs. It connects the slot as well,
// so a second call for the same timer would make each tick count twice.
int Terminal::startPeriodic(QTimer* timer, uint unit, uint period, void (Terminal::*slot)(), const QString& what)
{
    // Unit 0 means seconds, any other value minutes: unit 1 with period 30 gives 60 * 30 * 1000 =
    // 1800000 ms. The product is formed in 64 bits because QTimer takes an int. 40000 minutes
    // would be 2400000000 ms, above the limit of 2147483647, and is turned down instead of
    // wrapping to a wrong interval.
    const qint64 interval = qint64(unit != 0 ? 60 : 1) * period * 1000;
    if (interval == 0 || interval > std::numeric_limits<int>::max()) {
        LOG_WRITE(LogWarning, fmtOutput(),
            QLatin1Char(' ') + what + QLatin1Char(' ') + QString::number(period) + QStringLiteral(": timer off"));
        return 0;
    }
    timer->setInterval(int(interval));
    connect(timer, &QTimer::timeout, this, slot, Qt::QueuedConnection);
    timer->start();
    return int(interval);
}

// Sends one ping whether or not the periodic ping is on, so m_lastPing gets a first result soon
// after opening. The serial types wait m_serialFirstPingMs before it, the TCP types ping in the
// next pass of the event loop, and a type not listed sends none.
void Terminal::unconditionalPing()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Unconditional first time ping."));
    switch (type()) {
    case TypeSerial:
    case TypeSerialVexa87:
    case TypeVexa73:
    case TypeSerialVexa62:
        QTimer::singleShot(m_serialFirstPingMs, Qt::PreciseTimer, this, &Terminal::ping);
        break;
    case TypeTcp:
    case TypeTcpVexa87:
    case TypeTcpVexa62:
        // Each request yields exactly one ping: the connection is made once, not per request.
        connect(this, &Terminal::_sigFirstPing, this, &Terminal::ping,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        emit _sigFirstPing();
        break;
    default:
        break;
    }
}

// Only the arrival counts here, not the content. The test for an active timer matters when
// startPeriodic() turned the period down: such a timer has no interval set, and start() would make
// it time out in every pass of the event loop.
void Terminal::newData(QByteArray arr)
{
    Q_UNUSED(arr)
    if (m_ping && m_pingTimer->isActive())
        m_pingTimer->start(); // restarts it: the ping follows a whole interval without a byte
}

// The one place that reads the device. A byte stream keeps no message borders, so a chunk may hold
// part of a reply or more than one, and the receivers of _sigNewData have to put the pieces
// together themselves.
void Terminal::onReadyRead()
{
    const QByteArray bytes = device()->readAll();
    LOG_WRITE(LogDebug, fmtOutput(), QLatin1Char(' ') + QString::fromLatin1(bytes.toHex()));
    emit _sigNewData(bytes);
}

// Acts on a change only, so a repeated start within one command, or an end without a start, sends
// nothing out. The listener gets the opposite of busy: it is off while a command or job has the
// line and on again afterwards.
void Terminal::onTermBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (!busy)
        m_currentCmd = nullptr;
    emit _sigTermOnLine(!busy);
    emit sigTermWorking(busy);
}

// ---- identity

void Terminal::setOnLine(bool online)
{
    emit _sigTermOnLine(online);
}

QString Terminal::termName() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_name;
}

QString Terminal::host() const
{
    return QString();
}

QString Terminal::port() const
{
    return QString();
}

// Port numbers end at 65535, so this value cannot be mistaken for a real one.
uint Terminal::portInt() const
{
    return ~0u;
}

QString Terminal::deviceName() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_deviceName;
}

QString Terminal::deviceOwner() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_deviceOwner;
}

// Both parts are read under one lock. Put together from deviceOwner() and deviceName(), which lock
// separately, the text could join an old owner with a new name if setDeviceOwnerAndName() ran in
// between. Calling those two while the lock is held would lock the mutex twice.
QString Terminal::deviceOwnerName() const
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_deviceOwner + QLatin1Char('_') + m_deviceName;
}

void Terminal::setDeviceOwnerAndName(const QString& owner, const QString& name)
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    m_deviceOwner = owner;
    m_deviceName = name;
}

void Terminal::connectLogs()
{
    Journal::connectToLog(this);
    Journal::connectToRegsLog(this);
}

// Changes the name in memory only; the settings are not written here.
void Terminal::setTermName(const QString& name)
{
    const std::lock_guard<std::mutex> lock(m_identityMutex);
    m_name = name;
}

QString Terminal::fmtOutput() const
{
    return QLatin1Char('[') + termName() + QLatin1Char(']');
}

// The id tells apart two commands of the same name in the log. The result handlers call this after
// endCmd(), so a command object has to outlive the handlers of its end signals.
QString Terminal::fmtOutput(Cmd* cmd) const
{
    return QLatin1Char('[') + termName() + QLatin1Char('|') + cmd->name() + QLatin1Char('|')
        + QString::number(cmd->id()) + QLatin1Char(']');
}

void Terminal::UARequest() { }

void Terminal::onUAResponse(QString, QString, bool, bool, int, int, int, int) { }

void Terminal::onRemoveDevice(QString) { }

void Terminal::onNewReg(QString, RegistrationList) { }

// ---- registrations

void Terminal::createCmdOnline()
{
    // The listener gets the same bytes as the commands, and _sigTermOnLine tells it when they are
    // meant for it. It reports back in three ways: registrations taken in, registrations ignored,
    // and a store answer that did not come in time.
    m_cmdOnLine = new CmdOnLine(device(), checkLRC());
    connect(this, &Terminal::_sigNewData, m_cmdOnLine, &CmdOnLine::newData);
    connect(this, &Terminal::_sigTermOnLine, m_cmdOnLine, &CmdOnLine::onLineChange);
    connect(this, &Terminal::_sigIgnoreRegs, m_cmdOnLine, &CmdOnLine::ignoreRegsChange);
    connect(m_cmdOnLine, &CmdOnLine::sigRegs, this, &Terminal::onNewRegs);
    connect(m_cmdOnLine, &CmdOnLine::sigRegsIgnored, this, &Terminal::onIgnoredRegs);
    connect(m_cmdOnLine, &CmdOnLine::sigStoreOverdue, this, &Terminal::onStoreOverdue);
    m_cmdOnLine->setAnswerAfterStore(m_storeFirst);
}

// May be called before or after the listener exists: the member keeps the choice, and
// createCmdOnline() hands it to the listener when it makes one.
void Terminal::setStoreFirst(bool on)
{
    m_storeFirst = on;
    if (m_cmdOnLine)
        m_cmdOnLine->setAnswerAfterStore(on);
}

bool Terminal::checkLRC() const
{
    return true;
}

// Without store-first mode the registrations are passed on at once and the store is not asked.
// With it, StoreTickets decides what a block is, and the listener is answered here only where no
// store answer is needed; otherwise onRegsStored() answers it later.
void Terminal::onNewRegs(QStringList lst, bool block)
{
    const RegistrationList list(lst, block, int(m_index));
    if (!m_storeFirst) {
        passOn(list, lst.count());
        return;
    }
    switch (m_storeTickets->arrive({lst, list})) {
    case StoreTickets::Arrival::Store:
        // The ticket is pending before the signal goes out, so a store that answers during the
        // emit is matched as well. The receiver has to hand the same ticket back to
        // onRegsStored().
        emit sigStoreRegs(this, m_storeTickets->pendingTicket(), list);
        break;
    // For example, the block under ticket 7 became overdue and the terminal sends it again. Ticket
    // 7 is pending once more, and the store's one answer for it then settles the repeat in the
    // Pending case of onRegsStored().
    case StoreTickets::Arrival::AwaitEarlier:
        LOG_WRITE(LogWarning, fmtOutput(),
            QStringLiteral(" Registration(s) sent again while their store is in doubt - waiting for its answer"));
        break;
    case StoreTickets::Arrival::Repeat:
        LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" Registration(s) stored before - ACK, not stored again"));
        // Not passed on: onRegsStored() did that when the late answer came, and a second time
        // would give the receivers the same registrations twice.
        m_cmdOnLine->answerStored(true);
        break;
    case StoreTickets::Arrival::NothingToStore:
        // No store answer will come for this block, so the listener has to be answered here or it
        // would go on waiting for one.
        m_cmdOnLine->answerStored(true);
        passOn(list, lst.count());
        break;
    }
}

// Takes the store's answer for a ticket; firstSeq is used only when ok is true. What happens
// depends on whether the listener still holds the block open, has already given it up, or the
// ticket is not known.
void Terminal::onRegsStored(quint64 ticket, qint64 firstSeq, bool ok)
{
    StoreTickets::Block block;
    switch (m_storeTickets->answer(ticket, ok, block)) {
    case StoreTickets::Answer::Pending:
        // The terminal is answered before the registrations are passed on, so slots that run
        // directly on sigRegs do not delay the answer.
        if (m_cmdOnLine)
            m_cmdOnLine->answerStored(ok);
        if (ok) {
            passOn(numbered(block.list, firstSeq), block.lines.count());
        } else {
            LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" Registration(s) not stored - NAK"));
            // passOn() normally ends with this signal. As it is not called for a block that was
            // not stored, the signal has to be sent here.
            emit sigTermWorking(false);
        }
        break;
    case StoreTickets::Answer::InDoubt:
        // Stored, though the terminal was told otherwise: they go on to the databases all the same.
        if (ok) {
            LOG_WRITE(LogWarning, fmtOutput(),
                QStringLiteral(
                    " Registration(s) stored after their NAK - their repeat will be ACKed, not stored again"));
            passOn(numbered(block.list, firstSeq), block.lines.count());
        }
        // A store that failed needs nothing more: the terminal has its NAK, answer() has dropped
        // the block, and a repeat comes in under a new ticket.
        break;
    // A second answer for the same ticket ends here too, since answer() removes the ticket with
    // the first one.
    case StoreTickets::Answer::Unknown:
        LOG_WRITE(LogDebug, fmtOutput(), QStringLiteral(" store answer for no block: ") + QString::number(ticket));
        break;
    }
}

// The block only moves from pending to in doubt. The listener is not answered here, because it
// reports this after it has given the block up itself.
void Terminal::onStoreOverdue()
{
    m_storeTickets->overdue();
    LOG_WRITE(LogWarning, fmtOutput(), QStringLiteral(" Registration store did not answer in time - NAK"));
    emit sigTermWorking(false);
}

// The last step for registrations on each path, with or without the store. lineCount is the number
// of lines received and is used only for the log; it may differ from the number of registrations
// in the list. The registration log is written before the receivers get the list.
void Terminal::passOn(const RegistrationList& list, int lineCount)
{
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" REGS ") + QString::number(lineCount) + QStringLiteral(": ") + textForm(list));
    logRegistrations(list, termName());
    emit sigRegs(list);
    emit sigRegsDispatch(list);
    emit sigTermWorking(false);
}

// A registration whose ok() is false gets no line in the registration log, though it stays in the
// list that passOn() hands on.
void Terminal::logRegistrations(const RegistrationList& list, const QString& source)
{
    for (const Registration& reg : list.list())
        if (reg.ok())
            emit sigLogRegWrite(LogFatal, reg.raw() + QLatin1Char(' ') + textForm(reg) + QLatin1Char(' ') + source,
                Journal::currentThreadId());
}

void Terminal::onIgnoredRegs(CmdOnLine* cmd)
{
    Q_UNUSED(cmd)
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Registration(s) ignored - offline"));
}

// Changes and saves the state only outside service maintenance and only when it differs. The
// current state is sent out in each case, so a caller whose request was turned down sees the value
// that still holds.
void Terminal::ignoreRegs(bool val)
{
    SettingsIni* settings = SettingsIniInstance();
    if (!settings->valueServiceMaintenance(false) && val != m_offLine) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" OnLine set to ") + QString::number(val ? 0 : 1));
        m_offLine = val;
        emit _sigIgnoreRegs(val);
        settings->setValueTerminalOnLine(int(m_index), !val);
    }
    ignoreRegs();
}

void Terminal::ignoreRegs()
{
    emit sigIgnoreRegs(m_offLine);
}

// ---- admission

Cmd* Terminal::currentCmd() const
{
    return m_currentCmd;
}

// Looks at the current objects and not at m_busy, which turns true only with the start signal: a
// command that is admitted but has not reported its start occupies the terminal already. A
// listener with something in progress counts too, so no command is sent into the middle of it.
bool Terminal::occupied() const
{
    return m_currentCmd || m_currentScript || (m_cmdOnLine && m_cmdOnLine->inProgress());
}

// The null id means that no client stands behind the command. It still needs a free terminal, but
// ClientTurns neither holds it back nor records it.
void Terminal::execNewCmd(Cmd* cmd)
{
    admit(cmd, QUuid());
}

// Takes the command over: it becomes the current one or is deleted. Deletion is deferred because
// the callers go on using the pointer after a refusal, when replaceFinish() and relayAuxBytes()
// still change its connections. A plain delete would leave them with a dangling pointer.
void Terminal::admit(Cmd* cmd, const QUuid& client)
{
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" created"));
    // The order of the two tests matters. mayStart() can start the hold, which is meant to run on
    // a free terminal; asked while the terminal is occupied, it would let the hold run out before
    // the waiting client had a chance.
    if (occupied() || !m_turns->mayStart(client)) {
        LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" busy"));
        m_turns->refused(client);
        emit sigTermWorking(true);
        cmd->deleteLater();
        return;
    }
    m_turns->started(client);
    connect(cmd, &Cmd::sigCmdStart, this, &Terminal::onCmdStarted);
    connect(cmd, &Cmd::sigCmdCancel, this, &Terminal::onCmdCancelled);
    connect(cmd, &Cmd::sigCmdTimeOut, this, &Terminal::onCmdTimedOut);
    connect(cmd, &Cmd::sigCmdFinish, this, qOverload<Cmd*>(&Terminal::onCmdFinished));
    connect(cmd, &Cmd::sigCmdFail, this, &Terminal::onCmdFailed);
    connect(this, &Terminal::_sigNewData, cmd, &Cmd::newData);
    // Set before start(), because a command may end while it is starting. endCmd() then finds it
    // here and clears it; in the other order the terminal would stay occupied by a command that is
    // already over.
    m_currentCmd = cmd;
    cmd->start();
}

// Puts a handler with typed results in place of the generic one. A sigCmdFinish declared in C is a
// different signal from the one in Cmd, so both would be served if the generic connection stayed.
// The swap comes after admit() has called start(), so it relies on the finish signal coming later,
// with the reply.
template<class C, class Handler> void Terminal::replaceFinish(C* cmd, Handler handler)
{
    disconnect(cmd, &Cmd::sigCmdFinish, this, qOverload<Cmd*>(&Terminal::onCmdFinished));
    connect(cmd, &C::sigCmdFinish, this, handler);
}

// Sends the bytes into a signal of the composite instead of its newData(). The old connection has
// to go, otherwise each chunk would reach the command by two ways.
void Terminal::relayAuxBytes(CmdAuxEeprom* cmd)
{
    disconnect(this, &Terminal::_sigNewData, cmd, &Cmd::newData);
    connect(this, &Terminal::_sigNewData, cmd, &CmdAuxEeprom::_sigCmdNewData);
}

// The client id counts for the turns on admission and comes back with the finish signal, so the
// status can be sent to the client that asked for it.
void Terminal::admitStatus(CmdStatus* cmd)
{
    admit(cmd, cmd->clientId());
    replaceFinish(cmd, qOverload<CmdStatus*, QUuid>(&Terminal::onCmdFinished));
}

void Terminal::admitPing(CmdStatus* cmd)
{
    // The cast chooses the overload that admits without a client. Without it the CmdStatus
    // overload would be taken, and the ping would take part in the turns and report its result as
    // a status.
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, &Terminal::onCmdFinishedPing);
    disconnect(cmd, &Cmd::sigCmdTimeOut, this, &Terminal::onCmdTimedOut);
    connect(cmd, &Cmd::sigCmdTimeOut, this, &Terminal::onCmdTimedOutPing);
}

void Terminal::execNewCmd(CmdStatus* cmd)
{
    admitStatus(cmd);
}

void Terminal::execNewCmd(CmdStatusVexa87* cmd)
{
    admitStatus(cmd);
}

void Terminal::execNewCmd(CmdStatusVexa62* cmd)
{
    admitStatus(cmd);
}

void Terminal::execNewCmd(CmdPing* cmd)
{
    admitPing(cmd);
}

void Terminal::execNewCmd(CmdPingVexa87* cmd)
{
    admitPing(cmd);
}

void Terminal::execNewCmd(CmdPingVexa62* cmd)
{
    admitPing(cmd);
}

void Terminal::execNewCmd(CmdDebug* cmd)
{
    admit(cmd, cmd->clientId());
    replaceFinish(cmd, qOverload<CmdDebug*, QUuid>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdDayTypeGet* cmd)
{
    // Without the cast the call would choose this same overload again and never return. The other
    // typed overloads below cast for the same reason.
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdDayTypeGet*, DayType>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdWeekTypeGet* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdWeekTypeGet*, WeekType>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdIdTableCount* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdIdTableCount*, uint>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdIdElemGet* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdIdElemGet*, uint, QString, uint>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdEepromRead* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdEepromRead*, uint, uint, QString, QString>(&Terminal::onCmdFinished));
}

void Terminal::execNewCmd(CmdEepromWrite* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    replaceFinish(cmd, qOverload<CmdEepromWrite*, uint, uint, QString, QString>(&Terminal::onCmdFinished));
}

// The AUX composites end with their typed finish and then the generic one: both stay connected.
void Terminal::execNewCmd(CmdAuxEepromWrite* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    connect(cmd, &CmdAuxEepromWrite::sigCmdFinish, this,
        qOverload<CmdAuxEepromWrite*, uint, uint, uint, QString, QString, QString>(&Terminal::onCmdFinished));
    relayAuxBytes(cmd);
}

void Terminal::execNewCmd(CmdAuxEepromRead* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    connect(cmd, &CmdAuxEepromRead::sigCmdFinish, this,
        qOverload<CmdAuxEepromRead*, uint, uint, uint, QString, QString, QString>(&Terminal::onCmdFinished));
    relayAuxBytes(cmd);
}

void Terminal::execNewCmd(CmdAuxReboot* cmd)
{
    // A reboot has no typed result to hand on, so the generic finish handler connected in admit()
    // is enough.
    execNewCmd(static_cast<Cmd*>(cmd));
    relayAuxBytes(cmd);
}

void Terminal::execNewCmd(CmdAuxReadQt* cmd)
{
    execNewCmd(static_cast<Cmd*>(cmd));
    connect(cmd, &CmdAuxReadQt::sigCmdFinish, this,
        qOverload<CmdAuxReadQt*, uint, QString, uint, QString, QByteArray, QString>(&Terminal::onCmdFinished));
    relayAuxBytes(cmd);
}

// Admits a job by the same rules as admit(), with scriptId() as the client. A job that is turned
// down has been wired by its typed overload already; those connections go when the object is
// deleted.
void Terminal::execNewCmdScript(CmdScript* script)
{
    if (occupied() || !m_turns->mayStart(script->scriptId())) {
        // The running job stays current, so that scriptCancel() still reaches it.
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" busy"));
        m_turns->refused(script->scriptId());
        emit sigTermWorking(true);
        script->deleteLater();
        return;
    }
    m_turns->started(script->scriptId());
    connect(this, &Terminal::_sigNewData, script, &CmdScript::_sigNewData);
    connect(script, &CmdScript::sigCmdScriptStart, this, &Terminal::onCmdScriptStart);
    connect(script, &CmdScript::sigCmdScriptFinished, this, &Terminal::onCmdScriptFinished);
    connect(script, &CmdScript::sigCmdScriptCmdFail, this, &Terminal::sigCmdScriptCmdFail);
    connect(script, &CmdScript::sigCmdScriptCmdRetry, this, &Terminal::sigCmdScriptCmdRetry);
    connect(script, &CmdScript::sigCmdScriptCmdTimeout, this, &Terminal::sigCmdScriptCmdTimeout);
    // Set before exec() for the same reason as the current command in admit(): a job that ends at
    // once is then cleared by onCmdScriptFinished() and does not keep the terminal occupied.
    m_currentScript = script;
    connect(this, &Terminal::_sigCmdScriptCancel, script, &CmdScript::cancel);
    script->exec();
}

// The results and requests of a job are wired before it is admitted: a write job asks its client for the
// first item as soon as it runs.
void Terminal::execNewCmdScript(CmdScriptIdTableRead* script)
{
    connect(script, &CmdScriptIdTableRead::sigIdTableCount, this, qOverload<QUuid, uint>(&Terminal::sigIdTableCount));
    connect(
        script, &CmdScriptIdTableRead::sigIdElemGet, this, qOverload<QUuid, uint, QString, uint>(&Terminal::sigIdElem));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptDayTypesRead* script)
{
    // Results of a read job are forwarded from signal to signal with the client's id, without
    // passing through a handler of the terminal.
    connect(script, &CmdScriptDayTypesRead::sigDayType, this, qOverload<QUuid, DayType>(&Terminal::sigDayType));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptWeekTypesRead* script)
{
    connect(script, &CmdScriptWeekTypesRead::sigWeekType, this, qOverload<QUuid, WeekType>(&Terminal::sigWeekType));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptDayTypesWrite* script)
{
    // A write job works as a dialogue: it asks for an item, the terminal passes the request on,
    // and the response comes back through the second connection. Both are needed, or the job would
    // wait for an item that cannot arrive.
    connect(script, &CmdScriptDayTypesWrite::sigNewDayTypeRequest, this, &Terminal::sigNewDayTypeRequest);
    connect(this, &Terminal::_sigNewDayTypeResponse, script, &CmdScriptDayTypesWrite::onNewDayTypeResponse);
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptWeekTypesWrite* script)
{
    connect(script, &CmdScriptWeekTypesWrite::sigNewWeekTypeRequest, this, &Terminal::sigNewWeekTypeRequest);
    connect(this, &Terminal::_sigNewWeekTypeResponse, script, &CmdScriptWeekTypesWrite::onNewWeekTypeResponse);
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptIdTableWrite* script)
{
    connect(script, &CmdScriptIdTableWrite::sigNewIdElemRequest, this, &Terminal::sigNewIdElemRequest);
    connect(this, &Terminal::_sigNewIdElemResponse, script, &CmdScriptIdTableWrite::onNewIdElemResponse);
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptEepromRead* script)
{
    connect(script, &CmdScriptEepromRead::sigEepromRead, this,
        qOverload<QUuid, uint, uint, QString, QString>(&Terminal::sigEepromRead));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

// The client may answer with numbers or with texts, so both forms of the response are connected.
// They carry no client id, which is enough because occupied() lets only one job run at a time.
void Terminal::execNewCmdScript(CmdScriptEepromWrite* script)
{
    connect(script, &CmdScriptEepromWrite::sigNewEepromValueRequest, this, &Terminal::sigNewEepromValueRequest);
    connect(this, qOverload<uint, uint, bool>(&Terminal::_sigNewEepromValueResponse), script,
        qOverload<uint, uint, bool>(&CmdScriptEepromWrite::onNewEepromValueResponse));
    connect(this, qOverload<QString, QString, bool>(&Terminal::_sigNewEepromValueResponse), script,
        qOverload<QString, QString, bool>(&CmdScriptEepromWrite::onNewEepromValueResponse));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptAuxEepromRead* script)
{
    connect(script, &CmdScriptAuxEepromRead::sigAuxEepromRead, this,
        qOverload<QUuid, uint, uint, uint, QString, QString, QString>(&Terminal::sigAuxEepromRead));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptAuxEepromWrite* script)
{
    connect(
        script, &CmdScriptAuxEepromWrite::sigNewAuxEepromValueRequest, this, &Terminal::sigNewAuxEepromValueRequest);
    connect(this, qOverload<uint, uint, uint, bool, bool>(&Terminal::_sigNewAuxEepromValueResponse), script,
        qOverload<uint, uint, uint, bool, bool>(&CmdScriptAuxEepromWrite::onNewAuxEepromValueResponse));
    connect(this, qOverload<QString, QString, QString, bool, bool>(&Terminal::_sigNewAuxEepromValueResponse), script,
        qOverload<QString, QString, QString, bool, bool>(&CmdScriptAuxEepromWrite::onNewAuxEepromValueResponse));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

void Terminal::execNewCmdScript(CmdScriptAuxQtRead* script)
{
    connect(script, &CmdScriptAuxQtRead::sigAuxReadQt, this,
        qOverload<QUuid, uint, QString, uint, QString, QByteArray, QString>(&Terminal::sigAuxReadQt));
    execNewCmdScript(static_cast<CmdScript*>(script));
}

// ---- command results

void Terminal::endCmd(Cmd* cmd)
{
    // Also a command that ended before it started (a refused value) frees the terminal.
    if (m_currentCmd == cmd)
        m_currentCmd = nullptr;
    // Within the terminal's own thread this connection is direct: onTermBusy() has run and the
    // listener is on again when the emit returns. The unclaimed bytes below are handed over on
    // that condition, so this line has to stay before them.
    emit _sigTermBusy(false);
    // The listener, on again, takes the block that came with the reply while it was off.
    if (m_cmdOnLine && !cmd->unclaimed().isEmpty())
        m_cmdOnLine->newData(cmd->unclaimed());
}

// Retries and further rounds of a looping command signal a start each time. They send the same
// busy state again, which onTermBusy() ignores, and only the first start is logged.
void Terminal::onCmdStarted(Cmd* cmd)
{
    emit _sigTermBusy(true);
    if (!cmd->retrying() && !cmd->looping())
        LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" started"));
}

void Terminal::onCmdFinished(Cmd* cmd)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished"));
}

// endCmd() comes first, here and in the other result handlers, so a receiver that reacts to the
// signal with a new request finds the terminal free.
void Terminal::onCmdFailed(Cmd* cmd)
{
    endCmd(cmd);
    emit sigFail(cmd->err());
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" failed:") + cmd->err());
}

void Terminal::onCmdCancelled(Cmd* cmd)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" cancelled"));
}

// Silence on any command handled here counts as a failed ping, since the terminal did not answer.
// A failure reported through onCmdFailed() leaves m_lastPing as it was.
void Terminal::onCmdTimedOut(Cmd* cmd)
{
    m_lastPing = false;
    endCmd(cmd);
    emit sigPingFailed();
    emit sigTimeout();
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" timeout"));
}

// Does the same as onCmdTimedOut() except for the order of the signals: here sigTimeout goes out
// before sigPingFailed.
void Terminal::onCmdTimedOutPing(Cmd* cmd)
{
    m_lastPing = false;
    endCmd(cmd);
    emit sigTimeout();
    emit sigPingFailed();
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" timeout"));
}

void Terminal::onCmdFinishedPing(CmdStatus* cmd, QUuid clientUuid)
{
    Q_UNUSED(clientUuid)
    m_lastPing = true;
    endCmd(cmd);
    emit sigPingSucceeded();
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(cmd->lines));
}

// A status reply proves that the terminal answers, so it sets m_lastPing as a ping does.
// sigPingSucceeded is not sent, though, and the change shows only when lastPing() is asked.
void Terminal::onCmdFinished(CmdStatus* cmd, QUuid clientUuid)
{
    m_lastPing = true;
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(cmd->lines));
    emit sigStatus(Status(cmd->lines), clientUuid);
}

void Terminal::onCmdFinished(CmdDayTypeGet* cmd, DayType dt)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(dt));
    emit sigDayType(dt);
}

void Terminal::onCmdFinished(CmdWeekTypeGet* cmd, WeekType wt)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + textForm(wt));
    emit sigWeekType(wt);
}

void Terminal::onCmdFinished(CmdIdTableCount* cmd, uint count)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished: ") + QString::number(count));
    emit sigIdTableCount(count);
}

void Terminal::onCmdFinished(CmdIdElemGet* cmd, uint idx, QString iButton, uint actByte)
{
    endCmd(cmd);
    // This form of arg() fills the three places in one pass. In a chain of single calls, a text
    // with a percent sign and a digit in it would be taken for a place by the next call.
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: idx=%1, iButton=%2, actByte=%3")
            .arg(QString::number(idx), iButton, QString::number(actByte)));
    emit sigIdElem(idx, iButton, actByte);
}

void Terminal::onCmdFinished(CmdDebug* cmd, QUuid clientUuid)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), QStringLiteral(" finished"));
    emit sigDebug(cmd->text, clientUuid);
}

namespace {

// Shared by the read and the write result. The hexadecimal texts are printed as the command gives
// them and are not derived from the numbers: address 16 with the text 10 appears as 16 (0x10).
QString eepromText(uint addr, uint val, const QString& addrHex, const QString& valHex)
{
    return QStringLiteral(" finished: addr = %1 (0x%2), value = %3 (0x%4)")
        .arg(QString::number(addr), addrHex, QString::number(val), valHex);
}

QString auxEepromText(uint addrAux, uint addrEeprom, uint value, const QString& addrAuxStr,
    const QString& addrEepromStr, const QString& valueStr)
{
    return QStringLiteral(" finished: addrAux = %1 (0x%2), addrEeprom = %3 (0x%4), value = %5 (0x%6)")
        .arg(QString::number(addrAux), addrAuxStr, QString::number(addrEeprom), addrEepromStr, QString::number(value),
            valueStr);
}

} // namespace

void Terminal::onCmdFinished(CmdEepromRead* cmd, uint addr, uint val, QString addrHex, QString valHex)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), eepromText(addr, val, addrHex, valHex));
    emit sigEepromRead(addr, val, addrHex, valHex);
}

void Terminal::onCmdFinished(CmdEepromWrite* cmd, uint addr, uint val, QString addrHex, QString valHex)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd), eepromText(addr, val, addrHex, valHex));
    emit sigEepromWrite(addr, val, addrHex, valHex);
}

void Terminal::onCmdFinished(CmdAuxEepromWrite* cmd, uint addrAux, uint addrEeprom, uint valueEeprom,
    QString addrAuxStr, QString addrEepromStr, QString valueEepromStr)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        auxEepromText(addrAux, addrEeprom, valueEeprom, addrAuxStr, addrEepromStr, valueEepromStr));
    emit sigAuxEepromWrite(addrAux, addrEeprom, valueEeprom, addrAuxStr, addrEepromStr, valueEepromStr);
}

void Terminal::onCmdFinished(CmdAuxEepromRead* cmd, uint addrAux, uint addrEeprom, uint valueEeprom, QString addrAuxStr,
    QString addrEepromStr, QString valueEepromStr)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        auxEepromText(addrAux, addrEeprom, valueEeprom, addrAuxStr, addrEepromStr, valueEepromStr));
    emit sigAuxEepromRead(addrAux, addrEeprom, valueEeprom, addrAuxStr, addrEepromStr, valueEepromStr);
}

// The log gets only the text form of the block that was read; the bytes themselves go out with the
// signal.
void Terminal::onCmdFinished(
    CmdAuxReadQt* cmd, uint addrAux, QString addrAuxStr, uint block, QString blockStr, QByteArray val, QString valStr)
{
    endCmd(cmd);
    LOG_WRITE(LogInfo, fmtOutput(cmd),
        QStringLiteral(" finished: addrAux = %1 (0x%2), block = %3 (0x%4), value = %5")
            .arg(QString::number(addrAux), addrAuxStr, QString::number(block), blockStr, valStr));
    emit sigAuxReadQt(addrAux, addrAuxStr, block, blockStr, val, valStr);
}

// Answers from memory by a signal and sends nothing to the terminal. The value is that of the last
// ping, status or timeout; the other results do not change it.
void Terminal::lastPing()
{
    emit sigLastPing(m_lastPing);
}

// ---- single commands

void Terminal::status(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" status"));
    // The lambda refers to the parameters by reference, so execute() has to call it before this
    // method returns. The same goes for the calls below that pass parameters, also those through
    // executeScript().
    execute([&] { return new CmdStatus(device(), clientUuid, false, true, true, true); });
}

void Terminal::ping()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" ping"));
    execute([&] { return new CmdPing(device()); });
}

void Terminal::send()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" send"));
    execute([&] { return new CmdSend(device()); });
}

void Terminal::pack()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" pack"));
    execute([&] { return new CmdPack(device()); });
}

// Also the slot of the time sync timer. When admit() turns the command down because the terminal
// is occupied, nothing repeats it before the next period.
void Terminal::time()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" time"));
    execute([&] { return new CmdTime(device()); });
}

void Terminal::reset()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" reset command not supported."));
}

void Terminal::debug(QUuid clientUuid)
{
    Q_UNUSED(clientUuid)
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" debug command not supported."));
}

void Terminal::directCommand(uint idx)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Creating direct command with parameter ") + QString::number(idx));
    execute([&] { return new CmdDirect(device(), idx); });
}

void Terminal::eepromRead(uint addr, bool isVexa87)
{
    execute([&] { return new CmdEepromRead(device(), addr, isVexa87); });
}

// The texts go to the command unconverted. This differs from auxEepromReadAll() with texts, which
// parses them before a job is made.
void Terminal::eepromRead(QString addrHex, bool isVexa87)
{
    execute([&] { return new CmdEepromRead(device(), addrHex, isVexa87); });
}

void Terminal::eepromWrite(uint addr, uint value, bool isVexa87)
{
    execute([&] { return new CmdEepromWrite(device(), addr, value, isVexa87); });
}

void Terminal::eepromWrite(QString addrHex, QString valueHex, bool isVexa87)
{
    execute([&] { return new CmdEepromWrite(device(), addrHex, valueHex, isVexa87); });
}

void Terminal::auxEepromRead(uint addrAux, uint addrEeprom, bool addrWide)
{
    execute([&] { return new CmdAuxEepromRead(device(), addrAux, addrEeprom, addrWide); });
}

void Terminal::auxEepromWrite(uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide)
{
    execute([&] { return new CmdAuxEepromWrite(device(), addrAux, addrEeprom, valueEeprom, addrWide); });
}

void Terminal::auxReadQt(uint addrAux, uint block)
{
    execute([&] { return new CmdAuxReadQt(device(), addrAux, block); });
}

void Terminal::auxReboot(uint addrAux)
{
    execute([&] { return new CmdAuxReboot(device(), addrAux); });
}

void Terminal::idtClear()
{
    execute([&] { return new CmdIdTableClear(device()); });
}

void Terminal::idtReset()
{
    execute([&] { return new CmdIdTableReset(device()); });
}

void Terminal::idtCount()
{
    execute([&] { return new CmdIdTableCount(device()); });
}

void Terminal::idtDayTypeGet()
{
    execute([&] { return new CmdDayTypeGet(device()); });
}

void Terminal::idtWeekTypeGet()
{
    execute([&] { return new CmdWeekTypeGet(device()); });
}

void Terminal::idtDayTypeSet(DayType dt)
{
    execute([&] { return new CmdDayTypeSet(device(), dt); });
}

void Terminal::idtWeekTypeSet(WeekType wt)
{
    execute([&] { return new CmdWeekTypeSet(device(), wt); });
}

void Terminal::idElemAdd(QString iButton, uint actByte)
{
    execute([&] { return new CmdIdElemAdd(device(), iButton, actByte); });
}

void Terminal::idElemDel(QString iButton, uint actByte)
{
    execute([&] { return new CmdIdElemDel(device(), iButton, actByte); });
}

void Terminal::idElemGet()
{
    execute([&] { return new CmdIdElemGet(device()); });
}

// ---- command scripts

void Terminal::idtElemGetAll(QUuid clientUuid)
{
    // The job is given the client's id, which comes back in its signals, and the name the terminal
    // has when the job is made. retryLimit is the same for each kind of job.
    executeScript([&] { return new CmdScriptIdTableRead(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::idtDayTypeGetAll(QUuid clientUuid)
{
    executeScript([&] { return new CmdScriptDayTypesRead(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::idtWeekTypeGetAll(QUuid clientUuid)
{
    executeScript([&] { return new CmdScriptWeekTypesRead(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::idtDayTypeSetAll(QUuid clientUuid)
{
    executeScript([&] { return new CmdScriptDayTypesWrite(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::idtWeekTypeSetAll(QUuid clientUuid)
{
    executeScript([&] { return new CmdScriptWeekTypesWrite(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::idtElemSetAll(QUuid clientUuid, bool clear)
{
    executeScript([&] { return new CmdScriptIdTableWrite(clientUuid, termName(), device(), clear, retryLimit); });
}

void Terminal::eepromReadAll(QUuid clientUuid, uint addrBegin, uint addrEnd, bool isVexa87)
{
    executeScript([&] {
        return new CmdScriptEepromRead(clientUuid, addrBegin, addrEnd, termName(), device(), isVexa87, retryLimit);
    });
}

void Terminal::eepromReadAll(QUuid clientUuid, QString addrBeginHex, QString addrEndHex, bool isVexa87)
{
    executeScript([&] {
        return new CmdScriptEepromRead(
            clientUuid, addrBeginHex, addrEndHex, termName(), device(), isVexa87, retryLimit);
    });
}

void Terminal::eepromWriteAll(QUuid clientUuid, bool isVexa87)
{
    executeScript([&] { return new CmdScriptEepromWrite(clientUuid, termName(), device(), isVexa87, retryLimit); });
}

void Terminal::auxEepromReadAll(QUuid clientUuid, uint addrAux, uint addrBegin, uint addrEnd, bool addrWide)
{
    executeScript([&] {
        return new CmdScriptAuxEepromRead(
            clientUuid, addrAux, addrBegin, addrEnd, termName(), device(), addrWide, retryLimit);
    });
}

namespace {

// The hexadecimal texts as numbers; the name of the first that does not parse, empty when all do.
QString parseHex(const QList<QPair<QString, QString>>& texts, QList<uint>& values)
{
    // Stops at the first text that fails, after its value 0 has been appended, so the list is
    // complete and usable only when the returned name is empty. The text 1F gives 31; 1G and an
    // empty text are refused.
    for (const auto& named : texts) {
        bool ok = false;
        values << named.second.toUInt(&ok, 16);
        if (!ok)
            return named.first;
    }
    return QString();
}

} // namespace

// Sends what a client hears from a job that failed, ending with the finished signal and its error
// flag, so a client waiting for the end is released although no job was made. No start signal
// comes before it. On a terminal that has not been opened nothing is sent.
void Terminal::refuseScript(QUuid clientUuid, const QString& text)
{
    if (!m_opened)
        return;
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" refused: ") + text);
    emit sigFail(text);
    emit sigCmdScriptCmdFail(clientUuid, text);
    emit sigCmdScriptFinished(clientUuid, true, text);
}

// A text that is not a hexadecimal number is refused: read as 0 it would name another device or cell.
void Terminal::auxEepromReadAll(QUuid clientUuid, QString addrAux, QString addrBegin, QString addrEnd, bool addrWide)
{
    QList<uint> v;
    const QString bad
        = parseHex({{QStringLiteral("AUX address"), addrAux}, {QStringLiteral("begin address"), addrBegin},
                       {QStringLiteral("end address"), addrEnd}},
            v);
    if (!bad.isEmpty())
        return refuseScript(clientUuid, tr("The %1 is not a hexadecimal number").arg(bad));
    // Reached only when the three texts have parsed, so the three values are there, in the order
    // of the list above. Being numbers, they choose the overload that makes the job.
    auxEepromReadAll(clientUuid, v.at(0), v.at(1), v.at(2), addrWide);
}

// Turns a size into an address range from 0 to size - 1: 128 reads 0 to 127 with narrow addresses,
// 256 reads 0 to 255 with wide ones. The size has to be at least 1, because the subtraction is
// unsigned and would wrap at 0.
void Terminal::auxEepromReadAll(QUuid clientUuid, uint addrAux, uint eepromSize)
{
    auxEepromReadAll(clientUuid, addrAux, 0, eepromSize - 1, eepromSize >= 256);
}

// The size is read as hexadecimal like the address, so the text 100 means 256 bytes and reads the
// cells 0 to 255.
void Terminal::auxEepromReadAll(QUuid clientUuid, QString addrAux, QString eepromSize)
{
    QList<uint> v;
    const QString bad
        = parseHex({{QStringLiteral("AUX address"), addrAux}, {QStringLiteral("EEPROM size"), eepromSize}}, v);
    if (!bad.isEmpty())
        return refuseScript(clientUuid, tr("The %1 is not a hexadecimal number").arg(bad));
    auxEepromReadAll(clientUuid, v.at(0), v.at(1));
}

void Terminal::auxEepromWriteAll(QUuid clientUuid)
{
    executeScript([&] { return new CmdScriptAuxEepromWrite(clientUuid, termName(), device(), retryLimit); });
}

void Terminal::auxReadQtAll(QUuid clientUuid, uint addrAux)
{
    executeScript([&] { return new CmdScriptAuxQtRead(clientUuid, addrAux, termName(), device(), retryLimit); });
}

// Only asks the job to stop. The job stays current, and the terminal occupied, until it reports
// its end to onCmdScriptFinished(). A single command is not affected.
void Terminal::scriptCancel()
{
    if (m_currentScript)
        emit _sigCmdScriptCancel();
}

// Busy goes out first, so the listener is already off when the client hears that its job has
// started.
void Terminal::onCmdScriptStart(QUuid clientUuid)
{
    emit _sigTermBusy(true);
    emit sigCmdScriptStart(clientUuid);
}

// The job is cleared and the busy state ended before the client is told, so a client that starts
// its next request from this signal is not refused because of the job that has just ended.
void Terminal::onCmdScriptFinished(QUuid clientUuid, bool err, QString msg)
{
    m_currentScript = nullptr;
    emit _sigTermBusy(false);
    emit sigCmdScriptFinished(clientUuid, err, msg);
}
