// The on-line listener against a simulated terminal that sends its blocks over loopback TCP.

#include "basislib.h"
#include "cmdnodata.h"
#include "cmdonline.h"
#include "simlink.h"
#include "wirebytes.h"

#include <ctime>

using Chunks = QList<QByteArray>;

namespace {

// These two lines check to 0x00: the listener must take a zero check byte as a byte like any other.
const QStringList regs {
    QStringLiteral("25101508304501A000044332211000005"), QStringLiteral("25101508304601A000044332211000006")};

const QStringList regs2 {QStringLiteral("25101508304701A000044332211000007")};

// A listener on the host end of a link, switched on-line as a free terminal does.
struct Listener
{
    SimLink link;
    CmdOnLine* listener = nullptr;
    QSignalSpy* regsSpy = nullptr;
    QSignalSpy* ignoredSpy = nullptr;
    int delivered = 0;

    explicit Listener(bool check = true, LinkKind wire = LinkKind::Tcp)
        : link(wire)
    {
        if (!link.ok())
            return;
        listener = new CmdOnLine(link.probe, check);
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, listener, &CmdOnLine::newData);
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, link.probe,
            [this](const QByteArray& b) { delivered += b.size(); });
        regsSpy = new QSignalSpy(listener, &CmdOnLine::sigRegs);
        ignoredSpy = new QSignalSpy(listener, &CmdOnLine::sigRegsIgnored);
        listener->onLineChange(true);
    }
    ~Listener()
    {
        delete regsSpy;
        delete ignoredSpy;
    }
    bool ok() const { return listener != nullptr; }
    // Sends each chunk once the one before it has been handed to the listener, so the listener sees
    // exactly these chunks.
    bool sendChunks(const Chunks& chunks)
    {
        for (const QByteArray& chunk : chunks) {
            const int target = delivered + chunk.size();
            link.sim.send(chunk);
            if (!QTest::qWaitFor([&] { return delivered == target; }, 3000))
                return false;
        }
        return true;
    }
};

QByteArray corrupt(QByteArray bytes)
{
    bytes.back() = char(bytes.back() ^ 0x21);
    return bytes;
}

} // namespace

class TestCmdOnLine : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void answerAfterStore_data();
    void answerAfterStore();
    void onLineChangeDiscardsOpenBlock();
    void unfinishedBlockDiscardedAfterTimeout();
    void receiveBufferIsCapped();
    void capKeepsTheTailFromTheLastSoh_data();
    void capKeepsTheTailFromTheLastSoh();
    void longOpenBlockCostsLinearTime_data();
    void longOpenBlockCostsLinearTime();
    void bufferDownloadAfterSendOrder();
    void garbageNeverBreaksTheListener();
};

