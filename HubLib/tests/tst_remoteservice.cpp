// The link to another service, against the contract service standing in for it. A service that acknowledges
// delivery: rows are stored with their records before each acknowledgement, rows offered again after a
// failed acknowledgement are taken once, an unreadable row is kept and passed, and the remote terminals only
// show. An older service (no such function): the remote terminals join the end of the manager's list,
// registering waits for their selection, buffered rows reach the database once each and are acknowledged
// after that, a row whose acknowledgement failed is not written again, a lost link is built anew without old
// terminals beside new ones, and the refusals of the other service. Each test function is a process of its
// own (hubtest.h), which can also serve as the service in a process of its own that the function stops and
// starts.

#include "hubtest.h"

#include "childprocess.h"
#include "contractserver.h"
#include "manager.h"
#include "registrationinbox.h"
#include "registrationlist.h"
#include "remoteservice.h"
#include "settingsini.h"
#include "terminal.h"

#include <QDataStream>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <memory>

using HubTest::LogLines;
using HubTest::SqlFile;

namespace {

const QString siteId = QStringLiteral("SITEA");
// The gap between attempts to reach the other service in the tests that only wait for a retry; the test of
// the 5000 ms itself leaves the link's own.
constexpr int shortRetryMs = 100;

// The ledger's calls of one signature, in order.
QVector<ContractCall> callsOf(ContractServer& server, const QByteArray& signature)
{
    QVector<ContractCall> found;
    for (const ContractCall& call : server.ledger().calls())
        if (call.signature == signature)
            found << call;
    return found;
}

QList<qint64> acknowledged(ContractServer& server)
{
    QList<qint64> ids;
    for (const ContractCall& call : callsOf(server, "deleteClientBufferReg(qlonglong)"))
        ids << call.arguments.value(0).toLongLong();
    return ids;
}

// A row of a client buffer as a service that acknowledges delivery sends it.
struct BufferRow
{
    QString raw;
    qint64 rowid;
    qint64 seq;
};

void sendRows(ContractService* service, const QList<BufferRow>& rows)
{
    for (const BufferRow& row : rows)
        service->emitEvent("sigBufferRowClient(QString,qlonglong,qlonglong)", {row.raw, row.rowid, row.seq});
}

QList<qint64> deliveryAcks(ContractServer& server)
{
    QList<qint64> ids;
    for (const ContractCall& call : callsOf(server, "ackClientBufferRegs(qlonglong)"))
        ids << call.arguments.value(0).toLongLong();
    return ids;
}

// The records of handed-over rows in this service's registration store, and its unreadable rows.
int storeCount(const QString& table)
{
    SqlFile store(RegistrationInbox::filePath());
    QSqlQuery query(QSqlDatabase::database(store.name()));
    return query.exec(QStringLiteral("select count(*) from ") + table) && query.next() ? query.value(0).toInt() : -1;
}

QList<int> numbers(const QStringList& media)
{
    QList<int> result;
    for (const QString& m : media)
        result << HubTest::lineNumber(m);
    return result;
}

QList<int> sorted(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

class tst_RemoteService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // A failed function shows what the link logged, which a failure seen only under load needs.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            for (const QString& line : m_log->messages())
                qInfo("log: %s", qPrintable(line));
    }

    void acknowledgedDelivery();
    void reofferedRowsAreTakenOnce();
    void handOver();
    void failedAcknowledgementIsNotWrittenTwice();
    void failedAcknowledgementOutlastsRestart();
    void earlierVersionsUnacknowledgedRow();
    void lostLinkIsBuiltAnew();
    void lostTerminalLinkRebuildsAll();
    void emptyRemoteIdConnectsNowhere();
    void wrongPasswordIsRetried();

private:
    // Two terminals at the other service; [Remote1] is it, under this service's RemoteID, with a SQLite
    // database here. The settings store is open afterwards.
    void configureSite(const QString& remoteId, const QString& password, uint remotes = 1);
    // Buffered rows offered in order: registering offers the first, each acknowledgement the next, the
    // last one's acknowledgement reports the empty buffer.
    void offerRows(const QList<QPair<QString, qint64>>& rows);
    // The first acknowledgement fails as if its answer were lost; the later ones offer the row after theirs.
    void failFirstAcknowledgement(const QList<QPair<QString, qint64>>& rows);
    bool waitForRegistered(int times);
    QString databasePath() const { return HubTest::besideProgram(QStringLiteral("regs.db3")); }

