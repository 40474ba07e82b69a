// The connection probe against a contract service that is down at first and then comes up: its timing,
// its log lines, one announcement from another thread after its own link has closed, and its end.

#include "warningguard.h"

#include "backgroundconnector.h"
#include "contractserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <mutex>
#include <vector>

namespace {

struct LogLine
{
    int level;
    QString text;
};

// What the probe told the test's thread, in order. Connected by signature: such a connection holds no slot
// object that the probe's thread would free while the test's thread has just run it, a hand-over inside Qt
// that the race detector cannot see. The log lines are taken in the probe's thread, under a lock of the
// test's own, so the texts the probe wrote there are read here after a hand-over the detector sees.
class ProbeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ProbeWatcher(BackgroundConnector* probe)
    {
        connect(probe, SIGNAL(sigLogWrite(int, QString, quintptr, void*)), this, SLOT(onLog(int, QString)),
            Qt::DirectConnection);
        connect(probe, SIGNAL(connectionAvailable()), this, SLOT(onAvailable()));
        connect(probe, SIGNAL(destroyed()), this, SLOT(onDestroyed()));
    }

    // A copy of its own: a shared one would be read here while the probe's thread appends to it.
    std::vector<LogLine> log() const
    {
        const std::lock_guard<std::mutex> lock(m_logLock);
        return m_log;
    }

    QStringList seen;
    bool inOwnThread = true;

private slots:
    void onLog(int level, const QString& text)
    {
        const std::lock_guard<std::mutex> lock(m_logLock);
        m_log.push_back({level, text});
    }
    void onAvailable()
    {
        inOwnThread = inOwnThread && QThread::currentThread() == thread();
        seen << QStringLiteral("available");
    }
    void onDestroyed() { seen << QStringLiteral("destroyed"); }

private:
    mutable std::mutex m_logLock;
    std::vector<LogLine> m_log;
};

} // namespace

class tst_BackgroundConnector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void probesUntilTheServiceAnswers();
    void deletedWhileWaitingMakesNoAttempt();
};

void tst_BackgroundConnector::probesUntilTheServiceAnswers()
{
    const QString password = QStringLiteral("pa:ss@w/rd %x!");
    ContractServer server;
    server.ledger().setAccessPassword(password);
    server.close();

    QElapsedTimer clock;
    clock.start();
    QPointer<BackgroundConnector> probe
        = new BackgroundConnector(QStringLiteral("127.0.0.1"), server.port(), nullptr, password);
    ProbeWatcher watcher(probe);

    QTRY_VERIFY_WITH_TIMEOUT(int(watcher.log().size()) >= 2, 20000);
    QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(int(watcher.log().size()) >= 3, 20000);
    QVERIFY(server.reopen());
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.seen, (QStringList {QStringLiteral("available"), QStringLiteral("destroyed")}), 20000);
    QVERIFY(watcher.inOwnThread);
    QVERIFY(probe.isNull());

    // The probe closed its link before it announced the service; the service sees that end.
    QTRY_COMPARE(server.ledger().ended(), 1);
    QCOMPARE(server.ledger().admitted(), 1);
    QCOMPARE(server.ledger().passwordsSeen(), QStringList {password});

    const QString url = QStringLiteral("Connection probe to tcp://127.0.0.1:%1/NorviService").arg(server.port());
    const QVector<LogLine> expected {
        {4, QStringLiteral("Scheduling connection probe. [BackgroundConnector::postConstruct : ")},
        {4, url + QStringLiteral(" [BackgroundConnector::onConnectionTimer : ")},
        {2, url + QStringLiteral(" failed. [BackgroundConnector::onConnectionTimer : ")},
        {4, url + QStringLiteral(" [BackgroundConnector::onConnectionTimer : ")},
        {4, url + QStringLiteral(" succeeded. [BackgroundConnector::onConnectionTimer : ")},
    };
    const std::vector<LogLine> log = watcher.log();
    QCOMPARE(int(log.size()), expected.size());
    const QRegularExpression place(QStringLiteral(" : \\S*backgroundconnector\\.cpp : \\d+\\]$"));
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(log[i].level, expected[i].level);
        QVERIFY2(log[i].text.startsWith(expected[i].text), qPrintable(log[i].text));
        QVERIFY2(place.match(log[i].text).hasMatch(), qPrintable(log[i].text));
        QVERIFY(!log[i].text.contains(QStringLiteral("pa:ss")));
    }
}

void tst_BackgroundConnector::deletedWhileWaitingMakesNoAttempt()
{
    constexpr int periodMs = 300;
    ContractServer server;
    QPointer<BackgroundConnector> probe
        = new BackgroundConnector(QStringLiteral("127.0.0.1"), server.port(), nullptr, QString(), periodMs);
    ProbeWatcher watcher(probe);

    QTRY_COMPARE(int(watcher.log().size()), 1);
    probe->deleteLater();
    QTRY_COMPARE(watcher.seen, QStringList {QStringLiteral("destroyed")});
    // Past the time of the first attempt, nothing has reached the service.
    QTest::qWait(3 * periodMs);
    QCOMPARE(server.ledger().admitted(), 0);
    QCOMPARE(int(watcher.log().size()), 1);
    QCOMPARE(watcher.seen, QStringList {QStringLiteral("destroyed")});
}

QTEST_MAIN(tst_BackgroundConnector)
#include "tst_backgroundconnector.moc"
