// The identity getters that the RPC service reads from its own threads, read while the terminal's thread
// writes the name (start-up), the device server's names (echo replies) and the address.

#include "linkfixture.h"

#include <QThread>

#include <atomic>

class tst_TerminalThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void gettersReadFromAnotherThread();
};

void tst_TerminalThreads::gettersReadFromAnotherThread()
{
    openIni(1, {{"Name", "T1"}, {"Host", "127.0.0.1"}, {"Port", closedPort()}, {"UdpUse", false}});
    TerminalTcp terminal(1, nullptr);
    LogRecorder log(&terminal);
    std::atomic<bool> stop {false};
    std::atomic<int> reads {0};
    QStringList seenNames;
    QThread* reader = QThread::create([&] {
        while (!stop) {
            const QString name = terminal.termName();
            if (seenNames.isEmpty() || seenNames.last() != name)
                seenNames << name;
            terminal.deviceOwnerName();
            terminal.deviceOwner();
            terminal.deviceName();
            terminal.host();
            terminal.portInt();
            terminal.port();
            terminal.uuidStr();
            ++reads;
        }
    });
    reader->start();
    // The start-up, with the name, runs while the reader reads.
    QTRY_COMPARE(log.count("[T1] postConstruct"), 1);
    // The reader may have been starved until now: it must read again after the name was set.
    const int readsBeforeName = reads;
    for (int i = 0; i < 200; ++i) {
        terminal.onEcho(QStringLiteral("x/OWNER%1/DEVICE%1").arg(i));
        terminal.setHost(QStringLiteral("127.0.0.%1").arg(i % 250 + 1));
        terminal.setPortInt(2000 + i);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(reads > readsBeforeName + 100);
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(seenNames.last(), QStringLiteral("T1"));
    QCOMPARE(terminal.deviceOwnerName(), QStringLiteral("OWNER199_DEVICE199"));
    QCOMPARE(terminal.portInt(), 2199u);
    closeIni();
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalThreads)
#include "tst_terminalthreads.moc"
