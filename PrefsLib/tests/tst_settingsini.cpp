#include "settingsini.h"
#include "warningguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// The warnings of this process, counted by text.
static QMutex warningMutex;
static QStringList warnings;
static QtMessageHandler nextHandler = nullptr;

static void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&warningMutex);
        warnings << text;
    }
    nextHandler(type, context, text);
}

// The tests run as root, whom permissions do not stop: while an object of this class exists, the process
// acts as the unprivileged user "nobody" (its saved user id stays root, so the change can be undone).
class Unprivileged
{
public:
    Unprivileged()
        : _root(::geteuid() == 0)
    {
        if (_root)
            _ok = ::seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        if (_root && _ok)
            (void)::seteuid(0);
    }
    bool ok() const { return !_root || _ok; }

private:
    const bool _root;
    bool _ok = true;
};

// The probe program, copied into the folder as "site.prog", run there to its end.
struct ProbeRun
{
    QStringList printed; // the file name, then what it read
    QString errors;
};

static bool runProbe(const QTemporaryDir& dir, const QStringList& arguments, ProbeRun& run)
{
    const QString program = dir.filePath(QStringLiteral("site.prog"));
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/settingsprobe"), program))
        return false;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    run.printed = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return true;
}

enum class Blocked { Nothing, FolderIsAFile, ReadOnlyFile, ReadOnlyFolder };
Q_DECLARE_METATYPE(Blocked)

class TestSettingsIni : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { nextHandler = qInstallMessageHandler(countWarnings); }
    void processWideInstance();
    void programReadsItsOwnIni_data();
    void programReadsItsOwnIni();
    void writeWhereNoFileCanBe();
    void iniNotARegularFile_data();
    void iniNotARegularFile();
    void unsavedWriteReported_data();
    void unsavedWriteReported();
};

void TestSettingsIni::processWideInstance()
{
    QVERIFY(!SettingsIniInstance());
    SettingsIniClose(); // nothing to close
    QVERIFY(!SettingsIniInstance());

    SettingsIniOpen();
    SettingsIni* first = SettingsIniInstance();
    QVERIFY(first);
    SettingsIniOpen();
    QCOMPARE(SettingsIniInstance(), first);
    QCOMPARE(first->fileName(), QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
    QCOMPARE(first->format(), QSettings::IniFormat);

    SettingsIniClose();
    QVERIFY(!SettingsIniInstance());
    SettingsIniOpen();
    QVERIFY(SettingsIniInstance());
    SettingsIniClose();
    QVERIFY(!SettingsIniInstance());
}

// The probe program, copied into a temporary folder under another name, reads "<its path>.ini".
void TestSettingsIni::programReadsItsOwnIni_data()
{
    QTest::addColumn<QString>("ini"); // null means no file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("printed"); // port, service name, name of terminal 1
    QTest::addColumn<QString>("iniAfter"); // a line the file holds afterwards, null for no file

    const QString ini = QStringLiteral("[Service]\nPort=4242\nName=Branch\n[Terminal1]\nType=1\nHost=10.0.0.5\n");
    QTest::addRow("own file") << ini << QStringList() << QStringList {"4242", "Branch", "10.0.0.5:1001"}
                              << QStringLiteral("Port=4242");
    QTest::addRow("no file: defaults") << QString() << QStringList() << QStringList {"12345", "NorviService", "UNKNOWN"}
                                       << QString();
    QTest::addRow("no file: closing writes it")
        << QString() << QStringList {"write"} << QStringList {"12345", "NorviService", "UNKNOWN"}
        << QStringLiteral("Port=777");
    QTest::addRow("own file: closing writes the change")
        << ini << QStringList {"write"} << QStringList {"4242", "Branch", "10.0.0.5:1001"}
        << QStringLiteral("Port=777");
    QTest::addRow("binary garbage") << QString::fromLatin1("\x01\x02[\xff\xfe\n\x7f=\x80\n", 10) << QStringList()
                                    << QStringList {"12345", "NorviService", "UNKNOWN"} << QString();
}

void TestSettingsIni::programReadsItsOwnIni()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, printed);
    QFETCH(QString, iniAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("site.prog.ini"));
    if (!ini.isNull()) {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toLatin1());
    }

    ProbeRun run;
    QVERIFY(runProbe(dir, arguments, run));
    QCOMPARE(run.printed.value(0), iniPath);
    QCOMPARE(run.printed.mid(1, 3), printed);

    QFile after(iniPath);
    if (iniAfter.isNull()) {
        QVERIFY(!after.open(QIODevice::ReadOnly) || after.readAll() == ini.toLatin1());
    } else {
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY2(
            QString::fromLatin1(after.readAll()).split(QLatin1Char('\n')).contains(iniAfter), qPrintable(iniAfter));
    }
}

