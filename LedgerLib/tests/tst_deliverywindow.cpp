/*
 * Runs scripts of text steps against DeliveryWindow, the bookkeeping of which rows are sent but
 * not yet acknowledged. Each data row supplies one script, and a single interpreter splits every
 * step into words and calls the window directly, with no database or signals involved. The scripts
 * carry state from step to step, so the order of steps within one matters. After each step other
 * than an acknowledgement, the open state is also checked against the room and the last
 * outstanding row.
 */
#include "deliverywindow_p.h"
#include "warningguard.h"

#include <QTest>

// Each case is a script of steps on one window:
//   "open N", "close", "sent R"
//   "ack R = A,B"     accepted, taking rows A and B
//   "ack R ! <text>"  refused with that text
//   "after R", "room N"
// A refusal must leave the window as it was: from there on, the script runs on a copy taken before the
// refusal as well, and both must answer every later step alike.
class tst_DeliveryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    // Qt Test runs this after each data row, so a captured warning fails the script that caused
    // it.
    void cleanup() { QCOMPARE(WarningGuard::take(), QStringList()); }

    void sequences_data();
    void sequences();
};

void tst_DeliveryWindow::sequences_data()
{
    QTest::addColumn<QStringList>("steps");
    // "after" answers the newest outstanding row, or -1 when none is outstanding. With 3 rows out
    // of 3, "ack 2" takes 1 and 2, leaving row 3: room 2, after 3.
    QTest::addRow("sends within the window")
        << QStringList {"room 0", "open 3", "room 3", "after -1", "sent 1", "sent 2", "sent 3", "room 0", "after 3",
               "ack 2 = 1,2", "room 2", "after 3", "sent 4", "sent 5", "room 0", "ack 5 = 3,4,5", "room 3", "after -1"};
    QTest::addRow("cumulative over rowids with gaps")
        << QStringList {"open 5", "sent 2", "sent 5", "sent 9", "ack 9 = 2,5,9", "after -1", "room 5"};
    QTest::addRow("nothing sent yet") << QStringList {"open 2", "ack 1 ! never sent", "ack 0 ! never sent", "room 2"};
    QTest::addRow("closed") << QStringList {"ack 1 ! never sent", "room 0", "after -1"};
    QTest::addRow("above every row sent")
        << QStringList {"open 3", "sent 1", "sent 2", "ack 3 ! never sent", "ack 2 = 1,2", "ack 3 ! never sent"};
    // Only the exact number of an outstanding row is accepted: 3 lies between 2 and 5 but is
    // refused rather than rounded down to 2.
    QTest::addRow("between two rows sent")
        << QStringList {"open 3", "sent 2", "sent 5", "ack 3 ! never sent", "ack 5 = 2,5"};
    QTest::addRow("twice") << QStringList {"open 3", "sent 1", "sent 2", "ack 1 = 1", "ack 1 ! acknowledged already",
        "ack 2 = 2", "ack 2 ! acknowledged already", "sent 3", "ack 2 ! acknowledged already", "ack 3 = 3"};
    QTest::addRow("below an earlier acknowledgement") << QStringList {
        "open 4", "sent 1", "sent 2", "sent 3", "ack 2 = 1,2", "ack 1 ! acknowledged already", "room 3", "ack 3 = 3"};
    // Closing drops the outstanding rows 5 and 6 and the memory of acknowledgements, so "ack 4" is
    // then "never sent", not "acknowledged already".
    QTest::addRow("closed then reopened resends from the oldest") << QStringList {"open 3", "sent 4", "sent 5",
        "sent 6", "ack 4 = 4", "close", "room 0", "after -1", "ack 5 ! never sent", "open 2", "after -1", "room 2",
        "ack 4 ! never sent", "sent 5", "sent 6", "room 0", "ack 6 = 5,6"};
    // Opening an open window also drops what is outstanding: row 1 can be acknowledged only after
    // it is sent again.
    QTest::addRow("reopened while open") << QStringList {
        "open 2", "sent 1", "sent 2", "open 3", "after -1", "room 3", "ack 1 ! never sent", "sent 1", "ack 1 = 1"};
    // All rows acknowledged and deleted: SQLite numbers the next row 1 again.
    QTest::addRow("rowids start again in an emptied file") << QStringList {"open 3", "sent 7", "sent 8", "ack 8 = 7,8",
        "ack 8 ! acknowledged already", "after -1", "sent 1", "after 1", "ack 8 ! never sent", "ack 1 = 1",
        "ack 1 ! acknowledged already", "sent 2", "ack 2 = 2"};
}

void tst_DeliveryWindow::sequences()
{
    QFETCH(QStringList, steps);
    // Starts with one window that was never opened; each refusal adds another that must keep step
    // with it.
    QVector<DeliveryWindow> windows(1);
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString& op = words.at(0);
        // For "close" there is no second word, and the value is an unused 0.
        const qint64 value = words.value(1).toLongLong();
        const QByteArray where = step.toUtf8();
        if (op == QLatin1String("ack")) {
            // Copied before the loop, because acknowledge() may change the window. The first one
            // can stand for all, as they have answered alike so far.
            const DeliveryWindow before = windows.first();
            const bool accepted = words.at(2) == QLatin1String("=");
            QVector<qint64> expected;
            // In a refusal the fourth word is text, such as "never", which converts to 0; the list
            // is compared only for accepted steps.
            for (const QString& rowid : words.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
                expected << rowid.toLongLong();
            for (DeliveryWindow& window : windows) {
                QVector<qint64> taken;
                const DeliveryWindow::Refusal refusal = window.acknowledge(value, taken);
                QVERIFY2(accepted == (refusal == DeliveryWindow::Refusal::None), where.constData());
                if (accepted)
                    QVERIFY2(taken == expected, where.constData());
                else
                    QCOMPARE(DeliveryWindow::text(refusal), words.mid(3).join(QLatin1Char(' ')));
            }
            // Appended after the loop, since growing the vector inside it would invalidate the
            // iterators.
            if (!accepted)
                windows.append(before);
            continue;
        }
        for (DeliveryWindow& window : windows) {
            if (op == QLatin1String("open"))
                window.open(int(value));
            else if (op == QLatin1String("close"))
                window.close();
            else if (op == QLatin1String("sent"))
                window.sent(value);
            else if (op == QLatin1String("after"))
                QVERIFY2(window.after() == value, where.constData());
            else if (op == QLatin1String("room"))
                QVERIFY2(window.room() == value, where.constData());
            else
                QFAIL(where.constData());
            // An open window has either room or an outstanding row: full gives room 0 with after
            // 3, fresh gives room 3 with after -1. Only a closed one gives 0 and -1.
            QCOMPARE(window.isOpen(), window.room() > 0 || window.after() >= 0);
        }
    }
}

QTEST_APPLESS_MAIN(tst_DeliveryWindow)
#include "tst_deliverywindow.moc"
