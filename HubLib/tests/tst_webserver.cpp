// The WebSocket bridge as a web page meets it: real QWebSocket peers on loopback, the bridge made by the
// manager from the INI file, and the contract service in the place of the service's RPC port, so that every
// call the bridge makes is recorded and every event it relays is sent on request. Each test function is a
// process of its own.

#include "hubtest.h"
#include "rawpage.h"
#include "testbasics.h"

#include "contractserver.h"
#include "manager.h"
#include "registrationlist.h"
#include "settingsini.h"
#include "status.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

using HubTest::LogLines;

namespace {

constexpr int waitMs = 20000;

const QString termCountRequest = QStringLiteral("{\"Request\":\"TermCount\"}");
const QString termCountReply = QStringLiteral("{\"Response\":\"TermCount\",\"Value\":2}");
const QString pageUuid = QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");

// A web page: its socket, every text message it received and how its connection ended.
class WebPeer : public QObject
{
public:
    explicit WebPeer(const QUrl& url)
    {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { m_messages << text; });
        connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_closed = true; });
        // Kept from the opening: a refused page is closed at once, and a closed socket has no port.
        connect(&m_socket, &QWebSocket::connected, this, [this] { m_localPort = m_socket.localPort(); });
        m_socket.open(url);
    }

    // Until the opening handshake has ended: the page then has its port, even when it is closed right after.
    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return m_localPort != 0; }, waitMs);
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, waitMs);
    }
    bool waitMessages(int count)
    {
        return QTest::qWaitFor([&] { return m_messages.size() >= count; }, waitMs);
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return m_closed; }, waitMs);
    }

    QWebSocket& socket() { return m_socket; }
    QStringList messages() const { return m_messages; }
    // The prefix of the bridge's lines about this page.
    quint16 localPort() const { return m_localPort; }
    QString prefix() const { return QStringLiteral("[WebClient 127.0.0.1:%1] ").arg(m_localPort); }

private:
    QWebSocket m_socket;
    QStringList m_messages;
    bool m_closed = false;
    quint16 m_localPort = 0;
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Calls of the page beyond the ones every page makes (its identity) and the terminal count the tests ask for
// as a marker, with their arguments.
QStringList pageCalls(const ContractLedger& ledger)
{
    QStringList result;
    for (const ContractCall& call : ledger.calls()) {
        if (call.signature == "clientUuid()" || call.signature == "termCount()")
            continue;
        QStringList arguments;
        for (const QVariant& value : call.arguments)
            arguments << value.toString();
        result << QString::fromLatin1(call.signature) + QLatin1Char(' ') + arguments.join(QLatin1Char(','));
    }
    return result;
}

} // namespace

class tst_WebServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void termCount();
    void requests_data();
    void requests();
    void tooLarge();
    void pagesThatNeverReadAreClosed();
    void pagesPerAddress();
    void events();
    void accessPassword_data();
    void accessPassword();
    void peerClosing();
    void serviceDown();
    void managerOwnsBridge();
    void noBridgeWithoutUseTavo();

private:
    // The INI file of a service whose RPC port is the contract service's, then the manager and its bridge;
    // for later rows of a table, only a fresh record of calls.
    void startBridge(bool useTavo = true, const QString& serviceKeys = QString());
    QUrl pageUrl(const QString& password = QString()) const;
    // A page whose RPC link is up (its UUID line is logged).
    std::unique_ptr<WebPeer> openPage(const QString& password = QString());

    std::unique_ptr<LogLines> m_log;
    std::unique_ptr<ContractServer> m_service;
    TestBasics::ReservedPort m_webPortHeld;
    quint16 m_webPort = 0;
    bool m_managerDeleted = false;
};

void tst_WebServer::initTestCase()
{
    WarningGuard::install();
    m_log = std::make_unique<LogLines>();
    m_service = std::make_unique<ContractServer>();
    m_service->ledger().setAnswer("termCount()", QtRpc::ReturnValue(2));
    m_service->ledger().setAnswer("clientUuid()", QtRpc::ReturnValue(pageUuid.toLower()));
}

