/*
 * Checks the check-byte, CRC, text and date-time functions and the log line budget against fixed
 * expected values. Most tests are table-driven: a slot ending in _data adds the rows, and the slot
 * of the same name runs once per row, fetching the columns by name. The date-time tests write a
 * stream into a byte array and read it back, once with Qt's writer and once field by field for
 * input that must be refused. The budget test depends on real elapsed time.
 */
#include "basislib.h"
#include "linebudget.h"

#include <QDataStream>
#include <QDateTime>
#include <QStringList>
#include <QTest>
#include <QTextStream>
#include <QTimeZone>

// Qt Test finds the private slots by name and runs them in the order declared, so a _data slot
// must keep the exact name of its test plus the suffix.
class TestBasisLib : public QObject
{
    Q_OBJECT

private slots:
    void crc8_data();
    void crc8();
    void crc8all_data();
    void crc8all();
    void crc8Vexa73_data();
    void crc8Vexa73();
    void lrcForms_data();
    void lrcForms();
    void lrcOfBlockEqualsItsBytes();
    void names_data();
    void names();
    void messages();
    void textStreamJoinsLines();
    void readDateTimeKeepsWhatQtWrites_data();
    void readDateTimeKeepsWhatQtWrites();
    void readDateTimeRefusesUnknownZones_data();
    void readDateTimeRefusesUnknownZones();
    void lineBudgetHoldsBackAFloodAndCountsIt();
};

void TestBasisLib::crc8_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("expected");
    // The first is the ROM code 02 1C B8 01 00 00 00 with its known CRC A2, written as the display shows it.
    QTest::addRow("rom code") << "00000001b81c02" << 0xA2;
    QTest::addRow("rom code upper case") << "00000001B81C02" << 0xA2;
    QTest::addRow("generator 1F01") << "00000000001F01" << 0x42;
    QTest::addRow("generator 2001") << "00000000002001" << 0x8B;
    QTest::addRow("generator 2101") << "00000000002101" << 0xBC;
    QTest::addRow("too short") << "0000000000210" << -1;
    QTest::addRow("too long") << "000000000021010" << -1;
    QTest::addRow("not hex") << "0000000000210g" << -1;
    // Fourteen characters long like a good ID, so it is the content and not the length that must
    // cause the refusal.
    QTest::addRow("blank inside") << "000000000 2101" << -1;
    QTest::addRow("empty") << "" << -1;
}

void TestBasisLib::crc8()
{
    QFETCH(QString, id);
    QFETCH(int, expected);
    // The leading :: is needed: inside this class the plain name crc8 means the test slot. The
    // cast turns the short into the int of the expected column, because QCOMPARE wants both sides
    // of one type.
    QCOMPARE(int(::crc8(id)), expected);
}

void TestBasisLib::crc8all_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addRow("check string") << "123456789" << 0xA1;
    QTest::addRow("empty") << "" << 0x00;
    // The check over a text and its own CRC byte is 0: the property a receiver may rely on.
    QTest::addRow("self check") << QStringLiteral("123456789") + QChar(0xA1) << 0x00;
}

void TestBasisLib::crc8all()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(int(::crc8all(text)), expected);
}

void TestBasisLib::crc8Vexa73_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::addRow("check string") << QByteArray("123456789") << 0xF4;
    QTest::addRow("empty") << QByteArray() << 0x00;
    // A single 1 bit shows the polynomial itself: seven shifts bring 0x01 to 0x80, and the eighth
    // pushes the bit out and leaves 0x07.
    QTest::addRow("one byte") << QByteArray("\x01", 1) << 0x07;
    QTest::addRow("high bytes") << QByteArray("\xFF\x80", 2) << 0x5E;
}

void TestBasisLib::crc8Vexa73()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(::crc8Vexa73(bytes)), expected);
    // Latin-1 maps each byte to the character of the same value, so the text overload must give
    // the same CRC even for 0xFF and 0x80.
    QCOMPARE(int(::crc8Vexa73(QString::fromLatin1(bytes))), expected);
}

