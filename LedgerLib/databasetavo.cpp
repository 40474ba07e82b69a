/*
 * Writes registrations by calling a stored procedure and answers client requests from the same
 * database. A live registration whose procedure reports restaurant use is followed by two counts
 * and a status signal, and with images enabled the first registration of a live list also brings
 * up its employee's data. Apart from the procedure call and the two assignments, statements run
 * through select(), which passes each row to a handler. List answers are framed by a begin and an
 * end signal. Some lists are collected before the begin signal and others are sent while they are
 * read, which decides what a client sees when a query fails.
 */
#include "databasetavo.h"

#include "settingsread_p.h"
#include "storedrow_p.h"

#include <basislib.h>
#include <logtext.h>

#include <QBuffer>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The procedure's text outputs are read back through buffers of this size; what it returns ends at the
// first NUL.
const QString outputBuffer = QStringLiteral("01234567890123456789012345678901234567890123456789");

// Sent in place of the ID and both names when no employee was found.
const QString notFound = QStringLiteral("?");

QString outputText(const QVariant& value)
{
    // "12", a NUL and leftover digits give "12"; a text without a NUL comes back whole.
    return value.toString().section(QChar(0), 0, 0);
}

QString dayText(const QDateTime& dt)
{
    // Drops the time of day; an invalid date gives an empty text.
    return dt.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

DatabaseTavo::DatabaseTavo(uint idx, bool defaultDB)
    : DatabaseOdbc(idx, defaultDB)
    , m_image(readSettings([idx](Settings& settings) { return settings.valueDatabaseImage(int(idx)); }))
{
    // empData has two overloads, so the one that takes a client and a registration has to be
    // picked by its parameter types.
    connect(this, &Database::sigEmpDataRequest, this, qOverload<QUuid, Registration>(&DatabaseTavo::empData));
}

// Values of 0 and above pass unchanged. For a negative one the low three bytes are inverted and
// the first and third change places: -1 has the bytes FF FF FF and gives 0, while -16776961 has 00
// 00 FF and gives 0x00FFFF. Each byte is taken from an FF of its own, so no borrow crosses into
// the next.
int DatabaseTavo::convertColor(int color)
{
    if (color >= 0)
        return color;
    const int x = color & 0xFFFFFF;
    return 0xFFFFFF - ((x & 0xFF) << 16) - (x & 0xFF00) - ((x >> 16) & 0xFF);
}

SqlStatement DatabaseTavo::makeCmdString(const Registration&)
{
    // The base class demands this method, but writeReg is overridden here and calls the procedure
    // without asking for a statement.
    return {QStringLiteral("Not used"), {}};
}

SqlStatement DatabaseTavo::heldQuery(const Registration& reg)
{
    // The row is recognised by its content: the same media ID with the same terminal time counts
    // as the same registration.
    return {QStringLiteral("select count(*) from tblReg where IDNo = ? and TerminalskoVremeRegistracije = ?"),
        {reg.media(), reg.datetimeStr()}};
}

// False means that the statement failed; a result without rows is still true, so callers that care
// keep a found flag of their own. The failure is logged here and no reconnect is asked for.
bool DatabaseTavo::select(const SqlStatement& statement, const RowHandler& onRow, const QString& errorLead)
{
    QSqlQuery query(*m_connection);
    query.setForwardOnly(true);
    QString error;
    if (!execute(query, statement, &error)) {
        LOG_WRITE(LogError, fmtDbName(), errorLead + error);
        return false;
    }
    // The handler gets the query placed on the current row and must only read from it; moving it
    // would skip rows.
    while (query.next())
        onRow(query);
    return true;
}

bool DatabaseTavo::writeReg(const Registration& reg, bool block)
{
    if (!reg.ok())
        return true;
    QSqlQuery call(*m_connection);
    // The names tie each value to its place in the call, so the parameter order here has to match
    // the procedure's.
    call.prepare(QStringLiteral("{CALL spNorvi8xReg (:mediaid, :date, :datetime, :logact, :termid, :hwact, "
                                ":outRestaurantUse, :outRestaurantAccepted, :outRestaurantActID, :outRestaurantAct, "
                                ":outEmpID)}"));
    call.bindValue(QStringLiteral(":mediaid"), reg.media());
    call.bindValue(QStringLiteral(":date"), reg.dateStr());
    call.bindValue(QStringLiteral(":datetime"), reg.datetimeStr());
    // Only a manual registration carries an activity of its own; others send the fixed text 999.
    call.bindValue(QStringLiteral(":logact"), reg.manual() ? reg.logAct() : QStringLiteral("999"));
    call.bindValue(QStringLiteral(":termid"), reg.id());
    call.bindValue(QStringLiteral(":hwact"), int(reg.code()));
    // The integer outputs start as NULL integers: only then does Qt give the driver an indicator, without
    // which an output the procedure leaves NULL fails the whole call. They read back as 0 then.
    call.bindValue(QStringLiteral(":outRestaurantUse"), QVariant(QVariant::Int), QSql::Out);
    call.bindValue(QStringLiteral(":outRestaurantAccepted"), QVariant(QVariant::Int), QSql::Out);
    // The text outputs start out filled, because the length of the bound text is the room the
    // driver has for the answer. outputText later cuts off what the procedure did not overwrite.
    call.bindValue(QStringLiteral(":outRestaurantActID"), outputBuffer, QSql::Out);
    call.bindValue(QStringLiteral(":outRestaurantAct"), outputBuffer, QSql::Out);
    call.bindValue(QStringLiteral(":outEmpID"), outputBuffer, QSql::Out);
    if (!call.exec()) {
        LOG_WRITE(LogError, fmtDbName(),
            QStringLiteral(" Unable to write registration %1 (%2): %3")
                .arg(reg.raw(), StoredRow::regText(reg), call.lastError().text()));
        // False tells the caller that the registration was not written, and the reconnect replaces
        // a connection that may be broken.
        emit _sigReconnect();
        return false;
    }
    LOG_WRITE(
        LogInfo, fmtDbName(), QStringLiteral(" Wrote registration %1 (%2)").arg(reg.raw(), StoredRow::regText(reg)));
    // A block of stored registrations is history: its meals were counted when they were made.
    if (!block)
        restaurantStatus(reg, call);
    return true;
}

// Keeps three outcomes apart: a failed query (ok is false), a result without rows (found is false)
// and a count. Only the first row sets the value.
DatabaseTavo::Count DatabaseTavo::restaurantCount(const SqlStatement& statement)
{
    Count count;
    count.ok = select(
        statement,
        [&count](const QSqlQuery& row) {
            if (!count.found)
                count.value = row.value(0).toInt();
            count.found = true;
        },
        QStringLiteral(" "));
    return count;
}

void DatabaseTavo::restaurantStatus(const Registration& reg, QSqlQuery& call)
{
    // The outputs are read from the bound values of the executed call, which is why writeReg
    // passes its query on. An output left NULL reads as 0 and ends the method here.
    const int use = call.boundValue(QStringLiteral(":outRestaurantUse")).toInt();
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Using restaurant: %1").arg(use));
    if (use != 1)
        return;
    const int accepted = call.boundValue(QStringLiteral(":outRestaurantAccepted")).toInt();
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Restaurant accepted: %1").arg(accepted));
    const QString actID = outputText(call.boundValue(QStringLiteral(":outRestaurantActID")));
    const QString act = outputText(call.boundValue(QStringLiteral(":outRestaurantAct")));

    // Both bounds are part of the day, so a registration at 00:00:00 and one at 23:59:59 are
    // counted.
    const QString dayStart = reg.dateStr() + QStringLiteral(" 00:00:00");
    const QString dayEnd = reg.dateStr() + QStringLiteral(" 23:59:59");
    const QString countDaily
        = QStringLiteral("select count(*) from tblReg where IDLogickeAktivnosti = ? and "
                         "TerminalskoVremeRegistracije >= ? and TerminalskoVremeRegistracije <= ?");
    // The values follow the order of the placeholders: activity, start of day, end of day.
    const Count countDay = restaurantCount({countDaily, {actID, dayStart, dayEnd}});
    // A failed count sends no status at all, so that no made-up number goes out; the registration
    // itself is already written.
    if (!countDay.ok)
        return;
    if (countDay.found)
        LOG_WRITE(
            LogInfo, fmtDbName(), QStringLiteral(" Restaurant, Daily: act=%1, count=%2").arg(act).arg(countDay.value));
    // The same count narrowed to one media ID: the added condition comes last, and so does its
    // value.
    const Count countDayEmp
        = restaurantCount({countDaily + QStringLiteral(" and IDNo = ?"), {actID, dayStart, dayEnd, reg.media()}});
    if (!countDayEmp.ok)
        return;
    if (countDayEmp.found)
        LOG_WRITE(LogInfo, fmtDbName(),
            QStringLiteral(" Restaurant, Daily Emp: act=%1, count=%2, meadiID=%3")
                .arg(act)
                .arg(countDayEmp.value)
                .arg(reg.media()));

    // The two texts are filled in by one arg call, so a percent sign and digit inside the first
    // are not taken for a placeholder.
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" Sending restaurant status: accepted=%1, actID=%2, act=%3").arg(accepted).arg(actID, act));
    emit dbRestaurantStatus(accepted != 0, actID, act, reg.datetime(), countDay.value, countDayEmp.value);
}

