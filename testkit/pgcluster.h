#pragma once

// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder, run by pg_ctl on a
// free loopback port with its socket in that folder. Run as root, the programs run as the user postgres
// (the server refuses root). Its superuser logs in over TCP with a password; the test's own set-up goes
// through the socket. The server is stopped when the object goes away, whatever the test did before, and
// by a watcher process when the test process ends without that (a crash, a kill).
//
// A missing program or user is an error that names it; the tests fail on it, they never skip.

#include "dbkit_global.h"
#include "testbasics.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DBKIT_EXPORT PgCluster
{
public:
    // The cluster's temporary folder is made in the parent folder.
    explicit PgCluster(const QString& parentFolder = QDir::tempPath());
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // initdb and a free port; the server is not running yet.
    bool init();
    // Starts or restarts the server on the port chosen by init().
    bool start();
    bool stop();
    bool running() const { return m_running; }

    // Runs SQL text as the superuser in the database, stopping at the first error.
    bool runSql(const QString& database, const QString& sql);
    // The rows of a query, one line each, columns joined by '|'; empty with the error set when it fails.
    QStringList select(const QString& database, const QString& sql);
    // A new database, filled by the SQL text (which may be empty).
    bool createDatabase(const QString& name, const QString& sql = QString());
    // The schemas of the outside databases: "tavo" (time and attendance) and "tavoold" (its older form).
    static QString schema(const QString& name);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port.port(); }
    QString user() const { return QStringLiteral("tavo"); }
    QString password() const { return QStringLiteral("Tavo-Test-Pass"); }
    QString errorString() const { return m_error; }

private:
    // The PostgreSQL program of that name, looked up in the server's own folders before PATH.
    QString program(const QString& name);
    // Runs a PostgreSQL program, as the user postgres when root; false, with the error set, when it fails.
    bool run(const QString& name, const QStringList& arguments, const QByteArray& input = QByteArray(),
        QByteArray* output = nullptr);
    QStringList psqlArguments(const QString& database) const;
    bool fail(const QString& error);
    // Starts the watcher that stops the server and removes the folder once this process has ended.
    bool watch();

    QTemporaryDir m_dir;
    QString m_error;
    // Held for the server from the start: a port found free and let go can be taken by another program
    // before the server listens.
    TestBasics::ReservedPort m_port;
    bool m_running = false;
    bool m_watched = false;
};
