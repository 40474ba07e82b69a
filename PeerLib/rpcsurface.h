#pragma once

// The service's RPC surface: every function that a client calls and every event that it receives, in the
// order in which ClientObject declares them. The client and the service match a call or an event by its
// name and parameter types, so both sides expand this one table; a parameter type off by one token (int for
// uint, a signed for an unsigned 64-bit integer) makes another signature, which the peer does not know.
//
// One row each, as a function-like X-macro:
//     FUNCTION(family, name, (parameters with defaults), (argument names))
//     EVENT(family, name, (parameters with defaults), (argument names))
// A parameter with a default gives a second, short form of the function or event. The family names the
// part of the service object that serves the row, so that it can expand the rows it implements:
//     connection  identity, terminal selection and terminal data of the connection, and the broadcasts
//     terminal    commands and jobs of the selected terminal, with its notices and replies
//     data        databases, pictures, registration import and the USB readers
//     buffer      the hand-over of a remote client's buffered registrations
//     service     service information, configuration and the device-server search
//
// Expand it with two macros of your own, for instance:
//     #define MY_FUNCTION(family, name, params, args) QtRpc::ReturnValue name params;
//     #define MY_EVENT(family, name, params, args) Event name params;
//     signals:
//         NORVI_RPC_SURFACE(MY_FUNCTION, MY_EVENT)