    ContractServer m_server;
    std::unique_ptr<LogLines> m_log;
};

void tst_RemoteService::initTestCase()
{
    WarningGuard::install();
    qRegisterMetaType<Terminal*>();
    m_log = std::make_unique<LogLines>();
    m_server.ledger().setAnswer("termCount()", 2u);
    m_server.ledger().setAnswer("termName()", QStringLiteral("Gate"));
    m_server.ledger().setAnswer("termName(uint)", QStringLiteral("Gate"));
    m_server.ledger().setAnswer("termType()", 1);
    // An older service, unless a test says otherwise.
    m_server.ledger().setAnswer(
        "openClientDelivery(QString,int)", QtRpc::ReturnValue(QtRpc::NoSuchFunction, QStringLiteral("No such function")));
}

void tst_RemoteService::cleanupTestCase()
{
    ManagerInstance()->shutdown();
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_RemoteService::configureSite(const QString& remoteId, const QString& password, uint remotes)
{
    QString ini = QStringLiteral("[Service]\nRemotes=%1\nRemoteID=%2\n\n").arg(remotes).arg(remoteId)
        + QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n\n").arg(databasePath());
    for (uint i = 1; i <= remotes; ++i)
        ini += QStringLiteral("[Remote%1]\nHost=127.0.0.1\nPort=%2\nPassword=%3\n\n")
                   .arg(i)
                   .arg(m_server.port())
                   .arg(password);
    QVERIFY(HubTest::writeIni(ini));
    SettingsIniOpen();
}

void tst_RemoteService::offerRows(const QList<QPair<QString, qint64>>& rows)
{
    const auto offer = [rows](ContractService* service, int position) {
        if (position < rows.size())
            service->emitEvent(
                "sigBufferResponseClient(QString,qint64)", {rows.at(position).first, rows.at(position).second});
        else
            service->emitEvent("sigBufferEmptyClient()", {});
    };
    m_server.ledger().setReaction("registerClient(QString)", [offer](ContractService* service, const QVariantList&) {
        offer(service, 0);
        return QtRpc::ReturnValue(true);
    });
    m_server.ledger().setReaction(
        "deleteClientBufferReg(qlonglong)", [offer, rows](ContractService* service, const QVariantList& arguments) {
            const qint64 id = arguments.value(0).toLongLong();
            int position = 0;
            while (position < rows.size() && rows.at(position).second != id)
                ++position;
            offer(service, position + 1);
            return QtRpc::ReturnValue(true);
        });
}

void tst_RemoteService::failFirstAcknowledgement(const QList<QPair<QString, qint64>>& rows)
{
    auto failedOnce = std::make_shared<std::atomic<bool>>(false);
    m_server.ledger().setReaction("deleteClientBufferReg(qlonglong)",
        [rows, failedOnce](ContractService* service, const QVariantList& arguments) {
            if (!failedOnce->exchange(true))
                return QtRpc::ReturnValue(QtRpc::ConnectFailed, QStringLiteral("answer lost"));
            if (arguments.value(0).toLongLong() == rows.at(0).second)
                service->emitEvent("sigBufferResponseClient(QString,qint64)", {rows.at(1).first, rows.at(1).second});
            else
                service->emitEvent("sigBufferEmptyClient()", {});
            return QtRpc::ReturnValue(true);
        });
}

bool tst_RemoteService::waitForRegistered(int times)
{
    return QTest::qWaitFor([&] { return callsOf(m_server, "registerClient(QString)").size() >= times; }, 30000);
}

// A service that acknowledges delivery sends its rows as soon as the delivery is open, without waiting for
// the terminals: each acknowledgement finds the rows it names stored with their records, the unreadable one
// kept in the store and logged; nothing registers; the remote terminals' live lists only show.
void tst_RemoteService::acknowledgedDelivery()
{
    const QList<BufferRow> rows {{HubTest::rawLine(1), 11, 101}, {QStringLiteral("not a registration"), 12, 102},
        {HubTest::rawLine(3), 13, 103}};
    m_server.ledger().setReaction(
        "openClientDelivery(QString,int)", [rows](ContractService* service, const QVariantList& arguments) {
            if (arguments.value(1).toInt() < 1)
                return QtRpc::ReturnValue(false);
            sendRows(service, rows);
            return QtRpc::ReturnValue(true);
        });
    auto recordsAtAck = std::make_shared<std::atomic<int>>(-1);
    m_server.ledger().setReaction(
        "ackClientBufferRegs(qlonglong)", [recordsAtAck](ContractService*, const QVariantList& arguments) {
            if (arguments.value(0).toLongLong() == 13)
                *recordsAtAck = storeCount(QStringLiteral("Handed"));
            return QtRpc::ReturnValue(true);
        });
    configureSite(siteId, QString());
    Manager* manager = ManagerInstance();

    // Set by the reaction, which runs after the call is recorded.
    QTRY_VERIFY_WITH_TIMEOUT(recordsAtAck->load() >= 0, 30000);
    QCOMPARE(recordsAtAck->load(), 3);
    const QList<qint64> acks = deliveryAcks(m_server);
    QVERIFY(std::is_sorted(acks.cbegin(), acks.cend()));
    QVERIFY(callsOf(m_server, "registerClient(QString)").isEmpty());
    SqlFile db(databasePath());
    QTRY_COMPARE_WITH_TIMEOUT(sorted(numbers(db.media())), (QList<int> {1, 3}), 30000);
    QCOMPARE(storeCount(QStringLiteral("Unreadable")), 1);
    const QString bad = QStringLiteral("Client 'SITEA': bad buffered registration not a registration (12)");
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(bad), 1, 30000);
    QCOMPARE(m_log->levelOf(bad), QStringLiteral("WARN"));

    QTRY_COMPARE_WITH_TIMEOUT(manager->terminals().size(), 2, 30000);
    QSignalSpy relayed(manager, &Manager::sigRegs);
    int shown = 0;
    QObject watcher;
    connect(manager, &Manager::sigTermRegs, &watcher, [&shown] { ++shown; });
    QTRY_COMPARE_WITH_TIMEOUT(callsOf(m_server, "setIndex(uint)").size(), 2, 30000);
    m_server.emitEvent(
        "sigRegs(RegistrationList)", {QVariant::fromValue(RegistrationList(HubTest::rawLine(4), false, 1))});
    QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 30000);
    QCOMPARE(relayed.size(), 0);
}

