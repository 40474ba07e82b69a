// The service program from outside, as a site runs it: each test function puts a copy of it in a folder of
// its own with an INI file beside it, starts it, and meets it as the clients, the terminals and the
// system do: RPC clients, discovery datagrams, simulated terminals, signals, and the files it leaves.

#include "clientobject.h"
#include "ownnetwork.h"
#include "registrationlist.h"
#include "servicehost.h"
#include "sitetest.h"
#include "terminalsim.h"
#include "warningguard.h"

#include <QDirIterator>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace HostTest;

class tst_NorviService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void refusesBadPort_data();
    void refusesBadPort();
    void unknownOptions_data();
    void unknownOptions();
    void clientsNeverRefusedFromLaunch();
    void answersDiscovery_data();
    void answersDiscovery();
    void liveTerminalsToDatabaseAndClient();
    void terminateDuringLiveBlocks();
    void restartAsPlainProgram();
    void restartKeepsARefusedConfiguration();
    void restartAsSystemService();
    void accessPassword();
    void accessPasswordRefusesEmpty_data();
    void accessPasswordRefusesEmpty();
    void clientsPerAddress_data();
    void clientsPerAddress();
};

void tst_NorviService::refusesBadPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("fatal");
    QTest::addRow("not a number") << QStringLiteral("abc") << 2 << QStringLiteral("is not a port number");
    QTest::addRow("zero") << QStringLiteral("0") << 2 << QStringLiteral("is not a port number");
    QTest::addRow("above 65535") << QStringLiteral("70000") << 2 << QStringLiteral("is not a port number");
    QTest::addRow("taken") << QString() << 1 << QStringLiteral("Cannot listen on port");
}

// A port that cannot serve ends the program with one FATAL line and the log closed; a taken port only
// after the manager has been made, which is shut down again.
void tst_NorviService::refusesBadPort()
{
    QFETCH(QString, port);
    QFETCH(int, exitCode);
    QFETCH(QString, fatal);

    QTcpServer taker;
    if (port.isEmpty()) {
        QVERIFY(taker.listen(QHostAddress::Any));
        port = QString::number(taker.serverPort());
    }
    ServiceHost host;
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(port)));
    QCOMPARE(host.runToEnd({}), exitCode);
    QCOMPARE(host.countLines(QStringLiteral("\\[FATAL\\] ")), 1);
    QCOMPARE(host.countLines(QStringLiteral("\\[FATAL\\] .*") + fatal), 1);
    // The log goes to its file only, so the reason is also told where systemd's journal reads it.
    const QByteArray errors = host.process().readAllStandardError();
    QCOMPARE(errors.count("FATAL "), 1);
    QVERIFY(errors.contains(fatal.toUtf8()));
    QCOMPARE(host.logLines().last().right(endLine.size()), endLine);
}

void tst_NorviService::unknownOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("unknown option") << QStringList {QStringLiteral("--bogus")};
    QTest::addRow("argument") << QStringList {QStringLiteral("extra")};
    QTest::addRow("set and clear") << QStringList {
        QStringLiteral("--set-access-password"), QStringLiteral("--clear-access-password")};
}

void tst_NorviService::unknownOptions()
{
    QFETCH(QStringList, arguments);
    ServiceHost host;
    QCOMPARE(host.runToEnd(arguments), 1);
    QVERIFY(host.process().readAllStandardOutput().contains("--set-access-password"));
    QVERIFY(!QFile::exists(host.path(QStringLiteral("log"))));
}

// The server listens only once the manager is ready, so a client that tries from the moment of launch
// finds the port closed or is admitted, never refused.
void tst_NorviService::clientsNeverRefusedFromLaunch()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    ServiceHost host;
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nPort=%1\n\n[Terminals]\nCount=1\n\n%2[Databases]\nCount=1\n\n"
                                         "[Database1]\nType=2\nDatabase=norvi.db3\n")
                              .arg(port)
                              .arg(terminalIni(1, sim.port()))));
    host.start();
    int admitted = 0;
    QStringList refusals;
    QDeadlineTimer deadline(startTimeoutMs * 2);
    while (admitted < 20 && !deadline.hasExpired() && host.process().state() != QProcess::NotRunning) {
        ClientObject client;
        const QtRpc::ReturnValue result = client.connect(url(port));
        if (!result.isError())
            ++admitted;
        else if (admitted > 0 || result.errNumber() != QtRpc::ConnectFailed)
            refusals << result.errString();
        else
            QThread::msleep(2); // the port is not open yet: paced, so as not to slow the start-up down
        QCoreApplication::processEvents();
    }
    QCOMPARE(refusals, QStringList());
    QCOMPARE(admitted, 20);
    QCOMPARE(host.stop(), 0);
}