#include "daytype.h"
#include "registration.h"
#include "registrationlist.h"
#include "status.h"
#include "weektype.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// clang-format off
#define NORVI_RPC_SURFACE(FUNCTION, EVENT) \
    FUNCTION(service, restart, (), ()) \
    FUNCTION(service, maintenance, (), ()) \
    FUNCTION(connection, clientUuid, (), ()) \
    FUNCTION(connection, termCount, (), ()) \
    FUNCTION(connection, setIndex, (uint idx), (idx)) \
    FUNCTION(connection, termName, (), ()) \
    FUNCTION(connection, termName, (uint idx), (idx)) \
    FUNCTION(connection, termType, (), ()) \
    FUNCTION(connection, termType, (uint idx), (idx)) \
    FUNCTION(connection, termHost, (), ()) \
    FUNCTION(connection, termHost, (uint idx), (idx)) \
    FUNCTION(connection, termPort, (), ()) \
    FUNCTION(connection, termPort, (uint idx), (idx)) \
    FUNCTION(connection, termPortInt, (), ()) \
    FUNCTION(connection, termPortInt, (uint idx), (idx)) \
    FUNCTION(connection, termUuid, (), ()) \
    FUNCTION(connection, termUuid, (uint idx), (idx)) \
    FUNCTION(terminal, lastPing, (), ()) \
    FUNCTION(terminal, ignoreRegs, (bool val), (val)) \
    FUNCTION(terminal, ignoreRegs, (), ()) \
    FUNCTION(terminal, status, (), ()) \
    FUNCTION(terminal, ping, (), ()) \
    FUNCTION(terminal, send, (), ()) \
    FUNCTION(terminal, pack, (), ()) \
    FUNCTION(terminal, time, (), ()) \
    FUNCTION(terminal, idtCount, (), ()) \
    FUNCTION(terminal, idtReset, (), ()) \
    FUNCTION(terminal, idtClear, (), ()) \
    FUNCTION(terminal, idtDayTypeGet, (), ()) \
    FUNCTION(terminal, idtWeekTypeGet, (), ()) \
    FUNCTION(terminal, idtDayTypeSet, (DayType dt), (dt)) \
    FUNCTION(terminal, idtWeekTypeSet, (WeekType wt), (wt)) \
    FUNCTION(terminal, idtElemAdd, (QString iButton, uint actByte), (iButton, actByte)) \
    FUNCTION(terminal, idtElemDel, (QString iButton, uint actByte), (iButton, actByte)) \
    FUNCTION(terminal, idtElemGet, (), ()) \
    FUNCTION(terminal, idtElemGetAll, (), ()) \
    FUNCTION(terminal, idtDayTypeGetAll, (), ()) \
    FUNCTION(terminal, idtWeekTypeGetAll, (), ()) \
    FUNCTION(terminal, idtDayTypeSetAll, (), ()) \
    FUNCTION(terminal, newDayTypeResponse, (DayType dt, bool last), (dt, last)) \
    FUNCTION(terminal, idtWeekTypeSetAll, (), ()) \
    FUNCTION(terminal, newWeekTypeResponse, (WeekType wt, bool last), (wt, last)) \
    FUNCTION(terminal, idtElemSetAll, (bool clear = false), (clear)) \
    FUNCTION(terminal, newIdElemResponse, (QString iButton, uint actByte, bool del, bool last), (iButton, \
        actByte, del, last)) \
    FUNCTION(terminal, scriptCancel, (), ()) \
    FUNCTION(terminal, directCommand, (uint idx), (idx)) \
    FUNCTION(terminal, eepromRead, (uint addr, bool isVexa87 = false), (addr, isVexa87)) \
    FUNCTION(terminal, eepromRead, (QString addrHex, bool isVexa87 = false), (addrHex, isVexa87)) \
    FUNCTION(terminal, eepromWrite, (uint addr, uint value, bool isVexa87 = false), (addr, value, isVexa87)) \
    FUNCTION(terminal, eepromWrite, (QString addrHex, QString valueHex, bool isVexa87 = false), (addrHex, \
        valueHex, isVexa87)) \
    FUNCTION(terminal, eepromReadAll, (uint addrBegin, uint addrEnd, bool isVexa87 = false), (addrBegin, addrEnd, \
        isVexa87)) \
    FUNCTION(terminal, eepromReadAll, (QString addrBeginHex, QString addrEndHex, bool isVexa87 = false), \
        (addrBeginHex, addrEndHex, isVexa87)) \
    FUNCTION(terminal, eepromWriteAll, (bool isVexa87 = false), (isVexa87)) \
    FUNCTION(terminal, newEepromValueResponse, (uint addr, uint value, bool last), (addr, value, last)) \
    FUNCTION(terminal, newEepromValueResponse, (QString addrHex, QString valueHex, bool last), (addrHex, \
        valueHex, last)) \
    FUNCTION(terminal, auxEepromWrite, (uint addrAux, uint addrEeprom, uint valueEeprom, bool addrWide), \
        (addrAux, addrEeprom, valueEeprom, addrWide)) \
    FUNCTION(terminal, auxEepromRead, (uint addrAux, uint addrEeprom, bool addrWide), (addrAux, addrEeprom, \
        addrWide)) \
    FUNCTION(terminal, auxEepromReadAll, (uint addrAux, uint addrBegin, uint addrEnd, bool addrWide), (addrAux, \
        addrBegin, addrEnd, addrWide)) \
    FUNCTION(terminal, auxEepromReadAll, (QString addrAuxHex, QString addrBeginHex, QString addrEndHex, \
        bool addrWide), (addrAuxHex, addrBeginHex, addrEndHex, addrWide)) \
    FUNCTION(terminal, auxEepromReadAll, (uint addrAux, uint eepromSize), (addrAux, eepromSize)) \
    FUNCTION(terminal, auxEepromReadAll, (QString addrAuxHex, QString eepromSizeHex), (addrAuxHex, eepromSizeHex)) \
    FUNCTION(terminal, auxEepromWriteAll, (), ()) \
    FUNCTION(terminal, newAuxEepromValueResponse, (uint addrAux, uint addrEeprom, uint value, bool addrWide, \
        bool last), (addrAux, addrEeprom, value, addrWide, last)) \
    FUNCTION(terminal, newAuxEepromValueResponse, (QString addrAuxHex, QString addrEepromHex, QString valueHex, \
        bool addrWide, bool last), (addrAuxHex, addrEepromHex, valueHex, addrWide, last)) \
    FUNCTION(terminal, auxReboot, (uint addrAux), (addrAux)) \
    FUNCTION(terminal, auxReadQt, (uint addrAux, uint block = 16), (addrAux, block)) \
    FUNCTION(terminal, auxReadQtAll, (uint addrAux), (addrAux)) \
    FUNCTION(connection, registerClient, (QString clientID), (clientID)) \
    FUNCTION(buffer, closeClientBuffer, (), ()) \
    FUNCTION(buffer, deleteClientBufferReg, (qint64 id), (id)) \
    FUNCTION(buffer, openClientDelivery, (QString clientID, int window), (clientID, window)) \
    FUNCTION(buffer, ackClientBufferRegs, (qint64 rowid), (rowid)) \
    FUNCTION(data, regImport, (), ()) \
    FUNCTION(data, newRegImportResponse, (QString line), (line)) \
    FUNCTION(data, empDataTest, (), ()) \
    FUNCTION(data, camEnabled, (), ()) \
    FUNCTION(data, imageCam, (Registration reg), (reg)) \
    FUNCTION(data, imageEmp, (Registration reg), (reg)) \
    FUNCTION(data, dbDetails, (), ()) \
    FUNCTION(data, dbEmployes, (int idx), (idx)) \
    FUNCTION(data, dbActivities, (int idx), (idx)) \
    FUNCTION(data, regManual, (int idx, QString mediaID, QString logAct), (idx, mediaID, logAct)) \
    FUNCTION(service, serviceConfig, (), ()) \
    FUNCTION(service, serviceConfigFile, (), ()) \
    FUNCTION(service, setServiceConfigFile, (QString str), (str)) \
    FUNCTION(service, serviceName, (), ()) \
    FUNCTION(terminal, UARequest, (), ()) \
    FUNCTION(data, UARequestAll, (), ()) \
    FUNCTION(service, tibboSearch, (), ()) \
    FUNCTION(service, tibboSearchStop, (), ()) \
    FUNCTION(service, tibboSetIP, (QString mac, QString ip), (mac, ip)) \
    FUNCTION(connection, deviceName, (), ()) \
    FUNCTION(connection, deviceOwner, (), ()) \
    FUNCTION(connection, deviceOwnerName, (), ()) \
    FUNCTION(terminal, debug, (), ()) \
    FUNCTION(terminal, reset, (), ()) \
    FUNCTION(data, dbLoginRequest, (QString username, QString password), (username, password)) \
    FUNCTION(data, dbPresenceRequest, (QString userName, QDateTime dt = QDateTime::currentDateTime()), \
        (userName, dt)) \
    FUNCTION(data, dbCalendarListRequest, (), ()) \
    FUNCTION(data, dbWorkDayListRequest, (), ()) \
    FUNCTION(data, dbCalendarSetRequest, (int calID, QString empID, QDateTime validFrom), (calID, empID, \
        validFrom)) \
    FUNCTION(data, dbWorkDaySetRequest, (int workDayID, QString empID, QDateTime validFrom), (workDayID, \
        empID, validFrom)) \
    FUNCTION(data, dbCalEmpHistRequest, (QString empID, int month, int year), (empID, month, year)) \
    FUNCTION(data, dbExceptionEmpHistRequest, (QString empID, int month, int year), (empID, month, year)) \
    FUNCTION(data, dbConnParamsRequest, (), ()) \
    FUNCTION(data, dbReservationsRequest, (), ()) \
    EVENT(terminal, sigLastPing, (bool bSuccess), (bSuccess)) \
    EVENT(terminal, sigIgnoreRegs, (bool bIgnoreRegs), (bIgnoreRegs)) \
    EVENT(terminal, sigTermWorking, (bool bTermWorking), (bTermWorking)) \
    EVENT(terminal, sigStatus, (Status valStatus), (valStatus)) \
    EVENT(terminal, sigPingFailed, (), ()) \
    EVENT(terminal, sigPingSucceeded, (), ()) \
    EVENT(terminal, sigRegs, (RegistrationList regs), (regs)) \
    EVENT(connection, sigRegsDispatch, (RegistrationList regs), (regs)) \
    EVENT(terminal, sigTimeout, (), ()) \
    EVENT(terminal, sigFail, (QString strFail), (strFail)) \
    EVENT(terminal, sigIdTableCount, (uint count), (count)) \
    EVENT(terminal, sigDayType, (DayType dt), (dt)) \
    EVENT(terminal, sigWeekType, (WeekType wt), (wt)) \
    EVENT(terminal, sigIdElem, (uint idx, QString iButton, uint actByte), (idx, iButton, actByte)) \
    EVENT(terminal, sigEepromRead, (uint addr, uint value, QString addrHex, QString valueHex), (addr, value, \
        addrHex, valueHex)) \
    EVENT(terminal, sigEepromWrite, (uint addr, uint value, QString addrHex, QString valueHex), (addr, value, \
        addrHex, valueHex)) \
    EVENT(terminal, sigAuxEepromWrite, (uint addrAux, uint addrEeprom, uint value, QString addrAuxHex, \
        QString addrEepromHex, QString valueHex), (addrAux, addrEeprom, value, addrAuxHex, addrEepromHex, valueHex)) \
    EVENT(terminal, sigAuxEepromRead, (uint addrAux, uint addrEeprom, uint value, QString addrAuxHex, \
        QString addrEepromHex, QString valueHex), (addrAux, addrEeprom, value, addrAuxHex, addrEepromHex, valueHex)) \
    EVENT(terminal, sigAuxReadQt, (uint addrAux, QString addrAuxHex, uint block, QString blockHex, \
        QByteArray bytes, QString bytesHex), (addrAux, addrAuxHex, block, blockHex, bytes, bytesHex)) \
    EVENT(terminal, sigCmdScriptStart, (), ()) \
    EVENT(terminal, sigCmdScriptFinished, (bool error, QString message), (error, message)) \
    EVENT(terminal, sigCmdScriptCmdFail, (QString error), (error)) \
    EVENT(terminal, sigCmdScriptCmdTimeout, (), ()) \
    EVENT(terminal, sigCmdScriptCmdRetry, (QString reason, uint retry, uint retryMax), (reason, retry, retryMax)) \
    EVENT(terminal, sigNewDayTypeRequest, (), ()) \
    EVENT(terminal, sigNewWeekTypeRequest, (), ()) \
    EVENT(terminal, sigNewIdElemRequest, (), ()) \
    EVENT(terminal, sigNewEepromValueRequest, (), ()) \
    EVENT(terminal, sigNewAuxEepromValueRequest, (), ()) \
    EVENT(buffer, sigBufferResponseClient, (int value), (value)) \
    EVENT(buffer, sigBufferResponseClient, (QString raw, qint64 id), (raw, id)) \
    EVENT(buffer, sigBufferEmptyClient, (), ()) \
    EVENT(buffer, sigBufferRowClient, (QString raw, qint64 rowid, qint64 seq), (raw, rowid, seq)) \
    EVENT(buffer, sigBufferForgottenClient, (qint64 rowid), (rowid)) \
    EVENT(connection, sigRemoteTermDisconnected, (QString uuid), (uuid)) \
    EVENT(connection, sigTermAdded, (uint count), (count)) \
    EVENT(data, sigImageAvailable, (int camIdx, QByteArray picture, Registration reg), (camIdx, picture, reg)) \
    EVENT(data, sigNewRegImportRequest, (bool succ), (succ)) \
    EVENT(data, sigEmpData, (QByteArray img, Registration reg, QString id, QString lastName, QString firstName, \
        bool forced = false), (img, reg, id, lastName, firstName, forced)) \
    EVENT(data, sigDbDetails, (int dbindex, int dbtype, QString dbname, QString dbdetails, int buffered), \
        (dbindex, dbtype, dbname, dbdetails, buffered)) \
    EVENT(connection, sigBufferCountChange, (int dbIndex, int count), (dbIndex, count)) \
    EVENT(data, sigDbEmployees, (int dbIndex, QString lastName, QString firstName, QString mediaID), (dbIndex, \
        lastName, firstName, mediaID)) \
    EVENT(data, sigDbEmployeesBegin, (int dbIndex), (dbIndex)) \
    EVENT(data, sigDbEmployeesEnd, (int dbIndex), (dbIndex)) \
    EVENT(data, sigDbActivities, (int dbIndex, QString actID, QString actDesc), (dbIndex, actID, actDesc)) \
    EVENT(data, sigDbActivitiesBegin, (int dbIndex), (dbIndex)) \
    EVENT(data, sigDbActivitiesEnd, (int dbIndex), (dbIndex)) \
    EVENT(connection, sigLog, (QDateTime dt, qulonglong threadId, qulonglong sender, QString level, \
        QString message), (dt, threadId, sender, level, message)) \
    EVENT(terminal, sigUAResponse, (QString strSerial, QString name, bool useDB, bool useKB, int mediaLen, \
        int beepCount, int id, int ec), (strSerial, name, useDB, useKB, mediaLen, beepCount, id, ec)) \
    EVENT(data, sigUAResponseAll, (QString strSerial, QString strName), (strSerial, strName)) \
    EVENT(service, sigTibboSearchBegin, (), ()) \
    EVENT(service, sigTibboSearchResult, (QString mac, QString ip, QString port, QString owner, QString device), \
        (mac, ip, port, owner, device)) \
    EVENT(service, sigTibboSearchEnd, (), ()) \
    EVENT(terminal, sigDebug, (QString txt), (txt)) \
    EVENT(data, dbLoginResponse, (bool succ), (succ)) \
    EVENT(data, dbPresenceResponseBegin, (), ()) \
    EVENT(data, dbPresenceResponse, (QString idEmp, QString lastName, QString firstName, QDateTime lastActDT, \
        bool old, QString lastActDesc, QString department, QByteArray picture, QString presence, int actColor), \
        (idEmp, lastName, firstName, lastActDT, old, lastActDesc, department, picture, presence, actColor)) \
    EVENT(data, dbPresenceResponseEnd, (), ()) \
    EVENT(data, dbCalendarListResponseBegin, (), ()) \
    EVENT(data, dbCalendarListResponse, (int calID, QString calName), (calID, calName)) \
    EVENT(data, dbCalendarListResponseEnd, (), ()) \
    EVENT(data, dbWorkDayListResponseBegin, (), ()) \
    EVENT(data, dbWorkDayListResponse, (int workDayID, QString workDayName), (workDayID, workDayName)) \
    EVENT(data, dbWorkDayListResponseEnd, (), ()) \
    EVENT(data, dbCalendarSetResponse, (bool succ, QString err), (succ, err)) \
    EVENT(data, dbWorkDaySetResponse, (bool succ, QString err), (succ, err)) \
    EVENT(data, dbCalEmpHistResponseBegin, (), ()) \
    EVENT(data, dbCalEmpHistResponse, (QString calName, int calColor, QDateTime validBegin, QDateTime validEnd), \
        (calName, calColor, validBegin, validEnd)) \
    EVENT(data, dbCalEmpHistResponseEnd, (), ()) \
    EVENT(data, dbExceptionEmpHistResponseBegin, (), ()) \
    EVENT(data, dbExceptionEmpHistResponse, (QString dayName, int dayColor, QDateTime validDay), (dayName, \
        dayColor, validDay)) \
    EVENT(data, dbExceptionEmpHistResponseEnd, (), ()) \
    EVENT(connection, dbRestaurantStatus, (bool accepted, QString actID, QString act, QDateTime dt, int countDay, \
        int countDayEmp), (accepted, actID, act, dt, countDay, countDayEmp)) \
    EVENT(data, dbConnParamsResponse, (QString connString, QString userName, QString pass), (connString, \
        userName, pass)) \
    EVENT(connection, dbStatus, (bool ok), (ok)) \
    EVENT(data, dbReservationsResponse, (QStringList lastNames, QStringList firstNames), (lastNames, firstNames))

// clang-format on
