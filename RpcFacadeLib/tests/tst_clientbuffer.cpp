// The hand-over of a remote client's buffered registrations, between the manager with a simulated TCP
// terminal and real RPC clients. Acknowledged delivery: a window of rows at a time, live ones as soon as
// they are committed, each kept until acknowledged, acknowledgements that name no such row refused. The
// older hand-over: rows one at a time, each after the acknowledgement of the one before, to
// the registering connection only; new IDs written to the INI file and buffered once; IDs that cannot name
// a buffer refused; one registering connection per ID; and, for the links that carry the client's ID as
// their URL's user, every registration the terminal saw acknowledged reaching the client exactly once,
// live or from the buffer, while the client's links come and go.

#include "servicesite.h"

#include "clientbuffer.h"
#include "registrationinbox.h"
#include "registrationlist.h"

#include <QDirIterator>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int waitMs = 30000;

QString bufferPath(const QString& id)
{
    return HubTest::besideProgram(QStringLiteral("buff%1.db3").arg(id));
}

// A buffer file as a service left it: the table and its rows, oldest first.
bool prefillBuffer(const QString& id, const QStringList& raws)
{
    HubTest::SqlFile file(bufferPath(id));
    bool ok = file.exec(QStringLiteral("CREATE TABLE Regs(rawreg text)"));
    for (const QString& raw : raws)
        ok = ok && file.exec(QStringLiteral("INSERT INTO Regs (rawreg) VALUES ('%1')").arg(raw));
    return ok;
}

// The line numbers of the rows a buffer file holds, in row order; empty while there is no file.
QList<int> bufferedLines(const QString& id)
{
    QList<int> lines;
    if (!QFile::exists(bufferPath(id)))
        return lines;
    HubTest::SqlFile file(bufferPath(id));
    QSqlQuery query(QSqlDatabase::database(file.name()));
    if (query.exec(QStringLiteral("SELECT rawreg FROM Regs ORDER BY ROWID")))
        while (query.next())
            lines << HubTest::lineNumber(Registration(query.value(0).toString(), -1).media());
    return lines;
}

// The mark of a delivery target as the service's registration store holds it; -1 for no target of that name.
qint64 storeMark(const QString& target)
{
    HubTest::SqlFile file(RegistrationInbox::filePath());
    QSqlQuery query(QSqlDatabase::database(file.name()));
    query.prepare(QStringLiteral("SELECT seq FROM Delivered WHERE dbname = ?"));
    query.addBindValue(target);
    return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
}

QStringList bufferFiles()
{
    return QDir(QCoreApplication::applicationDirPath()).entryList({QStringLiteral("buff*.db3")}, QDir::Files);
}

// The registered clients as the INI file holds them.
QStringList iniClients()
{
    QSettings ini(HubTest::iniPath(), QSettings::IniFormat);
    QStringList ids;
    const int count = ini.value(QStringLiteral("Service/RemoteClients"), 0).toInt();
    for (int i = 1; i <= count; ++i)
        ids << ini.value(QStringLiteral("RemoteClient%1/RemoteID").arg(i)).toString();
    return ids;
}

QString remoteClientsIni(const QStringList& ids)
{
    QString text = QStringLiteral("[Service]\nRemoteClients=%1\n\n").arg(ids.size());
    for (int i = 0; i < ids.size(); ++i)
        text += QStringLiteral("[RemoteClient%1]\nRemoteID=%2\n\n").arg(i + 1).arg(ids.at(i));
    return text;
}

// A link of a taking service: its ID as the user of the URL.
std::unique_ptr<ClientObject> link(Site& site, const QString& id)
{
    QUrl url(site.url());
    url.setUserName(id);
    auto client = std::make_unique<ClientObject>();
    const ReturnValue result = client->connect(url.toString());
    if (result.isError())
        qWarning("connect: %s", qPrintable(result.errString()));
    return client;
}

QList<int> linesOf(const RegistrationList& regs)
{
    QList<int> lines;
    for (const Registration& reg : regs.list())
        lines << HubTest::lineNumber(reg.media());
    return lines;
}

