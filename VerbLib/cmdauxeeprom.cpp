/*
 * Runs an AUX exchange as a chain of child commands and reports one outcome for the whole. The
 * composite itself sends nothing: it passes received bytes on to its children and waits for their
 * endings. A failed send leads to a pause, a fetch that empties the terminal's answer buffer,
 * another pause and a new send, until the retry count is used up. Handlers run queued, so each
 * checks whether the composite has ended meanwhile.
 */
#include "cmdauxeeprom.h"

#include "basislib.h"
#include "cmdaux.h"
#include "logtext.h"
#include "outsidetext.h"
#include "settingsini.h"

#include <QTimer>

namespace {

constexpr uint maxAddrAux = 0xFF;
constexpr uint maxValue = 0xFFFF;

} // namespace

CmdAuxEeprom::CmdAuxEeprom(QIODevice* device)
    : CmdAuxEeprom(device, 0, 0, 0, false)
{
}

CmdAuxEeprom::CmdAuxEeprom(QIODevice* device, uint addrAux, uint addrEeprom, uint value, bool addrWide)
    : Cmd(device, true, true, true, true)
    , addrAux(addrAux)
    , addrEeprom(addrEeprom)
    , value(value)
    , addrWide(addrWide)
{
    readConfigParams();
}

void CmdAuxEeprom::setValues(uint addrAux, uint addrEeprom, uint value, bool addrWide)
{
    this->addrAux = addrAux;
    this->addrEeprom = addrEeprom;
    this->value = value;
    this->addrWide = addrWide;
    // Numbers set directly replace an earlier text that could not be read, so its error goes too.
    hexError.clear();
}

void CmdAuxEeprom::setValues(
    const QString& addrAuxHex, const QString& addrEepromHex, const QString& valueHex, bool addrWide)
{
    uint numbers[3] = {};
    const QString texts[3] = {addrAuxHex, addrEepromHex, valueHex};
    QString error;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // A text that does not parse leaves 0 here; only the first bad one is reported.
        numbers[i] = texts[i].toUInt(&ok, 16);
        if (!ok && error.isEmpty())
            error = tr("Not a hexadecimal number: '%1'").arg(Journal::outsideText(texts[i]));
    }
    setValues(numbers[0], numbers[1], numbers[2], addrWide);
    // Must follow setValues(), which clears the error.
    hexError = error;
}

void CmdAuxEeprom::readConfigParams()
{
    // A program that has not opened its settings runs with the defaults.
    if (SettingsIni* settings = SettingsIniInstance()) {
        retryCount = settings->valueGlobalAuxRetryCount();
        pauseMs = settings->valueGlobalAuxRetryPause();
    }
    txFailures = 0;
    rxFailures = 0;
}

QString CmdAuxEeprom::cmdString() const
{
    return QString();
}

QString CmdAuxEeprom::valueError() const
{
    // The hex error goes first: its number became 0, which would pass the range check.
    return hexError.isEmpty() ? rangeError(addrAux, addrEeprom, value, addrWide) : hexError;
}

QString CmdAuxEeprom::rangeError(uint addrAux, uint addrEeprom, uint value, bool addrWide)
{
    if (addrAux > maxAddrAux)
        return tr("AUX address %1 is out of range").arg(addrAux);
    // Address 0x100 is refused when narrow and accepted when wide.
    if (addrEeprom > (addrWide ? 0xFFFFu : 0xFFu))
        return tr("AUX EEPROM address %1 is out of range").arg(addrEeprom);
    if (value > maxValue)
        return tr("AUX EEPROM value %1 is out of range").arg(value);
    return QString();
}

QString CmdAuxEeprom::addrAuxHex() const
{
    return hexDigits(addrAux, 2);
}

QString CmdAuxEeprom::addrEepromHex() const
{
    return hexDigits(addrEeprom, addrWide ? 4 : 2);
}

QString CmdAuxEeprom::valueHex() const
{
    return hexDigits(value, 4);
}

void CmdAuxEeprom::cmdStart()
{
    // It can also end the command, on a refusal or a closed link; then no child may be made.
    Cmd::cmdStart(); // passive: only the start signal
    if (isDone())
        return;
    cmdEepromStart();
}

void CmdAuxEeprom::cmdEepromStart()
{
    CmdAuxTx* tx = createAuxTxCmd();
    adopt(tx);
    connect(tx, &Cmd::sigCmdCancel, this, &CmdAuxEeprom::cmdEepromDoneCancel, Qt::QueuedConnection);
    // A time-out ends the composite at once; only a failure is retried.
    connect(tx, &Cmd::sigCmdTimeOut, this, &CmdAuxEeprom::cmdEepromDoneTimeout, Qt::QueuedConnection);
    onChildEnd(tx, &Cmd::sigCmdFail, [this](const ChildEnd& end) { onAuxTxFail(end); });
    connectAuxTxFinish(tx);
    tx->start();
}

