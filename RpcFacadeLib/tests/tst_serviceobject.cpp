// The service object between the manager with simulated TCP terminals and real RPC clients: who receives
// replies, notices and broadcasts, jobs owned by their connection, checked terminal indexes and selection,
// the access password, and the end of a registered client's connection. The manager and the RPC server
// run in a thread of their own, the clients in the test's thread; each test function is a process.

#include "servicesite.h"

#include "accesspassword.h"
#include "basislib.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

using QtRpc::ReturnValue;

namespace {

// Builds the 16-character form of an id: the checksum as two hex digits, then the 14 digits it was
// computed from. The zero fill keeps the width fixed, so a checksum of 5 gives "05". toUpper() is
// needed because arg() writes hex digits in lower case.
QString mediaId(const QString& id14)
{
    return QStringLiteral("%1%2").arg(crc8(id14), 2, 16, QLatin1Char('0')).arg(id14).toUpper();
}

} // namespace

// QtTest finds test functions as private slots, so a new test must be declared among them to run.
// initTestCase and cleanup are names it treats specially: the first runs once before the tests,
// the second after each test function.
class tst_ServiceObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void repliesNoticesAndBroadcasts();
    void jobsBelongToTheirConnection();
    void eepromHexTexts();
    void indexesAndSelection();
    void removedTerminal();
    void accessPassword();
    void registeredClientDisconnects();
};

void tst_ServiceObject::initTestCase()
{
    WarningGuard::install();
}

void tst_ServiceObject::cleanup()
{
    // Compared after each test function, so a warning collected along the way fails the test even
    // when its own checks passed.
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_ServiceObject::repliesNoticesAndBroadcasts()
{
    Site site(1);
    // The terminals come up in the service's thread, so readiness is polled. QTRY macros keep this
    // thread's event loop running while they wait, which also lets signals reach the clients here.
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), 30000);
    auto a = site.client();
    auto b = site.client();
    // Without a set access password, a URL's password changes nothing.
    auto c = site.client(QStringLiteral("anything"));
    QCOMPARE(c->state(), QtRpc::ClientProxy::Connected);
    QCOMPARE(a->setIndex(1).toBool(), true);
    QCOMPARE(b->setIndex(1).toBool(), true);

    // The spies start after the selections, so their counts begin at zero with the call under
    // test. They are declared after the clients and therefore destroyed before them.
    QSignalSpy aStatus(a.get(), &ClientObject::sigStatus);
    QSignalSpy bStatus(b.get(), &ClientObject::sigStatus);
    QSignalSpy cStatus(c.get(), &ClientObject::sigStatus);
    QSignalSpy aWorking(a.get(), &ClientObject::sigTermWorking);
    QSignalSpy bWorking(b.get(), &ClientObject::sigTermWorking);
    QSignalSpy cWorking(c.get(), &ClientObject::sigTermWorking);
    QSignalSpy cDispatch(c.get(), &ClientObject::sigRegsDispatch);
    QSignalSpy aDispatch(a.get(), &ClientObject::sigRegsDispatch);
    QSignalSpy cLog(c.get(), &ClientObject::sigLog);
    QSignalSpy cAdded(c.get(), &ClientObject::sigTermAdded);

    // The returned true does not show that a terminal was asked: C gets the same below with none
    // selected. The result itself comes later as sigStatus.
    QCOMPARE(a->status().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(aStatus.count(), 1, 30000);
    // Two notices frame one command: true when the terminal starts working, false when it ends.
    // Waiting for the second makes at(0) and at(1) below valid.
    QTRY_COMPARE_WITH_TIMEOUT(bWorking.count(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(aWorking.count(), 2, 30000);
    for (QSignalSpy* working : {&aWorking, &bWorking}) {
        QCOMPARE(working->at(0).at(0).toBool(), true);
        QCOMPARE(working->at(1).at(0).toBool(), false);
    }
    // The reply is addressed by client: B's service object sees it too but drops it because it
    // carries A's identity, while A's accepts it.
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*b).contains(QStringLiteral("Ignoring client ") + filterText(*a)), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*a).contains(QStringLiteral("Accepting client ") + filterText(*a)), 30000);
    QVERIFY(site.linesOf(*a).contains(QStringLiteral("Status")));

    // C selected no terminal: its status() goes nowhere.
    QCOMPARE(c->status().toBool(), true);
    // A zero count proves something only once signals still under way have had time to arrive,
    // hence settle() before the checks.
    settle(*b);
    settle(*c);
    QCOMPARE(bStatus.count(), 0);
    QCOMPARE(cStatus.count(), 0);
    QCOMPARE(cWorking.count(), 0);

    // Broadcasts reach every connection, C's too: a live registration, a new terminal count, log lines.
    const QString raw = HubTest::rawLine(5);
    // The simulator belongs to the service's thread, so it is driven from there through
    // onService() and not from the test's thread.
    site.onService([&] { site.sim(1)->send(TerminalSim::opening(false) + TerminalSim::block({raw})); });
    QTRY_COMPARE_WITH_TIMEOUT(cDispatch.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(aDispatch.count(), 1, 30000);
    const RegistrationList dispatched = cDispatch.at(0).at(0).value<RegistrationList>();
    QCOMPARE(dispatched.count(), 1);
    // The manager's signal is emitted directly, with no terminal added. The 7 is simply a value
    // that can be recognised when it arrives at C.
    site.onService([] { emit ManagerInstance()->sigTermAdded(7); });
    QTRY_COMPARE_WITH_TIMEOUT(cAdded.count(), 1, 30000);
    QCOMPARE(cAdded.at(0).at(0).toUInt(), 7u);
    QTRY_VERIFY_WITH_TIMEOUT(cLog.count() > 0, 30000);
    settle(*c);
    // The broadcasts must not have brought C any notices of a terminal's work: it still has no
    // selection.
    QCOMPARE(cWorking.count(), 0);
    QCOMPARE(cStatus.count(), 0);
}