void DatabaseTavo::onRegManual(int dbindex, QString mediaId, QString actId)
{
    // The request names its database by index, and one meant for another database is ignored.
    if (dbindex != int(m_idx))
        return;
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" Got manual registration, MediaID = %1, LogAct = %2").arg(mediaId, actId));
    // From here on it takes the path of any single new registration.
    onNewReg(Registration(mediaId, actId));
}

void DatabaseTavo::onNewRegs(RegistrationList regList)
{
    // Writing comes first, so that the employee look-up does not hold it up.
    Database::onNewRegs(regList);
    if (!m_image || !m_connected || regList.block() || regList.count() == 0)
        return;
    // Only the first registration of the list is looked up, and the null client ID selects the
    // signal without an addressee.
    sendEmpData(QUuid(), regList.at(0));
}

void DatabaseTavo::empData(QUuid clientUuid, Registration reg)
{
    // Without images or a connection the client gets no answer at all, not even a "not found".
    if (!m_image || !m_connected)
        return;
    sendEmpData(clientUuid, reg);
}

void DatabaseTavo::sendEmpData(const QUuid& clientUuid, const Registration& reg)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Getting employee data for media ID ") + reg.media());
    QByteArray img;
    QString id;
    QString lastName;
    QString firstName;
    if (empData(reg, img, id, lastName, firstName)) {
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Employee data found for media ID ") + reg.media());
    } else {
        LOG_WRITE(LogWarning, fmtDbName(), QStringLiteral(" No employee data found for media ID ") + reg.media());
        // Only the texts are replaced; the image keeps whatever empData put there, such as the
        // picture for an unknown card.
        id = lastName = firstName = notFound;
    }
    // The two signals differ by the client ID, which goes along only when a client asked.
    if (clientUuid.isNull())
        emit sigEmpData(img, reg, id, lastName, firstName);
    else
        emit sigEmpData(clientUuid, img, reg, id, lastName, firstName);
}