// A file that cannot be created is not an error: the values stay readable in memory.
void TestSettingsIni::writeWhereNoFileCanBe()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("missing/folder/prog.ini"));
    SettingsIni settings(path);
    settings.setValueLogLevel(5);
    settings.sync();
    QCOMPARE(settings.valueLogLevel(4), 5u);
    QVERIFY(settings.group().isEmpty());
}

void TestSettingsIni::iniNotARegularFile_data()
{
    QTest::addColumn<QString>("target"); // "<fifo>" or "<dir>" in the INI's place, or a FIFO the INI links to
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("FIFO") << QStringLiteral("<fifo>") << QStringList();
    QTest::addRow("FIFO, a value written") << QStringLiteral("<fifo>") << QStringList {"write"};
    QTest::addRow("link to a FIFO") << QStringLiteral("fifo") << QStringList();
    QTest::addRow("folder, a value written") << QStringLiteral("<dir>") << QStringList {"write"};
}

// An INI that is no regular file is neither read nor written: a FIFO without a writer would hold the program
// in its first read for ever. The program starts on the defaults and says why in one line.
void TestSettingsIni::iniNotARegularFile()
{
    QFETCH(QString, target);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("site.prog.ini"));
    if (target == QLatin1String("<dir>"))
        QVERIFY(QDir().mkpath(iniPath));
    else if (target == QLatin1String("<fifo>"))
        QCOMPARE(::mkfifo(QFile::encodeName(iniPath).constData(), 0644), 0);
    else
        QVERIFY(
            ::mkfifo(QFile::encodeName(dir.filePath(target)).constData(), 0644) == 0 && QFile::link(target, iniPath));

    ProbeRun run;
    QVERIFY2(runProbe(dir, arguments, run), "the program did not end by itself");
    QCOMPARE(run.printed.mid(0, 4), (QStringList {QString(), "12345", "NorviService", "UNKNOWN"}));
    QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.errors.contains(QStringLiteral("Settings are not read from %1 (not a regular file): the defaults "
                                                "apply, and changes hold only until the program ends")
                                     .arg(iniPath)),
        qPrintable(run.errors));
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(iniPath).constData(), &status), 0);
    QVERIFY(!S_ISREG(status.st_mode));
}

void TestSettingsIni::unsavedWriteReported_data()
{
    QTest::addColumn<Blocked>("blocked");
    QTest::addRow("writable") << Blocked::Nothing;
    QTest::addRow("folder is a file") << Blocked::FolderIsAFile;
    QTest::addRow("read-only file") << Blocked::ReadOnlyFile;
    QTest::addRow("read-only folder") << Blocked::ReadOnlyFolder;
}

void TestSettingsIni::unsavedWriteReported()
{
    QFETCH(Blocked, blocked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("prog.ini"));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions open
        = readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QFileDevice::Permissions writable
        = open | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(dir.path(), blocked == Blocked::ReadOnlyFolder ? open : writable));
    if (blocked == Blocked::FolderIsAFile) {
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = file.fileName() + QStringLiteral("/prog.ini");
    } else if (blocked == Blocked::ReadOnlyFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Log]\nLevel=2\n");
        QVERIFY(file.setPermissions(readable));
    }
    const bool saved = blocked == Blocked::Nothing;
    if (!saved) {
        WarningGuard::allow(QRegularExpression(
            QStringLiteral("^Settings cannot be saved to %1 ").arg(QRegularExpression::escape(path))));
    }
    {
        QMutexLocker lock(&warningMutex);
        warnings.clear();
    }
    {
        const Unprivileged nobody;
        QVERIFY(nobody.ok());
        SettingsIni settings(path);
        settings.setValueLogLevel(5);
        // The caller learns it, and one warning names the file.
        QCOMPARE(settings.sync(), saved);
        QCOMPARE(settings.status(), saved ? QSettings::NoError : QSettings::AccessError);
        settings.setValueLogLevel(3);
        QCOMPARE(settings.sync(), saved);
        // Another object on the same file fails alike, and so does the write-back when it is destroyed.
        SettingsIni again(path);
        again.setValueLogCount(9);
    }
    QMutexLocker lock(&warningMutex);
    const QStringList seen = std::exchange(warnings, {});
    QCOMPARE(seen.size(), saved ? 0 : 1);
    if (!saved) {
        QVERIFY2(seen.first().startsWith(QStringLiteral("Settings cannot be saved to %1 (no write access)").arg(path)),
            qPrintable(seen.first()));
    }
}

QTEST_GUILESS_MAIN(TestSettingsIni)
#include "tst_settingsini.moc"