QList<int> sorted(QList<int> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Takes a client's buffered rows over, as a taking service does: records each and acknowledges it, and
// closes the buffer when it is empty.
class Taker : public QObject
{
public:
    explicit Taker(ClientObject* client, bool acknowledge = true)
        : m_client(client)
    {
        QObject::connect(client, qOverload<QString, qint64>(&ClientObject::sigBufferResponseClient), this,
            [this, acknowledge](const QString& raw, qint64 rowid) {
                rows << HubTest::lineNumber(Registration(raw, -1).media());
                rowids << rowid;
                if (acknowledge)
                    m_client->deleteClientBufferReg(rowid);
            });
        QObject::connect(client, &ClientObject::sigBufferEmptyClient, this, [this] {
            ++empties;
            m_client->closeClientBuffer();
        });
    }

    QList<int> rows;
    QList<qint64> rowids;
    int empties = 0;

private:
    ClientObject* m_client;
};

// Sends registration n, n + 1, ... as live blocks whenever the terminal is idle, each once the host has
// acknowledged the one before; lives in the service's thread, read from the test's.
class Feeder : public QObject
{
public:
    explicit Feeder(TerminalSim* sim)
        : m_sim(sim)
    {
        QObject::connect(sim, &TerminalSim::sigAnswer, this, [this](bool ack) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ack)
                m_acked << m_next++;
            m_waiting = false;
        });
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_running && !m_waiting && m_sim->connected() && m_sim->idle()) {
                m_waiting = true;
                m_sim->send(TerminalSim::opening(false) + TerminalSim::block({HubTest::rawLine(m_next)}));
            }
        });
        m_timer.start(20);
    }

    void setRunning(bool running)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = running;
    }
    bool quiet()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_running && !m_waiting;
    }
    QList<int> acked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_acked;
    }

private:
    TerminalSim* m_sim;
    QTimer m_timer;
    std::mutex m_mutex;
    bool m_running = true;
    bool m_waiting = false;
    int m_next = 1;
    QList<int> m_acked;
};

// Takes a client's delivered rows as a taking service that acknowledges does, without acknowledging by
// itself.
class DeliveryTaker : public QObject
{
public:
    explicit DeliveryTaker(ClientObject* client)
    {
        QObject::connect(
            client, &ClientObject::sigBufferRowClient, this, [this](const QString& raw, qint64 rowid, qint64 seq) {
                rows << HubTest::lineNumber(Registration(raw, -1).media());
                rowids << rowid;
                seqs << seq;
            });
        QObject::connect(
            client, &ClientObject::sigBufferForgottenClient, this, [this](qint64 rowid) { forgotten << rowid; });
    }

    QList<int> rows;
    QList<qint64> rowids;
    QList<qint64> seqs;
    QList<qint64> forgotten;
};

} // namespace

class tst_ClientBuffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void acknowledgedDelivery();
    void handOverOneAtATime();
    void fedBufferIsStoreTarget();
    void newClientAndTwiceListed();
    void refusedIds();
    void oneRegisteringConnection();
    void linksSwitchExactlyOnce();
    void shutdownBuffersWhatIsQueued();

private:
    // Sends one live registration and waits until the terminal saw it acknowledged.
    static bool registration(Site& site, int n);
};

void tst_ClientBuffer::initTestCase()
{
    WarningGuard::install();
}

void tst_ClientBuffer::cleanup()
{
    QCOMPARE(WarningGuard::take(), QStringList());
}

bool tst_ClientBuffer::registration(Site& site, int n)
{
    bool acked = false;
    site.onService([&] {
        auto* sim = site.sim(1);
        QSignalSpy answered(sim, &TerminalSim::sigAnswer);
        sim->send(TerminalSim::opening(false) + TerminalSim::block({HubTest::rawLine(n)}));
        acked = (answered.wait(waitMs) || !answered.isEmpty()) && answered.first().first().toBool();
    });
    return acked;
}

