// The WebSocket bridge inside the service program: a copy of NorviService in a folder of its own with the
// bridge on, two simulated terminals, and web pages as QWebSocket clients, so that each page is an RPC client
// of the real service with its own selection.

#include "accesspassword.h"
#include "programcopy.h"
#include "registration.h"
#include "status.h"
#include "terminalsim.h"
#include "testbasics.h"
#include "warningguard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QWebSocket>
#include <QtTest>

#include <memory>

namespace {


constexpr int waitMs = 30000;
const QString termCountRequest = QStringLiteral("{\"Request\":\"TermCount\"}");

// A devices-8x live registration of terminal 1 whose media ID is n in hex.
QString rawLine(int n)
{
    return QStringLiteral("1712607081%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('1');
}

// A web page: its socket and every text message it received.
class WebPage : public QObject
{
public:
    explicit WebPage(const QUrl& url)
    {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { m_messages << text; });
        connect(&m_socket, &QWebSocket::disconnected, this, [this] { m_closed = true; });
        m_socket.open(url);
    }

    bool waitMessages(int count)
    {
        return QTest::qWaitFor([&] { return m_messages.size() >= count; }, waitMs);
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return m_closed; }, waitMs);
    }
    void send(const QString& text) { m_socket.sendTextMessage(text); }

    QWebSocket& socket() { return m_socket; }
    QStringList messages() const { return m_messages; }
    QString prefix() const { return QStringLiteral("[WebClient 127.0.0.1:%1] ").arg(m_socket.localPort()); }

private:
    QWebSocket m_socket;
    QStringList m_messages;
    bool m_closed = false;
};

// The page's "Registration" messages, without the busy states that come between.
QStringList registrations(const WebPage& page)
{
    return page.messages().filter(QRegularExpression(QStringLiteral("^\\{\"Response\":\"Registration\"")));
}

} // namespace

class tst_WebHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void termCount();
    void selection();
    void statusAndDirectCommand();
    void peerClosing();
    void accessPassword();

private:
    // The page's UUID once its RPC link is up and the page open, empty when either did not happen.
    QString waitUuid(WebPage& page) const;
    QStringList logLines() const;
    int count(const QString& line) const { return logLines().count(line); }

    ProgramCopy m_host {QStringLiteral("NorviService")};
    TerminalSim m_terminals[2];
    // The service's RPC and web ports, held for it from the start: a port only free when asked can be taken
    // by another program's bind to port 0 before the service listens on it.
    TestBasics::ReservedPort m_rpcPort;
    TestBasics::ReservedPort m_reservedWebPort;
    const quint16 m_webPort = m_reservedWebPort.port();
    const QString m_password = QStringLiteral("gate %2F@+1");
};

void tst_WebHost::initTestCase()
{
    WarningGuard::install();
    for (TerminalSim& terminal : m_terminals) {
        QVERIFY(terminal.listen());
        terminal.model.stoppedClock = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
    }
    // The access password's hash as the service's --set-access-password writes it, with a short derivation:
    // a full one takes seconds in an instrumented build on a loaded machine, longer than the bridge's own
    // RPC connection waits.
    QString ini = QStringLiteral("[Log]\nLevel=5\n\n[Service]\nUseWeb=true\nPort=%1\nPortWeb=%2\nAccessPassword=%3\n\n"
                                 "[Terminals]\nCount=2\n\n")
                      .arg(m_rpcPort.port())
                      .arg(m_webPort)
                      .arg(AccessPassword::makeHash(m_password, 1000));
    for (int i = 0; i < 2; ++i) {
        ini += QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n")
                   .arg(i + 1)
                   .arg(m_terminals[i].port());
    }
    QVERIFY(m_host.writeIni(ini));

    m_host.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_host.start();
    QVERIFY(m_host.process().waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_terminals[0].connected() && m_terminals[1].connected(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("[WebServer] Server created at port %1").arg(m_webPort)), 1, waitMs);
}

void tst_WebHost::cleanup()
{
    QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
}