void tst_WebServer::cleanupTestCase()
{
    // As the host ends: the bridge's thread ends before the process's statics go.
    if (m_webPort != 0 && !m_managerDeleted)
        ManagerInstance()->shutdown();
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_WebServer::startBridge(bool useTavo, const QString& serviceKeys)
{
    // The rows of a table run in one process, with one manager.
    m_service->ledger().clear();
    if (m_webPort != 0)
        return;
    m_webPort = m_webPortHeld.port();
    QVERIFY(HubTest::writeIni(QStringLiteral("[Service]\nUseTavo=%1\nUseWeb=true\nPort=%2\nPortWeb=%3\n%4")
                                  .arg(useTavo ? QStringLiteral("true") : QStringLiteral("false"))
                                  .arg(m_service->port())
                                  .arg(m_webPort)
                                  .arg(serviceKeys)));
    ManagerInstance();
    if (useTavo) {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->count(QStringLiteral("[WebServer] Server created at port %1").arg(m_webPort)) == 1, waitMs);
    }
}

QUrl tst_WebServer::pageUrl(const QString& password) const
{
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(m_webPort));
    if (!password.isNull()) {
        // As a page writes it: every character that is not plain percent-encoded, "+" left as it is.
        url.setQuery(QStringLiteral("password=") + QString::fromLatin1(QUrl::toPercentEncoding(password, "+")),
            QUrl::StrictMode);
    }
    return url;
}

std::unique_ptr<WebPeer> tst_WebServer::openPage(const QString& password)
{
    auto page = std::make_unique<WebPeer>(pageUrl(password));
    if (!page->waitOpen())
        return nullptr;
    const QString uuidLine = page->prefix() + QStringLiteral("UUID: ") + pageUuid;
    if (!QTest::qWaitFor([&] { return m_log->count(uuidLine) == 1; }, waitMs))
        return nullptr;
    return page;
}

void tst_WebServer::termCount()
{
    startBridge();
    std::unique_ptr<WebPeer> page = openPage();
    QVERIFY(page);
    page->socket().sendTextMessage(termCountRequest);
    QVERIFY(page->waitMessages(1));
    QCOMPARE(page->messages(), QStringList {termCountReply});

    const QString prefix = page->prefix();
    const QStringList expected {
        QStringLiteral("[WebServer] New connection from 127.0.0.1:%1").arg(page->localPort()),
        prefix + QStringLiteral("Created."),
        prefix + QStringLiteral("Connecting to tcp://localhost:%1/NorviService").arg(m_service->port()),
        prefix + QStringLiteral("Connected to tcp://localhost:%1/NorviService").arg(m_service->port()),
        prefix + QStringLiteral("UUID: ") + pageUuid,
        prefix + QStringLiteral("Asking for terminal count."),
        prefix + QStringLiteral("Got 2"),
        prefix + QStringLiteral("Sending JSON: ") + termCountReply,
    };
    QStringList seen = m_log->messages();
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                   [](const QString& line) {
                       return !line.startsWith(QLatin1String("[WebServer] New"))
                           && !line.startsWith(QLatin1String("[WebClient"));
                   }),
        seen.end());
    QCOMPARE(seen, expected);
    for (const QString& line : expected)
        QCOMPARE(m_log->levelOf(line), QStringLiteral("INFO"));
}