// The first acknowledgement is lost: the delivery is opened again, and the other service, restarted meanwhile,
// offers the same rows under other row ids before a new one. The rows already stored are acknowledged without
// being taken again; once the other service reports them deleted, their records go.
void tst_RemoteService::reofferedRowsAreTakenOnce()
{
    RemoteService::setRetryDelayForTest(shortRetryMs);
    const QList<BufferRow> first {{HubTest::rawLine(1), 21, 201}, {HubTest::rawLine(2), 22, 202}};
    const QList<BufferRow> again {
        {HubTest::rawLine(1), 1, 201}, {HubTest::rawLine(2), 2, 202}, {HubTest::rawLine(3), 3, 203}};
    auto openings = std::make_shared<std::atomic<int>>(0);
    m_server.ledger().setReaction(
        "openClientDelivery(QString,int)", [first, again, openings](ContractService* service, const QVariantList&) {
            sendRows(service, ++*openings == 1 ? first : again);
            return QtRpc::ReturnValue(true);
        });
    auto acks = std::make_shared<std::atomic<int>>(0);
    m_server.ledger().setReaction(
        "ackClientBufferRegs(qlonglong)", [acks](ContractService* service, const QVariantList& arguments) {
            if (++*acks == 1)
                return QtRpc::ReturnValue(QtRpc::ConnectFailed, QStringLiteral("answer lost"));
            service->emitEvent("sigBufferForgottenClient(qlonglong)", {arguments.value(0)});
            return QtRpc::ReturnValue(true);
        });
    configureSite(siteId, QString());
    ManagerInstance();

    QTRY_VERIFY_WITH_TIMEOUT(deliveryAcks(m_server).contains(3), 30000);
    QCOMPARE(openings->load(), 2);
    SqlFile db(databasePath());
    QTRY_COMPARE_WITH_TIMEOUT(sorted(numbers(db.media())), (QList<int> {1, 2, 3}), 30000);
    QCOMPARE(m_log->count(QStringLiteral("Client 'SITEA': buffered registration already taken ") + HubTest::rawLine(1)
                 + QStringLiteral(" (1)")),
        1);
    QTRY_COMPARE_WITH_TIMEOUT(storeCount(QStringLiteral("Handed")), 0, 30000);
}