// What the buffer kept goes first, a window at a time; each acknowledgement deletes the rows it names, which
// the service reports once that is committed, and makes room for more; live registrations follow as rows of
// the buffer with their store numbers. Acknowledgements of rows never sent or acknowledged already change
// nothing. A delivery opened again after the client went away starts from the oldest row not acknowledged.
void tst_ClientBuffer::acknowledgedDelivery()
{
    QVERIFY(prefillBuffer(QStringLiteral("SITEA"), {HubTest::rawLine(1), HubTest::rawLine(2), HubTest::rawLine(3)}));
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    auto a = link(site, QStringLiteral("SITEA"));
    DeliveryTaker taker(a.get());

    QVERIFY(a->openClientDelivery(QStringLiteral("SITEA"), 2).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(taker.rows, (QList<int> {1, 2}), waitMs);
    settle(*a);
    QCOMPARE(taker.rows.size(), 2);
    QVERIFY(a->ackClientBufferRegs(taker.rowids.at(1)).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(taker.forgotten, QList<qint64> {taker.rowids.at(1)}, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(taker.rows, (QList<int> {1, 2, 3}), waitMs);
    QCOMPARE(bufferedLines(QStringLiteral("SITEA")), QList<int> {3});
    QVERIFY(a->ackClientBufferRegs(taker.rowids.at(2)).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int>(), waitMs);

    // A live registration, into the emptied buffer, with its number in the service's store.
    QVERIFY(registration(site, 4));
    QTRY_COMPARE_WITH_TIMEOUT(taker.rows, (QList<int> {1, 2, 3, 4}), waitMs);
    QVERIFY(taker.seqs.at(3) > 0);
    QCOMPARE(taker.seqs.mid(0, 3), (QList<qint64> {-1, -1, -1}));

    const auto refusals = [&site](qint64 rowid) {
        int count = 0;
        for (const HubTest::LogLines::Line& line : site.log->lines())
            count += line.level == QLatin1String("ERROR")
                && line.message.contains(QStringLiteral("acknowledged row %1,").arg(rowid));
        return count;
    };
    for (const qint64 rowid : {taker.rowids.at(3) + 100, taker.rowids.at(2)}) {
        a->ackClientBufferRegs(rowid);
        QTRY_COMPARE_WITH_TIMEOUT(refusals(rowid), 1, waitMs);
    }
    QCOMPARE(bufferedLines(QStringLiteral("SITEA")), QList<int> {4});

    // Gone before acknowledging: the row stays, and so does what comes meanwhile.
    a->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(site.unregistered().contains(QStringLiteral("SITEA")), waitMs);
    QVERIFY(registration(site, 5));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), (QList<int> {4, 5}), waitMs);
    auto again = link(site, QStringLiteral("SITEA"));
    DeliveryTaker second(again.get());
    QVERIFY(again->openClientDelivery(QStringLiteral("SITEA"), 16).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(second.rows, (QList<int> {4, 5}), waitMs);
    QVERIFY(again->ackClientBufferRegs(second.rowids.last()).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int>(), waitMs);
}

void tst_ClientBuffer::handOverOneAtATime()
{
    QVERIFY(prefillBuffer(QStringLiteral("SITEA"), {HubTest::rawLine(1), HubTest::rawLine(2), HubTest::rawLine(3)}));
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    auto a = site.client();
    auto other = site.client();
    QVERIFY(other->registerClient(QStringLiteral("OTHER")).toBool());
    Taker otherTaker(other.get());
    Taker taker(a.get(), false);

    QVERIFY(a->registerClient(QStringLiteral("SITEA")).toBool());
    // Each row only after the acknowledgement of the one before: without one, no second row comes.
    for (int k = 1; k <= 3; ++k) {
        QTRY_COMPARE_WITH_TIMEOUT(taker.rows.size(), k, waitMs);
        if (k == 1) {
            // A second request in flight, as an acknowledgement of an earlier registration of the client
            // makes: the buffer offers its oldest row again, which the client already has.
            site.onService([] { emit ManagerInstance()->sigBufferRequest(QStringLiteral("SITEA")); });
            QTRY_VERIFY_WITH_TIMEOUT(
                site.log->count(QStringLiteral("Buffered registration (rowid=1) already handed to client 'SITEA'")),
                waitMs);
        }
        settle(*a);
        QCOMPARE(taker.rows.size(), k);
        QCOMPARE(taker.empties, 0);
        QVERIFY(a->deleteClientBufferReg(taker.rowids.last()).toBool());
    }
    QTRY_COMPARE_WITH_TIMEOUT(taker.empties, 1, waitMs);
    QCOMPARE(taker.rows, (QList<int> {1, 2, 3}));
    QVERIFY(a->closeClientBuffer().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        site.log->messages().contains(QStringLiteral("Stop buffering for client 'SITEA'")), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*a).contains(QStringLiteral("Accepting temote client 'SITEA'")), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*other).contains(QStringLiteral("Ignoring remote client 'SITEA'")), waitMs);
    settle(*other);
    QCOMPARE(otherTaker.rows, QList<int>());
    QCOMPARE(otherTaker.empties, 0);
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int>(), waitMs);

    // While SITEA is connected, its registrations reach it live and its buffer stays empty; once it is gone,
    // they are buffered again.
    QVERIFY(registration(site, 4));
    a->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(site.unregistered().contains(QStringLiteral("SITEA")), waitMs);
    QVERIFY(registration(site, 5));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int> {5}, waitMs);
}