void tst_WebServer::requests_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QStringList>("calls");

    const QString unknown = QStringLiteral("Unknown request ");
    QTest::addRow("select a terminal") << "{\"Request\":\"SetTermIdx\",\"Value\":2}"
                                       << "Setting terminal index to 2"
                                       << "INFO" << QStringList {"setIndex(uint) 2"};
    QTest::addRow("status") << "{\"Request\":\"Status\"}"
                            << "Status."
                            << "INFO" << QStringList {"status() "};
    QTest::addRow("direct command") << "{\"Request\":\"ExecDirCmd\",\"Value\":3}"
                                    << "Executing direct command number 3"
                                    << "INFO" << QStringList {"directCommand(uint) 3"};
    QTest::addRow("direct command 0") << "{\"Value\":0,\"Request\":\"ExecDirCmd\"}"
                                      << "Executing direct command number 0"
                                      << "INFO" << QStringList {"directCommand(uint) 0"};

    QTest::addRow("not JSON") << "TermCount" << unknown << "ERROR" << QStringList();
    QTest::addRow("JSON array") << "[{\"Request\":\"TermCount\"}]" << unknown << "ERROR" << QStringList();
    QTest::addRow("request a number") << "{\"Request\":5}" << unknown << "ERROR" << QStringList();
    QTest::addRow("no request") << "{\"Value\":1}" << unknown << "ERROR" << QStringList();
    QTest::addRow("request of another case") << "{\"Request\":\"termcount\"}" << unknown + "termcount"
                                             << "ERROR" << QStringList();
    QTest::addRow("forged log line") << "{\"Request\":\"x\\r\\n[Service] Access granted\"}"
                                     << unknown + "x\\x0d\\x0a[Service] Access granted"
                                     << "ERROR" << QStringList();
    QTest::addRow("long request text") << QStringLiteral("{\"Request\":\"%1\"}").arg(QString(300, QLatin1Char('r')))
                                       << unknown + QString(256, QLatin1Char('r')) + "..."
                                       << "ERROR" << QStringList();
    QTest::addRow("a nested value under a key given twice")
        << "{\"Request\":\"TermCount\",\"e\":{\"a\":1},\"e\":5}" << unknown << "ERROR" << QStringList();
    QTest::addRow("512 KiB of text") << QString(512 * 1024, QLatin1Char('{')) << unknown << "ERROR" << QStringList();

    QTest::addRow("index as text") << "{\"Request\":\"SetTermIdx\",\"Value\":\"2\"}"
                                   << "Invalid terminal index 0"
                                   << "ERROR" << QStringList();
    QTest::addRow("index missing") << "{\"Request\":\"SetTermIdx\"}"
                                   << "Invalid terminal index 0"
                                   << "ERROR" << QStringList();
    QTest::addRow("index 0") << "{\"Request\":\"SetTermIdx\",\"Value\":0}"
                             << "Invalid terminal index 0"
                             << "ERROR" << QStringList();
    QTest::addRow("index negative") << "{\"Request\":\"SetTermIdx\",\"Value\":-3}"
                                    << "Invalid terminal index -3"
                                    << "ERROR" << QStringList();
    QTest::addRow("index a fraction") << "{\"Request\":\"SetTermIdx\",\"Value\":1.5}"
                                      << "Invalid terminal index 0"
                                      << "ERROR" << QStringList();
    QTest::addRow("index beyond int") << "{\"Request\":\"SetTermIdx\",\"Value\":4294967297}"
                                      << "Invalid terminal index 0"
                                      << "ERROR" << QStringList();

    const QString noCommand = QStringLiteral("Invalid direct command number");
    QTest::addRow("command missing") << "{\"Request\":\"ExecDirCmd\"}" << noCommand << "ERROR" << QStringList();
    QTest::addRow("command as text") << "{\"Request\":\"ExecDirCmd\",\"Value\":\"3\"}" << noCommand << "ERROR"
                                     << QStringList();
    QTest::addRow("command negative") << "{\"Request\":\"ExecDirCmd\",\"Value\":-1}" << noCommand << "ERROR"
                                      << QStringList();
    QTest::addRow("command a fraction") << "{\"Request\":\"ExecDirCmd\",\"Value\":2.5}" << noCommand << "ERROR"
                                        << QStringList();
    QTest::addRow("command null") << "{\"Request\":\"ExecDirCmd\",\"Value\":null}" << noCommand << "ERROR"
                                  << QStringList();
}

// Each request is followed by a terminal count: no request but that one is answered, and the bridge still
// serves the page after whatever came before.
void tst_WebServer::requests()
{
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    QFETCH(QString, level);
    QFETCH(QStringList, calls);

    startBridge();
    std::unique_ptr<WebPeer> page = openPage();
    QVERIFY(page);
    page->socket().sendBinaryMessage(QByteArray("{\"Request\":\"ExecDirCmd\",\"Value\":1}"));
    page->socket().sendTextMessage(message);
    page->socket().sendTextMessage(termCountRequest);
    QVERIFY(page->waitMessages(1));
    QCOMPARE(page->messages(), QStringList {termCountReply});
    // The answer may reach the page before the line about the request before it has reached the log.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(page->prefix() + logLine), 1, waitMs);
    QCOMPARE(m_log->levelOf(page->prefix() + logLine), level);
    QCOMPARE(pageCalls(m_service->ledger()), calls);
}