// The other service's two terminals follow this service's own, each selected before this service
// registers; every link names this service; buffered rows are written once and acknowledged in order,
// the bad one too; the live lists of the remote terminals reach the manager without their terminal index.
void tst_RemoteService::handOver()
{
    const QString password = QStringLiteral("s3:cr@t");
    m_server.ledger().setAccessPassword(password);
    offerRows({{HubTest::rawLine(1), 11}, {QStringLiteral("not a registration"), 12}, {HubTest::rawLine(3), 13}});
    configureSite(siteId, password);
    Manager* manager = ManagerInstance();
    QSignalSpy added(manager, &Manager::sigTermAdded);
    // A client asks for the name as soon as it hears of the terminal.
    QObject watcher;
    QStringList namesAnnounced;
    connect(manager, &Manager::sigTermAdded, &watcher,
        [&](uint i) { namesAnnounced << manager->terminals().at(int(i) - 1)->termName(); });

    QVERIFY(waitForRegistered(1));
    QTRY_VERIFY_WITH_TIMEOUT(!callsOf(m_server, "closeClientBuffer()").isEmpty(), 30000);
    QCOMPARE(manager->terminals().size(), 2);
    QCOMPARE(added.size(), 2);
    QCOMPARE(added.at(1).at(0).toUInt(), 2u);
    QCOMPARE(namesAnnounced, (QStringList {QStringLiteral("Gate"), QStringLiteral("Gate")}));
    QCOMPARE(manager->terminals().at(1)->termName(), QStringLiteral("Gate"));

    QStringList order;
    for (const ContractCall& call : m_server.ledger().calls())
        if (call.signature == "setIndex(uint)" || call.signature == "registerClient(QString)")
            order << QString::fromLatin1(call.signature) + QLatin1Char(' ') + call.arguments.value(0).toString();
    QCOMPARE(order.size(), 3);
    QCOMPARE(order.last(), QStringLiteral("registerClient(QString) SITEA"));
    QCOMPARE(m_server.ledger().usersSeen(), (QStringList {siteId, siteId, siteId}));
    QCOMPARE(acknowledged(m_server), (QList<qint64> {11, 12, 13}));

    SqlFile db(databasePath());
    // Each once, in whatever order the database wrote them: one that reaches it before it has connected
    // waits in its own buffer, and the next one, arriving as it connects, is written before the buffer
    // hands the first one back.
    QTRY_COMPARE_WITH_TIMEOUT(sorted(numbers(db.media())), (QList<int> {1, 3}), 30000);
    const QString bad = QStringLiteral("Client 'SITEA': bad buffered registration not a registration (12)");
    // The log's lines come through the logger's thread, maybe after what they tell.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->count(QStringLiteral("No more buffered registrations for client 'SITEA'")), 1, 30000);
    QCOMPARE(m_log->count(bad), 1);
    QCOMPARE(m_log->levelOf(bad), QStringLiteral("WARN"));

    QSignalSpy relayed(manager, &Manager::sigRegs);
    QCOMPARE(m_server.emitEvent(
                 "sigRegs(RegistrationList)", {QVariant::fromValue(RegistrationList(HubTest::rawLine(4), false, 1))}),
        3);
    // Sent on all three links, it arrives through the two terminals only.
    QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), 2, 30000);
    for (const QList<QVariant>& arguments : qAsConst(relayed))
        QCOMPARE(arguments.at(0).value<RegistrationList>().termIdx(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(numbers(db.media()).count(4), 2, 30000);

    QVERIFY(!m_log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("s3:cr")));
    QCOMPARE(m_log->count(QStringLiteral("Connected to tcp://127.0.0.1:%1/NorviService").arg(m_server.port())), 1);
}

// The acknowledgement of the first row fails: the link is built anew, and the same row, offered first once
// registered again, is acknowledged without a second write; the row after it is written as usual.
void tst_RemoteService::failedAcknowledgementIsNotWrittenTwice()
{
    const QList<QPair<QString, qint64>> rows {{HubTest::rawLine(1), 21}, {HubTest::rawLine(2), 22}};
    offerRows(rows);
    failFirstAcknowledgement(rows);
    configureSite(siteId, QString());
    Manager* manager = ManagerInstance();

    QVERIFY(waitForRegistered(2));
    QTRY_VERIFY_WITH_TIMEOUT(!callsOf(m_server, "closeClientBuffer()").isEmpty(), 30000);
    QCOMPARE(acknowledged(m_server), (QList<qint64> {21, 21, 22}));
    SqlFile db(databasePath());
    // Once each, in whatever order the database wrote them (see handOver()).
    QTRY_COMPARE_WITH_TIMEOUT(sorted(numbers(db.media())), (QList<int> {1, 2}), 30000);
    QCOMPARE(manager->terminals().size(), 2);
}