// What the terminal sends, chunk by chunk, and what the listener answers and hands on.
void TestCmdOnLine::blocks_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<QList<QByteArray>>("answers"); // the terminal's view after each chunk
    QTest::addColumn<QStringList>("lines"); // empty: no block handed on
    QTest::addColumn<bool>("buffer");

    const QByteArray live = TerminalSim::opening(false);
    const QByteArray buffer = TerminalSim::opening(true);
    const QByteArray block = TerminalSim::block(regs);
    const QByteArray none;

    QTest::addRow("buffer block: opening answered at once")
        << Chunks {buffer, block} << true << false << QList<QByteArray> {ACK, ACK + ACK} << regs << true;
    QTest::addRow("live block: no ACK before the block")
        << Chunks {live, block} << true << false << QList<QByteArray> {none, ACK} << regs << false;
    QTest::addRow("live block in one chunk")
        << Chunks {live + block} << true << false << QList<QByteArray> {ACK} << regs << false;
    QTest::addRow("buffer block in one chunk")
        << Chunks {buffer + block} << true << false << QList<QByteArray> {ACK + ACK} << regs << true;
    QTest::addRow("block split inside its text") << Chunks {live, block.left(9), block.mid(9)} << true << false
                                                 << QList<QByteArray> {none, none, ACK} << regs << false;
    QTest::addRow("wrong check byte") << Chunks {live, corrupt(block)} << true << false << QList<QByteArray> {none, NAK}
                                      << QStringList() << false;
    QTest::addRow("wrong check byte, checking off")
        << Chunks {live, corrupt(block)} << false << false << QList<QByteArray> {none, ACK} << regs << false;
    const QByteArray withEmptyLine = QByteArray(1, Wire::STX) + "A\r\rB\r" + Wire::ETX + lrc(QStringList {"A", "B"});
    QTest::addRow("empty line dropped") << Chunks {live, withEmptyLine} << true << false
                                        << QList<QByteArray> {none, ACK} << QStringList {"A", "B"} << false;
    QTest::addRow("a U anywhere opens a live block")
        << Chunks {"xxU", block} << true << false << QList<QByteArray> {none, ACK} << regs << false;
    QTest::addRow("a v anywhere opens a buffer block")
        << Chunks {"v", block} << true << false << QList<QByteArray> {ACK, ACK + ACK} << regs << true;
    QTest::addRow("idle bytes wait for an opening")
        << Chunks {"12", live, block} << true << false << QList<QByteArray> {none, none, ACK} << regs << false;
    QTest::addRow("ignored live block") << Chunks {live, block} << true << true << QList<QByteArray> {NAK, NAK}
                                        << QStringList() << false;
    QTest::addRow("ignored buffer block")
        << Chunks {buffer + block} << true << true << QList<QByteArray> {NAK} << QStringList() << false;
}

void TestCmdOnLine::blocks()
{
    QFETCH(Chunks, chunks);
    QFETCH(bool, check);
    QFETCH(bool, ignore);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, lines);
    QFETCH(bool, buffer);

    Listener l(check);
    QVERIFY(l.ok());
    l.listener->ignoreRegsChange(ignore);
    for (int i = 0; i < chunks.size(); ++i) {
        QVERIFY(l.sendChunks({chunks.at(i)}));
        // The listener answers within newData; a round trip to the terminal shows nothing more is coming.
        QTRY_COMPARE(l.link.sim.received(), answers.at(i));
        QTest::qWait(20);
        QCOMPARE(l.link.sim.received(), answers.at(i));
    }
    QCOMPARE(l.regsSpy->size(), lines.isEmpty() ? 0 : 1);
    if (!lines.isEmpty()) {
        QCOMPARE(l.regsSpy->first().at(0).toStringList(), lines);
        QCOMPARE(l.regsSpy->first().at(1).toBool(), buffer);
    }
    QCOMPARE(l.ignoredSpy->size(), ignore ? 1 : 0);
    if (ignore)
        QCOMPARE(l.ignoredSpy->first().at(0).value<CmdOnLine*>(), l.listener);
    QVERIFY(!l.listener->inProgress());
}

// Answered after the store: the accepted block is handed on at once, but only the store's answer (or its
// absence) puts ACK or NAK on the wire. Bytes that come meanwhile are taken once the block is answered.
void TestCmdOnLine::answerAfterStore_data()
{
    QTest::addColumn<LinkKind>("wire");
    QTest::addColumn<bool>("buffer");
    QTest::addColumn<QString>("answer"); // "stored", "not stored", "overdue" or "off-line" (a command started)
    QTest::addColumn<QByteArray>("meanwhile"); // sent while the answer is awaited
    QTest::addColumn<QByteArray>("afterAnswer"); // what the listener writes for those bytes
    QTest::addColumn<QStringList>("heldLines"); // the block among them, answered stored

    const QByteArray none;
    const QByteArray nextLive = TerminalSim::opening(false) + TerminalSim::block(regs2);
    const QByteArray nextBuffer = TerminalSim::opening(true) + TerminalSim::block(regs2);
    const struct
    {
        LinkKind wire;
        const char* name;
    } wires[] = {{LinkKind::Tcp, "tcp"}, {LinkKind::Pty, "pty"}};
    for (const auto& w : wires) {
        const auto row
            = [&w](const char* name) -> QTestData& { return QTest::addRow("%s: %s", w.name, name) << w.wire; };
        row("live block stored") << false << "stored" << none << none << QStringList();
        row("buffer block stored") << true << "stored" << none << none << QStringList();
        row("live block not stored") << false << "not stored" << none << none << QStringList();
        row("buffer block not stored") << true << "not stored" << none << none << QStringList();
        row("live block overdue") << false << "overdue" << none << none << QStringList();
        row("buffer block, a command takes the line") << true << "off-line" << none << none << QStringList();
        row("buffer block overdue") << true << "overdue" << none << none << QStringList();
        row("a live block meanwhile") << false << "stored" << nextLive << none << regs2;
        row("a buffer block meanwhile") << true << "not stored" << nextBuffer << ACK << regs2;
        row("a buffer opening meanwhile, overdue")
            << false << "overdue" << TerminalSim::opening(true) << ACK << QStringList();
    }
}

