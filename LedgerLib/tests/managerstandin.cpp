/*
 * Wires this object's signals to the slots of one database, so that a test drives the database by
 * emitting. Registrations, details, employees and activities are connected for any database; the
 * client queries follow only if it is the default one.
 */
#include "managerstandin.h"

void ManagerStandIn::attach(Database* db)
{
    connect(this, &ManagerStandIn::sigRegs, db, &Database::onNewRegs);
    connect(this, &ManagerStandIn::sigReg, db, &Database::onNewReg);
    connect(this, &ManagerStandIn::sigEmpDataTest, db, &Database::empDataTest);
    connect(this, &ManagerStandIn::sigEmpDataRequest, db, &Database::sigEmpDataRequest);
    connect(this, &ManagerStandIn::sigDbDetailsRequest, db, &Database::dbDetails);
    connect(this, &ManagerStandIn::sigDbEmployeesRequest, db, &Database::dbEmployes);
    connect(this, &ManagerStandIn::sigDbActivitiesRequest, db, &Database::dbActivities);
    connect(this, &ManagerStandIn::sigRegManual, db, &Database::onRegManual);
    // Asked once, at this moment: a database made the default later gets no client queries from
    // here, so setDefaultDB belongs before attach. Attaching twice would double the connections
    // above.
    if (!db->defaultDB())
        return;
    connect(this, &ManagerStandIn::dbLoginRequest, db, &Database::dbLoginRequest);
    // The slot is overloaded; qOverload picks the form that takes the date and time.
    connect(this, &ManagerStandIn::dbPresenceRequest, db,
        qOverload<QUuid, QString, QDateTime>(&Database::dbPresenceRequest));
    connect(this, &ManagerStandIn::dbCalendarListRequest, db, &Database::dbCalendarListRequest);
    connect(this, &ManagerStandIn::dbWorkDayListRequest, db, &Database::dbWorkDayListRequest);
    connect(this, &ManagerStandIn::dbCalendarSetRequest, db, &Database::dbCalendarSetRequest);
    connect(this, &ManagerStandIn::dbWorkDaySetRequest, db, &Database::dbWorkDaySetRequest);
    connect(this, &ManagerStandIn::dbCalEmpHistRequest, db, &Database::dbCalEmpHistRequest);
    connect(this, &ManagerStandIn::dbExceptionEmpHistRequest, db, &Database::dbExceptionEmpHistRequest);
    connect(this, &ManagerStandIn::dbConnParamsRequest, db, &Database::dbConnParamsRequest);
    connect(this, &ManagerStandIn::dbReservationsRequest, db, &Database::dbReservationsRequest);
}