// The acknowledgement of the first row fails, registering again is refused as the other service still holds
// the old link, and this service is stopped and started meanwhile: the row, offered first after the start,
// is acknowledged without a second write.
void tst_RemoteService::failedAcknowledgementOutlastsRestart()
{
    const QList<QPair<QString, qint64>> rows {{HubTest::rawLine(1), 31}, {HubTest::rawLine(2), 32}};
    offerRows(rows);
    failFirstAcknowledgement(rows);
    auto registrations = std::make_shared<std::atomic<int>>(0);
    m_server.ledger().setReaction(
        "registerClient(QString)", [rows, registrations](ContractService* service, const QVariantList&) {
            if (++*registrations == 2)
                return QtRpc::ReturnValue(false);
            service->emitEvent("sigBufferResponseClient(QString,qint64)", {rows.at(0).first, rows.at(0).second});
            return QtRpc::ReturnValue(true);
        });
    configureSite(siteId, QString());
    // The manager that cleanupTestCase() asks for finds no other service and no database, whatever the end.
    const auto unconfigure = qScopeGuard([] {
        SettingsIniClose();
        HubTest::writeIni(QString());
        SettingsIniOpen();
    });
    const auto serve = [] {
        auto service = std::make_unique<ChildProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(HubTest::serveMarker()), QStringLiteral("1"));
        service->setProcessEnvironment(environment);
        service->setProcessChannelMode(QProcess::ForwardedChannels);
        service->setWorkingDirectory(QCoreApplication::applicationDirPath());
        service->start(QCoreApplication::applicationFilePath(), QStringList());
        return service;
    };
    const auto stop = [](QProcess& service) {
        service.closeWriteChannel();
        return service.waitForFinished(120000) && service.exitStatus() == QProcess::NormalExit
            && service.exitCode() == 0;
    };

    std::unique_ptr<ChildProcess> service = serve();
    QVERIFY(waitForRegistered(2));
    QVERIFY(stop(*service));
    QCOMPARE(acknowledged(m_server), (QList<qint64> {31}));
    service = serve();
    QVERIFY(waitForRegistered(3));
    QTRY_VERIFY_WITH_TIMEOUT(!callsOf(m_server, "closeClientBuffer()").isEmpty(), 30000);
    QVERIFY(stop(*service));
    QCOMPARE(acknowledged(m_server), (QList<qint64> {31, 31, 32}));
    QCOMPARE(sorted(numbers(SqlFile(databasePath()).media())), (QList<int> {1, 2}));
}

// An earlier version of this service kept the row whose acknowledgement failed in a file of its own: the row
// becomes a record of the store, so that, offered first, it is acknowledged without a second write; the file
// goes.
void tst_RemoteService::earlierVersionsUnacknowledgedRow()
{
    const QList<QPair<QString, qint64>> rows {{HubTest::rawLine(1), 41}, {HubTest::rawLine(2), 42}};
    offerRows(rows);
    const QString kept = HubTest::besideProgram(QStringLiteral("remote1.unacknowledged"));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out << qint64(41) << HubTest::rawLine(1);
    }
    configureSite(siteId, QString());
    ManagerInstance();

    QVERIFY(waitForRegistered(1));
    QTRY_VERIFY_WITH_TIMEOUT(!callsOf(m_server, "closeClientBuffer()").isEmpty(), 30000);
    QCOMPARE(acknowledged(m_server), (QList<qint64> {41, 42}));
    QTRY_COMPARE_WITH_TIMEOUT(numbers(SqlFile(databasePath()).media()), QList<int> {2}, 30000);
    QVERIFY(!QFile::exists(kept));
}

