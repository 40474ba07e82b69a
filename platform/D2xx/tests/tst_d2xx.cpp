/*
 * Drives the FT_ functions against the simulated backend, with device folders and files made by
 * the tests themselves, and checks what D2xx::userAreaSpan() finds in hand-built EEPROM images.
 * Each test gets a fresh temporary folder that init() selects as the backend; cleanup() removes it
 * and fails the test if warnings were gathered. A test plays the hardware by writing files such as
 * rx or busy and then calls the API. Devices are opened by their index in the last listing, so the
 * tests list before they open.
 */
#include "d2xx.h"
#include "d2xxbackend_p.h"
#include "warningguard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// The simulated backend as the readers and the black-box tests use it, and where libftdi finds the user
// area in an EEPROM image.
class tst_D2xx : public QObject
{
    Q_OBJECT

private:
    // Owned here: made by init() and deleted by cleanup() for each test.
    QTemporaryDir* m_dir = nullptr;

    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(m_dir->path()).filePath(relative);
        // Creates the device folder on the way, so writing any file below a serial is enough to
        // make that device appear.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed check leaves only this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray contents(const QString& relative)
    {
        QFile file(QDir(m_dir->path()).filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void addDevice(const QString& serial, const QByteArray& description)
    {
        write(serial + QStringLiteral("/description"), description + '\n');
        write(serial + QStringLiteral("/userarea"), QByteArray::fromHex("2dc8034142000000000000000000aabb"));
    }

    // Lists the devices and opens the one at `index`.
    FT_HANDLE openAt(int index)
    {
        DWORD count = 0;
        // A new listing first, because the index counts in the last list made; a failure of either
        // call gives null.
        if (FT_CreateDeviceInfoList(&count) != FT_OK)
            return nullptr;
        FT_HANDLE handle = nullptr;
        return FT_Open(index, &handle) == FT_OK ? handle : nullptr;
    }

private slots:
    void initTestCase() { WarningGuard::install(); }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(D2xx::selectBackend(QStringLiteral("sim:") + m_dir->path()));
        QCOMPARE(D2xx::simFolder(), m_dir->path());
    }

    void cleanup()
    {
        delete m_dir;
        QCOMPARE(WarningGuard::take(), QStringList());
    }

    void listsDevicesInNameOrderAndHidesBusyOnes()
    {
        // Created out of order, so the expected order can only come from sorting by name.
        addDevice(QStringLiteral("FT0002"), "Vexa-287 USB RF Tag Reader");
        addDevice(QStringLiteral("FT0001"), "Vexa-284 USB iButton Reader");
        addDevice(QStringLiteral("FT0003"), "Other");
        write(QStringLiteral("FT0003/busy"), QByteArray());
        DWORD count = 0;
        QCOMPARE(FT_CreateDeviceInfoList(&count), FT_OK);
        QCOMPARE(count, DWORD(3));
        FT_DEVICE_LIST_INFO_NODE list[4];
        count = 4;
        QCOMPARE(FT_GetDeviceInfoList(list, &count), FT_OK);
        QCOMPARE(count, DWORD(3));
        QCOMPARE(QByteArray(list[0].SerialNumber), QByteArray("FT0001"));
        QCOMPARE(QByteArray(list[0].Description), QByteArray("Vexa-284 USB iButton Reader"));
        QCOMPARE(QByteArray(list[1].SerialNumber), QByteArray("FT0002"));
        QCOMPARE(QByteArray(list[2].SerialNumber), QByteArray());
        QCOMPARE(QByteArray(list[2].Description), QByteArray());
        FT_HANDLE handle = nullptr;
        // Index 2 is listed but busy, while 3 lies beyond the list, hence the two different
        // statuses.
        QCOMPARE(FT_Open(2, &handle), FT_DEVICE_NOT_OPENED);
        QCOMPARE(FT_Open(3, &handle), FT_DEVICE_NOT_FOUND);
    }

    // The description file as a person or a script writes it: the first line is the description, with or
    // without a line end after it.
    void descriptionIsTheFileFirstLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("description");
        QTest::addRow("line end") << QByteArray("Vexa-284 USB iButton Reader\n")
                                  << QByteArray("Vexa-284 USB iButton Reader");
        QTest::addRow("no line end") << QByteArray("Vexa-284 USB iButton Reader")
                                     << QByteArray("Vexa-284 USB iButton Reader");
        QTest::addRow("CR LF") << QByteArray("Vexa-287 USB RF Tag Reader\r\n")
                               << QByteArray("Vexa-287 USB RF Tag Reader");
        QTest::addRow("two lines") << QByteArray("Vexa-287 USB RF Tag Reader\nmade 2024")
                                   << QByteArray("Vexa-287 USB RF Tag Reader");
        QTest::addRow("empty") << QByteArray() << QByteArray();
    }

    void descriptionIsTheFileFirstLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, description);
        write(QStringLiteral("FT0001/description"), file);
        FT_HANDLE handle = openAt(0);
        QVERIFY(handle);
        FT_DEVICE_LIST_INFO_NODE node;
        DWORD count = 1;
        QCOMPARE(FT_GetDeviceInfoList(&node, &count), FT_OK);
        QCOMPARE(QByteArray(node.SerialNumber), QByteArray("FT0001"));
        QCOMPARE(QByteArray(node.Description), description);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    // More devices than the caller's list holds: the list is filled and no record beyond it is written.
    void neverWritesBeyondTheCallersList()
    {
        // Padded to three digits, S000 to S299, so name order is number order and index 255 is
        // S255.
        for (int i = 0; i < 300; ++i)
            addDevice(QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')), "Vexa-284 USB iButton Reader");
        DWORD count = 0;
        QCOMPARE(FT_CreateDeviceInfoList(&count), FT_OK);
        QCOMPARE(count, DWORD(300));
        // One record more than the call is told about; its marker in Flags shows whether anything
        // was written there.
        std::vector<FT_DEVICE_LIST_INFO_NODE> list(257);
        list[256].Flags = 0xDEADBEEF;
        count = 256;
        QCOMPARE(FT_GetDeviceInfoList(list.data(), &count), FT_OK);
        QCOMPARE(count, DWORD(256));
        QCOMPARE(QByteArray(list[255].SerialNumber), QByteArray("S255"));
        QCOMPARE(list[256].Flags, DWORD(0xDEADBEEF));
    }

    void receivesReadsWritesAndReadsTheUserArea()
    {
        addDevice(QStringLiteral("FT0001"), "Vexa-284 USB iButton Reader");
        FT_HANDLE handle = openAt(0);
        QVERIFY(handle);
        FT_HANDLE second = nullptr;
        QCOMPARE(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);

        DWORD queued = 99;
        QCOMPARE(FT_GetQueueStatus(handle, &queued), FT_OK);
        QCOMPARE(queued, DWORD(0));
        write(QStringLiteral("FT0001/rx"), "abcdef");
        QCOMPARE(FT_GetQueueStatus(handle, &queued), FT_OK);
        QCOMPARE(queued, DWORD(6));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("FT0001/rx"))));
        // The first six bytes are still unread, so these two make 8; reading 5 then leaves 3.
        write(QStringLiteral("FT0001/rx"), "gh");
        QCOMPARE(FT_GetQueueStatus(handle, &queued), FT_OK);
        QCOMPARE(queued, DWORD(8));
        char buffer[8] = {};
        DWORD read = 0;
        QCOMPARE(FT_Read(handle, buffer, 5, &read), FT_OK);
        QCOMPARE(QByteArray(buffer, int(read)), QByteArray("abcde"));
        QCOMPARE(FT_GetQueueStatus(handle, &queued), FT_OK);
        QCOMPARE(queued, DWORD(3));

        DWORD written = 0;
        QCOMPARE(FT_Write(handle, "\x01\x2A\x31", 3, &written), FT_OK);
        QCOMPARE(written, DWORD(3));
        QCOMPARE(FT_Write(handle, "\x01\x2A\x31", 3, &written), FT_OK);
        QCOMPARE(contents(QStringLiteral("FT0001/tx")), QByteArray("\x01\x2A\x31\x01\x2A\x31"));

        unsigned char userArea[16] = {};
        QCOMPARE(FT_EE_UARead(handle, userArea, 16, &read), FT_OK);
        QCOMPARE(read, DWORD(16));
        QCOMPARE(
            QByteArray(reinterpret_cast<char*>(userArea), 16).toHex(), QByteArray("2dc8034142000000000000000000aabb"));

        QCOMPARE(FT_Close(handle), FT_OK);
        handle = openAt(0);
        QVERIFY(handle);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("status");
        QTest::addRow("open") << "fail-open" << QByteArray("3");
        QTest::addRow("queue") << "fail-queue" << QByteArray("4");
        QTest::addRow("read") << "fail-read" << QByteArray("4\n");
        QTest::addRow("write") << "fail-write" << QByteArray("4");
        // Status 0 is FT_OK, so this write succeeds but reports no bytes, unlike the rows that
        // fail.
        QTest::addRow("zero bytes written") << "fail-write" << QByteArray("0");
        QTest::addRow("user area") << "fail-ua" << QByteArray("11");
        QTest::addRow("list") << "fail-list" << QByteArray("18");
    }

    // Each failure file gives its status to the next call of its kind, once.
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, status);
        addDevice(QStringLiteral("FT0001"), "Vexa-284 USB iButton Reader");
        // Two bytes to receive, so the queue and read calls have a result above zero once the
        // failure is used up.
        write(QStringLiteral("FT0001/rx"), "xy");
        // The listing belongs to no single device, so its file lies in the simulation folder
        // itself; the others go in the device's folder.
        write(file == QLatin1String("fail-list") ? file : QStringLiteral("FT0001/") + file, status);
        const FT_STATUS expected = status.trimmed().toUInt();
        const auto call = [&](FT_HANDLE handle, DWORD* result) -> FT_STATUS {
            char buffer[4] = {};
            unsigned char userArea[16] = {};
            if (file == QLatin1String("fail-queue"))
                return FT_GetQueueStatus(handle, result);
            if (file == QLatin1String("fail-read")) {
                // Moves rx into the queue, as FT_Read takes bytes only from there; the count is
                // then overwritten by the read.
                FT_GetQueueStatus(handle, result);
                return FT_Read(handle, buffer, 2, result);
            }
            if (file == QLatin1String("fail-write"))
                return FT_Write(handle, "\x01\x2A\x31", 3, result);
            return FT_EE_UARead(handle, userArea, 16, result);
        };
        // These two strike before there is a handle, so they are checked here and followed by a
        // normal open, which must succeed because the file is gone.
        if (file == QLatin1String("fail-list") || file == QLatin1String("fail-open")) {
            DWORD count = 0;
            FT_HANDLE handle = nullptr;
            // Also needed for fail-open: without a listing FT_Open would find no device at index
            // 0.
            const FT_STATUS got = FT_CreateDeviceInfoList(&count);
            if (file == QLatin1String("fail-list"))
                QCOMPARE(got, expected);
            else
                QCOMPARE(FT_Open(0, &handle), expected);
            handle = openAt(0);
            QVERIFY(handle);
            FT_Close(handle);
            return;
        }
        FT_HANDLE handle = openAt(0);
        QVERIFY(handle);
        DWORD result = 99;
        QCOMPARE(call(handle, &result), expected);
        // Only the row with status 0 gets here, and its count must be 0 although 3 bytes were
        // given.
        if (expected == FT_OK)
            QCOMPARE(result, DWORD(0));
        // The same call again, now without its file: 2 bytes queued or read, 3 written, or 16 of
        // user area.
        QCOMPARE(call(handle, &result), FT_OK);
        QVERIFY(result > 0);
        FT_Close(handle);
    }

    void unpluggedDeviceFailsItsHandle()
    {
        addDevice(QStringLiteral("FT0001"), "Vexa-284 USB iButton Reader");
        FT_HANDLE handle = openAt(0);
        QVERIFY(handle);
        // Deleting the folder plays the unplugging. The queue status looks for the folder and
        // fails, but closing doesn't need it and must still succeed.
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("FT0001"))).removeRecursively());
        DWORD queued = 0;
        QCOMPARE(FT_GetQueueStatus(handle, &queued), FT_IO_ERROR);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void userAreaSpan_data()
    {
        QTest::addColumn<QByteArray>("eeprom");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        // A 93C46 image (FT232R): manufacturer at 0x18 (10 bytes), product at 0x22 (56), serial at 0x5A (18).
        QByteArray small(128, '\0');
        // Pairs of offset and length follow from 0x0E on. The high bit of the offset is left out
        // here: 0x98 means 0x18. The last string ends at 0x5A + 0x12 = 0x6C, where the user area
        // starts, and the final 2 bytes are kept for the checksum: 128 - 2 - 108 = 18 bytes.
        small[0x0E] = char(0x98);
        small[0x0F] = 0x0A;
        small[0x10] = char(0xA2);
        small[0x11] = 0x38;
        small[0x12] = char(0xDA);
        small[0x13] = 0x12;
        QTest::addRow("128-byte image") << small << 0x6C << 128 - 2 - 0x6C;
        QByteArray reordered = small;
        // The serial now ends at 0x22 and the manufacturer at 0x6C: the area must start after the
        // highest end, not after the serial's.
        reordered[0x12] = char(0x98);
        reordered[0x0E] = char(0xDA);
        reordered[0x0F] = 0x12;
        reordered[0x13] = 0x0A;
        QTest::addRow("serial before manufacturer") << reordered << 0x6C << 128 - 2 - 0x6C;
        // A 93C56 image (FT2232H): offsets are whole bytes.
        QByteArray large(256, '\0');
        // The high bit counts here: 0xC6 + 0x12 = 0xD8, leaving 256 - 2 - 216 = 38 bytes.
        large[0x0E] = char(0x9A);
        large[0x0F] = 0x0C;
        large[0x10] = char(0xA6);
        large[0x11] = 0x20;
        large[0x12] = char(0xC6);
        large[0x13] = 0x12;
        QTest::addRow("256-byte image") << large << 0xD8 << 256 - 2 - 0xD8;
        QByteArray full = small;
        // 0x5A + 0x24 = 0x7E, right at the checksum: the start is valid but the length is 0.
        full[0x13] = 0x24;
        QTest::addRow("strings reach the checksum") << full << 0x7E << 0;
        QByteArray outside = small;
        // 0x5A + 0x30 = 0x8A, beyond the 128 bytes, so there is no area: offset -1 and length 0.
        outside[0x13] = 0x30;
        QTest::addRow("descriptor past the end") << outside << -1 << 0;
        // 16 bytes end before the serial's descriptor at 0x12 and 0x13, so it can't be read.
        QTest::addRow("truncated image") << QByteArray(16, '\0') << -1 << 0;
    }

    void userAreaSpan()
    {
        QFETCH(QByteArray, eeprom);
        QFETCH(int, offset);
        QFETCH(int, length);
        const D2xx::UserAreaSpan span = D2xx::userAreaSpan(eeprom);
        QCOMPARE(span.offset, offset);
        QCOMPARE(span.length, length);
    }
};

QTEST_GUILESS_MAIN(tst_D2xx)
#include "tst_d2xx.moc"
