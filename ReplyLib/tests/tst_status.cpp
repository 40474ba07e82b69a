/*
 * Pins down what a status reply turns into, field by field, and how a Status is printed, streamed
 * and wrapped for QML. parse() starts from a Status with known old values, so a row also states
 * which fields a failing reply changed before it was given up. The table is built around the
 * current year, because replies carry a shortened year that is completed from today's date. The
 * stream and QML tests compare field lists through fields().
 */
#include "statusqml.h"

#include <QDataStream>
#include <QDebug>
#include <QTest>
#include <QTextStream>

namespace {

// Every field set to a value no reply in the table produces, to see which ones a parse changes.
Status prefilled()
{
    Status status;
    status.setVersion(QStringLiteral("old"));
    status.setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    status.setDow(9);
    status.setBuffer(1);
    status.setReset(2);
    status.setFatal(3);
    status.setDip(4);
    status.setSerial(5);
    status.setLang(1);
    return status;
}

// line5 is the line at index 5. A lineCount of 8 adds X 6 and X 7; one below 6 still gives six
// lines.
QStringList longReply(const QString& time, const QString& line5, int lineCount)
{
    QStringList lines {QStringLiteral("V 0873A"), QStringLiteral("T ") + time, QStringLiteral("S 5"),
        QStringLiteral("R 12"), QStringLiteral("F 0"), line5};
    while (lines.size() < lineCount)
        lines << QStringLiteral("X %1").arg(lines.size());
    return lines;
}

// Keeps the leading zero, so 2005 gives 05 and the time word keeps its fixed width.
QString yy(int year)
{
    return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0'));
}

// ok comes first, and streamLeavesOkAlone() relies on that position.
QVariantList fields(const Status& s)
{
    return {
        s.ok(), s.version(), s.datetime(), s.dow(), s.buffer(), s.reset(), s.fatal(), s.dip(), s.serial(), s.lang()};
}

QByteArray streamed(const Status& status)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << status;
    return bytes;
}

} // namespace

class TestStatus : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void textForm();
    void debugForm();
    void streamLeavesOkAlone();
    void qmlWrapper();
};