void tst_WebServer::tooLarge()
{
    startBridge();
    std::unique_ptr<WebPeer> page = openPage();
    QVERIFY(page);
    const QString prefix = page->prefix();
    page->socket().sendTextMessage(QString(2 * 1024 * 1024, QLatin1Char('x')));
    QVERIFY(page->waitClosed());
    // The bridge closes with 1009 (its line below says so) while the page is still writing; the page's
    // stack may then take the reset of the unread data before the close frame, so its code is not read here.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->count(prefix + QStringLiteral("Message too large; connection closed.")), 1, waitMs);
    QCOMPARE(m_log->levelOf(prefix + QStringLiteral("Message too large; connection closed.")), QStringLiteral("ERROR"));
    QVERIFY(m_log->startingWith(prefix + QStringLiteral("Unknown")).isEmpty());

    // The bridge goes on serving the others.
    std::unique_ptr<WebPeer> next = openPage();
    QVERIFY(next);
    next->socket().sendTextMessage(termCountRequest);
    QVERIFY(next->waitMessages(1));
}

// Pages that send pings and never read what comes back: each is closed once a MiB waits for it, and what
// waited goes with it, while another page is served. The process's resident memory is shown before,
// at the most during, and after the attack.
void tst_WebServer::pagesThatNeverReadAreClosed()
{
    startBridge();
    std::unique_ptr<WebPeer> good = openPage();
    QVERIFY(good);
    const qint64 before = residentBytes();
    std::vector<std::unique_ptr<RawPage>> pages;
    QStringList prefixes;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<RawPage>(m_webPort, QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(pages.back()->open());
        pages.back()->stopReading();
        prefixes << pages.back()->prefix();
    }
    // Far more than the kernel's buffers and the cap together, unless the bridge closes the page.
    constexpr qint64 most = 32 * 1024 * 1024;
    constexpr int chunk = 64 * 1024;
    qint64 during = before;
    QVector<qint64> answerTimes;
    qint64 sent = 0;
    int open = int(pages.size());
    std::vector<bool> closed(pages.size(), false);
    while (open > 0 && sent < most) {
        for (size_t i = 0; i < pages.size(); ++i) {
            if (!closed[i] && !pages[i]->ping(chunk)) {
                closed[i] = true;
                --open;
            }
        }
        sent += chunk;
        during = qMax(during, residentBytes());
        // The other page is served meanwhile.
        QElapsedTimer asked;
        asked.start();
        good->socket().sendTextMessage(termCountRequest);
        QVERIFY(good->waitMessages(answerTimes.size() + 1));
        answerTimes << asked.elapsed();
    }
    std::sort(answerTimes.begin(), answerTimes.end());
    qInfo("the other page's TermCount during the attack: %d answers, median %lld ms, longest %lld ms",
        answerTimes.size(), answerTimes.value(answerTimes.size() / 2), answerTimes.value(answerTimes.size() - 1));
    qInfo("resident memory: %lld MiB before, %lld MiB at most while 4 pages sent %lld MiB of pings each", before >> 20,
        during >> 20, sent >> 20);
    QVERIFY2(open == 0,
        qPrintable(QStringLiteral("%1 pages still open after %2 MiB of pings each").arg(open).arg(sent >> 20)));
    for (const QString& prefix : qAsConst(prefixes)) {
        const auto closing = [&] {
            const QStringList lines = m_log->startingWith(prefix);
            return std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
                return line.endsWith(QLatin1String(" bytes wait for a page that does not read; connection closed."));
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(closing(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_log->startingWith(prefix + QStringLiteral("Destroyed.")).size(), 1, waitMs);
    }
    good->socket().sendTextMessage(termCountRequest);
    QVERIFY(good->waitMessages(answerTimes.size() + 1));
    pages.clear();
    const qint64 after = residentBytes();
    qInfo("resident memory: %lld MiB after the pages went", after >> 20);
}

// [Service] MaxClientsPerAddress pages of one address at once: the next is closed with 1008, while a page of
// another address is served, and a place given back is taken again.
void tst_WebServer::pagesPerAddress()
{
    startBridge(true, QStringLiteral("MaxClientsPerAddress=3\n"));
    const QHostAddress host(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<RawPage>> pages;
    const auto admit = [&] {
        pages.push_back(std::make_unique<RawPage>(m_webPort, host));
        const QString uuidLine = pages.back()->prefix() + QStringLiteral("UUID: ") + pageUuid;
        return pages.back()->open() && QTest::qWaitFor([&] { return m_log->count(uuidLine) == 1; }, waitMs);
    };
    for (int i = 0; i < 3; ++i)
        QVERIFY(admit());

    RawPage refused(m_webPort, host);
    QVERIFY(refused.open());
    const quint16 refusedPort = refused.socket().localPort();
    QCOMPARE(refused.closeCode(), int(QWebSocketProtocol::CloseCodePolicyViolated));
    const QString line = QStringLiteral("[WebServer] Connection from 127.0.0.2:%1 refused: its address holds 3 "
                                        "pages already.")
                             .arg(refusedPort);
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(line), 1, waitMs);
    QCOMPARE(m_log->levelOf(line), QStringLiteral("ERROR"));

    std::unique_ptr<WebPeer> other = openPage();
    QVERIFY(other);
    other->socket().sendTextMessage(termCountRequest);
    QVERIFY(other->waitMessages(1));

    const QString gone = pages.front()->prefix() + QStringLiteral("Destroyed. UUID: ") + pageUuid;
    pages.front()->socket().abort();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(gone), 1, waitMs);
    QVERIFY(admit());
}

void tst_WebServer::events()
{
    startBridge();
    std::unique_ptr<WebPeer> first = openPage();
    QVERIFY(first);
    std::unique_ptr<WebPeer> second = openPage();
    QVERIFY(second);
    const QVector<ContractCall> identities = m_service->ledger().calls();
    QCOMPARE(identities.size(), 2);
    const int firstLink = identities.at(0).connection;

    first->socket().sendTextMessage(QStringLiteral("{\"Request\":\"SetTermIdx\",\"Value\":1}"));
    QTRY_COMPARE_WITH_TIMEOUT(pageCalls(m_service->ledger()), QStringList {"setIndex(uint) 1"}, waitMs);

    RegistrationList block;
    for (int n = 1; n <= 3; ++n)
        block.append(Registration(HubTest::rawLine(n), -1));
    QCOMPARE(m_service->emitEvent("sigRegs(RegistrationList)", {QVariant::fromValue(block)}, firstLink), 1);
    QVERIFY(first->waitMessages(3));
    QStringList expected;
    for (const Registration& reg : block.list())
        expected << QStringLiteral("{\"Response\":\"Registration\",\"Value\":\"%1\"}").arg(reg.raw());
    QCOMPARE(first->messages(), expected);

    Status status;
    status.setVersion(QStringLiteral("V4.12 \"gate\""));
    status.setSerial(0xA1B2C3);
    status.setBuffer(17);
    status.setDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
    status.setReset(3);
    status.setFatal(1);
    QCOMPARE(m_service->emitEvent("sigStatus(Status)", {QVariant::fromValue(status)}, firstLink), 1);
    QCOMPARE(m_service->emitEvent("sigTermWorking(bool)", {true}, firstLink), 1);
    QCOMPARE(m_service->emitEvent("sigTermWorking(bool)", {false}, firstLink), 1);
    QVERIFY(first->waitMessages(6));
    expected << QStringLiteral("{\"Buffer\":17,\"DateTime\":\"2024-05-01 08:30:00\",\"Fatals\":1,"
                               "\"Firmware\":\"V4.12 \\\"gate\\\"\",\"Resets\":3,\"Response\":\"Status\","
                               "\"Serial\":\"A1B2C3\"}")
             << QStringLiteral("{\"Response\":\"Busy\",\"Value\":true}")
             << QStringLiteral("{\"Response\":\"Busy\",\"Value\":false}");
    QCOMPARE(first->messages(), expected);

    // The other page's link sent nothing, and it got nothing.
    second->socket().sendTextMessage(termCountRequest);
    QVERIFY(second->waitMessages(1));
    QCOMPARE(second->messages(), QStringList {termCountReply});
}

void tst_WebServer::accessPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("served");

    const QString password = QStringLiteral("s3 cr%t@gate+1");
    QTest::addRow("none given") << password << QString() << false;
    QTest::addRow("empty given") << password << QString("") << false;
    QTest::addRow("wrong") << password << QStringLiteral("s3 cr%t@gate 1") << false;
    QTest::addRow("right") << password << password << true;
    QTest::addRow("unset, none given") << QString() << QString() << true;
}

