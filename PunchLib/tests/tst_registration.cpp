/*
 * Tests one registration from raw line to stored text. Small builders assemble device lines with a
 * right or wrong check, and the table-driven tests parse them, rebuild a 28-character line from
 * fields, or pass records through a data stream. Expected dates are mostly worked out from today's
 * year, because lines with a shortened year are completed from it. Other tests cover manual
 * entries, text forms and the counter that a newly constructed object takes, also from several
 * threads at once.
 */
#include "reglines.h"

#include <QDataStream>
#include <QSet>
#include <QTest>
#include <QTextStream>

#include <thread>
#include <vector>

namespace {

// A device-73 record: media 11223344, code 1A, 08:30:45, the given day and month bytes, then the terminal ID 0007.
QString vexa73(const QString& dayByte, const QString& monthByte, bool goodCheck)
{
    // The parts put the day byte at offset 22 and the month byte at 24, and the whole comes to 30
    // characters, the stretch the check covers. Media is sent in reversed pairs, 44332211 for
    // 11223344, and the time as second, minute, hour.
    const QString record = QStringLiteral("0044332211") + QStringLiteral("00001A453008") + dayByte + monthByte + "0000";
    // XOR with a non-zero constant changes the check whatever its value. The terminal ID follows
    // the check and is not covered by it.
    const int crc = crc8Vexa73(record) ^ (goodCheck ? 0 : 0x33);
    return record + hex2(crc) + QStringLiteral("0007");
}

// A devices-8x line: 15.10., the given year digit, 08:30, code 1, media 0012AB34, terminal 2.
QString vexa8x(int yearDigit, const QString& month = QStringLiteral("10"))
{
    // One year digit and a two-digit month keep the line at 19 characters, the length by which
    // parse() picks this layout.
    return QStringLiteral("15") + month + QString::number(yearDigit) + QStringLiteral("083010012AB342");
}

QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void otherLengthsChangeNothing_data();
    void otherLengthsChangeNothing();
    void makeRawVexa28xRoundTrips_data();
    void makeRawVexa28xRoundTrips();
    void manual_data();
    void manual();
    void countersAreUniqueAcrossThreads();
    void streamKeepsEveryField_data();
    void streamKeepsEveryField();
    void textForm();
    void datetimeStrAsQDateTimeFormats_data();
    void datetimeStrAsQDateTimeFormats();
};