void tst_NorviService::answersDiscovery_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addRow("exact") << QByteArray("NorviService");
    QTest::addRow("lower case") << QByteArray("norviservice");
    QTest::addRow("longer") << QByteArray("NorviServiceX");
    QTest::addRow("line end") << QByteArray("NorviService\n");
    QTest::addRow("empty") << QByteArray();
}

// Only the exact text is answered, with the RPC port; anything else is dropped without a log line. A
// dropped request is followed by the exact one, whose answer must be the first to come back. The port is
// fixed, and every service copy other tests start listens on it too: the test runs in a network of its own.
void tst_NorviService::answersDiscovery()
{
    QFETCH(QByteArray, request);
    if (!OwnNetwork::enter("answersDiscovery"))
        return;
    ServiceHost host;
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(port)));
    host.start();
    QTRY_VERIFY_WITH_TIMEOUT(host.logContains(QStringLiteral("Serving \"NorviService\"")), startTimeoutMs);
    const int linesBefore = host.logLines().size();

    QUdpSocket console;
    QVERIFY(console.bind(QHostAddress(QHostAddress::LocalHost), 0));
    console.writeDatagram(request, QHostAddress::LocalHost, 54321);
    if (request != "NorviService")
        console.writeDatagram("NorviService", QHostAddress::LocalHost, 54321);
    QTRY_VERIFY_WITH_TIMEOUT(console.hasPendingDatagrams(), 10000);
    QCOMPARE(console.receiveDatagram().data(), "NorviService:" + QByteArray::number(port));
    const QStringList later = host.logLines().mid(linesBefore);
    QCOMPARE(later.filter(QRegularExpression(
                 QStringLiteral("discover|datagram|54321|norviservice"), QRegularExpression::CaseInsensitiveOption)),
        QStringList());
    QCOMPARE(host.stop(), 0);
}