void TestStatus::parse_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QDateTime>("datetime");
    QTest::addColumn<int>("dow");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<int>("reset");
    QTest::addColumn<int>("fatal");
    QTest::addColumn<int>("dip");
    QTest::addColumn<uint>("serial");
    QTest::addColumn<int>("lang");

    const Status old = prefilled();
    const int year = QDate::currentDate().year();
    // Date, weekday digit and time follow one another without a gap: in 2025 the parts 15.10.25, 3
    // and 08:30:45 make a word of 17 characters.
    const QString time = QStringLiteral("15.10.") + yy(year) + QStringLiteral("308:30:45");
    const QDateTime at(QDate(year, 10, 15), QTime(8, 30, 45));
    const QDateTime atNoSeconds(QDate(year, 10, 15), QTime(8, 30));
    const QString v = QStringLiteral("0873A");

    // The D line serves three fields: 193 is 11000001 in binary, and the expected language 3
    // equals its top two bits, the expected serial 1 the rest.
    QTest::addRow("8 lines, D 193") << longReply(time, "D 193", 8) << true << v << at << 3 << 5 << 12 << 0 << 193 << 1u
                                    << 3;
    QTest::addRow("6 lines, D 10") << longReply(time, "D 10", 6) << true << v << at << 3 << 5 << 12 << 0 << 10 << 10u
                                   << 0;
    // With 9 lines the line at index 5 carries the serial in hex, in either letter case: 0x1A2B is
    // 6699. DIP and language keep the old 4 and 1.
    QTest::addRow("9 lines, I 1a2B") << longReply(time, "I 1a2B", 9) << true << v << at << 3 << 5 << 12 << 0 << 4
                                     << 6699u << 1;
    // 14 characters end after the minutes and 15 after the next colon; the seconds then count as
    // 0.
    QTest::addRow("time word of 14") << longReply(time.left(14), "D 193", 8) << true << v << atNoSeconds << 3 << 5 << 12
                                     << 0 << 193 << 1u << 3;
    QTest::addRow("time word of 15") << longReply(time.left(15), "D 193", 8) << true << v << atNoSeconds << 3 << 5 << 12
                                     << 0 << 193 << 1u << 3;
    // One digit of the seconds is left, and the word is refused before the old datetime is
    // replaced.
    QTest::addRow("time word of 16") << longReply(time.left(16), "D 193", 8) << false << v << old.datetime() << 9 << 1
                                     << 2 << 3 << 4 << 5u << 1;
    // Two digits one above this year's mean the century before: in 2025, 26 is 1926. In a year
    // ending in 99 the next pair is 00, which is not above it, so the row is left out.
    if (year % 100 != 99) {
        const QString nextYear = QStringLiteral("15.10.") + yy(year + 1) + QStringLiteral("308:30:45");
        QTest::addRow("two digits after this year")
            << longReply(nextYear, "D 193", 8) << true << v
            << QDateTime(QDate(year + 1 - 100, 10, 15), QTime(8, 30, 45)) << 3 << 5 << 12 << 0 << 193 << 1u << 3;
    }
    // The text has the right shape but the date does not exist: the datetime becomes invalid
    // instead of staying old, and the fields after it are untouched.
    QTest::addRow("31 February") << longReply(
        QStringLiteral("31.02.") + yy(year) + QStringLiteral("308:30:45"), "D 193", 8)
                                 << false << v << QDateTime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    QTest::addRow("time text with letters") << longReply(QStringLiteral("15.10.2a308:30:45"), "D 193", 8) << false << v
                                            << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    QStringList noV = longReply(time, "D 193", 8);
    noV[0] = QStringLiteral("X 0873A");
    QTest::addRow("first line not a version")
        << noV << false << "old" << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    QStringList bareV = noV;
    bareV[0] = QStringLiteral("V  ");
    QTest::addRow("version line without its word")
        << bareV << false << "old" << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    QStringList bareT = longReply(time, "D 193", 8);
    bareT[1] = QStringLiteral("T  ");
    QTest::addRow("time line without its word")
        << bareT << false << v << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    QStringList badResets = longReply(time, "D 193", 8);
    badResets[3] = QStringLiteral("R x");
    // The lines before the bad one are taken over: the buffer is the new 5, while the resets are
    // still the old 2.
    QTest::addRow("resets line malformed") << badResets << false << v << at << 3 << 5 << 2 << 3 << 4 << 5u << 1;
    QTest::addRow("DIP line where the serial belongs")
        << longReply(time, "D 193", 9) << false << v << at << 3 << 5 << 12 << 0 << 4 << 5u << 1;
    QTest::addRow("empty lines") << QStringList(QVector<QString>(8).toList()) << false << "old" << old.datetime() << 9
                                 << 1 << 2 << 3 << 4 << 5u << 1;
    QTest::addRow("two lines") << QStringList {"V 0873A", "T " + time} << false << "old" << old.datetime() << 9 << 1
                               << 2 << 3 << 4 << 5u << 1;
    QTest::addRow("no lines") << QStringList() << false << "old" << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;

    // Device 73: counters, clock and identity; the year counts within a four-year block.
    const QString clock = QStringLiteral("%1.12.15 08:30:45").arg(year % 4);
    // The clock line starts with year digit, month and day: 2025 is 1 in its four-year block, so
    // 1.12.15 means 15 December 2025.
    const QDateTime at73(QDate(year, 12, 15), QTime(8, 30, 45));
    // 291 is 0x123, the first three digits of 1230 read as hex. Weekday, resets, fatals, DIP and
    // language are not set by this form and keep their old values.
    QTest::addRow("device-73") << QStringList {"01 02 1230", clock, "7301 1a2b"} << true << "7301" << at73 << 9 << 291
                               << 2 << 3 << 4 << 6699u << 1;
    // A digit one above this year's falls in the block before: in 2025, digit 2 is 2022, three
    // years back. Digit 3 has no higher one in the block.
    if (year % 4 < 3)
        QTest::addRow("device-73 year after this one")
            << QStringList {"01 02 1230", QStringLiteral("%1.12.15 08:30:45").arg(year % 4 + 1), "7301 1a2b", "", ""}
            << true << "7301" << QDateTime(QDate(year - 3, 12, 15), QTime(8, 30, 45)) << 9 << 291 << 2 << 3 << 4
            << 6699u << 1;
    QTest::addRow("device-73 counters lack a word") << QStringList {"01 1230", clock, "7301 1a2b"} << false << "old"
                                                    << old.datetime() << 9 << 1 << 2 << 3 << 4 << 5u << 1;
    // The buffer is new but the version old: the counters are read first, the identity next and
    // the clock last.
    QTest::addRow("device-73 identity lacks a word") << QStringList {"01 02 1230", clock, "7301"} << false << "old"
                                                     << old.datetime() << 9 << 291 << 2 << 3 << 4 << 5u << 1;
    QTest::addRow("device-73 date lacks a part") << QStringList {"01 02 1230", "2.12 08:30:45", "7301 1a2b"} << false
                                                 << "7301" << old.datetime() << 9 << 291 << 2 << 3 << 4 << 6699u << 1;
    QTest::addRow("device-73 clock lacks the time")
        << QStringList {"01 02 1230", "2.12.15", "7301 1a2b"} << false << "7301" << old.datetime() << 9 << 291 << 2 << 3
        << 4 << 6699u << 1;
    // A clock with a bad minute makes the datetime invalid, whereas the clocks above that lack a
    // part leave the old one.
    QTest::addRow("device-73 minute not a number")
        << QStringList {"01 02 1230", QStringLiteral("%1.12.15 08:xx:45").arg(year % 4), "7301 1a2b"} << false << "7301"
        << QDateTime() << 9 << 291 << 2 << 3 << 4 << 6699u << 1;
}

