// The remote terminal against the contract service: the terminal lives in a worker thread of its own, as in
// a remote service, and the service in another. Its connection and retries, the relayed operations and
// events, the end of its link, and the requests it has no device for.

#include "linkfixture.h"
#include "terminalremote.h"

#include "clientobject.h"
#include "cmd.h"
#include "contractserver.h"
#include "threadrunner.h"

#include <QRegularExpression>

#include <functional>

namespace {

// One line of either log. The level stays an int, as the signals carry it, so the tests cast
// LogError, LogInfo and LogFatal before they compare.
struct LogLine
{
    int level;
    QString text;
    qint64 ms; // since the watcher was made
};

} // namespace

// What the terminal emitted, in order. It lives in the terminal's thread and is connected directly; the
// test's thread reads copies under a standard mutex, a hand-over that the race detector sees (the queue of
// a queued connection it cannot see).
class RemoteWatcher : public QObject
{
    Q_OBJECT
public:
    // The clock starts before watch() connects anything, so all stamps count from one start and
    // the difference of two is the time between their lines.
    RemoteWatcher() { m_clock.start(); }

    // These connections are matched by text at run time: a signature that is not found gives a Qt
    // warning and a silent gap, not a build error. A slot may take fewer arguments than its
    // signal, so onLog() drops the last two.
    void watch(Terminal* terminal)
    {
        // A direct slot runs inside the emit, in the emitting thread, so the order of the lists is
        // the order of emission.
        const auto direct = Qt::DirectConnection;
        connect(terminal, SIGNAL(sigLogWrite(int, QString, quintptr, void*)), this, SLOT(onLog(int, QString)), direct);
        connect(terminal, SIGNAL(sigLogRegWrite(int, QString, quintptr)), this, SLOT(onRegLog(int, QString)), direct);
        connect(terminal, SIGNAL(sigRegs(RegistrationList)), this, SLOT(onRegs(RegistrationList)), direct);
        connect(terminal, SIGNAL(sigRegsDispatch(RegistrationList)), this, SLOT(onDispatch()), direct);
        connect(terminal, SIGNAL(sigStatusRemote(Status)), this, SLOT(onStatusRemote(Status)), direct);
        connect(terminal, SIGNAL(sigStatus(Status, QUuid)), this, SLOT(onStatus()), direct);
        connect(terminal, SIGNAL(sigTermWorking(bool)), this, SLOT(onWorking(bool)), direct);
        connect(terminal, SIGNAL(sigLastPing(bool)), this, SLOT(onLastPing(bool)), direct);
        connect(terminal, SIGNAL(sigIgnoreRegs(bool)), this, SLOT(onIgnoreRegs(bool)), direct);
        connect(terminal, SIGNAL(sigPingFailed()), this, SLOT(onPingFailed()), direct);
        connect(terminal, SIGNAL(sigPingSucceeded()), this, SLOT(onPingSucceeded()), direct);
        connect(terminal, SIGNAL(sigTimeout()), this, SLOT(onTimeout()), direct);
        connect(terminal, SIGNAL(sigFail(QString)), this, SLOT(onFail(QString)), direct);
        connect(terminal, SIGNAL(sigCmdScriptStart(QUuid)), this, SLOT(onScript()), direct);
        connect(terminal, SIGNAL(sigCmdScriptFinished(QUuid, bool, QString)), this, SLOT(onScript()), direct);
        connect(terminal, SIGNAL(sigRemoteTermDisconnected(Terminal*)), this, SLOT(onLost(Terminal*)), direct);
        // Kept out of the seen() list, so that tests can compare that list as a whole without an
        // entry for the selection.
        connect(terminal, SIGNAL(sigSelected(Terminal*)), this, SLOT(onSelected()), direct);
        // QObject emits this from its own destructor, when the derived parts of the terminal are
        // gone, so the slot just takes a note and does not touch the terminal.
        connect(terminal, SIGNAL(destroyed()), this, SLOT(onDestroyed()), direct);
    }

