// The console program from outside: its command line and its single instance per user session.

#include "consolecommandlineparser.h"
#include "consolefixture.h"
#include "consoleprocess.h"
#include "warningguard.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace ConsoleTest;

// Two kinds of test live here. The parser rows run in this process on the object that
// ConsoleCommandLineParser() returns, while the other two tests start the real program through
// ConsoleProcess and judge it by exit code, standard error, log and files. Qt warnings are checked
// after every test function and data row, so an unexpected one fails the row that caused it.
class tst_ConsoleProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void parser_data();
    void parser();
    void unknownOptionEnds();
    void secondStartHandsOver();
};

void tst_ConsoleProgram::parser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<bool>("unlock");
    QTest::addRow("none") << QStringList() << true << false;
    // QCommandLineParser by default splits a single-dash word into one-letter options, so this row
    // passes only while the parser reads such words as long options.
    QTest::addRow("-unlock") << QStringList {QStringLiteral("-unlock")} << true << true;
    QTest::addRow("--unlock") << QStringList {QStringLiteral("--unlock")} << true << true;
    QTest::addRow("positional ignored") << QStringList {QStringLiteral("extra"), QStringLiteral("-unlock")} << true
                                        << true;
    QTest::addRow("-foo") << QStringList {QStringLiteral("-foo")} << false << false;
    QTest::addRow("-u is no short form") << QStringList {QStringLiteral("-u")} << false << false;
    QTest::addRow("no help") << QStringList {QStringLiteral("--help")} << false << false;
    // The option is a plain switch, so giving it a value is a parse error.
    QTest::addRow("no value") << QStringList {QStringLiteral("--unlock=1")} << false << false;
}

void tst_ConsoleProgram::parser()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, parsed);
    QFETCH(bool, unlock);
    const std::unique_ptr<QCommandLineParser> parser(ConsoleCommandLineParser());
    // parse() takes the first entry for the program name and skips it; without it the first real
    // argument would go unseen.
    QCOMPARE(parser->parse(QStringList(QStringLiteral("NorviConsole")) + arguments), parsed);
    if (parsed)
        QCOMPARE(parser->isSet(QStringLiteral("unlock")), unlock);
}

void tst_ConsoleProgram::unknownOptionEnds()
{
    ConsoleProcess console(QStringLiteral("NorviConsole"));
    QCOMPARE(console.runToEnd({QStringLiteral("-foo")}), 1);
    // One unknown option named "foo", not three named by single letters: the single dash is read
    // as a long option here too.
    QCOMPARE(console.standardError().trimmed(), QByteArray("Unknown option 'foo'."));
    // Nothing was opened: no settings, no log.
    QVERIFY(!QFile::exists(console.iniPath()));
    QVERIFY(!QFile::exists(console.path(QStringLiteral("log"))));
}

void tst_ConsoleProgram::secondStartHandsOver()
{
    ConsoleProcess console(QStringLiteral("NorviConsole"));
    const ReservedPort unserved;
    QVERIFY(console.writeIni(QStringLiteral("[Service]\nHost=127.0.0.1\nPort=%1\n").arg(unserved.port())));
    // Without -unlock: that option asks for the administrator password before the window is made.
    console.start();
    // The first console must be up before the second starts, or the second could become the
    // instance that stays.
    QVERIFY(console.waitForLog(QStringLiteral("NorviConsole version ")));

    // The second start, with an option the first one would refuse, is not parsed: it hands over and ends.
    QProcess second;
    second.setProcessEnvironment(console.process().processEnvironment());
    second.setWorkingDirectory(console.path(QString()));
    QElapsedTimer took;
    took.start();
    // On its own, -foo ends the program with code 1, so the 0 expected below shows that the
    // arguments were left unread.
    second.start(console.program(), {QStringLiteral("-foo")});
    QVERIFY(second.waitForFinished(startTimeoutMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(console.process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_ConsoleProgram)
#include "tst_consoleprogram.moc"
