// Which client a free terminal serves next: steps of one terminal's admissions, each "start X" (a request of X
// started), "refuse X" (one was refused), "may X" (X may start now) or "wait X" (X may not); "-" is a request
// that carries no client.

#include "clientturns_p.h"
#include "warningguard.h"

#include <QTest>

class tst_ClientTurns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void turns_data();
    void turns();
};

void tst_ClientTurns::turns_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QString>("steps");

    constexpr int longHold = 3600 * 1000;
    QTest::addRow("a client alone goes on") << longHold << "start A may A start A may A";
    QTest::addRow("a client refused meanwhile goes first") << longHold << "start A refuse B wait A wait A may B";
    QTest::addRow("the one held back goes next")
        << longHold << "start A refuse B wait A refuse A start B wait B may A start A may A";
    QTest::addRow("any other client may start") << longHold << "start A refuse B may C start C may A";
    QTest::addRow("a client refused during its own request") << longHold << "start A refuse A may A";
    QTest::addRow("requests without a client do not wait") << longHold << "start A refuse - may A";
    QTest::addRow("requests without a client do not take a turn")
        << longHold << "start A refuse B may - start - wait A";
    // A client that does not ask again within the hold loses its turn.
    QTest::addRow("the hold lapses") << 0 << "start A refuse B wait A may A start A may A";
}

void tst_ClientTurns::turns()
{
    QFETCH(int, holdMs);
    QFETCH(QString, steps);

    ClientTurns turns(holdMs);
    QHash<QString, QUuid> clients {{QStringLiteral("-"), QUuid()}};
    const QStringList words = steps.split(QLatin1Char(' '));
    for (int i = 0; i + 1 < words.size(); i += 2) {
        const QString& step = words.at(i);
        const QString& name = words.at(i + 1);
        if (!clients.contains(name))
            clients.insert(name, QUuid::createUuid());
        const QUuid client = clients.value(name);
        const QString where = QStringLiteral("step %1: %2 %3").arg(i / 2 + 1).arg(step, name);
        if (step == QLatin1String("start"))
            turns.started(client);
        else if (step == QLatin1String("refuse"))
            turns.refused(client);
        else
            QVERIFY2(turns.mayStart(client) == (step == QLatin1String("may")), qPrintable(where));
    }
}

QTEST_GUILESS_MAIN(tst_ClientTurns)
#include "tst_clientturns.moc"