    // Each getter takes a snapshot of its own, so two calls in a row may differ. The lists only
    // grow, so an entry once seen is still there in a later call.
    QVector<LogLine> log() const { return locked(m_log); }
    QVector<LogLine> regLog() const { return locked(m_regLog); }
    QStringList seen() const { return locked(m_seen); }
    QList<Terminal*> lost() const { return locked(m_lost); }
    int selected() const { return locked(m_selected).size(); }
    QList<RegistrationList> regs() const { return locked(m_regs); }
    QList<Status> statuses() const { return locked(m_statuses); }

    // The lines whose text starts with the message followed by the location suffix.
    QVector<LogLine> lines(const QString& message) const
    {
        // The message must be complete up to the suffix. A line that goes on after it, such as a
        // status with its text, is not found here; logged() or a plain startsWith() is for those.
        QVector<LogLine> found;
        for (const LogLine& line : log())
            if (line.text.startsWith(message + QStringLiteral(" [")))
                found << line;
        return found;
    }
    // Looks anywhere in the text, which also suits proof that something, such as a piece of the
    // password, was not logged.
    bool logged(const QString& text) const
    {
        for (const LogLine& line : log())
            if (line.text.contains(text))
                return true;
        return false;
    }

private slots:
    void onLog(int level, const QString& text) { add(m_log, LogLine {level, text, m_clock.elapsed()}); }
    void onRegLog(int level, const QString& text) { add(m_regLog, LogLine {level, text, m_clock.elapsed()}); }
    void onRegs(const RegistrationList& list)
    {
        // The list is stored before its name goes to m_seen. The two steps lock separately, so a
        // reader who sees "regs 3" can count on finding the list; onStatusRemote() and onLost()
        // keep the same order.
        add(m_regs, list);
        add(m_seen, QStringLiteral("regs %1").arg(list.count()));
    }
    void onDispatch() { add(m_seen, QStringLiteral("dispatch")); }
    void onStatusRemote(const Status& status)
    {
        add(m_statuses, status);
        add(m_seen, QStringLiteral("statusRemote"));
    }
    void onStatus() { add(m_seen, QStringLiteral("status")); }
    // A bool is put into the text as a number, so false gives "working 0", the entry that
    // drained() counts.
    void onWorking(bool val) { add(m_seen, QStringLiteral("working %1").arg(val)); }
    void onLastPing(bool val) { add(m_seen, QStringLiteral("lastPing %1").arg(val)); }
    void onIgnoreRegs(bool val) { add(m_seen, QStringLiteral("ignoreRegs %1").arg(val)); }
    void onPingFailed() { add(m_seen, QStringLiteral("pingFailed")); }
    void onPingSucceeded() { add(m_seen, QStringLiteral("pingSucceeded")); }
    void onTimeout() { add(m_seen, QStringLiteral("timeout")); }
    void onFail(const QString& text) { add(m_seen, QStringLiteral("fail ") + text); }
    void onScript() { add(m_seen, QStringLiteral("script")); }
    void onLost(Terminal* terminal)
    {
        add(m_lost, terminal);
        add(m_seen, QStringLiteral("lost"));
    }
    void onSelected() { add(m_selected, true); }
    void onDestroyed() { add(m_seen, QStringLiteral("destroyed")); }

private:
    // The slots write through here and the getters read through locked(), so both sides take the
    // same mutex.
    template<class List, class T> void add(List& list, const T& value)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        list.append(value);
    }
    template<class List> List locked(const List& list) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A copy of its own: a shared one would let the terminal's thread append in place to data that this
        // thread still reads once the lock is gone.
        List copy = list;
        // This must happen while the lock is held, because it reads the shared data. The strings
        // inside stay shared, which does no harm as no slot alters an entry once it is appended.
        copy.detach();
        return copy;
    }

    // Mutable, because the const getters have to lock it too.
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock; // read in the terminal's thread only
    QVector<LogLine> m_log;
    QVector<LogLine> m_regLog;
    QStringList m_seen;
    // Pointers to compare with, not to follow: the terminal may be deleted while its entry stays.
    QList<Terminal*> m_lost;
    QList<bool> m_selected; // one entry per sigSelected
    QList<RegistrationList> m_regs;
    QList<Status> m_statuses;
};

