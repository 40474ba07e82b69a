/*
 * Checks how a list of registration lines is parsed, counted, printed and carried through
 * QDataStream. The constants at the top supply lines with good and bad checks, and three helpers
 * turn a list into text or bytes or build one of a given size, so the tests compare results rather
 * than internals. Running through the tests is the difference between the count, which is the
 * registrations kept, and the total, which also includes rejected lines and is kept separately
 * from append.
 */
#include "registrationlist.h"
#include "reglines.h"

#include <QDataStream>
#include <QDebug>
#include <QTest>
#include <QTextStream>

namespace {

const QString& good1 = line87;
const QString good2 = withCrc(QStringLiteral("20251015083045"
                                             "1A"
                                             "0012AB34"
                                             "05"));
// Built from good1, so it must stay below it: within one source file such constants are
// initialised from top to bottom.
const QString badCheck = withBadCrc(good1);

QString textOf(const RegistrationList& regs)
{
    QString text;
    QTextStream stream(&text);
    stream << regs;
    return text;
}

// A caller that expects a refused write passes status, since an empty byte array alone would not
// say why nothing was written; with the null default the outcome is ignored.
QByteArray streamed(const RegistrationList& regs, QDataStream::Status* status = nullptr)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << regs;
    if (status)
        *status = out.status();
    return bytes;
}

// The copies share one line but are numbered from 0 to count - 1. As append leaves the total
// alone, these lists keep a total of 0 whatever their count.
RegistrationList appended(int count)
{
    RegistrationList regs;
    for (int i = 0; i < count; ++i)
        regs.append(Registration(good1, i));
    return regs;
}

} // namespace

// Qt Test runs the private slots as tests, except those ending in _data, which fill the table for
// the test of the same name. Renaming one of a pair without the other cuts that link.
class TestRegistrationList : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void defaults();
    void debugFormCounts();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void tooLongListIsNeverStreamedWithAWrappedCount();
    void longInputSaturatesTotal();
};

void TestRegistrationList::parse_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("termIdx");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");

    // The expected text comes from one-line lists, so the first row also proves that a longer list
    // prints its registrations one after the other with nothing in between.
    const QString text1 = textOf(RegistrationList(good1, false, -1));
    const QString text2 = textOf(RegistrationList(good2, false, -1));
    QTest::addRow("second of three has a bad check")
        << QStringList {good1, badCheck, good2} << false << 2 << 2 << 3 << text1 + text2;
    // An empty string and a malformed line count towards the total just like a bad check: three
    // lines in, none kept, total 3.
    QTest::addRow("all fail") << QStringList {badCheck, QString(), QStringLiteral("garbage")} << true << 0 << 0 << 3
                              << QString();
    QTest::addRow("one valid block line") << QStringList {good1} << true << 4 << 1 << 1 << text1;
    QTest::addRow("empty") << QStringList() << false << -1 << 0 << 0 << QString();
}

void TestRegistrationList::parse()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, block);
    QFETCH(int, termIdx);
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(QString, text);

    const RegistrationList regs(lines, block, termIdx);
    QCOMPARE(regs.count(), count);
    QCOMPARE(int(regs.total()), total);
    QCOMPARE(regs.block(), block);
    QCOMPARE(regs.termIdx(), termIdx);
    QCOMPARE(textOf(regs), text);
    for (const Registration& reg : regs.list()) {
        QVERIFY(reg.ok());
        QCOMPARE(reg.rowid(), qint64(-1));
    }
    // The constructor that takes a single line has to agree with the one that takes a list holding
    // just that line.
    if (lines.size() == 1)
        QCOMPARE(textOf(RegistrationList(lines.first(), block, termIdx)), text);
}

void TestRegistrationList::defaults()
{
    RegistrationList regs;
    QCOMPARE(regs.termIdx(), -1);
    QCOMPARE(int(regs.total()), 0);
    QVERIFY(!regs.block());
    // Appending raises the count to 1 but not the total, which the caller has to set.
    regs.append(Registration(good1, -1));
    QCOMPARE(regs.count(), 1);
    QCOMPARE(int(regs.total()), 0);
    regs.setTotal(1);
    regs.setBlock(true);
    regs.setTermIdx(3);
    QCOMPARE(int(regs.total()), 1);
    QVERIFY(regs.block());
    QCOMPARE(regs.termIdx(), 3);
}

void TestRegistrationList::debugFormCounts()
{
    QString text;
    // The temporary QDebug hands over its text when it is destroyed at the end of this statement,
    // so text is complete on the next line.
    QDebug(&text) << RegistrationList(QStringList {good1, badCheck, good2}, false, 0);
    QVERIFY2(text.startsWith(QStringLiteral("Registration 1 \n")), qPrintable(text));
    // Numbering follows the registrations kept, not the input lines: good2 is the third line but
    // prints as number 2.
    QVERIFY(text.contains(QStringLiteral("Registration 2 \n")));
    QVERIFY2(text.trimmed().endsWith(QStringLiteral("Total: 3 Good: 2 Bad: 1")), qPrintable(text));
}

void TestRegistrationList::streamRoundTrip_data()
{
    QTest::addColumn<RegistrationList>("regs");
    QTest::addRow("dropped lines") << RegistrationList(QStringList {good1, badCheck, good2}, true, 7);
    QTest::addRow("appended") << appended(3);
    QTest::addRow("empty") << RegistrationList();
    QTest::addRow("255 registrations") << appended(RegistrationList::MaxStreamCount);
}

void TestRegistrationList::streamRoundTrip()
{
    QFETCH(RegistrationList, regs);
    QDataStream::Status status;
    const QByteArray bytes = streamed(regs, &status);
    QCOMPARE(status, QDataStream::Ok);

    QDataStream in(bytes);
    // The target starts with two registrations and other settings, so anything the reader fails to
    // replace shows up in the comparisons below.
    RegistrationList read(QStringList {good1, good2}, false, 2);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(read.count(), regs.count());
    // Compared with the count because the original total does not survive: the row with a dropped
    // line goes in with total 3 and comes back with 2.
    QCOMPARE(int(read.total()), regs.count());
    QCOMPARE(read.block(), regs.block());
    QCOMPARE(read.termIdx(), regs.termIdx());
    for (int i = 0; i < regs.count(); ++i)
        QCOMPARE(fields(read.at(i)), fields(regs.at(i)));
}

void TestRegistrationList::tooLongListIsNeverStreamedWithAWrappedCount()
{
    // 300 would go out as a count of 44 followed by 300 records: the reader would take the 45th for the flags.
    QDataStream::Status status;
    const QByteArray bytes = streamed(appended(300), &status);
    QCOMPARE(status, QDataStream::WriteFailed);
    // A refused list must leave no partial output, not even a count.
    QVERIFY(bytes.isEmpty());
}

void TestRegistrationList::longInputSaturatesTotal()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines.append(good1);
    const RegistrationList regs(lines, false, 0);
    QCOMPARE(regs.count(), 300);
    // The total stops at 255 while the list itself still keeps all 300 registrations.
    QCOMPARE(int(regs.total()), 255);
}

QTEST_GUILESS_MAIN(TestRegistrationList)
#include "tst_registrationlist.moc"
