// The picture clean-up over a folder tree of its own: dated folders old enough go with everything in
// them, other folders, files and links stay, and each run tells what it did.

#include "hubtest.h"

#include "cleanuppicfolder_p.h"
#include "settingsini.h"

using HubTest::LogLines;

// The settings store and the log are set up once and shared by all rows of folders(). Each row
// therefore writes its own camera settings, builds its tree in a new temporary folder and reads
// only the log lines that came after its start.
class tst_CleanupPicFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folders_data();
    void folders();

private:
    // Made in initTestCase(), not with the object, because its constructor opens the log and the
    // INI file has to be written first.
    std::unique_ptr<LogLines> m_log;
};

void tst_CleanupPicFolder::initTestCase()
{
    WarningGuard::install();
    QVERIFY(HubTest::writeIni(QString()));
    SettingsIniOpen();
    m_log = std::make_unique<LogLines>();
}

void tst_CleanupPicFolder::folders_data()
{
    QTest::addColumn<uint>("days");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("lines"); // after the start line, in any order

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const QStringList mixed {QStringLiteral("2000-01-01"), QStringLiteral("2999-12-31"), QStringLiteral("2024-13-01"),
        QStringLiteral("holiday")};
    // The limit falls between the first two dates, the third has a month 13 and the last is no
    // date at all. mid(1) drops the first name, so the other three must remain.
    QTest::addRow("100 days") << 100u << mixed << QStringList(mixed.mid(1))
                              << QStringList {QStringLiteral("Folder '2000-01-01' deleted."),
                                     QStringLiteral("Folder '2999-12-31' not deleted. Not old enough."),
                                     QStringLiteral("Folder '2024-13-01' not deleted. Not in yyyy-mm-dd format."),
                                     QStringLiteral("Folder 'holiday' not deleted. Not in yyyy-mm-dd format.")};
    // Today's folder is as old as the limit from midnight on.
    QTest::addRow("0 days") << 0u << QStringList {today, tomorrow} << QStringList {tomorrow}
                            << QStringList {QStringLiteral("Folder '%1' deleted.").arg(today),
                                   QStringLiteral("Folder '%1' not deleted. Not old enough.").arg(tomorrow)};
    // The closing line is expected only in rows where no folder goes; the two rows above delete
    // one and do without it.
    QTest::addRow("nothing old") << 100u << QStringList {tomorrow} << QStringList {tomorrow}
                                 << QStringList {
                                        QStringLiteral("Folder '%1' not deleted. Not old enough.").arg(tomorrow),
                                        QStringLiteral("Nothing deleted.")};
    // With no folder to make, Pic itself is never created, so this row runs the clean-up on a path
    // that does not exist.
    QTest::addRow("no folder") << 100u << QStringList() << QStringList()
                               << QStringList {QStringLiteral("Nothing deleted.")};
}

void tst_CleanupPicFolder::folders()
{
    QFETCH(uint, days);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    const QString pictures = dir.filePath(QStringLiteral("Pic"));
    for (const QString& folder : folders) {
        QVERIFY(QDir().mkpath(pictures + QLatin1Char('/') + folder));
        // A file in each folder means that removing just an empty directory would not be enough.
        QFile picture(pictures + QLatin1Char('/') + folder + QStringLiteral("/p.jpg"));
        QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("jpeg") > 0);
    }
    if (!folders.isEmpty()) {
        // A file beside the folders, and a link named like an old day that leads outside: neither is touched.
        QFile file(pictures + QStringLiteral("/x.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("jpeg") > 0);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        QFile outside(dir.filePath(QStringLiteral("elsewhere/keep.jpg")));
        QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("jpeg") > 0);
        // The date in the link's name is past the 100 days, so its age cannot be what spares the
        // target. No row expects a log line for it either.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), pictures + QStringLiteral("/2000-01-02")));
    }
    SettingsIniInstance()->setValueCamerasFolder(pictures);
    SettingsIniInstance()->setValueCamerasDays(days);

    // Taken before the object is made, so that its start line is counted and lines of an earlier
    // row's object at the same address are not.
    const int first = m_log->lines().size();
    // Nothing further is called to start the run, so the folder and the days must be in the
    // settings by now.
    auto* cleanup = new CleanupPicFolder;
    const QStringList expected
        = QStringList(QStringLiteral("Image folder cleanup in %1 for %2 days.").arg(pictures).arg(days)) + lines;
    // Waits for the start line plus the row's lines, 1 + 4 = 5 for "100 days".
    QTRY_COMPARE_WITH_TIMEOUT(m_log->from(cleanup, first).size(), expected.size(), 30000);
    QStringList logged = m_log->from(cleanup, first);
    QCOMPARE(logged.takeFirst(), expected.first());
    // Compared as sets because the folders may be visited in any order. A doubled line would still
    // show: the count is already known to match, so a repeat would leave another line missing.
    QCOMPARE(QSet<QString>(logged.begin(), logged.end()), QSet<QString>(lines.begin(), lines.end()));
    delete cleanup;

    // NoSymLinks leaves out the 2000-01-02 link, which no row lists as kept. Both lists are sorted
    // since the rows name folders in their own order: "100 days" has 2999-12-31 before 2024-13-01.
    QStringList remaining = QDir(pictures).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    QStringList expectedKept = kept;
    remaining.sort();
    expectedKept.sort();
    QCOMPARE(remaining, expectedKept);
    if (!folders.isEmpty()) {
        QVERIFY(QFile::exists(pictures + QStringLiteral("/x.jpg")));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("elsewhere/keep.jpg"))));
    }
    QCOMPARE(WarningGuard::take(), QStringList());
}

HUB_TEST_MAIN(tst_CleanupPicFolder)
#include "tst_cleanuppicfolder.moc"
