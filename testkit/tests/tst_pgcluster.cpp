/*
 * Starts one cluster for the whole run, creates two databases in it, installs an ODBC
 * configuration and then logs in through Qt's QODBC plugin. Qt Test runs the functions on one
 * object in the order they are declared, between initTestCase() and cleanupTestCase(), so each
 * meets the cluster as the one before left it. Connections live in QSqlDatabase's registry under a
 * name; a test that runs to its end removes its own once no handle to it is left.
 */
#include "odbcconfig.h"
#include "pgcluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// The database servers the LedgerLib tests run against: a PostgreSQL cluster reached through psqlODBC with a
// password, and SQLite files through the SQLite ODBC driver, both from the test's own ODBC configuration.
class tst_PgCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordLoginOverTcp_data();
    void passwordLoginOverTcp();
    void dataSourceName();
    void stopAndRestart();
    void sqliteDriver();
    void cleanupTestCase();

private:
    // Opens a new ODBC connection; the connection is removed again by the caller's guard.
    static bool open(const QString& name, const QString& connString, const QString& user, const QString& password,
        QString* error = nullptr);
    QString postgresConnString() const;

    PgCluster m_cluster;
    OdbcConfig m_odbc;
};

bool tst_PgCluster::open(
    const QString& name, const QString& connString, const QString& user, const QString& password, QString* error)
{
    // The registry keeps the connection after this function returns. `db` is only a handle and is
    // gone by then, so the caller can call removeDatabase() without Qt warning of a connection
    // still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(connString);
    const bool ok = db.open(user, password);
    // Taken before close(), while the login's error is the latest one.
    if (error)
        *error = db.lastError().text();
    db.close();
    return ok;
}

QString tst_PgCluster::postgresConnString() const
{
    // Both strings go into one arg() call, so a percent sign in the driver's name is not taken for
    // a placeholder. User and password are left out because db.open() gets them.
    return QStringLiteral("Driver=%1;Server=%2;Port=%3;Database=tavo")
        .arg(OdbcConfig::postgresDriver(), m_cluster.host())
        .arg(m_cluster.port());
}

void tst_PgCluster::initTestCase()
{
    QVERIFY2(m_cluster.init(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("tavo"), PgCluster::schema(QStringLiteral("tavo"))),
        qPrintable(m_cluster.errorString()));
    // No test below opens this database; the check is that a second one can be created beside the
    // first.
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("tavoold"), PgCluster::schema(QStringLiteral("tavoold"))),
        qPrintable(m_cluster.errorString()));
    // The entry holds no user or password, so dataSourceName() passes them to open().
    m_odbc.addDsn(QStringLiteral("Attendance"),
        {{QStringLiteral("Driver"), OdbcConfig::postgresDriver()}, {QStringLiteral("Servername"), m_cluster.host()},
            {QStringLiteral("Port"), QString::number(m_cluster.port())}, {QStringLiteral("Database"), "tavo"}});
    QVERIFY2(m_odbc.install(), qPrintable(m_odbc.errorString()));
}

void tst_PgCluster::cleanupTestCase()
{
    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.errorString()));
}

void tst_PgCluster::passwordLoginOverTcp_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("right password") << "tavo"
                                    << "Tavo-Test-Pass" << true;
    // Differs from the right password in case alone. A server that trusts local connections would
    // accept this row.
    QTest::addRow("wrong password") << "tavo"
                                    << "tavo-test-pass" << false;
    QTest::addRow("no password") << "tavo" << QString() << false;
    QTest::addRow("unknown user") << "nobody"
                                  << "Tavo-Test-Pass" << false;
}

void tst_PgCluster::passwordLoginOverTcp()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QString error;
    // The row's tag doubles as the connection's name.
    QVERIFY2(
        open(QTest::currentDataTag(), postgresConnString(), user, password, &error) == accepted, qPrintable(error));
    QSqlDatabase::removeDatabase(QTest::currentDataTag());
}

void tst_PgCluster::dataSourceName()
{
    {
        // The inner block destroys the query and the handle before removeDatabase() runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("dsn"));
        // QODBC looks up a bare name as a data source; a string with Driver= goes to the driver
        // manager as a full connection string.
        db.setDatabaseName(QStringLiteral("Attendance"));
        QVERIFY2(db.open(m_cluster.user(), m_cluster.password()), qPrintable(db.lastError().text()));
        // The constructor runs the statement at once. A count gives one row even for an empty
        // table, so next() fails only if the query did, for instance because the schema lacks the
        // table.
        QSqlQuery query(QStringLiteral("select count(*) from tblReg"), db);
        QVERIFY2(query.next(), qPrintable(query.lastError().text()));
        QCOMPARE(query.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dsn"));
}

void tst_PgCluster::stopAndRestart()
{
    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.errorString()));
    QString error;
    QVERIFY(!open(QStringLiteral("stopped"), postgresConnString(), m_cluster.user(), m_cluster.password(), &error));
    // A rejected password would make open() fail too; this text shows that nothing was listening.
    QVERIFY2(error.contains(QStringLiteral("Connection refused")), qPrintable(error));
    QSqlDatabase::removeDatabase(QStringLiteral("stopped"));
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    // The string is built afresh from the cluster, while the Attendance data source keeps the port
    // written in initTestCase().
    QVERIFY2(open(QStringLiteral("restarted"), postgresConnString(), m_cluster.user(), m_cluster.password(), &error),
        qPrintable(error));
    QSqlDatabase::removeDatabase(QStringLiteral("restarted"));
}

void tst_PgCluster::sqliteDriver()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("user.db3"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("sqlite"));
        db.setDatabaseName(QStringLiteral("Driver=%1;Database=%2").arg(OdbcConfig::sqliteDriver(), file));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        // SQLite puts off creating the file until it is needed, so a table is written before the
        // file is looked for.
        QVERIFY2(query.exec(QStringLiteral("create table t (a text)")), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite"));
    QVERIFY(QFile::exists(file));
}

QTEST_GUILESS_MAIN(tst_PgCluster)
#include "tst_pgcluster.moc"
