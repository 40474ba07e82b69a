/*
 * Builds the surroundings of the ODBC tests in the order they depend on each other: log, empty
 * INI, cluster, data source, running server, first database. A failing step stores its error text
 * and ends setUp with false. The other methods then write database groups into the INI, make
 * registrations, and tell from the recorded log or an answered request how far a database has
 * come.
 */
#include "odbctestbed.h"

#include "ledgertest.h"
#include "managerstandin.h"

#include <database.h>
#include <registration.h>
#include <settingsini.h>

#include <QCoreApplication>
#include <QFile>

bool OdbcTestBed::setUp()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    folder.mkpath(QStringLiteral("log"));
    m_log.open(folder.filePath(QStringLiteral("log/test.log")));
    QFile::remove(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
    SettingsIniOpen();
    if (!m_cluster.init()) {
        m_error = m_cluster.errorString();
        return false;
    }
    // The data source takes its host and port from the cluster, so this comes after init, though
    // the server need not run yet.
    m_odbc.addDsn(QStringLiteral("Attendance"),
        {{QStringLiteral("Driver"), OdbcConfig::postgresDriver()}, {QStringLiteral("Servername"), m_cluster.host()},
            {QStringLiteral("Port"), QString::number(m_cluster.port())},
            {QStringLiteral("Database"), QStringLiteral("attendance")}});
    if (!m_odbc.install()) {
        m_error = m_odbc.errorString();
        return false;
    }
    if (!m_cluster.start() || !createTavo(QStringLiteral("attendance"))) {
        m_error = m_cluster.errorString();
        return false;
    }
    return true;
}

void OdbcTestBed::tearDown()
{
    // The server stops first, while settings and log are still open.
    m_cluster.stop();
    SettingsIniClose();
    m_log.close();
}

bool OdbcTestBed::createTavo(const QString& name)
{
    return m_cluster.createDatabase(name, PgCluster::schema(QStringLiteral("tavo")));
}

bool OdbcTestBed::createTavoOld(const QString& name)
{
    return m_cluster.createDatabase(name, PgCluster::schema(QStringLiteral("tavoold")));
}

bool OdbcTestBed::sql(const QString& database, const QString& text)
{
    return m_cluster.runSql(database, text);
}

void OdbcTestBed::setDatabaseSettings(int idx, const QMap<QString, QVariant>& keys)
{
    SettingsIni* settings = SettingsIniInstance();
    const QString group = QStringLiteral("Database%1").arg(idx);
    // Without this, keys that the new map does not name would stay from an earlier test.
    settings->remove(group);
    for (auto key = keys.cbegin(); key != keys.cend(); ++key)
        settings->setValue(group, key.key(), key.value());
}

QMap<QString, QVariant> OdbcTestBed::serverSettings(const QString& name, const QString& database) const
{
    return {{QStringLiteral("Name"), name}, {QStringLiteral("Driver"), OdbcConfig::postgresDriver()},
        {QStringLiteral("Server"), m_cluster.host()}, {QStringLiteral("Port"), m_cluster.port()},
        {QStringLiteral("Database"), database}, {QStringLiteral("Username"), m_cluster.user()},
        {QStringLiteral("Password"), m_cluster.password()}};
}

bool OdbcTestBed::waitConnected(const QString& name, int count)
{
    // The text has to match the logged line letter for letter. One such line comes per connection,
    // so a count of 2 waits for a reconnection.
    return m_log.waitFor(QStringLiteral("[%1] reguesting registrations from buffer").arg(name), count);
}

Registration OdbcTestBed::makeReg(const QDateTime& dt, quint8 code, const QString& media, quint32 id)
{
    Registration fields;
    fields.setDatetime(dt);
    fields.setCode(code);
    fields.setMedia(media);
    fields.setId(id);
    // The fields serve only to build the raw line; the result is parsed from that line alone, as
    // if it had been read from a device.
    fields.makeRawVexa28x();
    return Registration(fields.raw(), -1);
}

bool OdbcTestBed::settle(Database* db)
{
    LedgerTest::Recorder details(db, &Database::sigDbDetailsResponse);
    ManagerStandIn manager;
    QObject::connect(&manager, &ManagerStandIn::sigDbDetailsRequest, db, &Database::dbDetails);
    // Queued calls from one thread arrive in the order sent, so the answer proves earlier calls
    // handled only if this thread sent them. The log is flushed after it, since handling may have
    // logged.
    emit manager.sigDbDetailsRequest(QUuid::createUuid());
    return waitForCalls(details, 1) && m_log.flush();
}

bool waitForCalls(const LedgerTest::Recorder& recorder, int count)
{
    return QTest::qWaitFor([&] { return recorder.count() >= count; }, 60000);
}