// What tools/run.sh starts: two vexa-sim programs reporting live registrations to the service. Each line they
// print as acknowledged reaches the registration log, the database and a client's sigRegsDispatch;
// Ctrl-C ends the service with its log's END line.
void tst_NorviService::liveTerminalsToDatabaseAndClient()
{
    QProcess sims[2];
    QStringList acked;
    QStringList ackedBy[2];
    const auto stopSims = qScopeGuard([&sims] {
        for (QProcess& sim : sims) {
            sim.kill();
            sim.waitForFinished();
        }
    });
    quint16 simPorts[2] = {};
    for (int i = 0; i < 2; ++i) {
        sims[i].start(QCoreApplication::applicationDirPath() + QStringLiteral("/vexa-sim"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--live-every"), QStringLiteral("0.3"),
                QStringLiteral("--term-id"), QString::number(i + 1)});
        QTRY_VERIFY_WITH_TIMEOUT(sims[i].canReadLine(), 10000);
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("listening on port (\\d+)"))
                                                  .match(QString::fromLatin1(sims[i].readLine()));
        QVERIFY(match.hasMatch());
        simPorts[i] = quint16(match.captured(1).toUInt());
    }
    const auto readAcked = [&sims, &acked, &ackedBy] {
        const QRegularExpression ackLine(QStringLiteral("^live \\d{10}([0-9A-F]{8})\\d ACK$"));
        for (int i = 0; i < 2; ++i) {
            while (sims[i].canReadLine()) {
                const QRegularExpressionMatch match = ackLine.match(QString::fromLatin1(sims[i].readLine()).trimmed());
                if (match.hasMatch()) {
                    acked << match.captured(1);
                    ackedBy[i] << match.captured(1);
                }
            }
        }
        return acked.size();
    };

    ServiceHost host;
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nPort=%1\n\n[Terminals]\nCount=2\n\n%2%3[Databases]\nCount=1\n\n"
                                         "[Database1]\nType=2\nDatabase=norvi.db3\n")
                              .arg(port)
                              .arg(terminalIni(1, simPorts[0]), terminalIni(2, simPorts[1]))));
    host.start();
    ClientObject client;
    QStringList dispatched;
    QObject::connect(&client, &ClientObject::sigRegsDispatch, &client, [&dispatched](const RegistrationList& regs) {
        for (const Registration& reg : regs.list())
            dispatched << reg.media();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!client.connect(url(port)).isError(), startTimeoutMs);

    // The terminals report from the service's start, before the client is there to be told. Each terminal
    // reports in order, so from the first of its registrations that reached the client on, every one it saw
    // acknowledged must reach the client too.
    const auto firstDispatched = [&ackedBy, &dispatched](int i) {
        for (int k = 0; k < ackedBy[i].size(); ++k)
            if (dispatched.contains(ackedBy[i][k]))
                return k;
        return -1;
    };
    const auto enoughSeen = [&] {
        readAcked();
        for (int i = 0; i < 2; ++i)
            if (firstDispatched(i) < 0 || ackedBy[i].size() < firstDispatched(i) + 4)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(enoughSeen(), startTimeoutMs);
    QStringList seen;
    for (int i = 0; i < 2; ++i)
        seen << ackedBy[i].mid(firstDispatched(i));
    const auto missing = [&seen, &dispatched] {
        QStringList media;
        for (const QString& m : seen)
            if (!dispatched.contains(m))
                media << m;
        return media;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(missing().isEmpty(),
        qPrintable(QStringLiteral("not dispatched: ") + missing().join(QLatin1Char(' '))), startTimeoutMs);
    QVERIFY(host.countLines(QStringLiteral(" REGS ")) > 0);

    QCOMPARE(host.stop(SIGINT), 0);
    for (QProcess& sim : sims)
        sim.waitForReadyRead(100);
    readAcked();
    const QStringList stored = storedMedia(host.path(QStringLiteral("norvi.db3")));
    for (const QString& media : qAsConst(acked))
        QVERIFY2(stored.count(media) == 1, qPrintable(media));
    QCOMPARE(host.logLines().last().right(endLine.size()), endLine);
}

// SIGTERM while a terminal keeps sending live blocks: every block the service acknowledged is in the
// database once, the log ends with its END line, and the INI file is left as it was.
void tst_NorviService::terminateDuringLiveBlocks()
{
    TerminalSim sim;
    QVERIFY(sim.listen());
    ServiceHost host;
    const QString ini = QStringLiteral("[Service]\nPort=%1\n\n[Terminals]\nCount=1\n\n%2[Databases]\nCount=1\n\n"
                                       "[Database1]\nType=2\nDatabase=norvi.db3\n")
                            .arg(host.port())
                            .arg(terminalIni(1, sim.port()));
    QVERIFY(host.writeIni(ini));
    host.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim.connected(), startTimeoutMs);

    QStringList acked;
    QString awaited;
    int next = 1;
    QObject::connect(&sim, &TerminalSim::sigAnswer, &sim, [&](bool ack) {
        if (ack && !awaited.isEmpty())
            acked << awaited.mid(10, 8);
        awaited.clear();
    });
    QElapsedTimer sentAt;
    const auto sendNext = [&] {
        if (!awaited.isEmpty() && sentAt.hasExpired(3000))
            awaited.clear(); // unanswered: not acknowledged, so the service owes nothing for it
        if (awaited.isEmpty() && sim.connected() && sim.idle()) {
            sentAt.start();
            awaited = rawLine(next++);
            sim.send(TerminalSim::opening(false) + TerminalSim::block({awaited}));
        }
    };
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &sim, sendNext);
    pump.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(acked.size() >= 50, startTimeoutMs);
    ::kill(pid_t(host.process().processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(host.process().state() == QProcess::NotRunning, startTimeoutMs);
    pump.stop();
    QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.process().exitCode(), 0);

    const QStringList stored = storedMedia(host.path(QStringLiteral("norvi.db3")));
    for (const QString& media : qAsConst(acked))
        QVERIFY2(stored.count(media) == 1, qPrintable(media));
    QCOMPARE(host.logLines().last().right(endLine.size()), endLine);
    QCOMPARE(readAll(host.iniPath()), ini.toUtf8());
}

// A plain program takes a client's new configuration and starts again in its own process: the same
// process ID, the new INI file, serving on the port the text names.
void tst_NorviService::restartAsPlainProgram()
{
    ServiceHost host;
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(port)));
    host.start();
    ClientObject client;
    QTRY_VERIFY_WITH_TIMEOUT(!client.connect(url(port)).isError(), startTimeoutMs);
    const qint64 pid = host.process().processId();
    const TestBasics::ReservedPort newPortHeld;
    const quint16 newPort = newPortHeld.port();
    const QString text = QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(newPort);
    QVERIFY(client.setServiceConfigFile(text).toBool());
    QVERIFY(client.restart().toBool());

    ClientObject again;
    QTRY_VERIFY_WITH_TIMEOUT(!again.connect(url(newPort)).isError(), startTimeoutMs);
    QCOMPARE(host.process().processId(), pid);
    QCOMPARE(host.process().state(), QProcess::Running);
    QCOMPARE(readAll(host.iniPath()), text.toUtf8());
    QCOMPARE(host.stop(), 0);
    QCOMPARE(host.countLines(QStringLiteral("Stopping the service")), 2);
}

