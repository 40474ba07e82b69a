#pragma once

// What the tests of the ODBC databases share: the program's INI file, the process-wide log recorded, a
// PostgreSQL cluster of their own, and the ODBC drivers with one data source
// "Attendance" on its database "attendance". Each test makes its own database on the server and its own
// [Database<n>] group, under a name of its own, so that its buffer file is its own too.

#include "loglines.h"

#include <odbcconfig.h>
#include <pgcluster.h>

#include <QDateTime>
#include <QMap>
#include <QVariant>

#include <memory>

class Database;
class Registration;

class OdbcTestBed
{
public:
    // The log file, the INI file, the cluster (running) and the ODBC configuration; false with the error.
    bool setUp();
    void tearDown();
    QString errorString() const { return m_error; }

    PgCluster& cluster() { return m_cluster; }
    LogLines& log() { return m_log; }

    // A new time-and-attendance database on the server, or one of the older schema.
    bool createTavo(const QString& name);
    bool createTavoOld(const QString& name);
    // Runs SQL in a database of the server; false, with the error, when it fails.
    bool sql(const QString& database, const QString& text);

    // Replaces the group [Database<idx>] of the program's INI file by these keys.
    static void setDatabaseSettings(int idx, const QMap<QString, QVariant>& keys);
    // The keys of a database on the test server by driver, server, port, database and login.
    QMap<QString, QVariant> serverSettings(const QString& name, const QString& database) const;

    // Waits for the database's first connection (the buffer is asked for what it holds).
    bool waitConnected(const QString& name, int count = 1);

    // Returns once the database has handled everything sent to it before (a details request made after
    // them has been answered) and the log has recorded its lines; false when it did not answer.
    bool settle(Database* db);

    // A registration of a device as it reads: ok, with a raw line.
    static Registration makeReg(const QDateTime& dt, quint8 code, const QString& media, quint32 id);

private:
    PgCluster m_cluster;
    OdbcConfig m_odbc;
    LogLines m_log;
    QString m_error;
};

namespace LedgerTest {
class Recorder;
}

// Waits until the recorder holds at least count calls.
bool waitForCalls(const LedgerTest::Recorder& recorder, int count);

// Stops a database's worker before deleting it, as the service does.
struct StopAndDelete
{
    template<typename T> void operator()(T* object) const
    {
        object->stop();
        delete object;
    }
};
template<typename T> using DbPtr = std::unique_ptr<T, StopAndDelete>;
