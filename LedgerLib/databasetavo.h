#pragma once

// The maker's time-and-attendance database. Every registration goes to its procedure spNorvi8xReg; a live
// one that the procedure reports as a restaurant registration is followed by the day's meal counts and a
// restaurant status for the clients. With [Database<n>] Image on, the employee of each live batch is looked
// up and sent with the photo. It also answers the clients' lists, login, presence, assignments and
// histories. Every value a client gives is bound to its statement.

#include "databaseodbc.h"

#include <functional>

class QSqlQuery;

class LEDGERLIB_EXPORT DatabaseTavo : public DatabaseOdbc
{
    Q_OBJECT

public:
    DatabaseTavo(uint idx, bool defaultDB);

    DatabaseType type() const override { return Tavo; }

    // A colour as the clients take it: a stored negative value has its red and blue bytes swapped and is
    // inverted (-256 becomes 0xFF0000); 0 and above pass unchanged.
    static int convertColor(int color);

    // Counts the rows of tblReg with the registration's card and time. The procedure may store another
    // activity than the one it is given (a restaurant's), and the table's other columns are the schema's
    // own, so those two are what the service can look for; the older schema keeps the same table.
    static SqlStatement heldQuery(const Registration& reg);

public slots:
    void onNewRegs(RegistrationList regList) override;
    void empDataTest() override;
    void empData(QUuid clientUuid, Registration reg);
    void dbEmployes(QUuid clientUuid, int dbindex) override;
    void dbActivities(QUuid clientUuid, int dbindex) override;
    void onRegManual(int dbindex, QString mediaId, QString actId) override;
    void dbLoginRequest(QString userName, QString password, QUuid clientUuid) override;
    void dbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt) override;
    void dbCalendarListRequest(QUuid clientUuid) override;
    void dbWorkDayListRequest(QUuid clientUuid) override;
    void dbCalendarSetRequest(QUuid clientUuid, int calID, QString empID, QDateTime validFrom) override;
    void dbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString empID, QDateTime validFrom) override;
    void dbCalEmpHistRequest(QUuid clientUuid, QString empID, int month, int year) override;
    void dbExceptionEmpHistRequest(QUuid clientUuid, QString empID, int month, int year) override;
    void dbConnParamsRequest(QUuid clientUuid) override;
    void dbReservationsRequest(QUuid clientUuid) override;

protected:
    bool writeReg(const Registration& reg, bool block) override;
    // Never run: registrations go through writeReg's own call.
    SqlStatement makeCmdString(const Registration& reg) override;
    SqlStatement makeHeldQuery(const Registration& reg) override { return heldQuery(reg); }

    // The employee of the registration: true when found. img gets the stored photo, or a picture of the
    // resources as JPEG when there is none to send.
    bool empData(const Registration& reg, QByteArray& img, QString& id, QString& lastName, QString& firstName);
    // The resource picture at path as JPEG.
    void loadResImage(QByteArray& img, const QString& path);

private:
    using RowHandler = std::function<void(const QSqlQuery&)>;

    // Runs the statement and hands each row of its result to onRow. A failure is logged as an ERROR, its
    // text after the prefix and errorLead; false then.
    bool select(const SqlStatement& statement, const RowHandler& onRow, const QString& errorLead = QString());
    struct Count
    {
        bool ok = false; // the statement ran
        bool found = false; // it gave a row
        int value = 0; // column 0 of the first row, 0 without a row
    };
    Count restaurantCount(const SqlStatement& statement);
    void restaurantStatus(const Registration& reg, QSqlQuery& call);
    // Looks up the employee of the registration and sends the data, to one client or, with a null id, to all.
    void sendEmpData(const QUuid& clientUuid, const Registration& reg);
    // Assigns a calendar or a work-day exception to an employee from a date: false, with the database's
    // error text, when it refused.
    bool assign(const QString& what, const QString& insert, int id, const QString& empID, const QDateTime& validFrom,
        QString* error);

    bool m_image = false;
};