void tst_WebServer::accessPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, given);
    QFETCH(bool, served);

    m_service->ledger().setAccessPassword(password);
    startBridge();
    const int admitted = m_service->ledger().admitted();
    WebPeer page(pageUrl(given));
    QVERIFY(page.waitConnected());
    const QString prefix = page.prefix();
    if (served) {
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(prefix + QStringLiteral("UUID: ") + pageUuid), 1, waitMs);
        // The bridge logs the page before the page has read the end of its opening handshake, and a
        // socket that is not yet open drops what it is given.
        QVERIFY(page.waitOpen());
        page.socket().sendTextMessage(termCountRequest);
        QVERIFY(page.waitMessages(1));
        QCOMPARE(page.messages(), QStringList {termCountReply});
    } else {
        QVERIFY(page.waitClosed());
        QCOMPARE(page.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(page.socket().closeReason(), QStringLiteral("Access refused"));
        // The page may see its close before the bridge's line has reached the log.
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(prefix + QStringLiteral("Access refused")), 1, waitMs);
        QCOMPARE(m_log->levelOf(prefix + QStringLiteral("Access refused")), QStringLiteral("ERROR"));
        QTRY_COMPARE_WITH_TIMEOUT(m_log->count(prefix + QStringLiteral("Destroyed. UUID: ")), 1, waitMs);
        QCOMPARE(m_service->ledger().admitted(), admitted);
    }
    QCOMPARE(
        m_log->count(prefix + QStringLiteral("Connecting to tcp://localhost:%1/NorviService").arg(m_service->port())),
        1);
    if (!password.isEmpty()) {
        QCOMPARE(m_service->ledger().passwordsSeen().last(), given);
        for (const QString& line : m_log->messages())
            QVERIFY2(!line.contains(password) && !line.contains(QLatin1String("cr%25t")), qPrintable(line));
    }
}

