#include "yearcache_p.h"

#include <QDateTime>
#include <QTest>

#include <time.h>

namespace {

// Puts the process in another time zone for as long as it lives.
class TimeZone
{
public:
    explicit TimeZone(const QByteArray& zone)
        : m_saved(qgetenv("TZ"))
    {
        set(zone);
    }
    ~TimeZone() { set(m_saved); }

private:
    static void set(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

    const QByteArray m_saved;
};

} // namespace

class TestYearCache : public QObject
{
    Q_OBJECT

private slots:
    void turnsAtLocalNewYear_data();
    void turnsAtLocalNewYear();
};

void TestYearCache::turnsAtLocalNewYear_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("readings"); // local times, in the order the clock shows them
    QTest::addColumn<QList<int>>("years");

    const QStringList newYear {QStringLiteral("2026-12-31T23:59:58.000"), QStringLiteral("2026-12-31T23:59:59.999"),
        QStringLiteral("2027-01-01T00:00:00.000"), QStringLiteral("2027-01-01T00:00:00.999")};
    const QList<int> turned {2026, 2026, 2027, 2027};
    // Local New Year is a different instant in each zone; a cache that took the UTC year would turn early in
    // the east and late in the west.
    for (const char* zone : {"UTC", "Pacific/Auckland", "America/New_York"})
        QTest::addRow("new year, %s", zone) << QByteArray(zone) << newYear << turned;
    QTest::addRow("clock set back over new year")
        << QByteArray("Pacific/Auckland")
        << QStringList {QStringLiteral("2027-01-01T00:00:00.500"), QStringLiteral("2026-12-31T23:59:59.500"),
               QStringLiteral("2026-12-31T23:59:59.600")}
        << QList<int> {2027, 2026, 2026};
    QTest::addRow("years apart") << QByteArray("America/New_York")
                                 << QStringList {QStringLiteral("2024-06-01T12:00:00.000"),
                                        QStringLiteral("2031-06-01T12:00:00.000")}
                                 << QList<int> {2024, 2031};
}

void TestYearCache::turnsAtLocalNewYear()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, readings);
    QFETCH(QList<int>, years);

    const TimeZone local(zone);
    qint64 now = 0;
    YearCache cache([&now] { return now; });
    QList<int> seen;
    for (const QString& reading : readings) {
        const QDateTime at = QDateTime::fromString(reading, Qt::ISODateWithMs);
        QVERIFY2(at.isValid() && at.timeSpec() == Qt::LocalTime, qPrintable(reading));
        now = at.toMSecsSinceEpoch();
        seen << cache.year();
    }
    QCOMPARE(seen, years);
}

QTEST_GUILESS_MAIN(TestYearCache)
#include "tst_yearcache.moc"
