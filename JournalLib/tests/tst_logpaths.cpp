#include "logfiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Runs a copy of a small logging program from a temporary folder, where the default log paths are made.
class TestLogPaths : public QObject
{
    Q_OBJECT

private slots:
    void defaultPaths_data();
    void defaultPaths();
    void unwritableReportedOnce();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void linesWholeOnFullDisk();

private:
    // Copies the probe program into the folder under the given name, with the INI text beside it.
    static QString install(const QTemporaryDir& dir, const QString& name, const QString& ini);
    // Runs it to the end, after the command given as prefix if any; returns its standard error.
    static QByteArray run(const QString& program, const QStringList& arguments, const QStringList& prefix = {});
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

QByteArray TestLogPaths::run(const QString& program, const QStringList& arguments, const QStringList& prefix)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy no longer sits beside the libraries.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    process.setProcessEnvironment(environment);
    if (prefix.isEmpty())
        process.start(program, arguments);
    else
        process.start(prefix.first(), prefix.mid(1) + QStringList {program} + arguments);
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

void TestLogPaths::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("path");
    // Opening a FIFO for writing waits for a reader: the log's thread hung there, and the close with it.
    QTest::addRow("FIFO without a reader") << QStringLiteral("fifo");
    QTest::addRow("device") << QStringLiteral("/dev/full");
}

void TestLogPaths::onlyRegularFiles()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    const QString installed = install(dir, QStringLiteral("logprobe"), QString());
    QVERIFY(!installed.isEmpty());
    if (!path.startsWith(QLatin1Char('/'))) {
        path = dir.filePath(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const QByteArray errors = run(installed, {path});
    QVERIFY2(!errors.startsWith("failed"), errors.constData());
    QCOMPARE(errors.count("cannot be written (not a regular file)"), 1);
    QCOMPARE(fileLines(dir.filePath(QStringLiteral("regs/logprobe.txt"))).size(), 3);
}

void TestLogPaths::linesWholeOnFullDisk()
{
    // A file size limit stands in for a full disk: the write that crosses it is cut short, the next ones fail.
    // The probe ignores the signal that the limit raises, as the file system's "no space" raises none.
    QTemporaryDir dir;
    const QString installed = install(dir, QStringLiteral("logprobe"), QString());
    QVERIFY(!installed.isEmpty());
    const QStringList limited {QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("trap '' XFSZ; exec prlimit --fsize=300 \"$@\""), QStringLiteral("sh")};
    const QByteArray errors = run(installed, {}, limited);
    QVERIFY2(!errors.startsWith("failed"), errors.constData());
    QCOMPARE(errors.count("log/logprobe.log cannot be written (File too large)"), 1);
    QVERIFY(!errors.contains("Unknown error"));

    const QStringList log = fileLines(dir.filePath(QStringLiteral("log/logprobe.log")));
    QVERIFY(log.size() >= 1);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("log/logprobe.log"))).size() < 300);
    for (const QString& line : log)
        QVERIFY2(parse(line).ok, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestLogPaths)
#include "tst_logpaths.moc"