// True only when an employee was found. On false the image may still have been set, and the caller
// sends it along with the placeholder texts.
bool DatabaseTavo::empData(const Registration& reg, QByteArray& img, QString& id, QString& lastName, QString& firstName)
{
    // Events of the terminal itself (code 15) belong to no employee.
    if (reg.code() == 15) {
        loadResImage(img, QStringLiteral(":/res/Terminal.png"));
        return false;
    }
    bool found = false;
    // The card number is cut down before it is compared: AB1234567890 gives 1234567890 by its last
    // ten characters and 12345678 by the first eight of those, which has to equal the media ID.
    const bool ok = select({QStringLiteral("select IDZaposlenog, Prezime, Ime, Fotografija from viewPhoto "
                                           "where left(right(IDNo, 10), 8) = ?"),
                               {reg.media()}},
        [&](const QSqlQuery& row) {
            // When several rows match, the first one counts and the others are read past.
            if (found)
                return;
            found = true;
            id = row.value(0).toString();
            lastName = row.value(1).toString();
            firstName = row.value(2).toString();
            img = row.value(3).toByteArray();
        });
    // After a failed query the image stays as it was passed in; the "unknown" picture is only for
    // a card that was looked up and not found.
    if (!ok)
        return false;
    if (!found) {
        loadResImage(img, QStringLiteral(":/res/Unknown2.png"));
        return false;
    }
    // An employee without a photo is still found, so the names are kept and only the picture is
    // replaced.
    if (img.isEmpty())
        loadResImage(img, QStringLiteral(":/res/Unknown.png"));
    return true;
}

void DatabaseTavo::loadResImage(QByteArray& img, const QString& path)
{
    // A QImage, not a pixmap: the service runs without a GUI application.
    img.clear();
    // The buffer writes straight into img, which is why it was emptied first. If the resource
    // cannot be loaded, nothing is saved and img stays empty.
    QBuffer buffer(&img);
    buffer.open(QIODevice::WriteOnly);
    QImage(path).save(&buffer, "JPG");
}