void TestBasisLib::lrcForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::addRow("empty") << QByteArray() << 0x00;
    QTest::addRow("one byte") << QByteArray("A") << 0x41;
    QTest::addRow("pair cancels") << QByteArray("AA") << 0x00;
    // 0x30 ^ 0x31 = 0x01, ^ 0x32 = 0x33, ^ 0x34 = 0x07.
    QTest::addRow("digits") << QByteArray("0124") << 0x07;
    QTest::addRow("latin-1 high bytes") << QByteArray("\xE9\x80\x01", 3) << int(0x68);
}

void TestBasisLib::lrcForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    const QString text = QString::fromLatin1(bytes);
    // lrc returns char, which is signed on many platforms; going through quint8 keeps a result of
    // 0x80 or more from turning into a negative int.
    QCOMPARE(int(quint8(lrc(bytes))), expected);
    QCOMPARE(int(quint8(lrc(text))), expected);
    // The list form covers each line followed by CR: a single line is the bytes plus one CR.
    QCOMPARE(int(quint8(lrc(QStringList {text}))), expected ^ 0x0D);
    QCOMPARE(lrc(QStringList {text}), lrc(bytes + '\r'));
}

void TestBasisLib::lrcOfBlockEqualsItsBytes()
{
    // An on-line block's lines, split at CR: the check covers every byte between STX and ETX.
    const QByteArray block("0000000123456789012345678\r1A2B\rxyz\r");
    // The block ends in CR, so a plain split would yield a fourth, empty line, and the list form
    // would add one CR too many. Skipping empty parts leaves three lines for three CRs.
    QCOMPARE(lrc(QString::fromLatin1(block).split(QLatin1Char('\r'), Qt::SkipEmptyParts)), lrc(block));
}

void TestBasisLib::names_data()
{
    QTest::addColumn<bool>("isDay");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("sunday") << true << 0 << "Sunday";
    QTest::addRow("monday") << true << 1 << "Monday";
    QTest::addRow("saturday") << true << 6 << "Saturday";
    QTest::addRow("day 7") << true << 7 << "Unknown (7)";
    // 255 is the largest value the parameter can hold, and must be shown as a positive number.
    QTest::addRow("day 255") << true << 255 << "Unknown (255)";
    QTest::addRow("lang 0") << false << 0 << "Magyar";
    QTest::addRow("lang 1") << false << 1 << "English";
    QTest::addRow("lang 2") << false << 2 << "Ellinika";
    QTest::addRow("lang 3") << false << 3 << "Srpski";
    QTest::addRow("lang 4") << false << 4 << "Unknown (4)";
}

void TestBasisLib::names()
{
    QFETCH(bool, isDay);
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(isDay ? dowToString(uchar(value)) : langToString(uchar(value)), expected);
}

void TestBasisLib::messages()
{
    QCOMPARE(lrcMismatchMsg(0x0A, 0xF3), QStringLiteral("LRC mismatch: calculated 0x0A, received 0xF3"));
    QCOMPARE(fmtUnknownResponse('\x15'), QStringLiteral("Unknown response 0x15"));
    // A byte above 0x7F is negative where char is signed; the text must still show two hex digits,
    // not a sign-extended value.
    QCOMPARE(fmtUnknownResponse('\xFE'), QStringLiteral("Unknown response 0xFE"));
}

void TestBasisLib::textStreamJoinsLines()
{
    QString out;
    QTextStream stream(&out);
    // The empty list at the end must write nothing, not even a separator.
    stream << QStringList {"V 1.2", "T 01.02.263", "S 5"} << QStringList();
    stream.flush();
    QCOMPARE(out, QStringLiteral("V 1.2 | T 01.02.263 | S 5"));
}

void TestBasisLib::readDateTimeKeepsWhatQtWrites_data()
{
    QTest::addColumn<QDateTime>("value");
    const QDate date(2026, 3, 29);
    // On this date Belgrade's clocks jump from 02:00 to 03:00, so 02:30 does not exist in the
    // named zone's row; the reader must still agree with Qt about it.
    const QTime time(2, 30, 15, 120);
    QTest::addRow("local") << QDateTime(date, time, Qt::LocalTime);
    QTest::addRow("utc") << QDateTime(date, time, Qt::UTC);
    QTest::addRow("offset") << QDateTime(date, time, Qt::OffsetFromUTC, -5 * 3600);
    QTest::addRow("named zone") << QDateTime(date, time, QTimeZone("Europe/Belgrade"));
    QTest::addRow("offset zone") << QDateTime(date, time, QTimeZone(3600));
    QTest::addRow("null") << QDateTime();
}