void tst_WebHost::cleanupTestCase()
{
    QCOMPARE(m_host.stop(SIGTERM, waitMs), 0);
    for (const QString& line : logLines())
        QVERIFY2(!line.contains(m_password) && !line.contains(QLatin1String("%252F")), qPrintable(line));
}

QStringList tst_WebHost::logLines() const
{
    QFile file(m_host.logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "date time [thread] [sender] [LEVEL] message [Class::method : file : line]"
    static const QRegularExpression form(
        QStringLiteral("^\\S+ \\S+ \\[[^\\]]*\\] \\[[^\\]]*\\] \\[[A-Z ]+\\] (.*) \\[[^\\[]*\\]$"));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = form.match(line);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    return lines;
}

QString tst_WebHost::waitUuid(WebPage& page) const
{
    QString uuid;
    (void)QTest::qWaitFor(
        [&] {
            // The prefix names the page's own port, known once its socket is connected.
            const QRegularExpression uuidLine(QRegularExpression::escape(page.prefix() + QStringLiteral("UUID: "))
                + QStringLiteral("(\\{[0-9A-F-]{36}\\})$"));
            for (const QString& line : logLines()) {
                const QRegularExpressionMatch match = uuidLine.match(line);
                if (match.hasMatch())
                    uuid = match.captured(1);
            }
            // A page sends only once it has seen the answer to its opening handshake.
            return !uuid.isEmpty() && page.socket().state() == QAbstractSocket::ConnectedState;
        },
        waitMs);
    return uuid;
}

QUrl pageUrl(quint16 port, const QString& password)
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/?password=%2")
                    .arg(port)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(password, "+"))));
}

void tst_WebHost::termCount()
{
    WebPage page(pageUrl(m_webPort, m_password));
    QVERIFY(!waitUuid(page).isEmpty());
    page.send(termCountRequest);
    QVERIFY(page.waitMessages(1));
    QCOMPARE(page.messages(), QStringList {QStringLiteral("{\"Response\":\"TermCount\",\"Value\":2}")});
    QTRY_COMPARE_WITH_TIMEOUT(count(page.prefix() + QStringLiteral("Got 2")), 1, waitMs);
    QCOMPARE(count(page.prefix() + QStringLiteral("Asking for terminal count.")), 1);
}

// A page receives the registrations of the terminal it selected, and only of that one; a new selection
// releases the old terminal.
void tst_WebHost::selection()
{
    WebPage page(pageUrl(m_webPort, m_password));
    QVERIFY(!waitUuid(page).isEmpty());
    page.send(QStringLiteral("{\"Request\":\"SetTermIdx\",\"Value\":1}"));
    QTRY_COMPARE_WITH_TIMEOUT(count(page.prefix() + QStringLiteral("Setting terminal index to 1")), 1, waitMs);

    const auto sendBlock = [](TerminalSim& terminal, const QStringList& lines) {
        QSignalSpy answered(&terminal, &TerminalSim::sigAnswer);
        if (!QTest::qWaitFor([&] { return terminal.idle(); }, waitMs))
            return false;
        terminal.send(TerminalSim::opening(false) + TerminalSim::block(lines));
        return answered.wait(waitMs) && answered.first().first().toBool();
    };
    QVERIFY(sendBlock(m_terminals[1], {rawLine(0x20)}));
    const QStringList first {rawLine(1), rawLine(2), rawLine(3)};
    QVERIFY(sendBlock(m_terminals[0], first));
    QTRY_COMPARE_WITH_TIMEOUT(registrations(page).size(), 3, waitMs);
    QStringList expected;
    for (const QString& raw : first)
        expected << QStringLiteral("{\"Response\":\"Registration\",\"Value\":\"%1\"}").arg(Registration(raw, -1).raw());
    QCOMPARE(registrations(page), expected);

    // The bridge makes one call at a time, in the order of the page's requests: once the terminal count is
    // answered, the service has switched the page's terminal.
    page.send(QStringLiteral("{\"Request\":\"SetTermIdx\",\"Value\":2}"));
    page.send(termCountRequest);
    QTRY_VERIFY_WITH_TIMEOUT(
        page.messages().contains(QStringLiteral("{\"Response\":\"TermCount\",\"Value\":2}")), waitMs);
    QVERIFY(sendBlock(m_terminals[0], {rawLine(4)}));
    QVERIFY(sendBlock(m_terminals[1], {rawLine(0x21)}));
    QTRY_COMPARE_WITH_TIMEOUT(registrations(page).size(), 4, waitMs);
    expected << QStringLiteral("{\"Response\":\"Registration\",\"Value\":\"%1\"}")
                    .arg(Registration(rawLine(0x21), -1).raw());
    QCOMPARE(registrations(page), expected);
}