// The contract service, answering the terminal queries as terminal 1 of another service does, and a remote
// terminal for it in a worker thread.
struct RemoteLink
{
    // Members are destroyed in reverse order, after the destructor's body: the worker thread goes
    // before the service, and the terminal is deleted while both still exist.
    ContractServer server;
    ThreadRunner worker;
    // Deleted by the destructor. A test that has the terminal deleted earlier must set this to
    // null.
    TerminalRemote* terminal = nullptr;
    RemoteWatcher* watcher = nullptr; // in the worker thread, as the terminal

    RemoteLink()
    {
        // The answers differ from what the terminal is made with, so a test can tell the other
        // service's host and port from the terminal's own target. Port text and port number are
        // separate queries with separate types.
        server.ledger().setAnswer("termName()", QStringLiteral("Gate"));
        server.ledger().setAnswer("termHost()", QStringLiteral("10.1.2.3"));
        server.ledger().setAnswer("termPort()", QStringLiteral("1001"));
        server.ledger().setAnswer("termPortInt()", 1001u);
        server.ledger().setAnswer("termType()", 1);
    }
    ~RemoteLink()
    {
        // Both objects live in the worker thread and are deleted there. The terminal goes first,
        // so that its last signals still find the watcher; deleting null does nothing, which
        // covers a link without make().
        worker.run([this] {
            delete terminal;
            delete watcher;
        });
    }

    // To be called once for a link, since a second call would overwrite the pointers. A test that
    // needs the service closed closes it before this.
    void make(const QString& user = QString(), const QString& password = QString())
    {
        // Making, credentials and connections share one run, with no return to the worker's event
        // loop in between, so the watcher misses nothing that the loop sets off later.
        worker.run([&] {
            terminal = new TerminalRemote(QStringLiteral("127.0.0.1"), server.port(), 1, nullptr);
            terminal->setCredentials(user, password);
            watcher = new RemoteWatcher;
            watcher->watch(terminal);
        });
    }
    // Runs the operation in the terminal's own thread. The captures by reference, here and in the
    // tests, rely on run() returning after the work is done.
    void run(const std::function<void(TerminalRemote*)>& operation)
    {
        worker.run([&] { operation(terminal); });
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1/NorviService@1").arg(server.port()); }
    // Holds for a terminal that has learnt its name. Before the first connection the parentheses
    // are empty, and a test has to build that text itself.
    QString prefix() const { return QLatin1Char('[') + address() + QStringLiteral(" (Gate)]"); }
    // Waits for the log line of a connection. The log is kept, so this tells that a connection was
    // made, not that it still stands.
    bool connected() const
    {
        const QString connected
            = QStringLiteral("Connected to remote terminal ") + address() + QStringLiteral(" (Gate)");
        return QTest::qWaitFor([&] { return !watcher->lines(connected).isEmpty(); }, 15000);
    }
    // Events of one connection arrive in order: once this one is seen, every event before it was handled.
    bool drained()
    {
        // Counted first, since the event may have been seen before: with one "working 0" in the
        // list, the wait ends at the second. Tests that compare seen() after this must expect the
        // extra entry.
        const int before = watcher->seen().count(QStringLiteral("working 0"));
        server.emitEvent("sigTermWorking(bool)", {false});
        return QTest::qWaitFor([&] { return watcher->seen().count(QStringLiteral("working 0")) > before; }, 10000);
    }
};

class tst_TerminalRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        WarningGuard::install();
        qRegisterMetaType<Terminal*>();
    }
    // Runs after each test and each data row, so a warning, for example from a connect() that
    // found no such signal, fails the row that caused it.
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void connectsOnceTheServiceAnswers();
    void lostLinkEndsTheTerminal();
    void relaysTheOperations();
    void relaysTheNotices_data();
    void relaysTheNotices();
    void relaysStatusAndRegistrations();
    void requestsWithoutDeviceMakeNothing();
};