void TestBasisLib::readDateTimeKeepsWhatQtWrites()
{
    QFETCH(QDateTime, value);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The number after the date-time shows that the reader takes exactly its own bytes: one too
    // many or too few would spoil the 77.
    out << value << qint32(77);
    QDataStream in(bytes);
    QDateTime read;
    qint32 after = 0;
    readDateTime(in, read) >> after;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read, value);
    // Date-times compare equal when they mean the same instant, so the time spec needs a check of
    // its own.
    QCOMPARE(read.timeSpec(), value.timeSpec());
    QCOMPARE(after, 77);
}

void TestBasisLib::readDateTimeRefusesUnknownZones_data()
{
    QTest::addColumn<int>("spec");
    QTest::addColumn<QString>("zone");
    QTest::addRow("unknown zone name") << int(Qt::TimeZone) << "Nowhere/Foo";
    QTest::addRow("path as zone name") << int(Qt::TimeZone) << "../../../../etc/passwd";
    QTest::addRow("empty zone name") << int(Qt::TimeZone) << "";
    QTest::addRow("offset zone out of range") << int(Qt::TimeZone) << "OffsetFromUtc";
    QTest::addRow("unknown time spec") << 9 << "";
}

void TestBasisLib::readDateTimeRefusesUnknownZones()
{
    QFETCH(int, spec);
    QFETCH(QString, zone);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Written field by field in the layout of Qt's own operator, because a QDateTime object cannot
    // be used to produce these values.
    out << QDate(2026, 1, 2) << QTime(3, 4, 5) << qint8(spec) << zone;
    // This name is Qt's marker for a zone given by its offset, and more fields follow it. The
    // offset of 100 hours, 360000 seconds, lies far outside what a zone can have.
    if (zone == QLatin1String("OffsetFromUtc"))
        out << QStringLiteral("Nowhere/Foo") << qint32(100 * 3600) << QString() << QString() << qint32(0) << QString();
    QDataStream in(bytes);
    // Starts from a valid value, so that the null check below proves that the refusal cleared it.
    QDateTime read = QDateTime::currentDateTime();
    readDateTime(in, read);
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    QVERIFY(read.isNull());
    // What was read can be written again: Qt's own writer crashes on a date-time with an invalid zone.
    QByteArray again;
    QDataStream writer(&again, QIODevice::WriteOnly);
    writer << read;
    QCOMPARE(writer.status(), QDataStream::Ok);
}

void TestBasisLib::lineBudgetHoldsBackAFloodAndCountsIt()
{
    // Three lines per 100 ms: the eight calls that follow are expected to fall into one window,
    // three passing and five held back.
    LineBudget budget(3, 100);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(budget.pass(QStringLiteral("refused")), QStringLiteral("refused"));
    for (int i = 0; i < 5; ++i)
        QVERIFY(budget.pass(QStringLiteral("refused")).isNull());
    // Each try while the window lasts is one more held back.
    QString next;
    int tries = 0;
    QVERIFY(QTest::qWaitFor([&] {
        ++tries;
        next = budget.pass(QStringLiteral("refused"));
        return !next.isNull();
    }));
    // The last try is the one that passes, so it is not counted: with 4 tries the text says 5 + 4
    // - 1 = 8.
    QCOMPARE(next, QStringLiteral("refused (%1 more like it not logged)").arg(5 + tries - 1));
    // The count was reported and reset, and the new window still has room, so this line comes back
    // unchanged.
    QCOMPARE(budget.pass(QStringLiteral("refused")), QStringLiteral("refused"));
}

QTEST_APPLESS_MAIN(TestBasisLib)
#include "tst_basislib.moc"
