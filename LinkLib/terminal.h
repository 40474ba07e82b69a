#pragma once

// One terminal connection: identity, start-up from the terminal's settings group, the common part of the
// opening (reading, the on-line listener, the clock and ping timers, the first ping), and one exchange at a
// time on the byte device. A command or a command script that finds a command, a script or an open block
// of registrations is refused (" busy", sigTermWorking(true)), never queued. The transports supply the byte
// device and its opening.
//
// Store-first (setStoreFirst): an accepted block goes to the registration store (sigStoreRegs) before the
// listener acknowledges it; once the store answers (onRegsStored) the terminal answers ACK and hands the
// numbered registrations on, or answers NAK.
//
// The terminal lives in the thread that made it; the RPC service reads the identity getters from its own
// threads, so those are guarded by the terminal's lock.

#include "linklib_global.h"

#include "daytype.h"
#include "registrationlist.h"
#include "status.h"
#include "weektype.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <mutex>

class QIODevice;
class QTimer;
class ClientTurns;
class StoreTickets;
class Cmd;
class CmdAuxEeprom;
class CmdAuxEepromRead;
class CmdAuxEepromWrite;
class CmdAuxReadQt;
class CmdAuxReboot;
class CmdDayTypeGet;
class CmdDebug;
class CmdEepromRead;
class CmdEepromWrite;
class CmdIdElemGet;
class CmdIdTableCount;
class CmdOnLine;
class CmdPing;
class CmdPingVexa62;
class CmdPingVexa87;
class CmdScript;
class CmdScriptAuxEepromRead;
class CmdScriptAuxEepromWrite;
class CmdScriptAuxQtRead;
class CmdScriptDayTypesRead;
class CmdScriptDayTypesWrite;
class CmdScriptEepromRead;
class CmdScriptEepromWrite;
class CmdScriptIdTableRead;
class CmdScriptIdTableWrite;
class CmdScriptWeekTypesRead;
class CmdScriptWeekTypesWrite;
class CmdStatus;
class CmdStatusVexa62;
class CmdStatusVexa87;
class CmdWeekTypeGet;

class LINKLIB_EXPORT Terminal : public QObject
{
    Q_OBJECT
public:
    // The values of the setting Type of a terminal group; 6 names no kind. A remote terminal reports -1 until
    // the other service has told it the type of its terminal.
    enum TerminalType {
        TypeUnknown = -1,
        TypeSerial = 0,
        TypeTcp = 1,
        TypeVexa28x = 2,
        TypeVexa73 = 3,
        TypeSerialVexa87 = 4,
        TypeTcpVexa87 = 5,
        TypeSerialVexa62 = 7,
        TypeTcpVexa62 = 8
    };
    Q_ENUM(TerminalType)

    // Tests shorten these production intervals before the terminal starts, so that waiting for them does not
    // cost seconds: the gap between two attempts to open the device (or reach the other service), 5000 ms,
    // and the wait between opening a serial line and its first ping, 2000 ms.
    void setRetryDelayForTest(int ms) { m_retryDelayMs = ms; }
    void setFirstPingDelayForTest(int ms) { m_serialFirstPingMs = ms; }

    Terminal(uint idx, QObject* parent);
    ~Terminal() override;

    QUuid uuid() const { return m_uuid; }
    QString uuidStr() const { return m_uuid.toString(); }

    virtual void setOnLine(bool online);
    virtual QString termName() const;
    virtual TerminalType type() const = 0;
    virtual QString host() const;
    virtual QString port() const;
    virtual uint portInt() const;
    virtual QIODevice* device() = 0;

public slots:
    QString deviceName() const;
    QString deviceOwner() const;
    QString deviceOwnerName() const;

