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

namespace {

struct LogLine
{
    int level;
    QString text;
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

private:
    // Collects the probe's log lines in the test's thread.
    void collectLog(BackgroundConnector* probe)
    {
        connect(probe, &BackgroundConnector::sigLogWrite, this, [this](int level, const QString& text) {
            m_log.append({level, text});
        });
    }

    QVector<LogLine> m_log;
};

void tst_BackgroundConnector::probesUntilTheServiceAnswers()
{
    m_log.clear();
    const QString password = QStringLiteral("pa:ss@w/rd %x!");
    ContractServer server;
    server.ledger().setAccessPassword(password);
    server.close();

    QElapsedTimer clock;
    clock.start();
    QPointer<BackgroundConnector> probe
        = new BackgroundConnector(QStringLiteral("127.0.0.1"), server.port(), nullptr, password);
    collectLog(probe);
    QStringList seen; // what reached the test's thread, in order
    connect(probe, &BackgroundConnector::connectionAvailable, this, [&] {
        QCOMPARE(QThread::currentThread(), thread());
        seen << QStringLiteral("available");
    });
    connect(probe, &QObject::destroyed, this, [&] { seen << QStringLiteral("destroyed"); });

    QTRY_VERIFY_WITH_TIMEOUT(m_log.size() >= 2, 20000);
    QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(m_log.size() >= 3, 20000);
    QVERIFY(server.reopen());
    QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList {QStringLiteral("available"), QStringLiteral("destroyed")}), 20000);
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
    QCOMPARE(m_log.size(), expected.size());
    const QRegularExpression place(QStringLiteral(" : \\S*backgroundconnector\\.cpp : \\d+\\]$"));
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_log[i].level, expected[i].level);
        QVERIFY2(m_log[i].text.startsWith(expected[i].text), qPrintable(m_log[i].text));
        QVERIFY2(place.match(m_log[i].text).hasMatch(), qPrintable(m_log[i].text));
        QVERIFY(!m_log[i].text.contains(QStringLiteral("pa:ss")));
    }
}

void tst_BackgroundConnector::deletedWhileWaitingMakesNoAttempt()
{
    m_log.clear();
    ContractServer server;
    QPointer<BackgroundConnector> probe = new BackgroundConnector(QStringLiteral("127.0.0.1"), server.port());
    collectLog(probe);
    bool announced = false;
    connect(probe, &BackgroundConnector::connectionAvailable, this, [&] { announced = true; });

    QTRY_COMPARE(m_log.size(), 1);
    probe->deleteLater();
    QTRY_VERIFY(probe.isNull());
    // Past the time of the first attempt, nothing has reached the service.
    QTest::qWait(6000);
    QCOMPARE(server.ledger().admitted(), 0);
    QCOMPARE(m_log.size(), 1);
    QVERIFY(!announced);
}

QTEST_MAIN(tst_BackgroundConnector)
#include "tst_backgroundconnector.moc"