// A client's configuration on which the service could not serve is refused before it can replace the INI
// file: the restart that follows brings the service back on its old port, not down for good.
void tst_NorviService::restartKeepsARefusedConfiguration()
{
    ServiceHost host;
    const quint16 port = host.port();
    const QString ini = QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(port);
    QVERIFY(host.writeIni(ini));
    host.start();
    ClientObject client;
    QTRY_VERIFY_WITH_TIMEOUT(!client.connect(url(port)).isError(), startTimeoutMs);
    const QtRpc::ReturnValue refused
        = client.setServiceConfigFile(QStringLiteral("[Service]\nUseTavo=false\nPort=0\n"));
    QVERIFY(refused.isError());
    QCOMPARE(refused.errString(), QStringLiteral("[Service] Port \"0\" is not a port number from 1 to 65535."));
    QVERIFY(client.restart().toBool());

    QVERIFY(host.waitForLog(QStringLiteral("Serving \"NorviService\" on port %1.").arg(port), 2));
    ClientObject again;
    QTRY_VERIFY_WITH_TIMEOUT(!again.connect(url(port)).isError(), startTimeoutMs);
    QCOMPARE(readAll(host.iniPath()), ini.toUtf8());
    QCOMPARE(host.countLines(QStringLiteral("New service configuration refused: ")), 1);
    QCOMPARE(host.stop(), 0);
}

// Under systemd the service starts restart.sh beside it with its name and goes on serving; the clients'
// name "NorviService" reaches it under another configured name too.
void tst_NorviService::restartAsSystemService()
{
    ServiceHost host;
    QFile script(host.path(QStringLiteral("restart.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > restart.args\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nUseTavo=false\nName=SiteNorth\nPort=%1\n").arg(port)));
    host.start({QStringLiteral("--service")});
    ClientObject client;
    QTRY_VERIFY_WITH_TIMEOUT(!client.connect(url(port)).isError(), startTimeoutMs);
    ClientObject byName;
    QVERIFY(
        !byName.connect(url(port).replace(QStringLiteral("/NorviService"), QStringLiteral("/SiteNorth"))).isError());
    QVERIFY(client.restart().toBool());

    QTRY_COMPARE_WITH_TIMEOUT(readAll(host.path(QStringLiteral("restart.args"))), QByteArray("1\nSiteNorth\n"), 10000);
    ClientObject again;
    QVERIFY(!again.connect(url(port)).isError());
    QCOMPARE(host.process().state(), QProcess::Running);
    QCOMPARE(host.stop(), 0);
}