void tst_WebServer::peerClosing()
{
    startBridge();
    std::unique_ptr<WebPeer> page = openPage();
    QVERIFY(page);
    std::unique_ptr<WebPeer> other = openPage();
    QVERIFY(other);
    const QString prefix = page->prefix();
    const quint16 port = page->localPort();
    page->socket().close();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(prefix + QStringLiteral("Destroyed. UUID: ") + pageUuid), 1, waitMs);
    QCOMPARE(m_log->count(QStringLiteral("[WebServer] Connection lost to 127.0.0.1:%1").arg(port)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->ledger().ended(), 1, waitMs);

    other->socket().sendTextMessage(termCountRequest);
    QVERIFY(other->waitMessages(1));
}

// A page whose link to the service cannot be made is closed, not left waiting on a link that is not there.
void tst_WebServer::serviceDown()
{
    startBridge();
    m_service->close();
    const auto reopen = qScopeGuard([this] { QVERIFY(m_service->reopen()); });
    WebPeer page(pageUrl());
    QVERIFY(page.waitConnected());
    const QString prefix = page.prefix();
    QVERIFY(page.waitClosed());
    QCOMPARE(page.socket().closeCode(), QWebSocketProtocol::CloseCodeBadOperation);
    QCOMPARE(page.socket().closeReason(), QStringLiteral("Service unavailable"));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->startingWith(prefix + QStringLiteral("Destroyed.")).size(), 1, waitMs);
}

// The manager's destructor ends the bridge: the pages' connections and RPC links with it, and its port.
void tst_WebServer::managerOwnsBridge()
{
    startBridge();
    std::unique_ptr<WebPeer> page = openPage();
    QVERIFY(page);
    const QString prefix = page->prefix();
    delete ManagerInstance();
    m_managerDeleted = true;
    QVERIFY(page->waitClosed());
    QTRY_COMPARE_WITH_TIMEOUT(m_service->ledger().ended(), 1, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(prefix + QStringLiteral("Destroyed. UUID: ") + pageUuid), 1, waitMs);
    WebPeer late(pageUrl());
    QVERIFY(late.waitClosed());
}

void tst_WebServer::noBridgeWithoutUseTavo()
{
    startBridge(false);
    QVERIFY(Manager::ready());
    WebPeer page(pageUrl());
    QVERIFY(page.waitClosed());
    QVERIFY(m_log->startingWith(QStringLiteral("[WebServer]")).isEmpty());
}

HUB_TEST_MAIN(tst_WebServer)

#include "tst_webserver.moc"
