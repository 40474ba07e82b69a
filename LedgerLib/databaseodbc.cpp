/*
 * Connects a registration database through Qt's QODBC driver and runs the statements its
 * subclasses build. The constructor turns the settings into a connection string, and postConstruct
 * makes the connection object from it. A connect request first starts a probe; the probe's success
 * ends it and hands over to the base class to open the real connection. Writes and look-ups share
 * execute(), which gives failures back as text, and a failed open or write asks for a reconnect.
 */
#include "databaseodbc.h"

#include "databaseodbcbgconnector.h"
#include "odbcerror_p.h"
#include "settingsread_p.h"
#include "storedrow_p.h"

#include <logtext.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// "Driver=<driver>" with the server, the database and a port from 1 to 65535 appended as given; portOutOfRange
// is set when a port was left out.
QString makeConnString(
    const QString& driver, const QString& server, const QString& database, int port, bool* portOutOfRange)
{
    // Driver X with server S, no database and port 1433 gives Driver=X;Server=S;Port=1433; port 0
    // or 70000 is dropped and flagged.
    QString connString = QStringLiteral("Driver=%1").arg(driver);
    if (!server.isEmpty())
        connString += QStringLiteral(";Server=%1").arg(server);
    if (!database.isEmpty())
        connString += QStringLiteral(";Database=%1").arg(database);
    const bool inRange = port >= 1 && port <= 65535;
    if (inRange)
        connString += QStringLiteral(";Port=%1").arg(port);
    *portOutOfRange = !inRange;
    return connString;
}

} // namespace

QString OdbcError::withoutSecret(QString text, const QString& password)
{
    // An empty search text matches at every position, so replacing it would scatter asterisks
    // through the whole message.
    return password.isEmpty() ? text : text.replace(password, QStringLiteral("***"));
}

QString SqlStatement::toString() const
{
    // The values are joined without quotes, as in "... values (?, ?) [7, abc]", so the result is
    // for reading and not for running.
    QStringList texts;
    for (const QVariant& value : values)
        texts << value.toString();
    return text + QStringLiteral(" [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

DatabaseOdbc::DatabaseOdbc(uint idx, bool defaultDB)
    : Database(idx, defaultDB)
{
    const int index = int(idx);
    readSettings([&](Settings& settings) {
        m_dsn = settings.valueDatabaseDSN(index);
        m_userName = settings.valueDatabaseUsername(index);
        m_password = settings.valueDatabasePassword(index);
        // Driver, server and port belong to connections without a DSN only.
        if (m_dsn.isEmpty()) {
            m_driver = settings.valueDatabaseDriver(index);
            m_server = settings.valueDatabaseServer(index);
            m_port = settings.valueDatabasePort(index);
        }
    });
    if (!m_dsn.isEmpty()) {
        // The DSN stands alone as the whole string; driver, server and port keep their defaults.
        m_connString = m_dsn;
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" DSN: ") + m_dsn);
        return;
    }
    bool portOutOfRange = false;
    m_connString = makeConnString(m_driver, m_server, m_database, m_port, &portOutOfRange);
    if (portOutOfRange)
        LOG_WRITE(LogWarning, fmtDbName(), QStringLiteral(" Port %1 out of range. Ignoring.").arg(m_port));
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Connection string: ") + m_connString);
}

DatabaseOdbc::~DatabaseOdbc()
{
    // The probe goes first, so that its success cannot ask for a connection while this object is
    // being taken down.
    endProbe();
    // The pointer is tested too, since it is set only in postConstruct.
    if (m_connected && m_connection) {
        m_connected = false;
        m_connection->close();
    }
}

void DatabaseOdbc::postConstruct()
{
    Database::postConstruct();
    // Made here, on the worker thread that uses it.
    m_connection = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name));
    m_connection->setDatabaseName(m_connString);
}

void DatabaseOdbc::connOpen()
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Connecting..."));
    if (m_connection->open(m_userName, m_password)) {
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Connected."));
        m_connected = true;
        if (m_defaultDB)
            emit dbStatus(true);
        return;
    }
    LOG_WRITE(LogError, fmtDbName(), OdbcError::withoutSecret(m_connection->lastError().text(), m_password));
    // Cleared before the reconnect is asked for, because onSigConnect does nothing while the flag
    // is set.
    m_connected = false;
    emit _sigReconnect();
    if (m_defaultDB)
        emit dbStatus(false);
}

void DatabaseOdbc::connClose()
{
    m_connected = false;
    m_connection->close();
}

bool DatabaseOdbc::writeReg(const Registration& reg, bool block)
{
    // An invalid registration counts as done; false would make the caller keep a row that is never
    // going to be written.
    if (!reg.ok())
        return true;
    QSqlQuery query(*m_connection);
    QString error;
    if (execute(query, makeCmdString(reg), &error)) {
        LOG_WRITE(LogInfo, fmtDbName(),
            QStringLiteral(" Wrote registration %1 (%2)").arg(reg.raw(), StoredRow::regText(reg)));
        return true;
    }
    LOG_WRITE(LogError, fmtDbName(),
        QStringLiteral(" Unable to write registration %1 (%2): %3").arg(reg.raw(), StoredRow::regText(reg), error));
    emit _sigReconnect();
    return false;
}

bool DatabaseOdbc::alreadyHeld(const Registration& reg)
{
    if (!reg.ok())
        return false;
    QSqlQuery query(*m_connection);
    // Has to be set before the statement is prepared; a single count is read, so no row needs to
    // be cached.
    query.setForwardOnly(true);
    QString error;
    if (!execute(query, makeHeldQuery(reg), &error)) {
        LOG_WRITE(LogError, fmtDbName(),
            QStringLiteral(" Unable to look for registration %1 (%2): %3")
                .arg(reg.raw(), StoredRow::regText(reg), error));
        // Answering "not held" risks a second row, whereas "held" could lose the registration.
        return false;
    }
    return query.next() && query.value(0).toInt() > 0;
}

bool DatabaseOdbc::execute(QSqlQuery& query, const SqlStatement& statement, QString* error)
{
    // Qt gives no error text for a statement on a closed connection.
    if (!m_connection->isOpen()) {
        *error = QStringLiteral("Database not connected.");
        return false;
    }
    // Values are still bound after a failed prepare, but exec is then skipped and the error text
    // is the one prepare left.
    bool ok = query.prepare(statement.text);
    for (const QVariant& value : statement.values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok)
        *error = query.lastError().text();
    return ok;
}

QString DatabaseOdbc::makeDbDetails() const
{
    return m_connString;
}

void DatabaseOdbc::onSigConnect()
{
    // A probe that exists, even between two attempts, blocks a second one.
    if (m_connected || m_connector)
        return;
    m_connector = new DatabaseOdbcBgConnector(m_name, m_connString, m_userName, m_password);
    connect(m_connector, &DatabaseOdbcBgConnector::sigConnected, this, &DatabaseOdbc::onSigConnectReal);
    connect(m_connector, &DatabaseOdbcBgConnector::dbStatus, this, &Database::dbStatus);
}

void DatabaseOdbc::onSigConnectReal()
{
    // Dropping the probe sets m_connector to null, without which onSigConnect would refuse to
    // start another after a later loss of the connection.
    endProbe();
    Database::onSigConnect();
}

void DatabaseOdbc::endProbe()
{
    if (!m_connector)
        return;
    // Stopped before it is deleted, since it works on a thread of its own.
    m_connector->stop();
    delete m_connector;
    m_connector = nullptr;
}
