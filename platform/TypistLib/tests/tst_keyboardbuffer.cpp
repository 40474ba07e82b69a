/*
 * Checks the mapping from text to key events row by row, then runs KeyboardBuffer with a sink file
 * instead of the device. The expected sequences are built by taps() and shifted(), independently
 * of the lookup tables under test. The sink test has to set the environment variable before its
 * first instance() call, because the constructor reads it once.
 */
#include "keyboardbuffer.h"
#include "keyevents_p.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/input-event-codes.h>

// Lets the event lists travel as a test data column, which QTest stores by meta-type.
Q_DECLARE_METATYPE(QVector<KeyEvent>)

namespace {

QVector<KeyEvent> taps(std::initializer_list<ushort> codes)
{
    QVector<KeyEvent> events;
    for (const ushort code : codes)
        events << KeyEvent {code, true} << KeyEvent {code, false};
    return events;
}

QVector<KeyEvent> shifted(ushort code)
{
    return QVector<KeyEvent> {{KEY_LEFTSHIFT, true}} + taps({code}) + QVector<KeyEvent> {{KEY_LEFTSHIFT, false}};
}

} // namespace

// The keys that type a tag text (the virtual keyboard itself needs /dev/uinput, which CI has not), and the
// file that stands in for it.
class tst_KeyboardBuffer : public QObject
{
    Q_OBJECT

private slots:
    void keyEvents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("newLine");
        QTest::addColumn<QVector<KeyEvent>>("events");
        QTest::addRow("empty") << QString() << false << QVector<KeyEvent>();
        QTest::addRow("empty, new line") << QString() << true << taps({KEY_ENTER});
        QTest::addRow("digits, 0 after 9") << "0190" << false << taps({KEY_0, KEY_1, KEY_9, KEY_0});
        QTest::addRow("lower-case hex") << "af" << false << taps({KEY_A, KEY_F});
        QTest::addRow("upper case holds Shift") << "A2" << false << shifted(KEY_A) + taps({KEY_2});
        QTest::addRow("letters off the row order") << "qz" << false << taps({KEY_Q, KEY_Z});
        // Makes 14 events: four for each shifted letter, two for each digit and two for the Enter.
        QTest::addRow("tag text with Enter")
            << "B81C" << true << shifted(KEY_B) + taps({KEY_8, KEY_1}) + shifted(KEY_C) + taps({KEY_ENTER});
        QTest::addRow("blank and line end") << "1 \n2" << false << taps({KEY_1, KEY_SPACE, KEY_ENTER, KEY_2});
        // The literal is split so that the 3 is not read as another digit of the hex escape before
        // it. The dash, the accented letter and the control character give no events.
        QTest::addRow("others left out") << QString::fromUtf8("-é\x01"
                                                              "3")
                                         << false << taps({KEY_3});
    }

    void keyEvents()
    {
        QFETCH(QString, text);
        QFETCH(bool, newLine);
        QFETCH(QVector<KeyEvent>, events);
        const QVector<KeyEvent> got = keyEventsForText(text, newLine);
        // A size mismatch ends the test here, which keeps the indexing below in range for both
        // lists.
        QCOMPARE(got.size(), events.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).code, events.at(i).code);
            QCOMPARE(got.at(i).pressed, events.at(i).pressed);
        }
        // Ties the two functions together: a code missing from typedKeys() would not be enabled on
        // the virtual keyboard.
        for (const KeyEvent& event : got)
            QVERIFY(typedKeys().contains(event.code));
    }

    // Without settings no Enter follows; the file gets the texts as they come.
    void sinkFileGetsTheTexts()
    {
        QTemporaryDir dir;
        const QString sink = dir.filePath(QStringLiteral("typed"));
        qputenv("NORVI_KEYBOARD_SINK", sink.toLocal8Bit());
        KeyboardBuffer* buffer = KeyboardBuffer::instance();
        QCOMPARE(KeyboardBuffer::instance(), buffer);
        buffer->sendToBuffer(QStringLiteral("A200000001B81C02"));
        buffer->sendToBuffer(QStringLiteral("0F"));
        QFile file(sink);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The second text follows the first without a separator, 16 characters and then 2, which
        // shows that the sink is appended to and not overwritten.
        QCOMPARE(file.readAll(), QByteArray("A200000001B81C020F"));
        // Deleting the buffer resets the shared pointer, so the next call constructs another. The
        // variable is unset only after that, so the second buffer uses the sink too and leaves the
        // device alone.
        delete buffer;
        KeyboardBuffer* next = KeyboardBuffer::instance();
        QVERIFY(next);
        delete next;
        qunsetenv("NORVI_KEYBOARD_SINK");
    }
};

QTEST_GUILESS_MAIN(tst_KeyboardBuffer)
#include "tst_keyboardbuffer.moc"