// The other service goes away: the terminals of the lost link leave the list before new ones join it, and
// the link is built again once the other service is back.
void tst_RemoteService::lostLinkIsBuiltAnew()
{
    offerRows({});
    configureSite(siteId, QString());
    RemoteService::setRetryDelayForTest(shortRetryMs);
    Manager* manager = ManagerInstance();
    QVERIFY(waitForRegistered(1));
    QTRY_COMPARE_WITH_TIMEOUT(manager->terminals().size(), 2, 30000);
    const QString firstUuid = manager->terminals().at(0)->uuidStr();
    QSignalSpy added(manager, &Manager::sigTermAdded);
    QSignalSpy removed(manager, &Manager::sigRemoteTermDisconnected);

    m_server.close();
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 2, 30000);
    QCOMPARE(manager->terminals().size(), 0);
    const QString lost
        = QStringLiteral("Disconnected from remote service tcp://127.0.0.1:%1/NorviService").arg(m_server.port());
    QTRY_COMPARE_WITH_TIMEOUT(m_log->levelOf(lost), QStringLiteral("ERROR"), 30000);

    QVERIFY(m_server.reopen());
    QVERIFY(waitForRegistered(2));
    QCOMPARE(manager->terminals().size(), 2);
    QCOMPARE(added.size(), 2);
    QCOMPARE(added.last().at(0).toUInt(), 2u);
    QVERIFY(manager->terminals().at(0)->uuidStr() != firstUuid);
}

// One remote terminal's link ends: the registering link is closed, both terminals of the link leave the
// list before the new ones join it, and the link is registered again.
void tst_RemoteService::lostTerminalLinkRebuildsAll()
{
    offerRows({});
    configureSite(siteId, QString());
    RemoteService::setRetryDelayForTest(shortRetryMs);
    Manager* manager = ManagerInstance();
    QVERIFY(waitForRegistered(1));
    const int registering = callsOf(m_server, "registerClient(QString)").first().connection;
    const QVector<ContractCall> selections = callsOf(m_server, "setIndex(uint)");
    QCOMPARE(selections.size(), 2);
    QStringList changes;
    QObject watcher;
    connect(
        manager, &Manager::sigRemoteTermDisconnected, &watcher, [&changes] { changes << QStringLiteral("removed"); });
    connect(manager, &Manager::sigTermAdded, &watcher, [&changes] { changes << QStringLiteral("added"); });

    QVERIFY(m_server.closeConnection(selections.last().connection));
    QVERIFY(waitForRegistered(2));
    QCOMPARE(changes,
        (QStringList {
            QStringLiteral("removed"), QStringLiteral("removed"), QStringLiteral("added"), QStringLiteral("added")}));
    QCOMPARE(manager->terminals().size(), 2);
    QVERIFY(callsOf(m_server, "registerClient(QString)").last().connection != registering);
    // The old registering link and both old terminal links have ended.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.ledger().ended(), 3, 30000);
}

// Without a RemoteID no remote service is ever connected to: one line per configured remote service.
void tst_RemoteService::emptyRemoteIdConnectsNowhere()
{
    configureSite(QString(), QString(), 2);
    RemoteService::setRetryDelayForTest(shortRetryMs);
    ManagerInstance();
    const QString denied = QStringLiteral("RemoteID not specified. Access to remote services denied.");
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(denied), 2, 30000);
    QCOMPARE(m_log->levelOf(denied), QStringLiteral("ERROR"));
    // Well beyond the time a retry would take.
    QTest::qWait(5 * shortRetryMs);
    QCOMPARE(m_log->count(denied), 2);
    QCOMPARE(m_server.ledger().admitted() + m_server.ledger().refused(), 0);
}

// A refused password is a failed connection, tried again every 5000 ms; it never reaches the log.
void tst_RemoteService::wrongPasswordIsRetried()
{
    m_server.ledger().setAccessPassword(QStringLiteral("right"));
    configureSite(siteId, QStringLiteral("wrong-one"));
    ManagerInstance();
    const QString failed = QStringLiteral("Failed to connect to tcp://127.0.0.1:%1/NorviService").arg(m_server.port());
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(failed), 2, 30000);
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_log->levelOf(failed), QStringLiteral("ERROR"));
    QVERIFY(m_server.ledger().passwordsSeen().contains(QStringLiteral("wrong-one")));
    QVERIFY(!m_log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("wrong-one")));
    QCOMPARE(m_server.ledger().admitted(), 0);
}

HUB_TEST_MAIN(tst_RemoteService)
#include "tst_remoteservice.moc"