void DatabaseTavo::empDataTest()
{
    if (!m_image || !m_connected)
        return;
    bool found = false;
    // Asks for one fixed employee and sends the first row with an empty registration and no
    // client. The photo goes out as stored, without a replacement picture.
    const bool ok = select(
        {QStringLiteral("select IDZaposlenog, Prezime, Ime, Fotografija from viewPhoto where IDZaposlenog = '021'"),
            {}},
        [&](const QSqlQuery& row) {
            if (found)
                return;
            found = true;
            emit sigEmpData(row.value(3).toByteArray(), Registration(), row.value(0).toString(),
                row.value(1).toString(), row.value(2).toString());
        });
    // An empty result is answered with placeholders, a failed query with nothing.
    if (ok && !found)
        emit sigEmpData(QByteArray(), Registration(), notFound, notFound, notFound);
}

void DatabaseTavo::dbActivities(QUuid clientUuid, int dbindex)
{
    if (dbindex != int(m_idx))
        return;
    const int index = int(m_idx);
    // The rows are collected before anything is sent, so a client gets either the complete
    // sequence from begin to end or, after a failed query, no signal at all.
    QList<QPair<QString, QString>> rows;
    // In SQL the comparison <> 1 is not true for NULL, so activities without a value in
    // Kalendarska are left out too.
    const bool ok = select({QStringLiteral("select IdLogickeAktivnosti, OpisLogAkt from LogickaAktivnost "
                                           "where Kalendarska <> 1 order by IdLogickeAktivnosti"),
                               {}},
        [&rows](const QSqlQuery& row) {
            rows.append({row.value(0).toString(), row.value(1).toString()});
        });
    if (!ok)
        return;
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Sending activities to client ") + clientUuid.toString());
    emit sigDbActivitiesResponseBegin(clientUuid, index);
    for (const auto& row : rows)
        emit sigDbActivitiesResponse(clientUuid, index, row.first, row.second);
    emit sigDbActivitiesResponseEnd(clientUuid, index);
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Finished sending activities to client ") + clientUuid.toString());
}

void DatabaseTavo::dbEmployes(QUuid clientUuid, int dbindex)
{
    if (dbindex != int(m_idx))
        return;
    const int index = int(m_idx);
    QList<QStringList> rows;
    const bool ok = select({QStringLiteral("select IDZaposlenog, Prezime, Ime, IDSektora, NazivSektora, IDNo "
                                           "from viewMediaIDActive order by Prezime, Ime"),
                               {}},
        [&rows](const QSqlQuery& row) {
            // Of the six selected columns only last name, first name and card number are kept; the
            // signal below takes them by their place in this shorter list.
            rows.append({row.value(1).toString(), row.value(2).toString(), row.value(5).toString()});
        });
    if (!ok)
        return;
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Sending employees to client ") + clientUuid.toString());
    // Sent only after the query has succeeded, as for the activities.
    emit sigDbEmployesResponseBegin(clientUuid, index);
    for (const QStringList& row : rows)
        emit sigDbEmployeesResponse(clientUuid, index, row.at(0), row.at(1), row.at(2));
    emit sigDbEmployesResponseEnd(clientUuid, index);
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Finished sending employees to client ") + clientUuid.toString());
}

void DatabaseTavo::dbCalendarListRequest(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Calendar list response begin."));
    // Sent before the query runs, unlike for activities and employees: if the query fails, the
    // client still gets begin and end and sees an empty list.
    emit dbCalendarListResponseBegin(clientUuid);
    // The result is not needed, because select has logged a failure and the end signal follows
    // either way.
    select({QStringLiteral("select IDKalendara, NazivKalendata from tblRadniKalendar order by NazivKalendata"), {}},
        [&](const QSqlQuery& row) {
            const int calID = row.value(0).toInt();
            const QString calName = row.value(1).toString();
            LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Calendar list response: %1 %2").arg(calID).arg(calName));
            emit dbCalendarListResponse(clientUuid, calID, calName);
        });
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Calendar list response end."));
    emit dbCalendarListResponseEnd(clientUuid);
}

void DatabaseTavo::dbWorkDayListRequest(QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Work day list response begin."));
    // The frame is sent whatever the query does, so the client can wait for the end signal.
    emit dbWorkDayListResponseBegin(clientUuid);
    select({QStringLiteral("select IDDana, NazivDana from tblRadniDan order by NazivDana"), {}},
        [&](const QSqlQuery& row) {
            const int workDayID = row.value(0).toInt();
            const QString workDayName = row.value(1).toString();
            LOG_WRITE(
                LogInfo, fmtDbName(), QStringLiteral(" Work day list response: %1 %2").arg(workDayID).arg(workDayName));
            emit dbWorkDayListResponse(clientUuid, workDayID, workDayName);
        });
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Work day list response end."));
    emit dbWorkDayListResponseEnd(clientUuid);
}