void tst_WebHost::statusAndDirectCommand()
{
    WebPage page(pageUrl(m_webPort, m_password));
    QVERIFY(!waitUuid(page).isEmpty());
    page.send(QStringLiteral("{\"Request\":\"SetTermIdx\",\"Value\":2}"));
    QTRY_COMPARE_WITH_TIMEOUT(count(page.prefix() + QStringLiteral("Setting terminal index to 2")), 1, waitMs);
    // The terminal's status answer comes slowly: nothing reaches the page before it is complete.
    m_terminals[1].splitNextReply({1}, 2000);
    m_terminals[1].clearLog();
    page.send(QStringLiteral("{\"Request\":\"Status\"}"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_terminals[1].requests().isEmpty(), waitMs);
    QVERIFY(!page.messages().join(QString()).contains(QLatin1String("\"Status\"")));
    const Status status(m_terminals[1].statusLines());
    QJsonObject expected {{QStringLiteral("Response"), QStringLiteral("Status")},
        {QStringLiteral("Firmware"), status.version()}, {QStringLiteral("Serial"), status.serialHex()},
        {QStringLiteral("Buffer"), int(status.buffer())},
        {QStringLiteral("DateTime"), QStringLiteral("2024-05-01 08:30:00")},
        {QStringLiteral("Resets"), int(status.reset())}, {QStringLiteral("Fatals"), int(status.fatal())}};
    const QString statusMessage = QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact));
    QTRY_VERIFY_WITH_TIMEOUT(page.messages().contains(statusMessage), waitMs);
    // The terminal reports itself idle as its command ends, which the service relays before the status.
    QTRY_COMPARE_WITH_TIMEOUT(page.messages(),
        QStringList({QStringLiteral("{\"Response\":\"Busy\",\"Value\":true}"),
            QStringLiteral("{\"Response\":\"Busy\",\"Value\":false}"), statusMessage}),
        waitMs);

    m_terminals[1].clearLog();
    page.send(QStringLiteral("{\"Request\":\"ExecDirCmd\",\"Value\":3}"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_terminals[1].requests().isEmpty(), waitMs);
    QCOMPARE(m_terminals[1].requests().first().letters, QByteArray("QQ"));
    QVERIFY(m_terminals[1].requests().first().payload.startsWith('3'));
}

void tst_WebHost::peerClosing()
{
    WebPage page(pageUrl(m_webPort, m_password));
    const QString uuid = waitUuid(page);
    QVERIFY(!uuid.isEmpty());
    const QString prefix = page.prefix();
    const quint16 port = page.socket().localPort();
    page.socket().close();
    QTRY_COMPARE_WITH_TIMEOUT(count(prefix + QStringLiteral("Destroyed. UUID: ") + uuid), 1, waitMs);
    QCOMPARE(count(QStringLiteral("[WebServer] Connection lost to 127.0.0.1:%1").arg(port)), 1);
    QTRY_VERIFY_WITH_TIMEOUT(logLines()
                                 .filter(QRegularExpression(QStringLiteral("^ServiceObject ")
                                     + QRegularExpression::escape(uuid) + QStringLiteral(": Client disconnected\\.")))
                                 .size()
            == 1,
        waitMs);
}

void tst_WebHost::accessPassword()
{
    for (const QString& wrong : {QString(), QStringLiteral("gate /@+1")}) {
        WebPage page(
            wrong.isNull() ? QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_webPort)) : pageUrl(m_webPort, wrong));
        QVERIFY(page.waitClosed());
        QCOMPARE(page.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
}

QTEST_GUILESS_MAIN(tst_WebHost)

#include "tst_webhost.moc"