    virtual void UARequest();
    virtual void onUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);
    virtual void onRemoveDevice(QString serial);
    virtual void onNewReg(QString serial, RegistrationList regs);

    // Whether the on-line listener acknowledges a block only once the store has kept it; off by default.
    void setStoreFirst(bool on);
    // The store's answer to sigStoreRegs: the list's i-th registration got the number firstSeq + i.
    void onRegsStored(quint64 ticket, qint64 firstSeq, bool ok);

    virtual void lastPing();
    virtual void ignoreRegs();
    virtual void ignoreRegs(bool val);

    // Single commands; their results leave as the signals below.
    virtual void status(QUuid clientUuid);
    virtual void debug(QUuid clientUuid);
    virtual void reset();
    virtual void ping();
    virtual void send();
    virtual void pack();
    virtual void time();
    void directCommand(uint idx);
    void eepromRead(uint addr, bool isVexa87 = false);
    void eepromRead(QString addrHex, bool isVexa87 = false);
    void eepromWrite(uint addr, uint value, bool isVexa87 = false);
    void eepromWrite(QString addrHex, QString valueHex, bool isVexa87 = false);
    void auxEepromRead(uint addrAux, uint addrEeprom, bool addrWide);
    void auxEepromWrite(uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide);
    void auxReadQt(uint addrAux, uint block);
    void auxReboot(uint addrAux);
    void idtClear();
    void idtReset();
    void idtCount();
    void idtDayTypeGet();
    void idtWeekTypeGet();
    void idtDayTypeSet(DayType dt);
    void idtWeekTypeSet(WeekType wt);
    void idElemAdd(QString iButton, uint actByte);
    void idElemDel(QString iButton, uint actByte);
    void idElemGet();

    // Command scripts, one job per client request, identified by the client's QUuid.
    void idtElemGetAll(QUuid clientUuid);
    void idtDayTypeGetAll(QUuid clientUuid);
    void idtWeekTypeGetAll(QUuid clientUuid);
    void idtDayTypeSetAll(QUuid clientUuid);
    void idtWeekTypeSetAll(QUuid clientUuid);
    void idtElemSetAll(QUuid clientUuid, bool clear = false);
    void eepromReadAll(QUuid clientUuid, uint addrBegin, uint addrEnd, bool isVexa87 = false);
    void eepromReadAll(QUuid clientUuid, QString addrBeginHex, QString addrEndHex, bool isVexa87 = false);
    void eepromWriteAll(QUuid clientUuid, bool isVexa87 = false);
    void auxEepromReadAll(QUuid clientUuid, uint addrAux, uint addrBegin, uint addrEnd, bool addrWide);
    void auxEepromReadAll(QUuid clientUuid, QString addrAux, QString addrBegin, QString addrEnd, bool addrWide);
    void auxEepromReadAll(QUuid clientUuid, uint addrAux, uint eepromSize);
    void auxEepromReadAll(QUuid clientUuid, QString addrAux, QString eepromSize);
    void auxEepromWriteAll(QUuid clientUuid);
    void auxReadQtAll(QUuid clientUuid, uint addrAux);
    void scriptCancel();

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* sender);
    void sigLogRegWrite(int level, QString msg, quintptr threadId);
    void _sigIgnoreRegs(bool);
    void _sigTermBusy(bool);
    void _sigTermOnLine(bool);
    void _sigNewData(QByteArray arr);
    void _sigExecNewCmd(Cmd*);
    void _sigExecNewCmd(CmdStatus*);
    void _sigExecNewCmd(CmdStatusVexa87*);
    void _sigExecNewCmd(CmdStatusVexa62*);
    void _sigExecNewCmd(CmdPing*);
    void _sigExecNewCmd(CmdPingVexa87*);
    void _sigExecNewCmd(CmdPingVexa62*);
    void _sigExecNewCmd(CmdDebug*);
    void _sigExecNewCmd(CmdDayTypeGet*);
    void _sigExecNewCmd(CmdWeekTypeGet*);
    void _sigExecNewCmd(CmdIdTableCount*);
    void _sigExecNewCmd(CmdIdElemGet*);
    void _sigExecNewCmd(CmdEepromRead*);
    void _sigExecNewCmd(CmdEepromWrite*);
    void _sigExecNewCmd(CmdAuxEepromWrite*);
    void _sigExecNewCmd(CmdAuxEepromRead*);
    void _sigExecNewCmd(CmdAuxReboot*);
    void _sigExecNewCmd(CmdAuxReadQt*);
    void _sigExecNewCmdScript(CmdScriptIdTableRead*);
    void _sigExecNewCmdScript(CmdScriptDayTypesRead*);
    void _sigExecNewCmdScript(CmdScriptWeekTypesRead*);
    void _sigExecNewCmdScript(CmdScriptDayTypesWrite*);
    void _sigExecNewCmdScript(CmdScriptWeekTypesWrite*);
    void _sigExecNewCmdScript(CmdScriptIdTableWrite*);
    void _sigExecNewCmdScript(CmdScriptEepromRead*);
    void _sigExecNewCmdScript(CmdScriptEepromWrite*);
    void _sigExecNewCmdScript(CmdScriptAuxEepromRead*);
    void _sigExecNewCmdScript(CmdScriptAuxEepromWrite*);
    void _sigExecNewCmdScript(CmdScriptAuxQtRead*);
    void _sigCmdScriptCancel();
    void _sigFirstPing();
    void _sigOpenDevice();

    void sigLastPing(bool);
    void sigIgnoreRegs(bool);
    void sigTermWorking(bool bWorking);
    void sigStatus(Status, QUuid);
    void sigDebug(QString, QUuid);
    void sigPingFailed();
    void sigPingSucceeded();
    void sigTimeout();
    void sigRegs(RegistrationList);
    void sigRegsDispatch(RegistrationList);
    // An accepted block for the store, with store-first on; origin is this terminal.
    void sigStoreRegs(QObject* origin, quint64 ticket, RegistrationList list);
    void sigFail(QString msg);
    void sigDayType(DayType);
    void sigDayType(QUuid, DayType);
    void sigWeekType(WeekType);
    void sigWeekType(QUuid, WeekType);
    void sigIdTableCount(uint);
    void sigIdTableCount(QUuid, uint);
    void sigIdElem(uint, QString, uint);
    void sigIdElem(QUuid, uint, QString, uint);
    void sigEepromRead(uint, uint, QString, QString);
    void sigEepromRead(QUuid, uint, uint, QString, QString);
    void sigEepromWrite(uint, uint, QString, QString);
    void sigAuxEepromWrite(uint, uint, uint, QString, QString, QString);
    void sigAuxEepromRead(uint, uint, uint, QString, QString, QString);
    void sigAuxEepromRead(QUuid, uint, uint, uint, QString, QString, QString);
    void sigAuxReadQt(uint, QString, uint, QString, QByteArray, QString);
    void sigAuxReadQt(QUuid, uint, QString, uint, QString, QByteArray, QString);
    void sigNewDayTypeRequest(QUuid);
    void sigNewWeekTypeRequest(QUuid);
    void sigNewIdElemRequest(QUuid);
    void sigNewEepromValueRequest(QUuid);
    void sigNewAuxEepromValueRequest(QUuid);
    void _sigNewDayTypeResponse(DayType, bool);
    void _sigNewWeekTypeResponse(WeekType, bool);
    void _sigNewIdElemResponse(QString, uint, bool, bool);
    void _sigNewEepromValueResponse(uint, uint, bool);
    void _sigNewEepromValueResponse(QString, QString, bool);
    void _sigNewAuxEepromValueResponse(uint, uint, uint, bool, bool);
    void _sigNewAuxEepromValueResponse(QString, QString, QString, bool, bool);
    void sigCmdScriptStart(QUuid);
    void sigCmdScriptFinished(QUuid, bool, QString);
    void sigCmdScriptCmdFail(QUuid, QString);
    void sigCmdScriptCmdTimeout(QUuid);
    void sigCmdScriptCmdRetry(QUuid, QString, uint, uint);
    void sigUARequest(QString);
    void sigUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);
    void sigTermIdx(QString, int);
    void sigStatusRemote(Status);

