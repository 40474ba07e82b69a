#pragma once

// The service manager's side of the wiring, as the databases see it: the tests emit the manager's signals
// from their own thread, and the databases receive them queued in theirs, in the order emitted.

#include <database.h>

#include <QObject>

class ManagerStandIn : public QObject
{
    Q_OBJECT

public:
    // The connections the manager makes for a database: the client queries for the default one only.
    void attach(Database* db);

signals:
    void sigRegs(RegistrationList regList);
    void sigReg(Registration reg);
    void sigEmpDataTest();
    void sigEmpDataRequest(QUuid clientUuid, Registration reg);
    void sigDbDetailsRequest(QUuid clientUuid);
    void sigDbEmployeesRequest(QUuid clientUuid, int dbindex);
    void sigDbActivitiesRequest(QUuid clientUuid, int dbindex);
    void sigRegManual(int dbindex, QString mediaId, QString actId);
    void dbLoginRequest(QString userName, QString password, QUuid clientUuid);
    void dbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt);
    void dbCalendarListRequest(QUuid clientUuid);
    void dbWorkDayListRequest(QUuid clientUuid);
    void dbCalendarSetRequest(QUuid clientUuid, int calID, QString empID, QDateTime validFrom);
    void dbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString empID, QDateTime validFrom);
    void dbCalEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void dbExceptionEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void dbConnParamsRequest(QUuid clientUuid);
    void dbReservationsRequest(QUuid clientUuid);
};