void TestRegistration::parse_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QDateTime>("datetime");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("media");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("stored");

    const int year = QDate::currentDate().year();
    const int century = year / 100 * 100;
    const int decade = year / 10 * 10;
    const int digit = year % 10;
    // Device 73 sends only the year's place in a block of four: 2026 / 4 * 4 = 2024, and a place
    // of 2 gives 2026 again.
    const int block = year / 4 * 4;
    const QDateTime at87 = local(century + 25, 10, 15, 8, 30, 45);
    const QDateTime at8x = local(year, 10, 15, 8, 30, 0);
    const QDateTime at73 = local(block + 2, 12, 15, 8, 30, 45);
    const QString media87 = QStringLiteral("11223344");
    const QString media8x = QStringLiteral("0012AB34");

    // Device 87: lines without a check get it appended; the century is the current one, without a window.
    QTest::addRow("device-87 33") << line87 << true << at87 << 0x1A << media87 << 5u << withCrc(line87);
    QTest::addRow("device-87 35") << withCrc(line87) << true << at87 << 0x1A << media87 << 5u << withCrc(line87);
    // Hex digits are read in either case, and a matching check is stored as it came, not rewritten
    // in upper case.
    const QString lowerCheck = line87 + hex2(crc8all(line87)).toLower();
    QTest::addRow("device-87 35 lower-case check") << lowerCheck << true << at87 << 0x1A << media87 << 5u << lowerCheck;
    // A wrong check only clears ok; the fields are still filled from the line.
    QTest::addRow("device-87 35 bad check")
        << withBadCrc(line87) << false << at87 << 0x1A << media87 << 5u << withBadCrc(line87);
    const QString line99 = QStringLiteral("99") + line87.mid(2);
    QTest::addRow("device-87 year 99") << line99 << true << local(century + 99, 10, 15, 8, 30, 45) << 0x1A << media87
                                       << 5u << withCrc(line99);
    // Month 13 makes the date invalid and so ok false, yet the check is appended and the code,
    // media and ID are read as usual.
    const QString month13 = QStringLiteral("2513") + line87.mid(4);
    QTest::addRow("device-87 month 13") << month13 << false << QDateTime() << 0x1A << media87 << 5u << withCrc(month13);
    // QString::toInt would accept the leading blank here, and the sign in the next row; the parser
    // takes digits only, so the whole date becomes invalid.
    const QString blankMinute = line87.left(8) + QStringLiteral(" 3") + line87.mid(10);
    QTest::addRow("device-87 blank in minute")
        << blankMinute << false << QDateTime() << 0x1A << media87 << 5u << withCrc(blankMinute);
    const QString signedHour = line87.left(6) + QStringLiteral("+8") + line87.mid(8);
    QTest::addRow("device-87 sign in hour")
        << signedHour << false << QDateTime() << 0x1A << media87 << 5u << withCrc(signedHour);

    // Devices 8x: the year digit names the current decade unless that would lie in the future.
    QTest::addRow("devices-8x 19") << vexa8x(digit) << true << at8x << 1 << media8x << 2u << withCrc(vexa8x(digit));
    QTest::addRow("devices-8x 21") << withCrc(vexa8x(digit)) << true << at8x << 1 << media8x << 2u
                                   << withCrc(vexa8x(digit));
    QTest::addRow("devices-8x 21 bad check")
        << withBadCrc(vexa8x(digit)) << false << at8x << 1 << media8x << 2u << withBadCrc(vexa8x(digit));
    QTest::addRow("devices-8x digit 0") << vexa8x(0) << true << local(decade, 10, 15, 8, 30, 0) << 1 << media8x << 2u
                                        << withCrc(vexa8x(0));
    // In a year ending in 9 no digit lies after it, and digit + 1 would be 10, which makes the
    // line one character too long. In 2026 the digit 7 would mean 2027, so the parser goes back to
    // 2017.
    if (digit < 9)
        QTest::addRow("devices-8x digit after this year")
            << vexa8x(digit + 1) << true << local(decade - 10 + digit + 1, 10, 15, 8, 30, 0) << 1 << media8x << 2u
            << withCrc(vexa8x(digit + 1));
    const QString month13x = withCrc(vexa8x(digit, QStringLiteral("13")));
    QTest::addRow("devices-8x 21 month 13") << month13x << false << QDateTime() << 1 << media8x << 2u << month13x;
    // An unreadable terminal ID counts as 0 and does not clear ok, which depends on the check and
    // the date.
    const QString letterId = vexa8x(digit).left(18) + QLatin1Char('x');
    QTest::addRow("devices-8x terminal id not a digit")
        << letterId << true << at8x << 1 << media8x << 0u << withCrc(letterId);

    // USB reader.
    const QString usb = withCrc(QStringLiteral("20251015083045"
                                               "1A"
                                               "0012AB34"
                                               "05"));
    const QDateTime atUsb = local(2025, 10, 15, 8, 30, 45);
    QTest::addRow("usb-reader 28") << usb << true << atUsb << 0x1A << media8x << 5u << usb;
    const QString usbBad = withBadCrc(usb.left(26));
    QTest::addRow("usb-reader bad check") << usbBad << false << atUsb << 0x1A << media8x << 5u << usbBad;
    // The media keeps the case it was sent in, while the ID 0a is read as hex and gives 10.
    const QString usbLower = withCrc(QStringLiteral("20251015083045"
                                                    "1a"
                                                    "0012ab34"
                                                    "0a"));
    QTest::addRow("usb-reader lower-case hex")
        << usbLower << true << atUsb << 0x1A << QStringLiteral("0012ab34") << 10u << usbLower;
    const QString usbFeb30 = withCrc(QStringLiteral("20250230083045"
                                                    "1A"
                                                    "0012AB34"
                                                    "05"));
    QTest::addRow("usb-reader 30 February") << usbFeb30 << false << QDateTime() << 0x1A << media8x << 5u << usbFeb30;

    // Device 73: day and month as bit fields, the year within a four-year block.
    const QString r73 = vexa73("95", "12", true);
    // 95 hex is 1001 0101: the top two bits give year place 2, the next two the tens digit 1, the
    // low four the units 5. In month byte 12 hex the 0x10 bit adds ten to 2, so the date is 15
    // December.
    QTest::addRow("device-73") << r73 << true << at73 << 0x1A << media87 << 7u << r73;
    const QString r73bad = vexa73("95", "12", false);
    QTest::addRow("device-73 bad check") << r73bad << false << at73 << 0x1A << media87 << 7u << r73bad;
    const QString r73feb31 = vexa73("31", "02", true);
    QTest::addRow("device-73 31 February") << r73feb31 << false << QDateTime() << 0x1A << media87 << 7u << r73feb31;
    // The top two bits take year % 4 and the rest day 1: 0x81 for 2026. The padding matters when
    // year % 4 is 0, where the value has one digit. Month byte 10 hex is ten plus zero, October.
    const QString r73oct
        = vexa73(QStringLiteral("%1").arg(0x40 * (year % 4) + 0x01, 2, 16, QLatin1Char('0')), "10", true);
    QTest::addRow("device-73 this year, 1 October")
        << r73oct << true << local(year, 10, 1, 8, 30, 45) << 0x1A << media87 << 7u << r73oct;
}

