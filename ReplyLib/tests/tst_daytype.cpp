/*
 * Checks time spans, day types and week types by their getters, their text form and their bytes in
 * a data stream. Table rows feed spans() and weekType(), while dayType() takes one object through
 * its setters. The template helpers turn a value into text or bytes, so results can be compared
 * without an operator== on the types.
 */
#include "daytype.h"
#include "weektype.h"

#include <QDataStream>
#include <QTest>
#include <QTextStream>

namespace {

template<typename T> QString textOf(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    // QTextStream buffers its output, so without the flush text could still be empty when it is
    // returned.
    stream.flush();
    return text;
}

template<typename T> QByteArray bytesOf(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

// Reads the value back and checks that it writes the same bytes again.
template<typename T> void checkRoundTrip(const T& value)
{
    const QByteArray bytes = bytesOf(value);
    QDataStream in(bytes);
    T read;
    in >> read;
    // On a failure these macros return from the helper only; the calling test is marked as failed
    // but runs on.
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(bytesOf(read), bytes);
}

} // namespace

class TestDayType : public QObject
{
    Q_OBJECT

private slots:
    void spans_data();
    void spans();
    void dayType();
    void weekType_data();
    void weekType();
};

void TestDayType::spans_data()
{
    QTest::addColumn<DayTypeSpan>("span");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<bool>("validFrom");
    QTest::addColumn<bool>("validTo");
    QTest::addRow("default") << DayTypeSpan() << QTime(0, 0) << QTime(0, 0) << true << true;
    QTest::addRow("8:30 to 12:00") << DayTypeSpan(8, 30, 12, 0) << QTime(8, 30) << QTime(12, 0) << true << true;
    // QTime(25, 0) is invalid and equals the null QTime() expected here; the other end stays
    // valid.
    QTest::addRow("from hour 25") << DayTypeSpan(25, 0, 12, 0) << QTime() << QTime(12, 0) << false << true;
    QTest::addRow("to minute 60") << DayTypeSpan(8, 0, 12, 60) << QTime(8, 0) << QTime() << true << false;
    // The span runs past midnight. 23:59 to 00:01 is valid because the two ends are not compared
    // with one another.
    QTest::addRow("from times") << DayTypeSpan(QTime(23, 59), QTime(0, 1)) << QTime(23, 59) << QTime(0, 1) << true
                                << true;
}

void TestDayType::spans()
{
    QFETCH(DayTypeSpan, span);
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(bool, validFrom);
    QFETCH(bool, validTo);
    QCOMPARE(span.from(), from);
    QCOMPARE(span.to(), to);
    QCOMPARE(span.validFrom(), validFrom);
    QCOMPARE(span.validTo(), validTo);
    QCOMPARE(span.valid(), validFrom && validTo);

    const DayType asFirst(1, span, DayTypeSpan());
    const DayType asSecond(2, DayTypeSpan(), span);
    // DayType::validFrom() covers the whole first span: with minute 60 in its end,
    // span.validFrom() is true but asFirst.validFrom() is false.
    QCOMPARE(asFirst.validFrom(), span.valid());
    QVERIFY(asFirst.validTo());
    QCOMPARE(asSecond.validTo(), span.valid());
    QCOMPARE(asSecond.valid(), span.valid());
    checkRoundTrip(span);
    checkRoundTrip(asFirst);
}

void TestDayType::dayType()
{
    const DayType defaults;
    QCOMPARE(int(defaults.id()), 0);
    QCOMPARE(textOf(defaults), QStringLiteral("DayType 0: From 00:00 To 00:00; From 00:00 To 00:00"));

    DayType type(3, DayTypeSpan(8, 30, 12, 0), DayTypeSpan());
    QCOMPARE(textOf(type), QStringLiteral("DayType 3: From 08:30 To 12:00; From 00:00 To 00:00"));
    type.setId(200);
    type.setTo(DayTypeSpan(13, 0, 16, 45));
    QCOMPARE(textOf(type), QStringLiteral("DayType 200: From 08:30 To 12:00; From 13:00 To 16:45"));
    QCOMPARE(type.to().to(), QTime(16, 45));

    // The stream form: the id, then the four times in order.
    QByteArray expected;
    QDataStream out(&expected, QIODevice::WriteOnly);
    // The quint8 matters: a plain int would write four bytes instead of one.
    out << quint8(200) << QTime(8, 30) << QTime(12, 0) << QTime(13, 0) << QTime(16, 45);
    QCOMPARE(bytesOf(type), expected);
    checkRoundTrip(type);
}

void TestDayType::weekType_data()
{
    QTest::addColumn<WeekType>("week");
    QTest::addColumn<QByteArray>("days");
    QTest::addColumn<QString>("text");
    QTest::addRow("default") << WeekType() << QByteArray(7, '\0') << "WeekType 0: 0 0 0 0 0 0 0 ";
    QTest::addRow("1 to 7") << WeekType(2, 1, 2, 3, 4, 5, 6, 7) << QByteArray("\1\2\3\4\5\6\7")
                            << "WeekType 2: 1 2 3 4 5 6 7 ";
    // The length is given because a C string would end at the first zero; 0xC8 is 200.
    QTest::addRow("day type 200") << WeekType(255, 200, 0, 0, 0, 0, 0, 1) << QByteArray("\xC8\0\0\0\0\0\1", 7)
                                  << "WeekType 255: 200 0 0 0 0 0 1 ";
    QTest::addRow("three bytes kept") << WeekType(4, QByteArray("\1\2\3")) << QByteArray("\1\2\3")
                                      << "WeekType 4: 1 2 3 ";
    QTest::addRow("empty kept") << WeekType(5, QByteArray()) << QByteArray() << "WeekType 5: ";
}

void TestDayType::weekType()
{
    QFETCH(WeekType, week);
    QFETCH(QByteArray, days);
    QFETCH(QString, text);
    QCOMPARE(week.dayTypes(), days);
    QCOMPARE(textOf(week), text);
    // The array holds plain char, where 0xC8 may be -56; the cast brings back 200.
    for (int i = 0; i < days.size(); ++i)
        QCOMPARE(int(week.dayType(i)), int(quint8(days.at(i))));
    // The first index past the end; for the empty row that is index 0.
    QCOMPARE(int(week.dayType(days.size())), 0);
    QCOMPARE(int(week.dayType(-1)), 0);

    const QByteArray bytes = bytesOf(week);
    QDataStream in(bytes);
    // Starts with seven zero days, so the three-byte and empty rows show that reading replaces the
    // array instead of filling part of it.
    WeekType read;
    in >> read;
    QCOMPARE(read.id(), week.id());
    QCOMPARE(read.dayTypes(), days);
}

QTEST_GUILESS_MAIN(TestDayType)
#include "tst_daytype.moc"