void TestStatus::parse()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, ok);
    QFETCH(QString, version);
    QFETCH(QDateTime, datetime);
    QFETCH(int, dow);
    QFETCH(int, buffer);
    QFETCH(int, reset);
    QFETCH(int, fatal);
    QFETCH(int, dip);
    QFETCH(uint, serial);
    QFETCH(int, lang);

    Status status = prefilled();
    QCOMPARE(status.parse(lines), ok);
    QCOMPARE(status.ok(), ok);
    QCOMPARE(status.version(), version);
    // An invalid expected datetime stands for an invalid result in general, so just the validity
    // is checked.
    if (datetime.isValid())
        QCOMPARE(status.datetime(), datetime);
    else
        QVERIFY(!status.datetime().isValid());
    QCOMPARE(int(status.dow()), dow);
    QCOMPARE(int(status.buffer()), buffer);
    QCOMPARE(int(status.reset()), reset);
    QCOMPARE(int(status.fatal()), fatal);
    QCOMPARE(int(status.dip()), dip);
    QCOMPARE(status.serial(), serial);
    QCOMPARE(int(status.lang()), lang);

    // The constructor parses the same way from the initial values.
    QCOMPARE(Status(lines).ok(), ok);
}

void TestStatus::textForm()
{
    Status status;
    status.setVersion(QStringLiteral("0873A"));
    status.setDateTime(QDateTime(QDate(2025, 10, 15), QTime(8, 30, 45)));
    status.setDow(3);
    status.setBuffer(5);
    status.setReset(12);
    status.setDip(10);
    status.setSerial(6699);
    status.setLang(3);
    QString text;
    QTextStream stream(&text);
    stream << status;
    stream.flush();
    // The fatals were left at their initial 0. DIP and serial appear in decimal and in upper-case
    // hex: 10 is 0xA and 6699 is 0x1A2B.
    QCOMPARE(text, QStringLiteral("0873A 2025-10-15 08:30:45 3 (Wednesday) 5 12 0 10 (0xA) 6699 (0x1A2B) 3 (Srpski) "));
    QCOMPARE(status.dipHex(), QStringLiteral("A"));
    QCOMPARE(status.serialHex(), QStringLiteral("1A2B"));
}

void TestStatus::debugForm()
{
    QString text;
    // The QDebug is a temporary, so its end at the close of the statement has flushed the output
    // into text before it is split.
    QDebug(&text) << Status(longReply(QStringLiteral("15.10.25308:30:45"), "D 193", 8));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList labels {
        "Version:", "DateTime:", "DOW:", "Buffer:", "Resets:", "Fatals:", "DIP:", "Serial:", "Lang:"};
    QCOMPARE(lines.size(), labels.size() + 1);
    for (int i = 0; i < labels.size(); ++i)
        QVERIFY2(lines.at(i).trimmed().startsWith(labels.at(i)), qPrintable(lines.at(i)));
    QVERIFY(lines.at(2).contains(QStringLiteral("Wednesday")));
    QVERIFY(lines.at(8).contains(QStringLiteral("Srpski")));
}

void TestStatus::streamLeavesOkAlone()
{
    const Status sent(longReply(QStringLiteral("15.10.25308:30:45"), "D 193", 8));
    QVERIFY(sent.ok());
    const QByteArray bytes = streamed(sent);

    Status fresh;
    QDataStream in(bytes);
    in >> fresh;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVariantList expected = fields(sent);
    expected[0] = false;
    QCOMPARE(fields(fresh), expected);

    // Here ok is true beforehand, and reading does not clear it.
    Status parsedBefore = sent;
    QDataStream again(bytes);
    again >> parsedBefore;
    QVERIFY(parsedBefore.ok());
}

void TestStatus::qmlWrapper()
{
    const Status status(longReply(QStringLiteral("15.10.25308:30:45"), "D 193", 8));
    QObject parent;
    StatusQml original(status);
    // original is declared after parent and so is destroyed first; the other way round parent
    // would delete an object on the stack.
    original.setParent(&parent);
    original.setObjectName(QStringLiteral("original"));

    const QStringList names {"ok", "version", "buffer", "resets", "fatals", "dip", "serial", "dateTime"};
    const QVariantList values {status.ok(), status.version(), status.buffer(), status.reset(), status.fatal(),
        status.dip(), status.serial(), status.datetime()};
    const QMetaObject* meta = original.metaObject();
    for (int i = 0; i < names.size(); ++i) {
        // The offset skips the properties inherited from QObject, such as objectName; names
        // follows the order of the Q_PROPERTY lines.
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        QCOMPARE(QString::fromLatin1(property.name()), names.at(i));
        QVERIFY(!property.isWritable());
        QVERIFY(!property.hasNotifySignal());
        QCOMPARE(original.property(property.name()), values.at(i));
    }

    const StatusQml copy(original);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(fields(copy.status()), fields(status));
    StatusQml assigned;
    assigned = original;
    QVERIFY(assigned.objectName().isEmpty());
    QCOMPARE(fields(assigned.status()), fields(status));

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << original;
    QCOMPARE(bytes, streamed(status));
}

QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