void TestRegistration::parse()
{
    QFETCH(QString, raw);
    QFETCH(bool, ok);
    QFETCH(QDateTime, datetime);
    QFETCH(int, code);
    QFETCH(QString, media);
    QFETCH(uint, id);
    QFETCH(QString, stored);

    const Registration reg(raw, 42);
    QCOMPARE(reg.ok(), ok);
    QCOMPARE(reg.datetime(), datetime);
    QCOMPARE(int(reg.code()), code);
    QCOMPARE(reg.media(), media);
    QCOMPARE(reg.id(), id);
    QCOMPARE(reg.raw(), stored);
    QCOMPARE(reg.rowid(), qint64(42));
    QVERIFY(!reg.manual());

    // The stored raw text, check appended, parses again to the same record.
    Registration again;
    // A line that came without a check is now two characters longer, so this parse takes the
    // matching branch instead of the appending one; a line with a wrong check must fail again.
    QCOMPARE(again.parse(reg.raw()), ok);
    QCOMPARE(again.raw(), stored);
    QCOMPARE(again.datetime(), datetime);
    QCOMPARE(again.media(), media);
}

void TestRegistration::otherLengthsChangeNothing_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addRow("20") << QString(20, QLatin1Char('1'));
    QTest::addRow("34") << withCrc(line87).left(34);
    QTest::addRow("0") << QString();
    QTest::addRow("37") << withCrc(line87) + QStringLiteral("00");
}

void TestRegistration::otherLengthsChangeNothing()
{
    QFETCH(QString, raw);
    Registration reg(line87, 7);
    QVariantList before = fields(reg);
    QVERIFY(!reg.parse(raw));
    // Index 1 is ok in fields(). parse() clears it before it looks at the length and touches
    // nothing else until a length matches.
    before[1] = false;
    QCOMPARE(fields(reg), before);

    const Registration fromRaw(raw, -1);
    QVERIFY(!fromRaw.ok());
    QVERIFY(fromRaw.raw().isEmpty());
}

void TestRegistration::makeRawVexa28xRoundTrips_data()
{
    QTest::addColumn<QDateTime>("datetime");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("media");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("parsedMedia");
    QTest::addRow("reader tag") << local(2024, 2, 29, 23, 59, 59) << 0x1A << "0012AB34" << 5u << "0012AB34";
    QTest::addRow("code 0, id 0") << local(2026, 1, 1, 0, 0, 0) << 0 << "00000000" << 0u << "00000000";
    // 255 is the largest ID that fits the two hex digits; a larger one would lengthen the line,
    // since the width is only a minimum.
    QTest::addRow("code 255, id 255") << local(2030, 12, 31, 12, 0, 1) << 255 << "FFFFFFFF" << 255u << "FFFFFFFF";
    // The line is put in upper case before its check is computed, so the media comes back changed
    // in case.
    QTest::addRow("lower-case media") << local(2025, 6, 1, 6, 7, 8) << 0x80 << "00ab12cd" << 17u << "00AB12CD";
}

void TestRegistration::makeRawVexa28xRoundTrips()
{
    QFETCH(QDateTime, datetime);
    QFETCH(int, code);
    QFETCH(QString, media);
    QFETCH(uint, id);
    QFETCH(QString, parsedMedia);

    Registration reg;
    reg.setDatetime(datetime);
    reg.setCode(quint8(code));
    reg.setMedia(media);
    reg.setId(id);
    QVERIFY(reg.makeRawVexa28x());
    QVERIFY(!reg.ok());
    QCOMPARE(reg.raw().size(), int(reg.regLenVexa28x()));
    QCOMPARE(reg.raw(), reg.raw().toUpper());

    const Registration parsed(reg.raw(), -1);
    QVERIFY(parsed.ok());
    QCOMPARE(parsed.datetime(), datetime);
    QCOMPARE(int(parsed.code()), code);
    QCOMPARE(parsed.media(), parsedMedia);
    QCOMPARE(parsed.id(), id);
}

void TestRegistration::manual_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("stored");
    // Exactly 16 characters lose the first six and the last two: 010203 04050607 08. Other lengths
    // are kept whole, as the 15-character row shows.
    QTest::addRow("16 characters") << "0102030405060708"
                                   << "04050607";
    QTest::addRow("8 characters") << "0012AB34"
                                  << "0012AB34";
    QTest::addRow("15 characters") << "010203040506070"
                                   << "010203040506070";
    QTest::addRow("empty") << ""
                           << "";
}