void tst_TerminalRemote::connectsOnceTheServiceAnswers()
{
    // Holds the characters that separate the parts of a URL, so a password pasted unescaped into
    // the address would be cut in the wrong place.
    const QString password = QStringLiteral("pa:ss@w/rd");
    RemoteLink link;
    link.server.ledger().setAccessPassword(password);
    // Closed before the terminal is made, so that the first attempts must fail. The port number
    // has to outlast this, as make() and address() still ask for it.
    link.server.close();
    link.make(QStringLiteral("SITEA"), password);
    RemoteWatcher& watcher = *link.watcher;

    const QString unable = QStringLiteral("Unable to connect to remote terminal ") + link.address();
    // Two failures are needed to measure the pause between attempts, and the long timeout leaves
    // room for it.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.lines(unable).size(), 2, 20000);
    QCOMPARE(watcher.lines(unable).first().level, int(LogError));
    const qint64 apart = watcher.lines(unable).at(1).ms - watcher.lines(unable).at(0).ms;
    // Stamps of 100 and 5000 ms pass, 100 and 4999 do not. The message shows the measured gap.
    QVERIFY2(apart >= 4900, qPrintable(QString::number(apart)));

    // Not connected: the other service's values are not known, and the prefix shows empty parentheses.
    QCOMPARE(link.terminal->type(), Terminal::TypeUnknown);
    QCOMPARE(link.terminal->termName(), QString());
    // Without an answer from the service, host and port fall back to those the terminal was made
    // with; after the connection the same getters give the service's values.
    QCOMPARE(link.terminal->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.terminal->portInt(), uint(link.server.port()));
    // An operation asked for without a connection is still logged.
    link.run([](TerminalRemote* t) { t->ping(); });
    QTRY_COMPARE(
        watcher.lines(QLatin1Char('[') + link.address() + QStringLiteral(" ()] Executing ping on remote terminal"))
            .size(),
        1);

    // The same terminal has to connect by its own retry. With two failures behind it, this is at
    // least the third attempt, which the count of "Connecting" lines checks below.
    QVERIFY(link.server.reopen());
    QVERIFY(link.connected());
    // A failed attempt is not a lost link: the signal that ends a terminal must not have come.
    QCOMPARE(watcher.lost().size(), 0);
    QCOMPARE(link.terminal->termName(), QStringLiteral("Gate"));
    QCOMPARE(int(link.terminal->type()), 1);
    QCOMPARE(link.terminal->host(), QStringLiteral("10.1.2.3"));
    QCOMPARE(link.terminal->port(), QStringLiteral("1001"));
    QCOMPARE(link.terminal->portInt(), 1001u);

    // It selects its terminal, then asks for its name, host, port text, port and type.
    QStringList calls;
    for (const ContractCall& call : link.server.ledger().calls())
        calls << QString::fromLatin1(call.signature);
    // Compared as a whole list, so a query that is repeated, missing or out of order fails as
    // well.
    QCOMPARE(calls,
        (QStringList {QStringLiteral("setIndex(uint)"), QStringLiteral("termName()"), QStringLiteral("termHost()"),
            QStringLiteral("termPort()"), QStringLiteral("termPortInt()"), QStringLiteral("termType()")}));
    QCOMPARE(link.server.ledger().calls().first().arguments, QVariantList {1u});
    // One entry each: the service was given the credentials once, and the password came through
    // unaltered.
    QCOMPARE(link.server.ledger().passwordsSeen(), QStringList {password});
    QCOMPARE(link.server.ledger().usersSeen(), QStringList {QStringLiteral("SITEA")});
    QTRY_COMPARE(watcher.selected(), 1);

    // Each attempt is logged, the password never.
    QVERIFY(watcher.lines(QStringLiteral("Connecting to remote terminal ") + link.address()).size() >= 3);
    // Two pieces are searched because a URL may carry the password escaped: "pa%3Ass%40w%2Frd@"
    // would escape the first search, but its end "rd@" is caught by the next one.
    QVERIFY(!watcher.logged(QStringLiteral("pa:ss")));
    QVERIFY(!watcher.logged(QStringLiteral("rd@")));
    QVERIFY(!watcher.logged(QStringLiteral("SITEA")));
}

