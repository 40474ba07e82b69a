/*
 * Compares the digest with fixed values for a null text, plain ASCII and letters outside ASCII;
 * sha1 runs once for each row that sha1_data adds.
 */
#include "cipherlib.h"

#include <QTest>

class tst_CipherLib : public QObject
{
    Q_OBJECT

private slots:
    void sha1_data();
    void sha1();
};

void tst_CipherLib::sha1_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // A null text has no bytes, so this is the digest of empty input.
    QTest::addRow("empty") << QString() << QStringLiteral("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    QTest::addRow("abc") << QStringLiteral("abc") << QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
    // UTF-8: a Latin-1 or UTF-16 reading of these letters would give another digest.
    QTest::addRow("Serbian letters") << QStringLiteral("šđčćž")
                                     << QStringLiteral("A8FCEBC906FDC0F5E29E7E5A15D3EDB18A72913A");
}

void tst_CipherLib::sha1()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(Sha1(text), digest);
}

// No application object is created; hashing needs no event loop.
QTEST_APPLESS_MAIN(tst_CipherLib)

#include "tst_cipherlib.moc"