void DatabaseTavo::dbReservationsRequest(QUuid clientUuid)
{
    QStringList lastNames;
    QStringList firstNames;
    // The join finds who held the card at the time of the registration. A holder's period includes
    // its start and excludes its end, so if a card changes hands at noon, a registration at
    // exactly noon belongs to the new holder. A NULL end means the period is still running.
    const bool ok = select(
        {QStringLiteral(
             "select t2.Prezime, t2.Ime from tblReg t1 join viewMediaIDHist t2 on left( right( t2.IDNo, 10 ), 8 ) = "
             "t1.IDNo and ( t2.VaziDo is not null and t1.TerminalskoVremeRegistracije >= t2.VaziOd and "
             "t1.TerminalskoVremeRegistracije < t2.VaziDo or t2.VaziDo is null and t1.TerminalskoVremeRegistracije >= "
             "t2.VaziOd ) where t1.IDLogickeAktivnosti = '0' and DATEPART(iso_week, t1.TerminalskoVremeRegistracije) = "
             "datepart(iso_week, GETDATE())"),
            {}},
        [&](const QSqlQuery& row) {
            // The two lists grow together, so the same index in both belongs to the same person.
            lastNames << row.value(0).toString();
            firstNames << row.value(1).toString();
            LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Reservation: ") + lastNames.last() + firstNames.last());
        });
    // A single signal carries both lists; it is sent with empty lists when nothing matched and not
    // at all when the query failed.
    if (ok)
        emit dbReservationsResponse(clientUuid, lastNames, firstNames);
}

void DatabaseTavo::dbConnParamsRequest(QUuid clientUuid)
{
    emit dbConnParamsResponse(clientUuid, m_connString, m_userName, m_password);
}

void DatabaseTavo::dbLoginRequest(QString userName, QString password, QUuid clientUuid)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Login request for user ") + userName);
    // Stays false without a connection, after a failed query and for a user name that is not
    // found; one response goes out in each of these cases.
    bool succ = false;
    if (!m_connected) {
        LOG_WRITE(LogError, fmtDbName(), QStringLiteral(" Database not connected. Login failed for user ") + userName);
    } else {
        bool found = false;
        select({QStringLiteral("select Lozinka from Korisnik where KorisnickoIme = ?"), {userName}},
            [&](const QSqlQuery& row) {
                if (!found)
                    succ = row.value(0).toString() == password;
                found = true;
            });
    }
    emit dbLoginResponse(succ, clientUuid);
}

void DatabaseTavo::dbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Presence response begin."));
    emit dbPresenceResponseBegin(clientUuid);
    // The time is passed as text with a 24-hour clock. The handler reads columns by number, so a
    // change to the procedure's result order has to be followed here.
    select(
        {QStringLiteral("{CALL sp_Presence (?, ?)}"), {userName, dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}},
        [&](const QSqlQuery& row) {
            const QString idEmp = row.value(0).toString();
            const QDateTime lastActDT = row.value(1).toDateTime();
            const bool old = row.value(2).toBool();
            const QString lastActDesc = row.value(3).toString();
            const QString lastName = row.value(4).toString();
            const QString firstName = row.value(5).toString();
            const QString department = row.value(6).toString();
            const QByteArray picture = row.value(7).toByteArray();
            const QString presence = row.value(8).toString();
            // Converted before it is logged and sent, so the log shows the value the client gets.
            const int actColor = convertColor(row.value(9).toInt());
            LOG_WRITE(LogInfo, fmtDbName(),
                QStringLiteral(" Presence response: %1 %2 %3 %4 %5 %6 %7")
                    .arg(idEmp, lastName, firstName, department,
                        lastActDT.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), lastActDesc)
                    .arg(actColor));
            // Emitted while the result is still being read, so a failed call leaves only the begin
            // and end signals.
            emit dbPresenceResponse(clientUuid, idEmp, lastName, firstName, lastActDT, old, lastActDesc, department,
                picture, presence, actColor);
        });
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Presence response end."));
    emit dbPresenceResponseEnd(clientUuid);
}