void tst_TerminalRemote::lostLinkEndsTheTerminal()
{
    RemoteLink link;
    link.make();
    QVERIFY(link.connected());
    RemoteWatcher& watcher = *link.watcher;

    // Unlike a service that does not answer yet, a link that breaks after it was made ends the
    // terminal for good.
    link.server.close();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.lost().size(), 1, 15000);
    QCOMPARE(watcher.lost().first(), static_cast<Terminal*>(link.terminal));
    // The prefix still has the name learnt from the service, though the link is gone.
    const QVector<LogLine> ended = watcher.lines(link.prefix() + QStringLiteral(" Disconnected from remote terminal"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().level, int(LogError));

    // It does not come back by itself, even when the service does, however soon a retry would come.
    link.run([](TerminalRemote* t) { t->setRetryDelayForTest(shortRetryMs); });
    QVERIFY(link.server.reopen());
    // Five times the retry delay, so a retry still running would have had time to show itself.
    QTest::qWait(5 * shortRetryMs);
    // The service counts who got in and the log counts attempts, so an attempt that failed on the
    // way would show in the second check.
    QCOMPARE(link.server.ledger().admitted(), 1);
    QCOMPARE(watcher.lines(QStringLiteral("Connecting to remote terminal ") + link.address()).size(), 1);
    QCOMPARE(watcher.lost().size(), 1);

    // Its owner deletes it.
    link.run([](TerminalRemote* t) { t->deleteLater(); });
    // deleteLater() acts when the worker's event loop comes to it, so the end has to be waited
    // for.
    QTRY_VERIFY(watcher.seen().contains(QStringLiteral("destroyed")));
    // Cleared in the worker thread, where the destructor reads it; otherwise the terminal would be
    // deleted twice.
    link.run([&link](TerminalRemote*) { link.terminal = nullptr; });
    // No wait is needed: the terminal can log this only before QObject's destructor emits
    // destroyed().
    QCOMPARE(watcher.lines(QStringLiteral("Remote terminal destroyed")).size(), 1);
    QCOMPARE(watcher.lines(QStringLiteral("Remote terminal destroyed")).first().level, int(LogInfo));
}

void tst_TerminalRemote::relaysTheOperations()
{
    RemoteLink link;
    link.make();
    QVERIFY(link.connected());
    // Drops the selection and the queries made on connecting, so that the ledger holds just the
    // operations below.
    link.server.ledger().clear();

    // For each operation: its name in the log, the call the service must receive with its
    // arguments, and the call made here. The QUuid given to status() is not relayed.
    const struct
    {
        QString text;
        QByteArray signature;
        QVariantList arguments;
        std::function<void(TerminalRemote*)> call;
    } operations[] = {
        {QStringLiteral("ignoreRegs"), "ignoreRegs()", {}, [](TerminalRemote* t) { t->ignoreRegs(); }},
        {QStringLiteral("ignoreRegs(bool)"), "ignoreRegs(bool)", {true},
            [](TerminalRemote* t) { t->ignoreRegs(true); }},
        {QStringLiteral("lastPing"), "lastPing()", {}, [](TerminalRemote* t) { t->lastPing(); }},
        {QStringLiteral("pack"), "pack()", {}, [](TerminalRemote* t) { t->pack(); }},
        {QStringLiteral("ping"), "ping()", {}, [](TerminalRemote* t) { t->ping(); }},
        {QStringLiteral("send"), "send()", {}, [](TerminalRemote* t) { t->send(); }},
        {QStringLiteral("status"), "status()", {}, [](TerminalRemote* t) { t->status(QUuid::createUuid()); }},
        {QStringLiteral("time"), "time()", {}, [](TerminalRemote* t) { t->time(); }},
    };
    for (const auto& operation : operations)
        link.run(operation.call);

    // Read without a wait, so each call must have reached the service by the time the operation
    // returns.
    const QVector<ContractCall> calls = link.server.ledger().calls();
    // Checked before the loop, which uses the same index for both lists; a mismatch leaves the
    // test here.
    QCOMPARE(calls.size(), int(std::size(operations)));
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).signature, operations[i].signature);
        QCOMPARE(calls.at(i).arguments, operations[i].arguments);
    }
    QVERIFY(link.drained());
    for (const auto& operation : operations) {
        const QString text
            = link.prefix() + QStringLiteral(" Executing ") + operation.text + QStringLiteral(" on remote terminal");
        // The full text is matched, so the line for "ignoreRegs(bool)" does not count for
        // "ignoreRegs".
        QCOMPARE(link.watcher->lines(text).size(), 1);
        QCOMPARE(link.watcher->lines(text).first().level, int(LogInfo));
    }
}

