// The access password's hash: made in the setting's form, checked against the right and wrong passwords,
// a malformed setting admitting nobody, and a verified password remembered without a second derivation.

#include "accesspassword.h"

#include <QElapsedTimer>
#include <QTest>

class tst_AccessPassword : public QObject
{
    Q_OBJECT

private slots:
    void hashForm();
    void admits();
    void malformedAdmitsNobody_data();
    void malformedAdmitsNobody();
    void verifiedPasswordIsRemembered();
    void constantTimeEquals_data();
    void constantTimeEquals();
};

// The derivation's full round count takes seconds in an instrumented build on a loaded machine; the checks
// whose subject is not the derivation use a short one, which the stored text carries like any other.
constexpr int quickRounds = 1000;

void tst_AccessPassword::hashForm()
{
    const QString hash = AccessPassword::makeHash(QStringLiteral("s3cret"));
    const QStringList parts = hash.split(QLatin1Char('$'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0), QStringLiteral("pbkdf2-sha256"));
    QCOMPARE(parts.at(1), QStringLiteral("100000"));
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(parts.at(3).toLatin1()).size(), 32);
    QVERIFY(!hash.contains(QStringLiteral("s3cret")));
    // A fresh salt each time: equal passwords give different settings.
    QVERIFY(AccessPassword::makeHash(QStringLiteral("s3cret")) != hash);
    QCOMPARE(AccessPassword::makeHash(QStringLiteral("s3cret"), quickRounds).split(QLatin1Char('$')).at(1),
        QString::number(quickRounds));
}

void tst_AccessPassword::admits()
{
    const AccessPassword access(AccessPassword::makeHash(QStringLiteral("s3cret"), quickRounds));
    QVERIFY(access.isSet());
    QVERIFY(access.isWellFormed());
    QVERIFY(access.admits(QStringLiteral("s3cret")));
    QVERIFY(!access.admits(QStringLiteral("s3cre")));
    QVERIFY(!access.admits(QStringLiteral("S3cret")));
    QVERIFY(!access.admits(QString()));
    // Non-Latin passwords derive from their UTF-8 bytes.
    const AccessPassword unicode(AccessPassword::makeHash(QStringLiteral("päss wört"), quickRounds));
    QVERIFY(unicode.admits(QStringLiteral("päss wört")));
    QVERIFY(!unicode.admits(QStringLiteral("pass wort")));

    const AccessPassword unset;
    QVERIFY(!unset.isSet());
    QVERIFY(unset.admits(QString()));
    QVERIFY(unset.admits(QStringLiteral("anything")));
}

void tst_AccessPassword::malformedAdmitsNobody_data()
{
    QTest::addColumn<QString>("stored");
    const QString good = AccessPassword::makeHash(QStringLiteral("s3cret"), quickRounds);
    const QStringList parts = good.split(QLatin1Char('$'));
    const auto with = [&](int index, const QString& part) {
        QStringList changed = parts;
        changed[index] = part;
        return changed.join(QLatin1Char('$'));
    };
    QTest::newRow("the password itself") << QStringLiteral("s3cret");
    QTest::newRow("other scheme") << with(0, QStringLiteral("pbkdf2-sha1"));
    QTest::newRow("rounds not a number") << with(1, QStringLiteral("many"));
    QTest::newRow("zero rounds") << with(1, QStringLiteral("0"));
    QTest::newRow("negative rounds") << with(1, QStringLiteral("-5"));
    QTest::newRow("rounds beyond bound") << with(1, QStringLiteral("2000000000"));
    QTest::newRow("salt not base64") << with(2, QStringLiteral("@@@@"));
    QTest::newRow("empty salt") << with(2, QString());
    QTest::newRow("key not base64") << with(3, QStringLiteral("#not base64#"));
    QTest::newRow("empty key") << with(3, QString());
    QTest::newRow("key too long") << with(3, QString::fromLatin1(QByteArray(65, 'k').toBase64()));
    QTest::newRow("part missing") << parts.mid(0, 3).join(QLatin1Char('$'));
    QTest::newRow("part too many") << good + QStringLiteral("$x");
}

void tst_AccessPassword::malformedAdmitsNobody()
{
    QFETCH(QString, stored);
    const AccessPassword access(stored);
    QVERIFY(access.isSet());
    QVERIFY(!access.isWellFormed());
    QVERIFY(!access.admits(QStringLiteral("s3cret")));
    QVERIFY(!access.admits(stored));
    QVERIFY(!access.admits(QString()));
}

// The first check derives the key; a check of the same password afterwards is an HMAC, far quicker. A wrong
// password still costs a full derivation.
void tst_AccessPassword::verifiedPasswordIsRemembered()
{
    const AccessPassword access(AccessPassword::makeHash(QStringLiteral("s3cret")));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(access.admits(QStringLiteral("s3cret")));
    const qint64 first = timer.nsecsElapsed();
    timer.restart();
    for (int i = 0; i < 20; ++i)
        QVERIFY(access.admits(QStringLiteral("s3cret")));
    const qint64 twenty = timer.nsecsElapsed();
    QVERIFY2(twenty < first, qPrintable(QStringLiteral("first %1 ns, twenty more %2 ns").arg(first).arg(twenty)));
    QVERIFY(!access.admits(QStringLiteral("wrong")));
    QVERIFY(access.admits(QStringLiteral("s3cret")));
}

void tst_AccessPassword::constantTimeEquals_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("equal") << QByteArray("abcd") << QByteArray("abcd") << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("last byte") << QByteArray("abcd") << QByteArray("abce") << false;
    QTest::newRow("first byte") << QByteArray("abcd") << QByteArray("bbcd") << false;
    QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcd") << false;
    QTest::newRow("zero bytes") << QByteArray(4, '\0') << QByteArray(3, '\0') << false;
}

void tst_AccessPassword::constantTimeEquals()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(::constantTimeEquals(a, b), equal);
    QCOMPARE(::constantTimeEquals(b, a), equal);
}

QTEST_GUILESS_MAIN(tst_AccessPassword)
#include "tst_accesspassword.moc"