// Shared by both assignments: the insert has to take the ID, the employee and the day in that
// order. The error text is written only on failure, so the caller's string stays empty after a
// success.
bool DatabaseTavo::assign(const QString& what, const QString& insert, int id, const QString& empID,
    const QDateTime& validFrom, QString* error)
{
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" Assigning %1: id=%2, date=%3, emp=%4").arg(what).arg(id).arg(dayText(validFrom), empID));
    // Only the day is stored; a start given as 14:30 loses its time.
    const SqlStatement statement {insert, {id, empID, dayText(validFrom)}};
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" SQL query: ") + statement.toString());
    QSqlQuery query(*m_connection);
    if (execute(query, statement, error))
        return true;
    // The text goes to the log and, through the pointer, to the caller; no reconnect is asked for.
    LOG_WRITE(LogError, fmtDbName(), *error);
    return false;
}

void DatabaseTavo::dbCalendarSetRequest(QUuid clientUuid, int calID, QString empID, QDateTime validFrom)
{
    QString error;
    const bool succ = assign(QStringLiteral("calendar"),
        QStringLiteral("insert into Kalendar_Zaposleni (IDKalendara, IDZaposlenog, DatumDodeleKZ) values (?, ?, ?)"),
        calID, empID, validFrom, &error);
    // The client is answered on success and on failure, with the database's error text in the
    // second case.
    emit dbCalendarSetResponse(clientUuid, succ, error);
}

void DatabaseTavo::dbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString empID, QDateTime validFrom)
{
    QString error;
    // The same value order as for the calendar, with the ID of the day in place of the calendar's.
    const bool succ = assign(QStringLiteral("working day"),
        QStringLiteral("insert into Zaposleni_Izuzetak (IDDana, IDZaposlenog, DatumIzuzetka) values (?, ?, ?)"),
        workDayID, empID, validFrom, &error);
    emit dbWorkDaySetResponse(clientUuid, succ, error);
}

void DatabaseTavo::dbCalEmpHistRequest(QUuid clientUuid, QString empID, int month, int year)
{
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" Employee calendar history response begin: emp %1, month %2, year %3")
            .arg(empID)
            .arg(month)
            .arg(year));
    emit dbCalEmpHistResponseBegin(clientUuid);
    // Each row is one period in which a calendar applied. The columns are read by number, so they
    // depend on the order in which the procedure returns them.
    select({QStringLiteral("{CALL sp_CalEmpHist (?, ?, ?)}"), {empID, month, year}}, [&](const QSqlQuery& row) {
        const QString calName = row.value(4).toString();
        const int calColor = convertColor(row.value(5).toInt());
        const QDateTime validBegin = row.value(8).toDateTime();
        // A NULL end gives an invalid date, which is logged as an empty text and passed on to the
        // client as it is.
        const QDateTime validEnd = row.value(9).toDateTime();
        LOG_WRITE(LogInfo, fmtDbName(),
            QStringLiteral(" Employee calendar history response: %1 0x%2 %3 %4")
                .arg(calName, hexDigits(quint32(calColor), 8).toLower(), dayText(validBegin), dayText(validEnd)));
        emit dbCalEmpHistResponse(clientUuid, calName, calColor, validBegin, validEnd);
    });
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Employee calendar history response end."));
    emit dbCalEmpHistResponseEnd(clientUuid);
}

void DatabaseTavo::dbExceptionEmpHistRequest(QUuid clientUuid, QString empID, int month, int year)
{
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" Employee exception history response begin: emp %1, month %2, year %3")
            .arg(empID)
            .arg(month)
            .arg(year));
    emit dbExceptionEmpHistResponseBegin(clientUuid);
    // Unlike the calendar history, a row here has a single day and not a period; it too is sent as
    // soon as it is read.
    select({QStringLiteral("{CALL sp_ExceptionEmpHist (?, ?, ?)}"), {empID, month, year}}, [&](const QSqlQuery& row) {
        const QString dayName = row.value(5).toString();
        const int dayColor = convertColor(row.value(6).toInt());
        const QDateTime validDay = row.value(3).toDateTime();
        LOG_WRITE(LogInfo, fmtDbName(),
            QStringLiteral(" Employee exception history response: %1 %2 %3")
                .arg(dayName)
                .arg(dayColor)
                .arg(dayText(validDay)));
        emit dbExceptionEmpHistResponse(clientUuid, dayName, dayColor, validDay);
    });
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Employee exception history response end."));
    // Sent even if the call failed, so the client is not left waiting for the end of the list.
    emit dbExceptionEmpHistResponseEnd(clientUuid);
}