void tst_TerminalRemote::relaysTheNotices_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QVariantList>("values");
    // The entry expected in seen(), with the text as it was sent; the next column is what follows
    // the prefix in the log line.
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addRow("working") << QByteArray("sigTermWorking(bool)") << QVariantList {true} << "working 1"
                             << " Working: 1" << int(LogInfo);
    QTest::addRow("last ping") << QByteArray("sigLastPing(bool)") << QVariantList {false} << "lastPing 0"
                               << " LastPing: 0" << int(LogInfo);
    QTest::addRow("ignore regs") << QByteArray("sigIgnoreRegs(bool)") << QVariantList {true} << "ignoreRegs 1"
                                 << " IgnoreRegs: 1" << int(LogInfo);
    QTest::addRow("ping failed") << QByteArray("sigPingFailed()") << QVariantList() << "pingFailed"
                                 << " Ping failed" << int(LogError);
    QTest::addRow("ping succeeded") << QByteArray("sigPingSucceeded()") << QVariantList() << "pingSucceeded"
                                    << " Ping succeeded" << int(LogInfo);
    QTest::addRow("timeout") << QByteArray("sigTimeout()") << QVariantList() << "timeout"
                             << " Timeout" << int(LogError);
    QTest::addRow("fail") << QByteArray("sigFail(QString)") << QVariantList {QStringLiteral("NAK")} << "fail NAK"
                          << " Fail: NAK" << int(LogError);
    // The other service's text reaches this log escaped: a line end forges no line.
    QTest::addRow("fail with a line end")
        << QByteArray("sigFail(QString)") << QVariantList {QStringLiteral("N\nAK")} << "fail N\nAK"
        << " Fail: N\\x0aAK" << int(LogError);
}

void tst_TerminalRemote::relaysTheNotices()
{
    QFETCH(QByteArray, event);
    QFETCH(QVariantList, values);
    QFETCH(QString, seen);
    QFETCH(QString, text);
    QFETCH(int, level);
    // A new link for each row, so seen() starts empty and can be compared as a whole.
    RemoteLink link;
    link.make();
    QVERIFY(link.connected());

    QCOMPARE(link.server.emitEvent(event, values), 1);
    // The signal is passed on before the line is logged.
    QTRY_COMPARE(link.watcher->lines(link.prefix() + text).size(), 1);
    QCOMPARE(link.watcher->lines(link.prefix() + text).first().level, level);
    // Exactly one entry: the notice was passed on once and set off no other watched signal.
    QCOMPARE(link.watcher->seen(), QStringList {seen});
}