// The password goes in as a line of standard input and only its hash reaches a file; with it set, only
// clients that give it are admitted, and the start-up warning of an open service is gone. Cleared, every
// client is admitted again and the warning is logged once.
void tst_NorviService::accessPassword()
{
    ServiceHost host;
    const quint16 port = host.port();
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nUseTavo=false\nPort=%1\n").arg(port)));
    QCOMPARE(host.runToEnd({QStringLiteral("--set-access-password")}, "S3cret\n"), 0);
    QSettings written(host.iniPath(), QSettings::IniFormat);
    QVERIFY(written.value(QStringLiteral("Service/AccessPassword"))
                .toString()
                .startsWith(QStringLiteral("pbkdf2-sha256$")));

    host.start();
    QTRY_VERIFY_WITH_TIMEOUT(host.logContains(QStringLiteral("Serving \"NorviService\"")), startTimeoutMs);
    const struct
    {
        QString password;
        bool admitted;
    } clients[] = {{QStringLiteral("S3cret"), true}, {QString(), false}, {QStringLiteral("s3cret"), false},
        {QStringLiteral("S3cret "), false}};
    for (const auto& entry : clients) {
        ClientObject client;
        // Each password is derived once in full: seconds in an instrumented build on a loaded machine.
        client.setConnectTimeout(30000);
        const QtRpc::ReturnValue result = client.connect(url(port, entry.password));
        QVERIFY2(
            result.isError() != entry.admitted, qPrintable(entry.password + QLatin1Char(' ') + result.errString()));
        if (!entry.admitted)
            QCOMPARE(result.errNumber(), int(QtRpc::AuthRefused));
    }
    QCOMPARE(host.stop(), 0);
    QVERIFY(!host.logContains(QStringLiteral("No access password set")));
    QDirIterator files(host.path(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QVERIFY2(!readAll(file).contains("S3cret"), qPrintable(file));
    }

    QCOMPARE(host.runToEnd({QStringLiteral("--clear-access-password")}), 0);
    host.start();
    QTRY_COMPARE_WITH_TIMEOUT(host.countLines(QStringLiteral("Serving \"NorviService\"")), 2, startTimeoutMs);
    ClientObject client;
    QVERIFY(!client.connect(url(port)).isError());
    QCOMPARE(host.stop(), 0);
    QCOMPARE(host.countLines(QStringLiteral("\\[ERROR\\] No access password set: every client is admitted\\.$")), 1);
}

void tst_NorviService::clientsPerAddress_data()
{
    QTest::addColumn<bool>("useWeb");
    QTest::addColumn<int>("admitted");

    QTest::addRow("one address") << false << 2;
    // The web bridge's links come from the loopback address; it caps the pages' own addresses instead.
    QTest::addRow("loopback under the web bridge") << true << 3;
}

// [Service] MaxClientsPerAddress: a client past its address's share hears error 13 and the log names the
// address.
void tst_NorviService::clientsPerAddress()
{
    QFETCH(bool, useWeb);
    QFETCH(int, admitted);

    ServiceHost host;
    const quint16 port = host.port();
    const TestBasics::ReservedPort webPortHeld;
    QVERIFY(host.writeIni(QStringLiteral("[Service]\nPort=%1\nUseWeb=%2\nPortWeb=%3\nMaxClientsPerAddress=2\n")
                              .arg(port)
                              .arg(useWeb ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(webPortHeld.port())));
    host.start();
    QTRY_VERIFY_WITH_TIMEOUT(host.logContains(QStringLiteral("Serving \"NorviService\"")), startTimeoutMs);
    std::vector<std::unique_ptr<ClientObject>> clients;
    QVector<int> refusals;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<ClientObject>());
        const QtRpc::ReturnValue result = clients.back()->connect(url(port));
        if (result.isError())
            refusals << result.errNumber();
    }
    QCOMPARE(refusals, QVector<int>(3 - admitted, QtRpc::TooManyConnections));
    QCOMPARE(host.stop(), 0);
    QCOMPARE(host.countLines(QStringLiteral("connection from 127\\.0\\.0\\.1 refused: its address holds 2 places")),
        3 - admitted);
}

void tst_NorviService::accessPasswordRefusesEmpty_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addRow("empty line") << QByteArray("\n");
    QTest::addRow("no input") << QByteArray();
}

void tst_NorviService::accessPasswordRefusesEmpty()
{
    QFETCH(QByteArray, input);
    ServiceHost host;
    const QByteArray ini = "[Service]\nUseTavo=false\n";
    QVERIFY(host.writeIni(QString::fromLatin1(ini)));
    QCOMPARE(host.runToEnd({QStringLiteral("--set-access-password")}, input), 1);
    QCOMPARE(readAll(host.iniPath()), ini);
}

QTEST_GUILESS_MAIN(tst_NorviService)
#include "tst_norviservice.moc"