void TestCmdOnLine::answerAfterStore()
{
    QFETCH(LinkKind, wire);
    QFETCH(bool, buffer);
    QFETCH(QString, answer);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QByteArray, afterAnswer);
    QFETCH(QStringList, heldLines);

    Listener l(true, wire);
    QVERIFY(l.ok());
    l.listener->setAnswerAfterStore(true);
    QSignalSpy overdue(l.listener, &CmdOnLine::sigStoreOverdue);
    const QByteArray openingAnswer = buffer ? ACK : QByteArray();

    QVERIFY(l.sendChunks({TerminalSim::opening(buffer) + TerminalSim::block(regs)}));
    QCOMPARE(l.regsSpy->size(), 1);
    QCOMPARE(l.regsSpy->first().at(0).toStringList(), regs);
    QCOMPARE(l.regsSpy->first().at(1).toBool(), buffer);
    if (!meanwhile.isEmpty())
        QVERIFY(l.sendChunks({meanwhile}));
    // The block stays open and unanswered, whatever came after it.
    QVERIFY(l.listener->inProgress());
    QCOMPARE(l.link.probe->writtenBytes(), openingAnswer);
    QCOMPARE(l.regsSpy->size(), 1);

    QByteArray written = openingAnswer;
    if (answer == QLatin1String("overdue")) {
        QVERIFY(overdue.wait(5 * CmdOnLine::StoreAnswerMs));
        written += NAK;
    } else if (answer == QLatin1String("off-line")) {
        l.listener->onLineChange(false);
        QCOMPARE(overdue.size(), 1);
        written += NAK;
    } else {
        l.listener->answerStored(answer == QLatin1String("stored"));
        written += answer == QLatin1String("stored") ? ACK : NAK;
    }
    QCOMPARE(overdue.size(), answer == QLatin1String("overdue") || answer == QLatin1String("off-line") ? 1 : 0);
    written += afterAnswer;
    QCOMPARE(l.link.probe->writtenBytes(), written);
    QCOMPARE(l.regsSpy->size(), heldLines.isEmpty() ? 1 : 2);
    if (!heldLines.isEmpty()) {
        QCOMPARE(l.regsSpy->last().at(0).toStringList(), heldLines);
        QVERIFY(l.listener->inProgress());
        l.listener->answerStored(true);
        written += ACK;
    }
    // A buffer opening among the held bytes leaves its block open; anything else has been answered.
    QCOMPARE(l.listener->inProgress(), afterAnswer == ACK && heldLines.isEmpty());
    // An answer that comes late finds nothing to answer.
    l.listener->answerStored(true);
    QCOMPARE(l.link.probe->writtenBytes(), written);
    QTRY_COMPARE(l.link.sim.received(), written);
}