void tst_TerminalRemote::relaysStatusAndRegistrations()
{
    RemoteLink link;
    link.make();
    QVERIFY(link.connected());
    RemoteWatcher& watcher = *link.watcher;

    // The status of the other service's terminal, without a client's QUuid.
    Status status(QStringList {QStringLiteral("B 00 0030"), QStringLiteral("0.03.05 14:07:09"),
        QStringLiteral("1.20 001A"), QStringLiteral("BAT 100 TMP 21")});
    // Checks the test's own input first, so that a failure further down points to the relay.
    QVERIFY(status.ok());
    link.server.emitEvent("sigStatus(Status)", {QVariant::fromValue(status)});

    // Three registrations, the second not valid: all three pass on, only the valid ones reach the log.
    RegistrationList list;
    QStringList raws;
    // Two different minutes, 14:07:09 and 14:08:09, give two different raw texts, by which the
    // order in the log can be checked.
    for (int minute : {7, 8}) {
        Registration reg;
        reg.setDatetime(QDateTime(QDate(2024, 3, 5), QTime(14, minute, 9)));
        reg.setCode(1);
        reg.setMedia(QStringLiteral("AB12CD34"));
        reg.setId(2);
        reg.makeRawVexa28x();
        raws << reg.raw();
    }
    list.append(Registration(raws.at(0), -1));
    // Placed between the valid ones, so that stopping at the first bad entry would lose the third
    // and be noticed.
    list.append(Registration(QStringLiteral("not a registration"), -1));
    list.append(Registration(raws.at(1), -1));
    QVERIFY(list.at(0).ok() && !list.at(1).ok() && list.at(2).ok());
    link.server.emitEvent("sigRegs(RegistrationList)", {QVariant::fromValue(list)});
    QVERIFY(link.drained());

    // The list also shows what did not happen: no "status" entry, as a status from the other
    // service has its own signal, and no "dispatch".
    QCOMPARE(watcher.seen(), (QStringList {"statusRemote", "regs 3", "working 0"}));
    // The serial is the hexadecimal 001A of the third text, which is 26.
    QCOMPARE(watcher.statuses().first().serial(), 0x1Au);
    QCOMPARE(watcher.statuses().first().buffer(), quint16(3));
    QCOMPARE(watcher.lines(link.prefix() + QStringLiteral(" Status: ")).size(), 0); // the text follows
    QVERIFY(watcher.logged(link.prefix() + QStringLiteral(" Status: ")));

    const QString regs = link.prefix() + QStringLiteral(" REGS 3: ");
    int found = 0;
    // Counted by hand because the line goes on after "REGS 3: ", so lines() would not find it. The
    // number in it includes the entry that is not valid.
    for (const LogLine& line : watcher.log())
        found += line.text.startsWith(regs) ? 1 : 0;
    QCOMPARE(found, 1);
    QCOMPARE(watcher.regs().first().count(), 3);
    QCOMPARE(watcher.regLog().size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(watcher.regLog().at(i).level, int(LogFatal));
        // The text stops at "14:0", the part that both times share; the raw text before it tells
        // the two apart.
        QVERIFY(watcher.regLog().at(i).text.startsWith(raws.at(i) + QStringLiteral(" '2024-03-05 14:0")));
        // This log names the location at the end of the line and without the brackets that
        // prefix() has.
        QVERIFY(watcher.regLog().at(i).text.endsWith(QLatin1Char(' ') + link.address() + QStringLiteral(" (Gate)")));
    }
}

// A remote terminal has no byte device: requests beyond those it relays make no command and no script.
void tst_TerminalRemote::requestsWithoutDeviceMakeNothing()
{
    RemoteLink link;
    link.make();
    QVERIFY(link.connected());
    link.server.ledger().clear();

    // The counter belongs to the class and not to one terminal, so it is compared with its value
    // before the requests.
    const unsigned int commandsBefore = Cmd::cmdcounter;
    link.run([](TerminalRemote* t) {
        const QUuid client = QUuid::createUuid();
        t->eepromRead(0x10u);
        t->eepromWrite(0x10u, 0x20u);
        t->idtCount();
        t->idElemGet();
        t->idtDayTypeGet();
        t->auxReadQt(1, 16);
        t->directCommand(1);
        t->idtElemGetAll(client);
        t->eepromReadAll(client, 0u, 0x20u);
        t->auxEepromReadAll(client, 1u, 0x100u);
    });
    // Lets the terminal handle what the requests may have set off; checked sooner, the empty
    // results would prove little.
    QVERIFY(link.drained());
    QCOMPARE(Cmd::cmdcounter.load(), commandsBefore);
    QCOMPARE(link.watcher->seen(), QStringList {"working 0"});
    QCOMPARE(link.server.ledger().callCount(), 0);
    int children = 0;
    link.run([&children](TerminalRemote* t) {
        // Searched in the terminal's thread, where its children live. Direct children only, since
        // the client object may have some of its own; another object left behind by a request
        // would raise the count.
        children = t->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size();
    });
    QCOMPARE(children, 1); // its client object
}

// The test needs an event loop for its waits but no display. The include after it brings in the
// meta-object code, which classes with Q_OBJECT in a .cpp file need.
QTEST_GUILESS_MAIN(tst_TerminalRemote)
#include "tst_terminalremote.moc"