void tst_ServiceObject::jobsBelongToTheirConnection()
{
    Site site(1);
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), 30000);
    site.onService([&] {
        // Three entries with actions 1 to 3. The read job below must report a count of 3 and then
        // three elements.
        site.sim(1)->model.idTable = {{QByteArray::fromHex("01020304050607"), 1},
            {QByteArray::fromHex("11121314151617"), 2}, {QByteArray::fromHex("21222324252627"), 3}};
    });
    auto a = site.client();
    auto b = site.client();
    QVERIFY(a->setIndex(1).toBool());
    QVERIFY(b->setIndex(1).toBool());
    QSignalSpy aCount(a.get(), &ClientObject::sigIdTableCount);
    QSignalSpy bCount(b.get(), &ClientObject::sigIdTableCount);
    QSignalSpy aElem(a.get(), &ClientObject::sigIdElem);
    QSignalSpy bElem(b.get(), &ClientObject::sigIdElem);
    QSignalSpy aFinished(a.get(), &ClientObject::sigCmdScriptFinished);
    QSignalSpy bFinished(b.get(), &ClientObject::sigCmdScriptFinished);
    QSignalSpy bStart(b.get(), &ClientObject::sigCmdScriptStart);

    // A's read job: its items and end reach A alone.
    QVERIFY(a->idtElemGetAll().toBool());
    // The end of the job comes after its items, so once it is here the counts below can be
    // compared without further waiting.
    QTRY_COMPARE_WITH_TIMEOUT(aFinished.count(), 1, 30000);
    // The first argument is false for a job that ran to its end, here and for the completed upload
    // below.
    QCOMPARE(aFinished.at(0).at(0).toBool(), false);
    QCOMPARE(aCount.count(), 1);
    QCOMPARE(aCount.at(0).at(0).toUInt(), 3u);
    QCOMPARE(aElem.count(), 3);
    settle(*b);
    QCOMPARE(bCount.count(), 0);
    QCOMPARE(bElem.count(), 0);
    QCOMPARE(bFinished.count(), 0);
    QCOMPARE(bStart.count(), 0);

    // A single command's answer is a notice to both.
    QVERIFY(a->idtCount().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bCount.count(), 1, 30000);
    // A's second count signal: the first came from the read job, this one from the single command.
    QTRY_COMPARE_WITH_TIMEOUT(aCount.count(), 2, 30000);
    QCOMPARE(bCount.at(0).at(0).toUInt(), 3u);

    // A's upload: B's answer and cancel do not reach it; A's answer is the one written.
    QSignalSpy aRequest(a.get(), &ClientObject::sigNewIdElemRequest);
    QSignalSpy bRequest(b.get(), &ClientObject::sigNewIdElemRequest);
    QVERIFY(a->idtElemSetAll(true).toBool());
    // The upload asks the client for its next element. Waiting for that request makes sure the job
    // is running when B tries to interfere.
    QTRY_COMPARE_WITH_TIMEOUT(aRequest.count(), 1, 30000);
    // Both of B's calls return true although they have no effect. That they were ignored shows in
    // B's log lines, and in A's job going on to finish.
    QVERIFY(b->newIdElemResponse(mediaId(QStringLiteral("0000000000001F")), 9, false, true).toBool());
    QVERIFY(b->scriptCancel().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        site.linesOf(*b).contains(QStringLiteral("Upload answer ignored: this client owns no running job.")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        site.linesOf(*b).contains(QStringLiteral("Cancel ignored: this client owns no running job.")), 30000);
    // levelOf() is given the full text with the "ServiceObject {uuid}: " prefix, whereas linesOf()
    // above is searched for the text without it.
    QCOMPARE(site.log->levelOf(QStringLiteral("ServiceObject %1: Cancel ignored: this client owns no running job.")
                                   .arg(b->clientUuid().toString())),
        QStringLiteral("WARN"));
    // The id is given with its bytes in the reverse of the terminal's order: 07060504030201 here
    // is stored as 01020304050607. This one answer completes the upload.
    QVERIFY(a->newIdElemResponse(mediaId(QStringLiteral("07060504030201")), 0x21, false, true).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(aFinished.count(), 2, 30000);
    QCOMPARE(aFinished.at(1).at(0).toBool(), false);
    settle(*b);
    QCOMPARE(bRequest.count(), 0);
    QCOMPARE(bFinished.count(), 0);
    site.onService([&] {
        // The three initial entries are replaced by the single uploaded one, with A's action 0x21
        // and not B's 9. A failed QCOMPARE returns from the lambda at once, so at(0) is not
        // reached when the size is wrong.
        const QList<TerminalSim::IdElem> table = site.sim(1)->model.idTable;
        QCOMPARE(table.size(), 1);
        QCOMPARE(table.at(0).id, QByteArray::fromHex("01020304050607"));
        QCOMPARE(table.at(0).action, quint8(0x21));
    });

    // The owner's disconnect ends its job; the terminal is free for B at once.
    QVERIFY(a->idtElemSetAll(false).toBool());
    // The second request shows that the new upload is running and waiting for an answer, so the
    // disconnect below hits a job in progress.
    QTRY_COMPARE_WITH_TIMEOUT(aRequest.count(), 2, 30000);
    // Read before the disconnect, because clientUuid() is itself a call over the connection. The
    // finished job is then recognised by this uuid.
    const QString owner = a->clientUuid().toString();
    a->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(site.jobsFinished().contains(owner + QStringLiteral(" Cancel")), 30000);
    // B's command would not be answered if the terminal were still held by A's abandoned upload.
    QVERIFY(b->idtCount().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bCount.count(), 2, 30000);
}

// A hex text is read here: 1F is address 31. One that gives no cell fails to its caller alone, and nothing
// reaches the terminal.
void tst_ServiceObject::eepromHexTexts()
{
    Site site(1);
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), 30000);
    // Decimal 31 is hex 1F. Reading "1F" must therefore return this cell, which proves the base
    // used for the text.
    site.onService([&] { site.sim(1)->model.eeprom[31] = 0x1234; });
    auto a = site.client();
    auto b = site.client();
    QVERIFY(a->setIndex(1).toBool());
    QVERIFY(b->setIndex(1).toBool());
    QSignalSpy aRead(a.get(), &ClientObject::sigEepromRead);
    QSignalSpy bRead(b.get(), &ClientObject::sigEepromRead);
    QSignalSpy aFail(a.get(), &ClientObject::sigFail);
    QSignalSpy bFail(b.get(), &ClientObject::sigFail);

    QVERIFY(a->eepromRead(QStringLiteral("1F")).toBool());
    // A valid read is a notice to both clients on the terminal, unlike the failures below, which
    // go to the caller.
    QTRY_COMPARE_WITH_TIMEOUT(bRead.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(aRead.count(), 1, 30000);
    QCOMPARE(bRead.at(0).at(0).toUInt(), 31u);
    QCOMPARE(bRead.at(0).at(1).toUInt(), 0x1234u);

    // One refused call and the exact failure text its caller must receive.
    struct Bad
    {
        std::function<ReturnValue(ClientObject&)> call;
        QString fail;
    };
    // The cases cover text that is not hex and numbers just past the limit. A plain address has
    // two digits, so 100 is one more than FF; with the second argument true it has four. 100000000
    // is 2 to the power 32, which would become 0 if cut to 32 bits. A value has four digits, so
    // 10000 is one more than FFFF.
    const QList<Bad> bad {
        {[](ClientObject& c) { return c.eepromRead(QStringLiteral("1G")); },
            QStringLiteral("EEPROM address '1G' is not a hexadecimal number")},
        {[](ClientObject& c) { return c.eepromRead(QStringLiteral("")); },
            QStringLiteral("EEPROM address '' is not a hexadecimal number")},
        {[](ClientObject& c) { return c.eepromRead(QStringLiteral("100")); },
            QStringLiteral("EEPROM address 0x100 does not fit in 2 hex digits")},
        {[](ClientObject& c) { return c.eepromRead(QStringLiteral("100000000"), true); },
            QStringLiteral("EEPROM address 0x100000000 does not fit in 4 hex digits")},
        {[](ClientObject& c) { return c.eepromWrite(QStringLiteral("10"), QStringLiteral("zz")); },
            QStringLiteral("EEPROM value 'zz' is not a hexadecimal number")},
        {[](ClientObject& c) { return c.eepromWrite(QStringLiteral("10"), QStringLiteral("10000")); },
            QStringLiteral("EEPROM value 0x10000 does not fit in 4 hex digits")},
    };
    int requests = 0;
    // Taken before the refused calls and compared after them: an unchanged number shows that none
    // of them became a request to the terminal.
    site.onService([&] { requests = site.sim(1)->requests().size(); });
    for (const Bad& refused : bad) {
        // Cleared for each case, so that a count of 1 and the text at(0) belong to this call and
        // not to the one before.
        aFail.clear();
        QVERIFY(refused.call(*a).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(aFail.count(), 1, 30000);
        QCOMPARE(aFail.at(0).at(0).toString(), refused.fail);
    }
    settle(*b);
    QCOMPARE(bFail.count(), 0);
    site.onService([&] { QCOMPARE(site.sim(1)->requests().size(), requests); });
    // Still the one valid read from above; no refused read produced a result.
    QCOMPARE(aRead.count(), 1);

    // The written hex cell reads back.
    QSignalSpy bWrite(b.get(), &ClientObject::sigEepromWrite);
    // Lower case digits are accepted too: 2a is 2 * 16 + 10 = 42, the cell checked in the
    // simulator. Waiting for B's signal first makes sure the write is done.
    QVERIFY(a->eepromWrite(QStringLiteral("2a"), QStringLiteral("BEEF")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(bWrite.count(), 1, 30000);
    site.onService([&] { QCOMPARE(site.sim(1)->model.eeprom.value(42), 0xBEEFu); });
}

void tst_ServiceObject::indexesAndSelection()
{
    Site site(2);
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), 30000);
    auto client = site.client();
    auto other = site.client(); // stays on terminal 1
    QVERIFY(other->setIndex(1).toBool());

    // Before any selection the getters give their empty values.
    QCOMPARE(client->termName().toString(), QString());
    QCOMPARE(client->termType().toInt(), -1);
    QCOMPARE(client->termPortInt().toUInt(), 0u);
    QCOMPARE(client->termUuid().toString(), QString());
    QCOMPARE(client->termCount().toInt(), 2);

    // With two terminals the valid indexes are 1 and 2. The values tried are just below, just
    // above, and the largest 32-bit number, which would turn into -1 if treated as signed.
    for (uint bad : {0u, 3u, 4294967295u}) {
        // A refused index is an ordinary answer of false, not an RPC error, so both properties are
        // checked.
        QCOMPARE(client->setIndex(bad).isError(), false);
        QCOMPARE(client->setIndex(bad).toBool(), false);
        QCOMPARE(client->termName(bad).toString(), QString());
        QCOMPARE(client->termType(bad).toInt(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(
            site.linesOf(*client).contains(QStringLiteral("Invalid terminal index %1").arg(bad)), 30000);
    }
    QCOMPARE(site.log->levelOf(
                 QStringLiteral("ServiceObject %1: Invalid terminal index 0").arg(client->clientUuid().toString())),
        QStringLiteral("ERROR"));

    QVERIFY(client->setIndex(1).toBool());
    // The getters without argument use the selection, so after setIndex(1) they must agree with
    // the same getters asked for terminal 1.
    QCOMPARE(client->termName().toString(), client->termName(1).toString());
    QCOMPARE(client->termUuid().toString(), client->termUuid(1).toString());
    QCOMPARE(client->termPortInt().toUInt(), client->termPortInt(1).toUInt());
    // The two terminals must differ here, otherwise the comparisons above would also hold with the
    // wrong terminal selected.
    QVERIFY(client->termPortInt(1).toUInt() != client->termPortInt(2).toUInt());
    QCOMPARE(client->termHost().toString(), client->termHost(1).toString());
    QCOMPARE(client->termType().toInt(), int(Terminal::TypeTcp));
    // isValid() says only that an answer came; index 0 was shown above to give false. The point is
    // the next line: a refused index leaves the selection as it was.
    QVERIFY(client->setIndex(0).isValid());
    QCOMPARE(client->termUuid().toString(), client->termUuid(1).toString()); // selection kept
    QVERIFY(client->termUuid(1).toString() != client->termUuid(2).toString());

    // A new selection drops the connections with the old terminal.
    QVERIFY(client->setIndex(2).toBool());
    QCOMPARE(client->termUuid().toString(), client->termUuid(2).toString());
    QSignalSpy clientPing(client.get(), &ClientObject::sigPingSucceeded);
    QSignalSpy otherPing(other.get(), &ClientObject::sigPingSucceeded);
    QSignalSpy clientStatus(client.get(), &ClientObject::sigStatus);
    // Terminal 1 answers a ping from its remaining client. The one that moved to terminal 2 must
    // not hear of it, although it was wired to terminal 1 before.
    QVERIFY(other->ping().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(otherPing.count(), 1, 30000);
    settle(*client);
    QCOMPARE(clientPing.count(), 0);

    int statusOn1 = 0;
    int statusOn2 = 0;
    // Counts the requests starting with 'S' that simulator n has received. The list is read in the
    // service's thread. Earlier requests may be in it, so callers compare against a count taken
    // beforehand.
    const auto statusRequests = [&](int n) {
        int count = 0;
        site.onService([&] {
            for (const TerminalSim::Request& request : site.sim(n)->requests())
                count += request.letters.startsWith('S') ? 1 : 0;
        });
        return count;
    };
    statusOn1 = statusRequests(1);
    statusOn2 = statusRequests(2);
    QVERIFY(client->status().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(clientStatus.count(), 1, 30000);
    // The status reply has arrived, so its request is already in the simulator's list: one more at
    // terminal 2, none at terminal 1.
    QCOMPARE(statusRequests(2), statusOn2 + 1);
    QCOMPARE(statusRequests(1), statusOn1);
}

// A terminal leaves the manager's list (a remote terminal whose link was lost): every client hears of it,
// and a connection wired to it keeps no stale position. The list's next terminal takes its number.
void tst_ServiceObject::removedTerminal()
{
    Site site(2);
    QTRY_VERIFY_WITH_TIMEOUT(site.ready(), 30000);
    auto client = site.client();
    auto other = site.client();
    QVERIFY(client->setIndex(1).toBool());
    // Both uuids are read while the two terminals are present. They identify the terminals
    // afterwards, when the second one answers to number 1.
    const QString first = client->termUuid(1).toString();
    const QString second = client->termUuid(2).toString();
    QSignalSpy clientGone(client.get(), &ClientObject::sigRemoteTermDisconnected);
    QSignalSpy otherGone(other.get(), &ClientObject::sigRemoteTermDisconnected);

    site.onService([] {
        Manager* manager = ManagerInstance();
        // The manager's slot is called directly, in its own thread, with the terminal at the head
        // of the list, which is the one the client selected.
        manager->onRemoteTermDisconnected(manager->terminals().first());
    });
    QTRY_COMPARE_WITH_TIMEOUT(otherGone.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(clientGone.count(), 1, 30000);
    QCOMPARE(clientGone.at(0).at(0).toString(), first);
    QTRY_VERIFY_WITH_TIMEOUT(
        site.linesOf(*other).contains(QStringLiteral("Remote terminal %1 disconnected").arg(first)), 30000);
    // The macro repeats the expression, so each attempt is a fresh RPC call until the shorter list
    // is seen.
    QTRY_COMPARE_WITH_TIMEOUT(client->termCount().toInt(), 1, 30000);

    // The wired terminal is gone: the getters without argument say so rather than name terminal 2.
    QTRY_COMPARE_WITH_TIMEOUT(client->termUuid().toString(), QString(), 30000);
    QCOMPARE(client->termName().toString(), QString());
    QCOMPARE(client->termType().toInt(), -1);
    // The list has closed up: number 1 now names the former second terminal and number 2 names
    // none.
    QCOMPARE(client->termUuid(1).toString(), second);
    QCOMPARE(client->termUuid(2).toString(), QString());
    QSignalSpy clientWorking(client.get(), &ClientObject::sigTermWorking);
    // Both calls still return true without a terminal. The absence of working notices shows that
    // the remaining terminal was not used in place of the lost one.
    QVERIFY(client->status().toBool());
    QVERIFY(client->scriptCancel().toBool());
    settle(*client);
    QCOMPARE(clientWorking.count(), 0);
    // The selection does not move to the next terminal by itself; the client has to choose again,
    // and may do so on the same connection.
    QVERIFY(client->setIndex(1).toBool());
    QCOMPARE(client->termUuid().toString(), second);
}

void tst_ServiceObject::accessPassword()
{
    const QString hash = AccessPassword::makeHash(QStringLiteral("s3cret"));
    // The service is given the hash through its settings, while clients send the plain password in
    // their URL.
    Site site(1, QStringLiteral("[Service]\nAccessPassword=%1\n\n").arg(hash));

    QElapsedTimer timer;
    timer.start();
    auto right = site.client(QStringLiteral("s3cret"));
    // The time of the first login, which includes deriving the password, is the yardstick for both
    // timing checks below.
    const qint64 one = timer.nsecsElapsed();
    QCOMPARE(right->state(), QtRpc::ClientProxy::Connected);
    QCOMPARE(right->termCount().toInt(), 1);

    // A wrong password is derived off the service's thread: a logged-in client's call made once the guess's
    // handshake is there is answered long before that derivation ends (it waited for it when the service's
    // thread made it).
    const int connected = site.log->messages().filter(QStringLiteral("Client connected.")).size();
    // The wrong login runs in a thread of its own because connect() waits for the answer, and this
    // thread must be free to make its call meanwhile. The client object is created inside that
    // thread and so belongs to it.
    std::unique_ptr<QThread> guesser(QThread::create([&site] {
        ClientObject guess;
        guess.setConnectTimeout(30000);
        guess.connect(site.url(QStringLiteral("guess")));
    }));
    guesser->start();
    // One more "Client connected." line means the guess's connection has been made. The timed call
    // starts from here, while the password is still being derived.
    QTRY_COMPARE_WITH_TIMEOUT(
        site.log->messages().filter(QStringLiteral("Client connected.")).size(), connected + 1, 30000);
    timer.restart();
    QCOMPARE(right->termCount().toInt(), 1);
    const qint64 call = timer.nsecsElapsed();
    // If the call had to wait for the derivation, it would take about as long as the first login.
    // Half of that leaves room for slow machines.
    QVERIFY2(call < one / 2, qPrintable(QStringLiteral("derivation %1 ns, call %2 ns").arg(one).arg(call)));
    // The guess has to be finished before the next step, which relies on its failure having made
    // this address wait.
    QVERIFY(guesser->wait(30000));

    // The guess makes this address wait before its next derivation; these are refused at once, with the answer
    // a wrong password gets.
    for (const QString& password : {QStringLiteral("wrong-pass"), QString(), QStringLiteral("")}) {
        ClientObject refused;
        refused.setConnectTimeout(30000);
        const ReturnValue result = refused.connect(site.url(password));
        QVERIFY(result.isError());
        QCOMPARE(result.errNumber(), 6);
        QCOMPARE(result.errString(), QStringLiteral("Access refused"));
        QVERIFY(refused.state() != QtRpc::ClientProxy::Connected);
    }
    // Four refusals: the guess in its own thread and the three in the loop above.
    QTRY_COMPARE_WITH_TIMEOUT(site.log->messages().filter(QStringLiteral("Access refused.")).size(), 4, 30000);
    for (const QString& line : site.log->messages().filter(QStringLiteral("Access refused.")))
        QVERIFY(line.endsWith(QStringLiteral(": client 127.0.0.1: Access refused.")));
    // The position of a text in messages() serves as the index into lines(), where the level is
    // kept. This depends on both lists having the same order and length.
    QCOMPARE(site.log->lines()
                 .at(site.log->messages().indexOf(site.log->startingWith(QStringLiteral("ServiceObject "))
                                                      .filter(QStringLiteral("Access refused."))
                                                      .first()))
                 .level,
        QStringLiteral("WARN"));

    // A verified password is not derived again: twenty connections take less than twice the first.
    timer.restart();
    // The clients are kept in the vector, so the twenty connections stay open together until the
    // test ends.
    std::vector<std::unique_ptr<ClientObject>> more;
    for (int i = 0; i < 20; ++i) {
        more.push_back(site.client(QStringLiteral("s3cret")));
        QCOMPARE(more.back()->state(), QtRpc::ClientProxy::Connected);
    }
    const qint64 twenty = timer.nsecsElapsed();
    // Deriving the password for each login would take about twenty times the first one's time, far
    // beyond the limit of twice that time.
    QVERIFY2(twenty < 2 * one, qPrintable(QStringLiteral("one %1 ns, twenty %2 ns").arg(one).arg(twenty)));

    // Neither the password, right or wrong, nor its hash reaches a log line.
    QVERIFY(!site.log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    QVERIFY(!site.log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("wrong-pass")));
    // section() counts fields from 0, so this is everything from the hash's fourth field on, with
    // '$' as the separator.
    QVERIFY(!site.log->messages().join(QLatin1Char('\n')).contains(hash.section(QLatin1Char('$'), 3)));
}

void tst_ServiceObject::registeredClientDisconnects()
{
    Site site(1);
    auto a = site.client();
    QVERIFY(a->registerClient(QStringLiteral("A")).toBool());
    // The second registration on the same connection does not replace the first: the log below
    // reports 'A' as already registered, and 'A' is the name unregistered at the end.
    QVERIFY(a->registerClient(QStringLiteral("B")).toBool());
    const QString uuid = a->clientUuid().toString();
    // The log prefix below is built from this text, so its form, upper case and in braces, has to
    // match what the service writes.
    QCOMPARE(uuid, uuid.toUpper());
    QVERIFY(uuid.startsWith(QLatin1Char('{')));
    a->disconnect();
    const QString prefix = QStringLiteral("ServiceObject %1: ").arg(uuid);
    // "ServiceObject destroyed." is the last line expected. Waiting for it makes sure the whole
    // sequence is there before it is collected.
    QTRY_VERIFY_WITH_TIMEOUT(site.log->count(prefix + QStringLiteral("ServiceObject destroyed.")) == 1, 30000);

    QStringList lines = site.log->startingWith(prefix);
    for (QString& line : lines)
        line.remove(0, prefix.size());
    // The reason is the RPC layer's text.
    const QString reason = QStringLiteral("Client disconnected. Reason: ");
    // indexOf() with a QRegExp needs the whole string to match, so ".+" demands that some reason
    // follows. The line is then replaced by the fixed part, which lets the list be compared as a
    // whole.
    const int reasonAt = lines.indexOf(QRegExp(QRegExp::escape(reason) + QStringLiteral(".+")));
    // Stops the test when no such line exists; the index -1 would be invalid in the assignment
    // below.
    QVERIFY(reasonAt >= 0);
    lines[reasonAt] = reason;
    // The order matters as much as the texts. The client is unregistered on disconnect, before its
    // object is destroyed, so the second attempt during destruction finds nothing left to do.
    const QStringList expected {
        QStringLiteral("ServiceObject created."),
        QStringLiteral("Client connected."),
        QStringLiteral("Registering remote client 'A'"),
        QStringLiteral("Remote clinet 'A'' already registered."),
        QStringLiteral("Disconnecting client."),
        QStringLiteral("Unregistering remote client 'A'"),
        QStringLiteral("Client disconnected. Reason: "),
        QStringLiteral("Destroying ServiceObject."),
        QStringLiteral("Remote client already unregistered, or never registered."),
        QStringLiteral("ServiceObject destroyed."),
    };
    QCOMPARE(lines, expected);
    // Although unregistering is attempted twice, the name is reported once.
    QCOMPARE(site.unregistered(), QStringList {QStringLiteral("A")});
}

HUB_TEST_MAIN(tst_ServiceObject)
#include "tst_serviceobject.moc"