// The terminal becomes busy halfway through a block: the block is dropped without an answer.
void TestCmdOnLine::onLineChangeDiscardsOpenBlock()
{
    Listener l;
    QVERIFY(l.ok());
    const QByteArray block = TerminalSim::block(regs);
    QVERIFY(l.sendChunks({TerminalSim::opening(true)}));
    QVERIFY(l.listener->inProgress());
    l.listener->onLineChange(false);
    QVERIFY(!l.listener->inProgress());
    QVERIFY(l.sendChunks({block})); // off-line: dropped
    l.listener->onLineChange(true);
    QVERIFY(l.sendChunks({block})); // on-line again, but without its opening
    QVERIFY(l.sendChunks({TerminalSim::opening(false) + block}));
    QTRY_COMPARE(l.link.sim.received(), ACK + ACK);
    QCOMPARE(l.regsSpy->size(), 1);
}

// An opened block whose text never completes is dropped 5000 ms after its last byte, unanswered.
void TestCmdOnLine::unfinishedBlockDiscardedAfterTimeout()
{
    Listener l;
    QVERIFY(l.ok());
    const QByteArray block = TerminalSim::block(regs);
    QVERIFY(l.sendChunks({TerminalSim::opening(false), block.left(10)}));
    QElapsedTimer sinceLast;
    sinceLast.start();
    QVERIFY(l.listener->inProgress());
    QTRY_VERIFY_WITH_TIMEOUT(!l.listener->inProgress(), 8000);
    QVERIFY2(sinceLast.elapsed() >= 4900, qPrintable(QString::number(sinceLast.elapsed())));
    QVERIFY(l.sendChunks({block.mid(10)}));
    QTest::qWait(20);
    QCOMPARE(l.link.sim.received(), QByteArray());
    QCOMPARE(l.regsSpy->size(), 0);
}

// A terminal that floods an open block never makes the listener hold more than its cap.
void TestCmdOnLine::receiveBufferIsCapped()
{
    Listener l;
    QVERIFY(l.ok());
    QVERIFY(l.sendChunks({TerminalSim::opening(false)}));
    const QByteArray flood(16 * 1024, 'A');
    for (int i = 0; i < 4 && l.listener->inProgress(); ++i)
        QVERIFY(l.sendChunks({flood}));
    QVERIFY(!l.listener->inProgress());
    QVERIFY(l.sendChunks({TerminalSim::opening(false) + TerminalSim::block(regs)}));
    QTRY_COMPARE(l.regsSpy->size(), 1);
}

// Idle noise up to the cap, then a block in the chunk that crosses it: the block is answered and taken.
void TestCmdOnLine::capKeepsTheTailFromTheLastSoh_data()
{
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<bool>("buffer");
    QTest::addRow("65,500 digits, then a live block") << QByteArray(65500, '7') << false;
    QByteArray withSoh;
    while (withSoh.size() < 65500)
        withSoh += QByteArray("\x01x12345", 8);
    QTest::addRow("stray SOHs in the noise, then a buffer block") << withSoh << true;
}

void TestCmdOnLine::capKeepsTheTailFromTheLastSoh()
{
    QFETCH(QByteArray, noise);
    QFETCH(bool, buffer);
    Listener l;
    QVERIFY(l.ok());
    Chunks chunks;
    for (int i = 0; i < noise.size(); i += 4096)
        chunks << noise.mid(i, 4096);
    QVERIFY(l.sendChunks(chunks));
    QVERIFY(!l.listener->inProgress());
    QVERIFY(l.sendChunks({TerminalSim::opening(buffer) + TerminalSim::block(regs)}));
    QTRY_COMPARE(l.regsSpy->size(), 1);
    QCOMPARE(l.regsSpy->first().at(0).toStringList(), regs);
    QCOMPARE(l.regsSpy->first().at(1).toBool(), buffer);
    QTRY_COMPARE(l.link.sim.received(), buffer ? ACK + ACK : ACK);
}

// An open block that grows byte by byte costs each byte once: these took minutes of CPU when every chunk
// searched all the bytes held again.
void TestCmdOnLine::longOpenBlockCostsLinearTime_data()
{
    QTest::addColumn<int>("stxCount");
    QTest::addColumn<int>("chunkSize");
    QTest::addRow("65,000 STX in 1 KiB chunks") << 65000 << 1024;
    QTest::addRow("2,000 STX one per chunk") << 2000 << 1;
}