protected:
    virtual QString fmtOutput() const;
    QString fmtOutput(Cmd* cmd) const;
    virtual void createCmdOnline();
    virtual bool checkLRC() const;

    uint index() const { return m_index; }
    int retryDelayMs() const { return m_retryDelayMs; }
    bool isOffLine() const { return m_offLine; }
    // Whether the common opening has run: before it there is no device to run a request on.
    bool isOpened() const { return m_opened; }
    // The admitted single command until it ends; null when the terminal is free.
    Cmd* currentCmd() const;
    // Makes a command and hands it to admission through the signal of its type; before the opening there is
    // no device to run it on, and nothing is made.
    template<class Make> void execute(Make make)
    {
        if (m_opened)
            emit _sigExecNewCmd(make());
    }
    void setDeviceOwnerAndName(const QString& owner, const QString& name);
    void setTermName(const QString& name);
    void setLastPing(bool value) { m_lastPing = value; }
    // The log and the registration log, connected by every terminal's start-up.
    void connectLogs();
    // One line of the registration log per valid registration: its raw text, its text form and the source.
    void logRegistrations(const RegistrationList& list, const QString& source);

    // Guards what the getters read from other threads: the name, the device server's names and the
    // transports' addresses.
    mutable std::mutex m_identityMutex;

