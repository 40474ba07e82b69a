#pragma once

// What the LedgerLib tests share: registration lines that parse, a recorder of signals sent from worker
// threads, the log lines of an object, SQL on a second connection, and the main() that runs the test
// program from a copy in a temporary folder, where the buffer files and the INI sit beside the program
// as they do on a site and every run starts with none.

#include "journallibinitializer.h"
#include "ledgerlines.h"
#include "warningguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace LedgerTest {

// Records every emission of one signal in the thread that owns the recorder: a signal of a worker arrives
// through a queued connection, so the test reads the record without racing the worker. Each call's arrival
// time is kept too: a test that measures a gap between two emissions reads it there, not when its poll
// happened to notice them.
class Recorder : public QObject
{
public:
    template<typename Sender, typename Owner, typename... Args> Recorder(Sender* sender, void (Owner::*signal)(Args...))
    {
        m_clock.start();
        connect(sender, signal, this, [this](Args... args) {
            calls.append(QVariantList {QVariant::fromValue(args)...});
            arrivals.append(m_clock.elapsed());
        });
    }

    int count() const { return calls.size(); }
    QVariant last(int argument) const { return calls.last().at(argument); }
    qint64 now() const { return m_clock.elapsed(); } // on the clock of arrivals

    QList<QVariantList> calls;
    QList<qint64> arrivals; // ms since the recorder was made, one per call

private:
    QElapsedTimer m_clock;
};

// The log lines an object sent, as "<level> <text>" without the method, file and line suffix.
class LogRecorder : public Recorder
{
public:
    template<typename Sender>
    explicit LogRecorder(Sender* sender)
        : Recorder(sender, &Sender::sigLogWrite)
    {
    }

    QStringList lines() const
    {
        QStringList result;
        for (const QVariantList& call : calls)
            result << QString::number(call.at(0).toInt()) + QLatin1Char(' ')
                    + call.at(1).toString().section(QStringLiteral(" ["), 0, -2);
        return result;
    }

    int countOf(const QString& line) const { return lines().count(line); }
    // When each line that begins with start arrived, in order.
    QList<qint64> arrivalsStarting(const QString& start) const
    {
        QList<qint64> result;
        const QStringList all = lines();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).startsWith(start))
                result << arrivals.at(i);
        return result;
    }
    int countStarting(const QString& start) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.startsWith(start);
        return n;
    }
};

// A connection of the test's own to a SQLite file, as another program would open it.
class SqlFile
{
public:
    explicit SqlFile(const QString& path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~SqlFile() { QSqlDatabase::removeDatabase(m_name); }

    // Every row of the query, each as its column values.
    QList<QVariantList> rows(const QString& sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QList<QVariantList> result;
        if (!query.exec(sql))
            return {{QStringLiteral("failed: ") + query.lastError().text()}};
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    bool exec(const QString& sql) const { return QSqlQuery(QSqlDatabase::database(m_name)).exec(sql); }

private:
    QString m_name;
};

// The table of a user-defined database with its default names, as a site's server keeps it.
inline QString userTableSchema()
{
    return QStringLiteral(
        "create table tblReg (colMediaID varchar(20), colDateTime timestamp, colTermID integer, colHWAct integer)");
}

inline QString besideProgram(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Runs a copy of this program from a temporary folder with the same arguments; its exit code.
inline int runCopy(const QStringList& arguments)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return 1;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy no longer sits beside the libraries.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    environment.insert(QStringLiteral("LEDGER_TEST_COPY"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(copy, arguments.mid(1));
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
}

} // namespace LedgerTest

#define LEDGER_TEST_MAIN(TestObject)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (!qEnvironmentVariableIsSet("LEDGER_TEST_COPY"))                                                            \
            return LedgerTest::runCopy(app.arguments());                                                               \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
