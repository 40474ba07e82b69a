/*
 * Checks how UserArea turns raw bytes into fields and fields back into bytes. The table for
 * reads() holds hex strings that go two ways: wrapped by the constructor, which must leave them as
 * they are, and through set(), which rewrites bytes 0-8 in a uniform form. The setter tests start
 * from a zeroed 16-byte area and compare the bytes that result. The last test uses an area too
 * short for its fields.
 */
#include "userarea.h"

#include <QTest>

// The user area's fields as the reader's EEPROM holds them, and how they are written back.
class tst_UserArea : public QObject
{
    Q_OBJECT

private:
    // The conversion operator is not const, hence the plain reference; the result is a copy that
    // later setter calls do not change.
    static QByteArray bytesOf(UserArea& ua) { return static_cast<QByteArray&>(ua); }

private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("useDB");
        QTest::addColumn<bool>("useKB");
        QTest::addColumn<int>("mediaLen");
        QTest::addColumn<int>("beepCount");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("ec");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("afterSet");
        // Byte 0 0x2D: useDB, media-length code 3, beep code 2.
        QTest::addRow("flags and codes") << QByteArray::fromHex("2d00000000000000000000000000ffee") << true << false
                                         << 16 << 6 << 0 << 0 << QString()
                                         << QByteArray::fromHex("2d00002020202020200000000000ffee");
        // 0x02 sets bit 1 alone, so useKB is on and bits 4-6 give code 0. Writing back turns the
        // zeros of the empty name into blanks (0x20).
        QTest::addRow("beep code 0 is 8")
            << QByteArray::fromHex("02") + QByteArray(15, '\0') << false << true << 8 << 8 << 0 << 0 << QString()
            << QByteArray::fromHex("020000202020202020") + QByteArray(7, '\0');
        // 0xF4 is 1111 0100: media code 1 gives 12, beep code 7 gives 8 - 7 = 1, and without bit 7
        // the byte becomes 0x74.
        QTest::addRow("beep code 7 is 1, bit 7 cleared")
            << QByteArray::fromHex("f4") + QByteArray(15, '\0') << false << false << 12 << 1 << 0 << 0 << QString()
            << QByteArray::fromHex("740000202020202020") + QByteArray(7, '\0');
        QTest::addRow("name up to the zero byte")
            << QByteArray::fromHex("00000041420000000000000000000000") << false << false << 8 << 8 << 0 << 0 << "AB"
            << QByteArray::fromHex("000000414220202020") + QByteArray(7, '\0');
        // Cutting at the zero byte leaves " A B "; the outer blanks go, the inner one stays. The x
        // bytes from 9 on must survive the rewrite.
        QTest::addRow("name trimmed of blanks")
            << QByteArray::fromHex("000000204120422000") + QByteArray(7, 'x') << false << false << 8 << 8 << 0 << 0
            << "A B" << QByteArray::fromHex("000000412042202020") + QByteArray(7, 'x');
        // 0xC8 is 200 unsigned, and 200 - 256 = -56 as a signed byte.
        QTest::addRow("signed id and ec")
            << QByteArray::fromHex("00c87f") + QByteArray(13, '\0') << false << false << 8 << 8 << -56 << 127
            << QString() << QByteArray::fromHex("00c87f202020202020") + QByteArray(7, '\0');
        // Each accented letter is one byte here, so the name fills all six places and gets no
        // padding.
        QTest::addRow("Latin-1 name") << QByteArray::fromHex("000000e9e8414243440000") + QByteArray(5, '\0') << false
                                      << false << 8 << 8 << 0 << 0 << QString::fromUtf8("éèABCD")
                                      << QByteArray::fromHex("000000e9e84142434400") + QByteArray(6, '\0');
    }

    void reads()
    {
        QFETCH(QByteArray, bytes);
        // The constructor gets its own array, so bytes stays the reference for the comparison
        // below.
        QByteArray copy = bytes;
        UserArea ua(copy);
        QTEST(ua.useDB(), "useDB");
        QTEST(ua.useKB(), "useKB");
        QTEST(ua.mediaLen(), "mediaLen");
        QTEST(ua.beepCount(), "beepCount");
        QTEST(ua.id(), "id");
        QTEST(ua.ec(), "ec");
        QTEST(ua.name(), "name");
        QCOMPARE(ua.lenUA(), 16);
        // Building the object only reads; unlike set(), it does not pad the name or clear bit 7.
        QCOMPARE(bytesOf(ua), bytes);

        UserArea set;
        set.set(reinterpret_cast<uchar*>(bytes.data()), bytes.size());
        QTEST(bytesOf(set), "afterSet");
        // The padding added by the rewrite must not show up in the name when it is read again.
        QTEST(set.name(), "name");
        QTEST(set.beepCount(), "beepCount");
    }

    // The zeros stay zeros until a setter runs: the name bytes are not yet blanks, and code 0
    // stands for 8 in both lengths and beeps.
    void startsAsZeros()
    {
        UserArea ua;
        QCOMPARE(bytesOf(ua), QByteArray(16, '\0'));
        QCOMPARE(ua.mediaLen(), 8);
        QCOMPARE(ua.beepCount(), 8);
        QCOMPARE(ua.name(), QString());
    }

    void setters_data()
    {
        // Chooses the overload under test: 0 and 2 take the enum, 1 and 3 the plain int code.
        QTest::addColumn<int>("setter");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("byte0");
        QTest::addColumn<int>("mediaLen");
        QTest::addColumn<int>("beepCount");
        // 7 is no named length, so it becomes MediaLen16, code 3, and 3 << 2 is 0x0C.
        QTest::addRow("MediaLen 7 stores 3") << 0 << 7 << 0x0C << 16 << 8;
        QTest::addRow("MediaLen 2 stays") << 0 << 2 << 0x08 << 14 << 8;
        QTest::addRow("media code 7 keeps its low bits") << 1 << 7 << 0x0C << 16 << 8;
        // 5 & 3 is 1, stored as 1 << 2 = 0x04, which reads as 12.
        QTest::addRow("media code 5 keeps its low bits") << 1 << 5 << 0x04 << 12 << 8;
        QTest::addRow("BeepCount 9 stores 0") << 2 << 9 << 0x00 << 8 << 8;
        QTest::addRow("BeepCount 7 stays") << 2 << 7 << 0x70 << 8 << 1;
        // 9 & 7 is 1, stored as 1 << 4 = 0x10, which reads as 8 - 1 = 7.
        QTest::addRow("beep code 9 keeps its low bits") << 3 << 9 << 0x10 << 8 << 7;
    }

    void setters()
    {
        QFETCH(int, setter);
        QFETCH(int, value);
        UserArea ua;
        switch (setter) {
        case 0:
            // The cast selects the enum overload, which replaces unnamed values; the int overload
            // masks them instead.
            ua.setMediaLen(UserArea::MediaLen(value));
            break;
        case 1:
            ua.setMediaLen(value);
            break;
        case 2:
            ua.setBeepCount(UserArea::BeepCount(value));
            break;
        default:
            ua.setBeepCount(value);
        }
        QTEST(int(uchar(bytesOf(ua).at(0))), "byte0");
        QTEST(ua.mediaLen(), "mediaLen");
        QTEST(ua.beepCount(), "beepCount");
    }

    // Every setter writes all fields back, the others keeping their values.
    void settersWriteEveryField()
    {
        UserArea ua;
        ua.setUseDB(true);
        ua.setUseKB(true);
        ua.setMediaLen(UserArea::MediaLen14);
        ua.setBeepCount(UserArea::Beep2);
        ua.setId(-56);
        // Too wide for one byte: only 0xFF is stored, which reads back as -1.
        ua.setEC(0x1FF);
        ua.setName(QStringLiteral("AB"));
        // Byte 0 is 1 (useDB) + 2 (useKB) + 2 << 2 (MediaLen14) + 6 << 4 (Beep2) = 0x6B.
        QCOMPARE(bytesOf(ua), QByteArray::fromHex("6bc8ff414220202020") + QByteArray(7, '\0'));
        ua.setName(QStringLiteral("ABCDEFGH"));
        QCOMPARE(ua.name(), QStringLiteral("ABCDEF"));
        QCOMPARE(ua.id(), -56);
        QCOMPARE(ua.ec(), -1);
        QCOMPARE(ua.beepCount(), 2);
    }

    // A user area shorter than its fields reads zeros for the missing bytes and writes only its own.
    void shortUserArea()
    {
        QByteArray bytes = QByteArray::fromHex("2dc8");
        UserArea ua(bytes);
        QCOMPARE(ua.id(), -56);
        QCOMPARE(ua.ec(), 0);
        QCOMPARE(ua.name(), QString());
        ua.setName(QStringLiteral("XY"));
        // The new name has no bytes to go to, and the array must not grow to make room for it.
        QCOMPARE(bytesOf(ua), QByteArray::fromHex("2dc8"));
        QCOMPARE(ua.lenUA(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_UserArea)
#include "tst_userarea.moc"