protected slots:
    void unconditionalPing();
    virtual void OpenDevice();
    virtual void postConstruct();
    virtual void newData(QByteArray arr);
    void onReadyRead();
    void onTermBusy(bool busy);

    void execNewCmd(Cmd* cmd);
    void execNewCmd(CmdStatus* cmd);
    void execNewCmd(CmdStatusVexa87* cmd);
    void execNewCmd(CmdStatusVexa62* cmd);
    void execNewCmd(CmdPing* cmd);
    void execNewCmd(CmdPingVexa87* cmd);
    void execNewCmd(CmdPingVexa62* cmd);
    void execNewCmd(CmdDebug* cmd);
    void execNewCmd(CmdDayTypeGet* cmd);
    void execNewCmd(CmdWeekTypeGet* cmd);
    void execNewCmd(CmdIdTableCount* cmd);
    void execNewCmd(CmdIdElemGet* cmd);
    void execNewCmd(CmdEepromRead* cmd);
    void execNewCmd(CmdEepromWrite* cmd);
    void execNewCmd(CmdAuxEepromWrite* cmd);
    void execNewCmd(CmdAuxEepromRead* cmd);
    void execNewCmd(CmdAuxReboot* cmd);
    void execNewCmd(CmdAuxReadQt* cmd);

    void execNewCmdScript(CmdScript* script);
    void execNewCmdScript(CmdScriptIdTableRead* script);
    void execNewCmdScript(CmdScriptDayTypesRead* script);
    void execNewCmdScript(CmdScriptWeekTypesRead* script);
    void execNewCmdScript(CmdScriptDayTypesWrite* script);
    void execNewCmdScript(CmdScriptWeekTypesWrite* script);
    void execNewCmdScript(CmdScriptIdTableWrite* script);
    void execNewCmdScript(CmdScriptEepromRead* script);
    void execNewCmdScript(CmdScriptEepromWrite* script);
    void execNewCmdScript(CmdScriptAuxEepromRead* script);
    void execNewCmdScript(CmdScriptAuxEepromWrite* script);
    void execNewCmdScript(CmdScriptAuxQtRead* script);

    void onNewRegs(QStringList lst, bool block);
    void onIgnoredRegs(CmdOnLine* cmd);
    void onStoreOverdue();

    void onCmdStarted(Cmd* cmd);
    void onCmdFinished(Cmd* cmd);
    void onCmdFailed(Cmd* cmd);
    void onCmdCancelled(Cmd* cmd);
    void onCmdTimedOut(Cmd* cmd);
    void onCmdTimedOutPing(Cmd* cmd);
    void onCmdFinishedPing(CmdStatus* cmd, QUuid clientUuid);
    void onCmdFinished(CmdStatus* cmd, QUuid clientUuid);
    void onCmdFinished(CmdDayTypeGet* cmd, DayType dt);
    void onCmdFinished(CmdWeekTypeGet* cmd, WeekType wt);
    void onCmdFinished(CmdIdTableCount* cmd, uint count);
    void onCmdFinished(CmdIdElemGet* cmd, uint idx, QString iButton, uint actByte);
    void onCmdFinished(CmdDebug* cmd, QUuid clientUuid);
    void onCmdFinished(CmdEepromRead* cmd, uint addr, uint val, QString addrHex, QString valHex);
    void onCmdFinished(CmdEepromWrite* cmd, uint addr, uint val, QString addrHex, QString valHex);
    void onCmdFinished(CmdAuxEepromWrite* cmd, uint addrAux, uint addrEeprom, uint valueEeprom, QString addrAuxStr,
        QString addrEepromStr, QString valueEepromStr);
    void onCmdFinished(CmdAuxEepromRead* cmd, uint addrAux, uint addrEeprom, uint valueEeprom, QString addrAuxStr,
        QString addrEepromStr, QString valueEepromStr);
    void onCmdFinished(CmdAuxReadQt* cmd, uint addrAux, QString addrAuxStr, uint block, QString blockStr,
        QByteArray val, QString valStr);

    void onCmdScriptStart(QUuid clientUuid);
    void onCmdScriptFinished(QUuid clientUuid, bool err, QString msg);