void CmdAuxEeprom::adopt(Cmd* child)
{
    LOG_WRITE(childLevel(child), fmtOutput(child), QStringLiteral(" created."));
    // A child drops bytes that come before its start or after its end, so several connected
    // children do not disturb each other.
    connect(this, &CmdAuxEeprom::_sigCmdNewData, child, &Cmd::newData, Qt::DirectConnection);
    connect(child, &Cmd::sigCmdStart, this, &CmdAuxEeprom::childStarted);
    connect(child, &Cmd::sigCmdFinish, this, &CmdAuxEeprom::childFinished);
}

void CmdAuxEeprom::childStarted(Cmd* child)
{
    LOG_WRITE(childLevel(child), fmtOutput(child), QStringLiteral(" started."));
}

void CmdAuxEeprom::childFinished(Cmd* child)
{
    LOG_WRITE(childLevel(child), fmtOutput(child), QStringLiteral(" finished."));
}

int CmdAuxEeprom::childLevel(Cmd* child) const
{
    return child == clearing ? LogInfo : LogDebug;
}

void CmdAuxEeprom::afterPause(const std::function<void()>& step)
{
    // The pause may outlast the command: it can be cancelled meanwhile, and with this as context
    // the step is dropped if the object is destroyed.
    QTimer::singleShot(int(pauseMs), Qt::PreciseTimer, this, [this, step] {
        if (!isDone())
            step();
    });
}

// A child deletes itself once it has ended, and a forced delivery of deferred deletions may come before the
// queued outcome: what the handler needs is read from the child at once.
void CmdAuxEeprom::onChildEnd(Cmd* child, void (Cmd::*ending)(Cmd*), const std::function<void(const ChildEnd&)>& handle)
{
    connect(child, ending, this, [this, handle](Cmd* ended) {
        const ChildEnd end {fmtOutput(ended), ended->err(), ended->reason()};
        QMetaObject::invokeMethod(
            this, [handle, end] { handle(end); }, Qt::QueuedConnection);
    });
}

bool CmdAuxEeprom::countFailure(uint& failures, const ChildEnd& end)
{
    LOG_WRITE(LogError, end.label, QStringLiteral(" failed: ") + end.err);
    // A closed link fails every further step too: no retry.
    if (end.reason == Reason::Closed) {
        failLinkClosed();
        return false;
    }
    // With retryCount 3, failures 1 to 3 are retried and the fourth ends the command, so the text
    // goes out at most four times; with 0 the first failure ends it.
    if (++failures > retryCount) {
        fail(tr("Retry count exceeded"), true);
        return false;
    }
    LOG_WRITE(LogInfo, end.label, QStringLiteral(" retry %1").arg(failures));
    return true;
}

void CmdAuxEeprom::onAuxTxFail(const ChildEnd& end)
{
    if (!isDone() && countFailure(txFailures, end))
        afterPause([this] { clearRxBuff(); });
}

// An answer that the device left in the terminal would be fetched in place of the next one: fetch it
// and throw it away, whatever comes of it, then send the text again.
void CmdAuxEeprom::clearRxBuff()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Clear Rx buffer start."));
    auto* rx = new CmdAuxRx(device, addrAux, addrEeprom, addrWide);
    clearing = rx;
    adopt(rx);
    // A command has one outcome, so cleanupFinished() runs once per fetch. The Cmd signals are
    // named to leave out the overloads of CmdAuxRx that carry a value.
    for (auto ending : {&Cmd::sigCmdFinish, &Cmd::sigCmdFail, &Cmd::sigCmdTimeOut, &Cmd::sigCmdCancel})
        onChildEnd(rx, ending, [this](const ChildEnd& end) { cleanupFinished(end); });
    rx->start();
}

void CmdAuxEeprom::cleanupFinished(const ChildEnd& end)
{
    if (isDone())
        return;
    if (end.reason == Reason::Closed) {
        failLinkClosed();
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Clear Rx buffer done."));
    // One retry thus costs two pauses, before the fetch and before the send: 400 ms if pauseMs is
    // 200. A new child is made, as the failed one deletes itself.
    afterPause([this] { cmdEepromStart(); });
}

void CmdAuxEeprom::cmdEepromDone(Cmd* cmd)
{
    // The child may already be deleted when this runs queued, so the pointer stays untouched.
    Q_UNUSED(cmd)
    if (!isDone())
        finish();
}

void CmdAuxEeprom::cmdEepromDoneCancel(Cmd* cmd)
{
    Q_UNUSED(cmd)
    cancel();
}

void CmdAuxEeprom::cmdEepromDoneTimeout(Cmd* cmd)
{
    Q_UNUSED(cmd)
    if (!isDone())
        Cmd::tmrRecvTimeout();
}
