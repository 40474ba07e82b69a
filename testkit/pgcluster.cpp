/*
 * Runs a throwaway PostgreSQL server in a folder of its own through initdb, pg_ctl and psql.
 * init() prepares the folder, start() and stop() run the server, and the SQL methods need it
 * running. These go through run(), which switches to the user postgres under root and records the
 * reason of a failure by fail(). The destructor stops a running server; the shell that watch()
 * starts does so when the process ends without it.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {

// The server's folders on Debian hold initdb and pg_ctl, which are not on PATH; 15 is the server the tests
// are written for, later ones are taken when it is missing.
QStringList serverBinFolders()
{
    QStringList folders {QStringLiteral("/usr/lib/postgresql/15/bin")};
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    const QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : versions)
        folders << root.filePath(version + QStringLiteral("/bin"));
    return folders;
}

const int programTimeoutMs = 120000;

} // namespace

PgCluster::PgCluster(const QString& parentFolder)
    : m_dir(QDir(parentFolder).filePath(QStringLiteral("pg-XXXXXX")))
{
}

PgCluster::~PgCluster()
{
    // Immediate mode skips the final checkpoint, which data about to be deleted does not need. -w
    // waits until the server has stopped, before m_dir is destroyed after this body.
    if (m_running)
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgCluster::fail(const QString& error)
{
    m_error = error;
    return false;
}

QString PgCluster::program(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name, serverBinFolders());
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

bool PgCluster::run(const QString& name, const QStringList& arguments, const QByteArray& input, QByteArray* output)
{
    const QString path = program(name);
    if (path.isEmpty())
        return fail(QStringLiteral("PostgreSQL program %1 not found (install the package postgresql)").arg(name));
    QString command = path;
    QStringList commandArguments = arguments;
    // PostgreSQL refuses to run its server as root, so under root each program is started as
    // postgres. The "--" keeps runuser from reading the program's own options.
    if (::geteuid() == 0) {
        command = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (command.isEmpty())
            return fail(QStringLiteral("runuser not found: the server cannot run as postgres"));
        commandArguments
            = QStringList {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path} + arguments;
    }
    QProcess process;
    // Warnings on stderr must stay out of the rows that select() parses; when no output is wanted,
    // merging keeps both streams in order for the error text.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    process.start(command, commandArguments);
    if (!process.waitForStarted())
        return fail(QStringLiteral("%1 did not start: %2").arg(name, process.errorString()));
    process.write(input);
    // Marks the end of input: psql with "-f -" would otherwise wait for more SQL until the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(programTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return fail(QStringLiteral("%1 did not finish").arg(name));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("%1 failed: %2")
                        .arg(name, QString::fromLocal8Bit(process.readAll() + process.readAllStandardError())));
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool PgCluster::init()
{
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder: ") + m_dir.errorString());
    // Under root the new folder belongs to root, but initdb runs as postgres and must create data/
    // in it.
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres)
            return fail(QStringLiteral("user postgres not found (install the package postgresql)"));
        if (::chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid, postgres->pw_gid) != 0)
            return fail(QStringLiteral("cannot hand the cluster folder to postgres"));
    }
    QFile passwordFile(m_dir.filePath(QStringLiteral("password")));
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(password().toUtf8() + '\n') < 0)
        return fail(QStringLiteral("cannot write the password file"));
    // Closed so that the password is in the file when initdb reads it. Others may read it because,
    // under root, initdb runs as postgres while root owns the file.
    passwordFile.close();
    passwordFile.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QDir(m_dir.path()).mkdir(QStringLiteral("socket")))
        return fail(QStringLiteral("cannot make the socket folder"));
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (::chown(QFile::encodeName(m_dir.filePath(QStringLiteral("socket"))).constData(), postgres->pw_uid,
                postgres->pw_gid)
            != 0)
            return fail(QStringLiteral("cannot hand the socket folder to postgres"));
    }
    // Local (socket) logins are trusted for the set-up; TCP logins need the password.
    if (!run(QStringLiteral("initdb"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"), user(),
                QStringLiteral("--pwfile=") + passwordFile.fileName(), QStringLiteral("--auth-local=trust"),
                QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")}))
        return false;
    return port() != 0 || fail(QStringLiteral("no free port"));
}

bool PgCluster::watch()
{
    if (m_watched)
        return true;
    QStringList stop {program(QStringLiteral("pg_ctl")), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
        QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")};
    if (::geteuid() == 0)
        stop = QStringList {QStandardPaths::findExecutable(QStringLiteral("runuser")), QStringLiteral("-u"),
                   QStringLiteral("postgres"), QStringLiteral("--")}
            + stop;
    // Polls once a second; after a normal end it finds the server stopped and the folder gone.
    const QString script = QStringLiteral(
        "pid=$1; dir=$2; shift 2; while kill -0 \"$pid\" 2>/dev/null; do sleep 1; done; \"$@\" >/dev/null 2>&1; "
        "rm -rf \"$dir\"");
    // After -c and the script, the shell takes "watcher" as $0, the process id as $1 and the
    // folder as $2; shift 2 leaves the stop command in "$@". kill -0 sends no signal, it only asks
    // whether the process exists.
    m_watched = QProcess::startDetached(QStringLiteral("/bin/sh"),
        QStringList {QStringLiteral("-c"), script, QStringLiteral("watcher"), QString::number(::getpid()), m_dir.path()}
            + stop);
    return m_watched || fail(QStringLiteral("the watcher of the server did not start"));
}

bool PgCluster::start()
{
    if (m_running)
        return true;
    if (!watch())
        return false;
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                .arg(port())
                                .arg(m_dir.filePath(QStringLiteral("socket")));
    m_running = run(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
            m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options, QStringLiteral("-w"),
            QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("start")});
    return m_running;
}

bool PgCluster::stop()
{
    if (!m_running)
        return true;
    // Fast mode ends the client sessions and shuts down in order, so start() can go on with the
    // same data. If it fails, m_running stays true and the destructor tries again.
    m_running = !run(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
            QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("stop")});
    return !m_running;
}

QStringList PgCluster::psqlArguments(const QString& database) const
{
    // -X ignores the user's psqlrc. ON_ERROR_STOP makes psql end at the first failing statement
    // with a non-zero exit code, which run() turns into a failure. A folder after -h means the
    // Unix socket in it, where initdb's trust setting asks for no password.
    return {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
        QStringLiteral("-h"), m_dir.filePath(QStringLiteral("socket")), QStringLiteral("-p"), QString::number(port()),
        QStringLiteral("-U"), user(), QStringLiteral("-d"), database};
}

bool PgCluster::runSql(const QString& database, const QString& sql)
{
    // Statements commit one by one unless the script opens a transaction, so those before a
    // failing one stay in effect.
    return run(
        QStringLiteral("psql"), psqlArguments(database) << QStringLiteral("-f") << QStringLiteral("-"), sql.toUtf8());
}

QStringList PgCluster::select(const QString& database, const QString& sql)
{
    QByteArray output;
    if (!run(QStringLiteral("psql"),
            psqlArguments(database) << QStringLiteral("-A") << QStringLiteral("-t") << QStringLiteral("-c") << sql,
            QByteArray(), &output))
        return {};
    // -A and -t give one line per row with '|' between columns: select 1, 'a' returns "1|a". Empty
    // lines are dropped, so a row of one null or empty column vanishes. An empty list can also
    // mean that psql failed.
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool PgCluster::createDatabase(const QString& name, const QString& sql)
{
    // The first script connects to the database postgres, because the new one does not exist yet.
    // The quotes keep the case of the name: Test is not folded to test. If sql fails, the new
    // database remains.
    return runSql(QStringLiteral("postgres"), QStringLiteral("create database \"%1\";").arg(name))
        && (sql.isEmpty() || runSql(name, sql));
}

QString PgCluster::schema(const QString& name)
{
    QFile file(QStringLiteral(":/dbkit/sql/%1.sql").arg(name));
    // Empty for an unknown name; createDatabase() given that makes a database without running any
    // script and reports no failure.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