private:
    bool occupied() const;
    // Runs a command of this client (null for one that carries none) unless the terminal is occupied or another
    // client has the turn; a refused command goes unrun.
    void admit(Cmd* cmd, const QUuid& client);
    // Ends the exchange of a command, whichever way it ended and whether or not it had started.
    void endCmd(Cmd* cmd);
    // Replaces the generic finish of an admitted command by its typed one.
    template<class C, class Handler> void replaceFinish(C* cmd, Handler handler);
    // Lets an AUX composite take the terminal's bytes through its own relay signal.
    void relayAuxBytes(CmdAuxEeprom* cmd);
    void admitStatus(CmdStatus* cmd);
    void admitPing(CmdStatus* cmd);
    template<class Make> void executeScript(Make make)
    {
        if (m_opened)
            emit _sigExecNewCmdScript(make());
    }
    // A repeating timer of period × (unit ≠ 0 ? 60 : 1) seconds that calls the slot; a period of 0 leaves
    // it off (it would fire on every turn of the event loop). Returns the interval in ms, 0 when off.
    int startPeriodic(QTimer* timer, uint unit, uint period, void (Terminal::*slot)(), const QString& what);
    // Refuses a job whose hexadecimal texts do not parse, as a script refuses its values.
    void refuseScript(QUuid clientUuid, const QString& text);
    // The registrations of an acknowledged block: the " REGS " line, the registration log, the signals.
    void passOn(const RegistrationList& list, int lineCount);

    uint m_index = 0;
    QPointer<CmdOnLine> m_cmdOnLine;
    QPointer<Cmd> m_currentCmd;
    bool m_busy = false;
    QTimer* m_timeSyncTimer = nullptr;
    bool m_timeSync = false;
    uint m_timeSyncUnit = 0;
    uint m_timeSyncPeriod = 0;
    bool m_ping = false;
    uint m_pingUnit = 0;
    uint m_pingPeriod = 0;
    QTimer* m_pingTimer = nullptr;
    bool m_offLine = false;
    bool m_lastPing = false;
    QString m_name;
    const QUuid m_uuid;
    QPointer<CmdScript> m_currentScript;
    const std::unique_ptr<ClientTurns> m_turns;
    const std::unique_ptr<StoreTickets> m_storeTickets;
    bool m_storeFirst = false;
    QString m_deviceOwner;
    QString m_deviceName;
    bool m_opened = false;
    int m_retryDelayMs = 5000;
    int m_serialFirstPingMs = 2000;
};
