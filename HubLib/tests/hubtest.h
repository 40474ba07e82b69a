#pragma once

// What the HubLib tests share. The manager is one per process and reads the INI file beside the program,
// so every test function is a scenario of its own: started from the build tree, the program runs each
// test function in a fresh copy of itself in a temporary folder, where the function writes its INI file
// and finds its databases, buffers and pictures. The copy can also serve as the service itself (serve()),
// so that a test can stop, kill and start the service around a terminal it keeps.

#include "logger.h"
#include "registration.h"
#include "testcopy.h"
#include "warningguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace HubTest {

inline const char* serveMarker()
{
    return "NORVI_HUB_SERVE";
}

inline QString besideProgram(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

inline QString iniPath()
{
    return QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
}

// Writes the program's INI file; every scenario logs at the debug level.
inline bool writeIni(const QString& text)
{
    QFile file(iniPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write((QStringLiteral("[Log]\nLevel=5\n\n") + text).toUtf8()) > 0;
}

// A devices-8x line of 5 March (year digit 4) 07:08, code 1, terminal 3, whose media ID is n in hex.
inline QString rawLine(int n)
{
    return QStringLiteral("0503407081%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('3');
}

inline int lineNumber(const QString& media)
{
    return media.toInt(nullptr, 16);
}

// The process-wide log's lines as the tests read them: level ("ERROR", "WARN", "INFO", "DEBUG"), the message
// without its " [Class::method : file : line]" suffix, and the sender's address.
class LogLines : public QObject
{
public:
    struct Line
    {
        QString level;
        QString message;
        quint64 sender;
    };

    // Opens the process-wide log beside the program and records it from then on.
    LogLines()
    {
        LogOpen(nullptr);
        connect(LogInstance(), &Logger::sigLog, this,
            [this](const QDateTime&, qulonglong, qulonglong sender, const QString& level, const QString& text) {
                const int suffix = text.lastIndexOf(QStringLiteral(" ["));
                m_lines.append({level.trimmed(), suffix < 0 ? text : text.left(suffix), sender});
            });
    }

    QList<Line> lines() const { return m_lines; }
    QStringList messages() const
    {
        QStringList result;
        for (const Line& line : m_lines)
            result << line.message;
        return result;
    }
    int count(const QString& message) const { return messages().count(message); }
    QString levelOf(const QString& message) const
    {
        for (const Line& line : m_lines)
            if (line.message == message)
                return line.level;
        return QString();
    }
    QStringList startingWith(const QString& start) const
    {
        return messages().filter(QRegExp(QLatin1Char('^') + QRegExp::escape(start)));
    }
    // The messages of one sender, from the line at index `first` on (an address can be taken again by a
    // later object).
    QStringList from(const void* sender, int first = 0) const
    {
        QStringList result;
        for (const Line& line : m_lines.mid(first))
            if (line.sender == quint64(quintptr(sender)))
                result << line.message;
        return result;
    }

private:
    QList<Line> m_lines;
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

    // The media IDs of tblReg, in row order; empty while there is no table.
    QStringList media() const
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList result;
        if (query.exec(QStringLiteral("SELECT mediaid FROM tblReg ORDER BY ROWID")))
            while (query.next())
                result << query.value(0).toString();
        return result;
    }

    bool exec(const QString& sql) const { return QSqlQuery(QSqlDatabase::database(m_name)).exec(sql); }
    QString name() const { return m_name; }

private:
    QString m_name;
};

// The test functions of the test object, in declaration order.
inline QStringList testFunctions(const QMetaObject& meta)
{
    static const QStringList special {QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
        QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList result;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && !special.contains(name) && !name.endsWith(QStringLiteral("_data")))
            result << name;
    }
    return result;
}

// Runs each test function (those named on the command line, or all) in a copy of the program in a folder
// of its own (testcopy.h); the options are passed on. Returns the number of scenarios that failed.
inline int runScenarios(const QMetaObject& meta, const QStringList& arguments)
{
    QStringList functions;
    QStringList options;
    for (const QString& argument : arguments.mid(1))
        (argument.startsWith(QLatin1Char('-')) ? options : functions) << argument;
    if (functions.isEmpty())
        functions = testFunctions(meta);
    if (functions.isEmpty())
        return 1;
    int failed = 0;
    for (const QString& function : qAsConst(functions)) {
        const int result = TestCopy::run(QStringList(function) + options);
        if (result != 0) {
            qCritical("scenario %s: exit code %d", qPrintable(function), result);
            ++failed;
        }
    }
    return failed;
}

// The copy as the service: the host's part in short. It opens the settings and the log, makes the manager,
// runs until its standard input closes, then shuts the manager down and closes the log.
int serve(QCoreApplication& app);

} // namespace HubTest

// The main() of a HubLib test program: scenarios from the build tree, one test function in a copy, or the
// service in a copy started by a test.
#define HUB_TEST_MAIN(TestObject)                                                                                      \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (!qEnvironmentVariableIsEmpty(HubTest::serveMarker()))                                                      \
            return HubTest::serve(app);                                                                                \
        if (!TestCopy::isCopy())                                                                                       \
            return HubTest::runScenarios(TestObject::staticMetaObject, app.arguments());                               \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int result = QTest::qExec(&test, argc, argv);                                                            \
        /* The log's thread ends before the application, whose text codecs it writes with. */                          \
        LogClose();                                                                                                    \
        return result;                                                                                                 \
    }