void TestCmdOnLine::longOpenBlockCostsLinearTime()
{
    QFETCH(int, stxCount);
    QFETCH(int, chunkSize);
    Listener l;
    QVERIFY(l.ok());
    const QByteArray text(stxCount, Wire::STX);
    // The block's text runs from its first STX to the ETX: all the STX but the first.
    const QString line = QString::fromLatin1(text.mid(1));
    const std::clock_t cpuStart = std::clock();
    l.listener->newData(TerminalSim::opening(true));
    for (int i = 0; i < text.size(); i += chunkSize)
        l.listener->newData(text.mid(i, chunkSize));
    QVERIFY(l.listener->inProgress());
    l.listener->newData(ETX + lrc(QStringList {line}));
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    QVERIFY2(cpuSeconds < 10, qPrintable(QStringLiteral("%1 s of CPU").arg(cpuSeconds)));
    QCOMPARE(l.regsSpy->size(), 1);
    QCOMPARE(l.regsSpy->first().at(0).toStringList(), QStringList {line});
    QTRY_COMPARE(l.link.sim.received(), ACK + ACK);
}

// "T" makes the terminal send its stored registrations; the listener takes them block by block.
void TestCmdOnLine::bufferDownloadAfterSendOrder()
{
    Listener l;
    QVERIFY(l.ok());
    QStringList stored;
    for (int i = 0; i < 7; ++i)
        stored << QStringLiteral("2510150830%1").arg(i, 2, 10, QLatin1Char('0'))
                + QStringLiteral("01A0000443322110000%1").arg(i, 2, 10, QLatin1Char('0'));
    l.link.sim.model.regs = stored;
    l.link.sim.model.regsPerBlock = 3;
    // As a terminal does: the listener is off while the command runs, on again once it ended.
    l.listener->onLineChange(false);
    auto* send = new CmdSend(l.link.probe);
    QObject::connect(l.link.probe, &TerminalSimProbe::sigBytes, send, &Cmd::newData);
    QObject::connect(send, &Cmd::sigCmdFinish, l.listener, [&l] { l.listener->onLineChange(true); });
    send->start();
    QTRY_COMPARE(l.regsSpy->size(), 3);
    QStringList got;
    for (const QList<QVariant>& signal : *l.regsSpy) {
        got << signal.at(0).toStringList();
        QVERIFY(signal.at(1).toBool());
    }
    QCOMPARE(got, stored);
    QTRY_COMPARE(l.link.sim.model.regsSent, 7);
}

// Random bytes from the terminal: the listener answers only ACK or NAK and still takes a real block after.
void TestCmdOnLine::garbageNeverBreaksTheListener()
{
    Listener l(true);
    QVERIFY(l.ok());
    l.link.sim.setGarbage(true, 7);
    int sent = 0;
    for (int round = 0; round < 40; ++round) {
        l.listener->ignoreRegsChange(round % 5 == 0);
        const int count = 1 + round * 13 % 200;
        l.link.sim.sendGarbage(count);
        sent += count;
        QTest::qWait(5);
    }
    QTRY_COMPARE(l.delivered, sent);
    const QByteArray answers = l.link.sim.received();
    QVERIFY(std::all_of(answers.begin(), answers.end(), [](char b) { return b == Wire::ACK || b == Wire::NAK; }));
    l.listener->ignoreRegsChange(false);
    l.listener->onLineChange(false);
    l.listener->onLineChange(true);
    l.link.sim.clearLog();
    const int before = l.regsSpy->size();
    QVERIFY(l.sendChunks({TerminalSim::opening(false) + TerminalSim::block(regs)}));
    QTRY_COMPARE(l.regsSpy->size(), before + 1);
    QCOMPARE(l.regsSpy->last().at(0).toStringList(), regs);
}

QTEST_GUILESS_MAIN(TestCmdOnLine)
#include "tst_cmdonline.moc"