void TestRegistration::manual()
{
    QFETCH(QString, media);
    QFETCH(QString, stored);
    // The constructor drops seconds, so the registration may lie almost a minute back: at 08:30:45
    // it says 08:30:00, which is still after 08:29:45.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    const Registration reg(media, QStringLiteral("Break"));
    const Registration other(media, QStringLiteral("Break"));
    QVERIFY(reg.ok());
    QVERIFY(reg.manual());
    QCOMPARE(reg.media(), stored);
    QCOMPARE(reg.logAct(), QStringLiteral("Break"));
    QCOMPARE(int(reg.code()), 255);
    QCOMPARE(reg.id(), 255u);
    QVERIFY(reg.raw().isEmpty());
    QCOMPARE(reg.time().second(), 0);
    QCOMPARE(reg.time().msec(), 0);
    QVERIFY(reg.datetime() > before && reg.datetime() <= QDateTime::currentDateTime());
    QVERIFY(other.counter() != reg.counter());

    const Registration copy(reg);
    Registration assigned;
    // assigned took its own number when constructed; assignment overwrites it, so copies share the
    // counter of their source.
    assigned = reg;
    QCOMPARE(copy.counter(), reg.counter());
    QCOMPARE(assigned.counter(), reg.counter());
}

void TestRegistration::countersAreUniqueAcrossThreads()
{
    const int perThread = 2000;
    // The vectors exist before any thread starts and each thread appends to its own, so the
    // references stay valid and no lock is needed.
    std::vector<QVector<quint32>> taken(4);
    std::vector<std::thread> threads;
    for (auto& counters : taken) {
        threads.emplace_back([&counters] {
            for (int i = 0; i < perThread; ++i)
                counters.append(Registration(line87, -1).counter());
        });
    }
    for (auto& thread : threads)
        thread.join();

    QSet<quint32> unique;
    for (const auto& counters : taken) {
        for (quint32 c : counters)
            unique.insert(c);
    }
    QCOMPARE(unique.size(), 4 * perThread);
}

void TestRegistration::streamKeepsEveryField_data()
{
    QTest::addColumn<Registration>("reg");
    Registration parsed(line87, 1234567890123LL);
    QTest::addRow("parsed") << parsed;
    QTest::addRow("manual") << Registration(QStringLiteral("0102030405060708"), QStringLiteral("Official"));
    QTest::addRow("default") << Registration();
    // The reader stores raw as it came and never parses it again.
    Registration edited(line87, -1);
    edited.setRaw(QStringLiteral("not a registration"));
    edited.setCode(200);
    QTest::addRow("raw not parsed again") << edited;
}

void TestRegistration::streamKeepsEveryField()
{
    QFETCH(Registration, reg);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << reg;
    QDataStream in(bytes);
    Registration read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // In a list the next registration starts right where this one ends, so the reader must consume
    // exactly what was written.
    QVERIFY(in.atEnd());
    // read drew its own counter when constructed; equal fields show that the stream replaced it.
    // The store number is not among the fields compared.
    QCOMPARE(fields(read), fields(reg));
}

void TestRegistration::textForm()
{
    const Registration reg(line87, -1);
    QString text;
    QTextStream stream(&text);
    stream << reg;
    QCOMPARE(
        text, QStringLiteral("'%1-10-15 08:30:45 11223344 26 5'").arg(QDate::currentDate().year() / 100 * 100 + 25));
    QCOMPARE(reg.dateStr(), reg.datetime().date().toString(Qt::ISODate));
    QCOMPARE(reg.dateStrYMD().mid(4), QStringLiteral("1015"));
    QCOMPARE(reg.timeStr(), QStringLiteral("08:30:45"));
    QCOMPARE(reg.timeStrHMS(), QStringLiteral("083045"));
}

void TestRegistration::datetimeStrAsQDateTimeFormats_data()
{
    QTest::addColumn<QDateTime>("datetime");
    QTest::addRow("one-digit fields") << local(2024, 3, 5, 7, 8, 9);
    QTest::addRow("two-digit fields") << local(2031, 12, 31, 23, 59, 58);
    QTest::addRow("milliseconds dropped") << QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0, 999));
    QTest::addRow("utc") << QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Years 1000 and 9999 bound the digit-by-digit path; year 999 and the invalid value in the
    // rows below go through QDateTime::toString instead.
    QTest::addRow("first four-digit year") << local(1000, 1, 1, 0, 0, 0);
    QTest::addRow("last four-digit year") << local(9999, 12, 31, 23, 59, 59);
    QTest::addRow("three-digit year") << local(999, 12, 31, 23, 59, 59);
    QTest::addRow("invalid") << QDateTime();
}

// The text the databases store: the same as QDateTime gives for the format.
void TestRegistration::datetimeStrAsQDateTimeFormats()
{
    QFETCH(QDateTime, datetime);
    Registration reg;
    reg.setDatetime(datetime);
    QCOMPARE(reg.datetimeStr(), datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