// A registered client's buffer is a target of the service's store while it is fed, also before the client
// has ever connected: a registration acknowledged to the terminal waits in the store until the buffer has
// committed it, so that a kill in between loses nothing. A client of the one-row hand-over takes
// registrations live: its buffer, fed no more, stops being a target once it has committed what it was fed,
// and is one again once the client is gone.
void tst_ClientBuffer::fedBufferIsStoreTarget()
{
    const QString target = ClientBuffer::targetName(QStringLiteral("SITEA"));
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    QVERIFY(registration(site, 1));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int> {1}, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(storeMark(target) > 0, waitMs);
    const qint64 first = storeMark(target);

    auto a = site.client();
    Taker taker(a.get(), false);
    QVERIFY(a->registerClient(QStringLiteral("SITEA")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(storeMark(target), qint64(-1), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(taker.rows, QList<int> {1}, waitMs);

    a->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(site.unregistered().contains(QStringLiteral("SITEA")), waitMs);
    QVERIFY(registration(site, 2));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), (QList<int> {1, 2}), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(storeMark(target) > first, waitMs);
}

void tst_ClientBuffer::newClientAndTwiceListed()
{
    Site site(1, remoteClientsIni({QStringLiteral("SITEA"), QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(site.log->messages().contains(QStringLiteral(
                                 "[RemoteClient2] RemoteID 'SITEA' is listed before: it is buffered once.")),
        waitMs);
    auto b = site.client();
    QVERIFY(b->registerClient(QStringLiteral("SITEB")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(site.log->messages().contains(QStringLiteral("Registering new client 'SITEB'")), waitMs);
    // Written through at once: the INI file lists each ID once, the new one last.
    QCOMPARE(iniClients(), (QStringList {QStringLiteral("SITEA"), QStringLiteral("SITEB")}));

    QVERIFY(registration(site, 1));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), QList<int> {1}, waitMs);
    QVERIFY(!QFile::exists(bufferPath(QStringLiteral("SITEB"))));

    b->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bufferPath(QStringLiteral("SITEB"))), waitMs);
    QVERIFY(registration(site, 2));
    QVERIFY(registration(site, 3));
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEB")), (QList<int> {2, 3}), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bufferedLines(QStringLiteral("SITEA")), (QList<int> {1, 2, 3}), waitMs);

    // Back again, SITEB takes what it missed.
    auto again = site.client();
    Taker taker(again.get());
    QVERIFY(again->registerClient(QStringLiteral("SITEB")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(taker.empties, 1, waitMs);
    QCOMPARE(taker.rows, (QList<int> {2, 3}));
    QCOMPARE(iniClients(), (QStringList {QStringLiteral("SITEA"), QStringLiteral("SITEB")}));
}

void tst_ClientBuffer::refusedIds()
{
    const QString database = HubTest::besideProgram(QStringLiteral("regs.db3"));
    Site site(1,
        QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nName=Main\nDatabase=%1\n\n").arg(database)
            + remoteClientsIni({QStringLiteral("../y")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(site.log->levelOf(QStringLiteral("[RemoteClient1] RemoteID '../y' refused: an ID has 1 "
                                                               "to 64 letters, digits, '_' or '-'")),
        QStringLiteral("ERROR"), waitMs);

    const QStringList refused {QStringLiteral("../x"), QString(), QStringLiteral("a/b"), QString(65, QLatin1Char('a')),
        QStringLiteral("Main"), QStringLiteral("main"), QStringLiteral("Camera1"), QStringLiteral("x\ny"),
        QStringLiteral("ab\\cd")};
    for (const QString& id : refused) {
        auto client = site.client();
        QVERIFY2(!client->registerClient(id).toBool(), qPrintable(id));
        const QString prefix = QStringLiteral("ServiceObject %1: Remote client '").arg(client->clientUuid().toString());
        QTRY_COMPARE_WITH_TIMEOUT(site.log->startingWith(prefix).size(), 1, waitMs);
        QCOMPARE(site.log->levelOf(site.log->startingWith(prefix).first()), QStringLiteral("ERROR"));
        // Refused, the ID is not this connection's: it may register a valid one.
        client->disconnect();
    }
    QTRY_COMPARE_WITH_TIMEOUT(site.unregistered(), QStringList(), waitMs);
    QVERIFY(registration(site, 1));
    // The INI file stays as it was.
    QCOMPARE(iniClients(), QStringList {QStringLiteral("../y")});
    // The database's own buffer alone.
    QTRY_COMPARE_WITH_TIMEOUT(bufferFiles(), QStringList {QStringLiteral("buffMain.db3")}, waitMs);
    QVERIFY(!QFileInfo::exists(HubTest::besideProgram(QStringLiteral("buff.."))));
    // 64 characters are an ID; the refused entry of the INI file makes way for it.
    auto longest = site.client();
    QVERIFY(longest->registerClient(QString(64, QLatin1Char('a'))).toBool());
    QCOMPARE(iniClients(), QStringList {QString(64, QLatin1Char('a'))});
}

void tst_ClientBuffer::oneRegisteringConnection()
{
    QVERIFY(prefillBuffer(QStringLiteral("SITEA"), {HubTest::rawLine(1), HubTest::rawLine(2)}));
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    auto first = link(site, QStringLiteral("SITEA"));
    Taker firstTaker(first.get(), false);
    QVERIFY(first->registerClient(QStringLiteral("SITEA")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(firstTaker.rows, QList<int> {1}, waitMs);

    auto second = site.client();
    Taker secondTaker(second.get());
    QCOMPARE(second->registerClient(QStringLiteral("SITEA")).toBool(), false);
    const QString refusal = QStringLiteral("ServiceObject %1: Remote client 'SITEA' refused: another connection has "
                                           "registered it")
                                .arg(second->clientUuid().toString());
    QTRY_COMPARE_WITH_TIMEOUT(site.log->levelOf(refusal), QStringLiteral("ERROR"), waitMs);
    settle(*second);
    QCOMPARE(secondTaker.rows, QList<int>());

    // The row that was never acknowledged is handed over again to the next registering connection.
    first->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(site.unregistered().contains(QStringLiteral("SITEA")), waitMs);
    QVERIFY(second->registerClient(QStringLiteral("SITEA")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(secondTaker.empties, 1, waitMs);
    QCOMPARE(secondTaker.rows, (QList<int> {1, 2}));
    QCOMPARE(firstTaker.rows, QList<int> {1});
}

// The taking service's links: a remote terminal that selected the terminal and the registering link, both
// with the ID as user, built and lost again and again while the terminal registers every 20 ms. Each
// registration reaches the client once, live or from the buffer; a connection without a user receives
// every one live, as before.
void tst_ClientBuffer::linksSwitchExactlyOnce()
{
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    auto plain = site.client();
    QVERIFY(plain->setIndex(1).toBool());
    QList<int> plainLive;
    QObject::connect(
        plain.get(), &ClientObject::sigRegs, this, [&](const RegistrationList& regs) { plainLive << linesOf(regs); });
    QList<int> live;
    QList<int> buffered;
    Feeder* feeder = nullptr;
    site.onService([&] { feeder = new Feeder(site.sim(1)); });

    for (int round = 0; round < 4; ++round) {
        auto terminal = link(site, QStringLiteral("SITEA"));
        QVERIFY(terminal->setIndex(1).toBool());
        QObject::connect(
            terminal.get(), &ClientObject::sigRegs, this, [&](const RegistrationList& regs) { live << linesOf(regs); });
        QSignalSpy terminalGone(terminal.get(), &ClientObject::disconnected);
        // Before the client registers, its ID buffers: its remote terminal receives none of these.
        const int unregistered = feeder->acked().size();
        QTRY_VERIFY_WITH_TIMEOUT(feeder->acked().size() >= unregistered + 3, waitMs);
        auto registering = link(site, QStringLiteral("SITEA"));
        const QString registeringEnd
            = QStringLiteral("ServiceObject %1: Disconnecting client.").arg(registering->clientUuid().toString());
        QSignalSpy registeringGone(registering.get(), &ClientObject::disconnected);
        Taker taker(registering.get());
        QVERIFY(registering->registerClient(QStringLiteral("SITEA")).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(taker.empties, 1, waitMs);
        const int before = live.size();
        QTRY_VERIFY_WITH_TIMEOUT(live.size() >= before + 3, waitMs);
        // Either link may drop first: the service buffers at once and closes the other one.
        if (round % 2 == 0) {
            registering->disconnect();
            QTRY_COMPARE_WITH_TIMEOUT(terminalGone.count(), 1, waitMs);
        } else {
            // A link that the client drops loses what the service sent on it before it noticed: nothing
            // acknowledges a live registration. The terminal is quiet while the link drops, so that what is
            // checked is that the service buffers at once.
            feeder->setRunning(false);
            QTRY_VERIFY_WITH_TIMEOUT(feeder->quiet(), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(sorted(live + buffered + taker.rows), feeder->acked(), waitMs);
            terminal->disconnect();
            QTRY_COMPARE_WITH_TIMEOUT(registeringGone.count(), 1, waitMs);
            // At once: before the registering connection, which the service closes, has ended.
            QTRY_VERIFY_WITH_TIMEOUT(site.log->messages().contains(registeringEnd), waitMs);
            const QStringList lines = site.log->messages();
            QVERIFY(lines.lastIndexOf(QStringLiteral("Start buffering for client 'SITEA'"))
                < lines.indexOf(registeringEnd));
            QVERIFY(lines.lastIndexOf(QStringLiteral("Stop buffering for client 'SITEA'"))
                < lines.lastIndexOf(QStringLiteral("Start buffering for client 'SITEA'")));
            feeder->setRunning(true);
        }
        buffered << taker.rows;
        // Registrations made while the client is away wait in its buffer.
        const int away = feeder->acked().size();
        QTRY_VERIFY_WITH_TIMEOUT(feeder->acked().size() >= away + 3, waitMs);
    }
    feeder->setRunning(false);
    QTRY_VERIFY_WITH_TIMEOUT(feeder->quiet(), waitMs);
    const QList<int> acked = feeder->acked();
    QVERIFY(acked.size() > 20);

    auto registering = link(site, QStringLiteral("SITEA"));
    Taker taker(registering.get());
    QVERIFY(registering->registerClient(QStringLiteral("SITEA")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(taker.empties, 1, waitMs);
    buffered << taker.rows;

    QCOMPARE(sorted(live + buffered), acked);
    QVERIFY(!live.isEmpty());
    QVERIFY(!buffered.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(plainLive, acked, waitMs);
    site.onService([&] { delete feeder; });
}

// The host shuts the manager down before it closes its connections: a registration whose relay is still
// queued then goes to the buffer of the client being delivered to, and the client's end changes nothing.
void tst_ClientBuffer::shutdownBuffersWhatIsQueued()
{
    Site site(1, remoteClientsIni({QStringLiteral("SITEA")}));
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), waitMs);
    auto registering = link(site, QStringLiteral("SITEA"));
    Taker taker(registering.get());
    QVERIFY(registering->registerClient(QStringLiteral("SITEA")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(taker.empties, 1, waitMs);
    site.onService([] {
        RegistrationList regs;
        regs.append(Registration(HubTest::rawLine(7), -1));
        emit ManagerInstance()->terminals().first()->sigRegs(regs);
        ManagerInstance()->shutdown();
    });
    QCOMPARE(bufferedLines(QStringLiteral("SITEA")), QList<int> {7});
}

HUB_TEST_MAIN(tst_ClientBuffer)
#include "tst_clientbuffer.moc"
