#include "logfiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs a copy of a small logging program from a temporary folder, where the default log paths are made.
class TestLogPaths : public QObject
{
    Q_OBJECT

private slots:
    void defaultPaths_data();
    void defaultPaths();
    void unwritableReportedOnce();

private:
    // Copies the probe program into the folder under the given name, with the INI text beside it.
    static QString install(const QTemporaryDir& dir, const QString& name, const QString& ini);
    // Runs it to the end; returns its standard error.
    static QByteArray run(const QString& program, const QStringList& arguments);
};

QString TestLogPaths::install(const QTemporaryDir& dir, const QString& name, const QString& ini)
{
    const QString program = dir.filePath(name);
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/logprobe"), program))
        return {};
    QFile file(program + QStringLiteral(".ini"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(ini.toUtf8());
    return program;
}

QByteArray TestLogPaths::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy no longer sits beside the libraries.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray("failed: ") + process.readAllStandardError();
    return process.readAllStandardError();
}

void TestLogPaths::defaultPaths_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("base");
    QTest::addRow("plain name") << QStringLiteral("logprobe") << QStringLiteral("logprobe");
    // The base name ends at the first dot.
    QTest::addRow("dotted name") << QStringLiteral("logprobe.v2.bin") << QStringLiteral("logprobe");
}

void TestLogPaths::defaultPaths()
{
    QFETCH(QString, program);
    QFETCH(QString, base);
    QTemporaryDir dir;
    const QString installed = install(dir, program, QStringLiteral("[Log]\nLevel=4\n"));
    QVERIFY(!installed.isEmpty());
    QCOMPARE(run(installed, {}), QByteArray());

    const QStringList log = fileLines(dir.filePath(QStringLiteral("log/%1.log").arg(base)));
    QStringList messages;
    for (const QString& line : log) {
        const Line parsed = parse(line);
        QVERIFY2(parsed.ok, qPrintable(line));
        messages << parsed.message.section(QStringLiteral(" ["), 0, 0);
    }
    QCOMPARE(messages, (QStringList {begin, "line 0", "line 1", "line 2", "line 3", "line 4", "done", end}));

    const QStringList regs = fileLines(dir.filePath(QStringLiteral("regs/%1.txt").arg(base)));
    QCOMPARE(regs.size(), 3);
    QCOMPARE(parseShort(regs[0]), begin);
    QCOMPARE(parseShort(regs[1]), QStringLiteral("registration"));
    QCOMPARE(parse(regs[2]).message, end);
}

void TestLogPaths::unwritableReportedOnce()
{
    // Every line tries a new file (Size 0) in a folder that is a regular file.
    QTemporaryDir dir;
    const QString installed = install(dir, QStringLiteral("logprobe"), QStringLiteral("[Log]\nSize=0\n"));
    QVERIFY(!installed.isEmpty());
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray errors = run(installed, {dir.filePath(QStringLiteral("file/x.log"))});
    QVERIFY2(!errors.startsWith("failed"), errors.constData());
    QCOMPARE(errors.count("cannot be written"), 1);
    // The registration log beside it was not affected.
    QCOMPARE(fileLines(dir.filePath(QStringLiteral("regs/logprobe.txt"))).size(), 3);
}

QTEST_GUILESS_MAIN(TestLogPaths)
#include "tst_logpaths.moc"
