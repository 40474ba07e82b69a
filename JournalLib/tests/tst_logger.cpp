#include "logfiles.h"
#include "logger.h"
#include "loggerregs.h"
#include "warningguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// A logging class as the convention builds them, plus the terminals' registration signal.
class Emitter : public QObject
{
    Q_OBJECT

public:
    void send(int level, const QString& text) { emit sigLogWrite(level, text, Journal::currentThreadId(), this); }
    void log(const QString& text) { LOG_WRITE(LogDebug, QStringLiteral("[E] "), text); }
    void registration(const QString& text) { emit sigLogRegWrite(LogFatal, text, Journal::currentThreadId()); }

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
    void sigLogRegWrite(int level, QString text, quintptr threadId);
};

// Every file of the folder with the messages of its lines, in either line form.
static QMap<QString, QStringList> folderMessages(const QString& folder)
{
    QMap<QString, QStringList> result;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QStringList& messages = result[name];
        for (const QString& line : fileLines(folder + QLatin1Char('/') + name)) {
            const Line parsed = parse(line);
            messages << (parsed.ok ? parsed.message : parseShort(line));
        }
    }
    return result;
}

using Messages = QMap<QString, QStringList>;

// What the process writes to its standard error while it exists (the log reports its faults there).
class StderrCapture
{
public:
    explicit StderrCapture(const QString& path)
        : _path(path)
    {
        std::fflush(stderr);
        _saved = ::dup(STDERR_FILENO);
        FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~StderrCapture() { restore(); }

    // Also passed on to the real standard error, where the test's other output goes.
    QByteArray take()
    {
        restore();
        QFile file(_path);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return text;
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
        _saved = -1;
    }

    const QString _path;
    int _saved = -1;
};

enum class Outage { FolderMissingAtStart, FolderDeletedWhileOpen, FolderDeletedAtRotation };
Q_DECLARE_METATYPE(Outage)

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void init();
    void cleanup();

    void linesFormatOrderAndSignal();
    void levelFilter_data();
    void levelFilter();
    void rotation_data();
    void rotation();
    void rotationCountCapped();
    void pendingReplayedAfterBegin();
    void consoleEcho();
    void setLogLevel_data();
    void setLogLevel();
    void lifecycle();
    void unwritable_data();
    void unwritable();
    void recovers_data();
    void recovers();
    void queueCapped_data();
    void queueCapped();
    void longLineCut();
    void eightThreads();
    void closeWhileSending();
    void registrationLog();
    void registrationLogRotatesByRegs();

private:
    void writeIni(const QString& text);
    QString logPath(const QString& name = QStringLiteral("t.log")) const { return _dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> _dir;
};

void TestLogger::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TestLogger::cleanup()
{
    LogClose();
    LogRegsClose();
    QFile::remove(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
    QCOMPARE(WarningGuard::take(), QStringList());
}

// The logger reads the program's own INI file, the one beside this test program.
void TestLogger::writeIni(const QString& text)
{
    QFile ini(QCoreApplication::applicationFilePath() + QStringLiteral(".ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text.toUtf8());
}

void TestLogger::linesFormatOrderAndSignal()
{
    writeIni(QStringLiteral("[Log]\nLevel=5\n"));
    LogOpen(logPath().toUtf8().constData());
    QList<Line> signalled;
    connect(LogInstance(), &Logger::sigLog, this,
        [&signalled](const QDateTime& time, qulonglong threadId, qulonglong sender, const QString& level,
            const QString& message) {
            QVERIFY(time.isValid());
            signalled.append({true, quintptr(threadId), quintptr(sender), level, message});
        });
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    // Sent before the logger's thread has run: they follow the BEGIN line, in order, at the configured
    // level 5 that the logger has not read yet.
    emitter.send(LogFatal, QStringLiteral("one"));
    emitter.send(LogInfo, QStringLiteral("two %1"));
    emitter.log(QStringLiteral("three"));
    QTRY_COMPARE(signalled.size(), 4);
    LogClose();

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 5);
    QList<Line> parsed;
    for (const QString& line : lines) {
        parsed << parse(line);
        QVERIFY2(parsed.last().ok, qPrintable(line));
    }
    const auto self = quintptr(QThread::currentThread());
    QCOMPARE(parsed[0].message, begin);
    QCOMPARE(parsed[0].level, QStringLiteral("INFO "));
    QCOMPARE(parsed[0].sender, quintptr(0));
    QVERIFY(parsed[0].threadId != self); // the logger's own thread
    const QStringList texts {QStringLiteral("one"), QStringLiteral("two %1"), QStringLiteral("[E] three")};
    const QStringList levels {QStringLiteral("FATAL"), QStringLiteral("INFO "), QStringLiteral("DEBUG")};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(parsed[i + 1].message.startsWith(texts[i]), qPrintable(parsed[i + 1].message));
        QCOMPARE(parsed[i + 1].level, levels[i]);
        QCOMPARE(parsed[i + 1].threadId, self);
        QCOMPARE(parsed[i + 1].sender, quintptr(&emitter));
    }
    QVERIFY(parsed[3].message.contains(QStringLiteral(" [Emitter::log : ")));
    // The END line is the last one, written by the closing thread.
    QCOMPARE(parsed[4].message, end);
    QCOMPARE(parsed[4].threadId, self);
    QCOMPARE(parsed[4].sender, quintptr(0));
    // sigLog carried every written line with the same values.
    QCOMPARE(signalled.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(signalled[i].message, parsed[i].message);
        QCOMPARE(signalled[i].level, parsed[i].level);
        QCOMPARE(signalled[i].threadId, parsed[i].threadId);
        QCOMPARE(signalled[i].sender, parsed[i].sender);
    }
}

void TestLogger::levelFilter_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QList<int>>("written");
    QTest::addRow("no setting: 4") << QString() << QList<int> {1, 2, 3, 4};
    QTest::addRow("0 writes fatal only") << QStringLiteral("[Log]\nLevel=0\n") << QList<int> {1};
    QTest::addRow("3") << QStringLiteral("[Log]\nLevel=3\n") << QList<int> {1, 2, 3};
    QTest::addRow("5") << QStringLiteral("[Log]\nLevel=5\n") << QList<int> {1, 2, 3, 4, 5};
    QTest::addRow("9 writes everything") << QStringLiteral("[Log]\nLevel=9\n") << QList<int> {1, 2, 3, 4, 5};
}

void TestLogger::levelFilter()
{
    QFETCH(QString, ini);
    QFETCH(QList<int>, written);
    writeIni(ini);
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    // Levels 0 and 6 are never written; each level is sent once before and once after the file is open.
    for (int level = 0; level <= 6; ++level)
        emitter.send(level, QStringLiteral("before %1").arg(level));
    QTRY_VERIFY(fileLines(logPath()).size() >= 1);
    for (int level = 0; level <= 6; ++level)
        emitter.send(level, QStringLiteral("after %1").arg(level));
    emitter.send(LogFatal, QStringLiteral("last"));
    QTRY_VERIFY(fileLines(logPath()).last().endsWith(QStringLiteral("last")));

    // Senders drop what the log would not write before building the text.
    for (int level = 0; level <= 6; ++level)
        QCOMPARE(Journal::isLogged(level), written.contains(level));
    LogClose();
    for (int level = 0; level <= 6; ++level)
        QCOMPARE(Journal::isLogged(level), level >= 1 && level <= 5);

    QStringList expected {begin};
    for (const char* when : {"before", "after"}) {
        for (int level : written)
            expected << QStringLiteral("%1 %2").arg(QLatin1String(when)).arg(level);
    }
    expected << QStringLiteral("last") << end;
    QCOMPARE(folderMessages(_dir->path()).value(QStringLiteral("t.log")), expected);
}

void TestLogger::rotation_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<Messages>("expected");
    const QString m1 = QStringLiteral("m1"), m2 = QStringLiteral("m2"), m3 = QStringLiteral("m3"),
                  m4 = QStringLiteral("m4");
    QTest::addRow("count 2: each file one line")
        << 2 << Messages {{"t.log", {m4}}, {"t.1.log", {m3}}, {"t.2.log", {m2}}};
    QTest::addRow("count 1") << 1 << Messages {{"t.log", {m4}}, {"t.1.log", {m3}}};
    // Nothing to shift: the file becomes t.1.log while that name is free, then keeps growing.
    QTest::addRow("count 0") << 0 << Messages {{"t.log", {m1, m2, m3, m4}}, {"t.1.log", {begin}}};
}

void TestLogger::rotation()
{
    QFETCH(int, count);
    QFETCH(Messages, expected);
    // Size 0: every write rotates first.
    writeIni(QStringLiteral("[Log]\nSize=0\nCount=%1\n").arg(count));
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    for (const char* text : {"m1", "m2", "m3", "m4"})
        emitter.send(LogInfo, QLatin1String(text));
    QTRY_COMPARE(folderMessages(_dir->path()), expected);
}

// A Count of billions would look for each older file at every rotation, for hours: the log keeps 99 and
// says so.
void TestLogger::rotationCountCapped()
{
    WarningGuard::expect(QStringLiteral("[Log] Count=4000000000 is more than a log keeps: 99 older files are kept."));
    writeIni(QStringLiteral("[Log]\nSize=0\nCount=4000000000\n"));
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    for (int i = 1; i <= 101; ++i)
        emitter.send(LogInfo, QStringLiteral("m%1").arg(i));
    // Size 0: every write rotates first, so m101 is alone in t.log and m2 in the 99th older file.
    QTRY_COMPARE(folderMessages(_dir->path()).value(QStringLiteral("t.log")), QStringList {QStringLiteral("m101")});
    QCOMPARE(folderMessages(_dir->path()).size(), 100);
    QCOMPARE(folderMessages(_dir->path()).value(QStringLiteral("t.99.log")), QStringList {QStringLiteral("m2")});
}

void TestLogger::pendingReplayedAfterBegin()
{
    // Called before the logger's thread exists: the messages wait, then follow the BEGIN line through the
    // level filter that the settings have set by then.
    writeIni(QStringLiteral("[Log]\nLevel=2\n"));
    auto* logger = new Logger(logPath());
    logger->write(LogError, QStringLiteral("kept"));
    logger->write(LogWarning, QStringLiteral("dropped"));
    logger->write(LogFatal, QStringLiteral("kept too"), 0x1234, this);
    QTRY_COMPARE(fileLines(logPath()).size(), 3);
    logger->stop();
    delete logger;
    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 4);
    QCOMPARE(parse(lines[1]).message, QStringLiteral("kept"));
    QCOMPARE(parse(lines[1]).threadId, quintptr(QThread::currentThread()));
    const Line last = parse(lines[2]);
    QCOMPARE(last.message, QStringLiteral("kept too"));
    QCOMPARE(last.threadId, quintptr(0x1234));
    QCOMPARE(last.sender, quintptr(this));
    QVERIFY(lines[2].contains(QStringLiteral("[0x00001234]")));
    QCOMPARE(parse(lines[3]).message, end);
}

// Lines echoed to the debug output, from the logger's thread.
static QMutex echoMutex;
static QStringList echoed;
static QtMessageHandler echoNext = nullptr;

static void echoHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg) {
        QMutexLocker lock(&echoMutex);
        echoed << text;
    }
    echoNext(type, context, text);
}

void TestLogger::consoleEcho()
{
    writeIni(QStringLiteral("[Log]\nConsole=true\n"));
    echoNext = qInstallMessageHandler(echoHandler);
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    emitter.send(LogWarning, QStringLiteral("echo me"));
    QTRY_COMPARE(fileLines(logPath()).size(), 2);
    LogClose();
    qInstallMessageHandler(echoNext);
    QMutexLocker lock(&echoMutex);
    // The same line as in the file, END included.
    QCOMPARE(std::exchange(echoed, {}), fileLines(logPath()));
}

void TestLogger::setLogLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");
    QTest::addRow("0 gives the default") << 0 << 4;
    QTest::addRow("1") << 1 << 1;
    QTest::addRow("5") << 5 << 5;
    QTest::addRow("6 gives the default") << 6 << 4;
}

void TestLogger::setLogLevel()
{
    QFETCH(int, level);
    QFETCH(int, expected);
    Logger logger(logPath());
    logger.setLogLevel(LogLevel(level));
    QCOMPARE(logger.getLogLevel(), expected);
}

void TestLogger::lifecycle()
{
    QVERIFY(!LogInstance());
    LogClose(); // nothing to close
    LogOpen(logPath().toUtf8().constData());
    Logger* first = LogInstance();
    QVERIFY(first);
    LogOpen(logPath(QStringLiteral("other.log")).toUtf8().constData());
    QCOMPARE(LogInstance(), first);
    LogClose();
    QVERIFY(!LogInstance());
    QVERIFY(!QFile::exists(logPath(QStringLiteral("other.log"))));

    QVERIFY(!LogRegsInstance());
    LogRegsOpen(logPath(QStringLiteral("r.txt")).toUtf8().constData());
    LoggerRegs* regs = LogRegsInstance();
    QVERIFY(regs);
    LogRegsOpen(nullptr);
    QCOMPARE(LogRegsInstance(), regs);
    LogRegsClose();
    QVERIFY(!LogRegsInstance());
    LogRegsClose();

    // Closed before its thread ever ran: no file, no END line.
    const QString early = logPath(QStringLiteral("early.log"));
    delete new Logger(early);
    QVERIFY(!QFile::exists(early));
}

void TestLogger::unwritable_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("ini");
    // A folder that is a regular file: no file can be made there (the tests run as root, so permissions
    // would not stop them). Size 0 makes every write try again.
    QTest::addRow("folder is a file") << QStringLiteral("file/x.log") << QStringLiteral("[Log]\nSize=0\n");
    QTest::addRow("full disk") << QStringLiteral("/dev/full") << QStringLiteral("[Log]\nSize=5\n");
}

void TestLogger::unwritable()
{
    QFETCH(QString, where);
    QFETCH(QString, ini);
    writeIni(ini);
    QFile blocker(logPath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = where.startsWith(QLatin1Char('/')) ? where : logPath(where);
    LogOpen(path.toUtf8().constData());
    int signalled = 0;
    connect(LogInstance(), &Logger::sigLog, this, [&signalled] { ++signalled; });
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    for (int i = 0; i < 20; ++i)
        emitter.send(LogError, QStringLiteral("lost %1").arg(i));
    // The lines are lost but still announced, and the log goes on.
    QTRY_COMPARE(signalled, 21);
    LogClose();
    QCOMPARE(signalled, 22);
    QVERIFY(!QFileInfo(logPath(QStringLiteral("file"))).isDir());
}

void TestLogger::recovers_data()
{
    QTest::addColumn<Outage>("outage");
    QTest::addColumn<QString>("ini");
    QTest::addRow("folder missing at start") << Outage::FolderMissingAtStart << QString();
    // The open file lives on without a name: its lines would go nowhere anyone can read.
    QTest::addRow("folder deleted while open") << Outage::FolderDeletedWhileOpen << QString();
    // Size 0: every line opens a new file, and the first one after the deletion fails.
    QTest::addRow("folder deleted, new file at every line")
        << Outage::FolderDeletedAtRotation << QStringLiteral("[Log]\nSize=0\nCount=1\n");
}

void TestLogger::recovers()
{
    QFETCH(Outage, outage);
    QFETCH(QString, ini);
    writeIni(ini);
    const QString folder = logPath(QStringLiteral("sub"));
    const QString path = folder + QStringLiteral("/t.log");
    if (outage != Outage::FolderMissingAtStart)
        QVERIFY(QDir().mkpath(folder));
    StderrCapture errors(logPath(QStringLiteral("stderr.txt")));
    LogOpen(path.toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    emitter.send(LogError, QStringLiteral("first"));
    if (outage == Outage::FolderMissingAtStart) {
        // Counted here, by a receiver that takes its connection and any queued call along when it goes.
        int written = 0;
        QObject receiver;
        connect(LogInstance(), &Logger::sigLog, &receiver, [&written] { ++written; });
        QTRY_COMPARE(written, 2);
    } else {
        QTRY_VERIFY(fileLines(path).join(QLatin1Char('\n')).contains(QLatin1String("first")));
        QVERIFY(QDir(folder).removeRecursively());
        emitter.send(LogError, QStringLiteral("lost"));
    }
    QVERIFY(QDir().mkpath(folder));
    // Lines keep coming; one of them, at most a second or so later, opens the file again.
    int sent = 0;
    QTimer sender;
    connect(&sender, &QTimer::timeout, this, [&] { emitter.send(LogError, QStringLiteral("again %1").arg(sent++)); });
    sender.start(50);
    // In any file of the folder: with Size 0 the current one is renamed at every line.
    const auto again = [&] {
        for (const QStringList& messages : folderMessages(folder)) {
            for (const QString& message : messages) {
                if (message.startsWith(QLatin1String("again")))
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(again(), 20000);
    sender.stop();
    LogClose();

    const QStringList lines = fileLines(path);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(parse(lines.last()).message, end);
    // A fault is reported when a line met the folder missing (certain when it was missing at the start), and
    // so is the recovery after it, each once.
    const QByteArray reported = errors.take();
    const int faults = reported.count("cannot be written");
    QCOMPARE(faults, outage == Outage::FolderMissingAtStart ? 1 : qMin(faults, 1));
    QCOMPARE(reported.count("is written again"), faults);
}

void TestLogger::queueCapped_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("fits");
    QTest::addRow("lines") << 10 << Logger::maxQueuedLines;
    QTest::addRow("characters") << 60000 << int(Logger::maxQueuedChars / 60000);
}

void TestLogger::queueCapped()
{
    QFETCH(int, length);
    QFETCH(int, fits);
    writeIni(QStringLiteral("[Log]\nSize=4000\n"));
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    // The logger's thread starts from this thread's event loop, which does not run meanwhile: every line waits.
    const QString text(length, QLatin1Char('q'));
    for (int i = 0; i < fits + 7; ++i)
        emitter.send(LogError, text);
    const QString note = QStringLiteral("7 log lines dropped: too many were waiting");
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(logPath()).size() == fits + 2, 60000);
    LogClose();

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), fits + 3);
    QCOMPARE(parse(lines[1]).message, text);
    QCOMPARE(parse(lines[fits]).message, text);
    const Line dropped = parse(lines[fits + 1]);
    QCOMPARE(dropped.message, note);
    QCOMPARE(dropped.level, QStringLiteral("WARN "));
}

void TestLogger::longLineCut()
{
    writeIni(QString());
    LogOpen(logPath().toUtf8().constData());
    Emitter emitter;
    QVERIFY(Journal::connectToLog(&emitter));
    emitter.send(LogError, QString(Logger::maxLineChars + 1000, QLatin1Char('z')));
    QTRY_COMPARE(fileLines(logPath()).size(), 2);
    LogClose();
    QCOMPARE(parse(fileLines(logPath())[1]).message,
        QString(Logger::maxLineChars, QLatin1Char('z')) + QStringLiteral(" [... 1000 more characters]"));
}

void TestLogger::eightThreads()
{
    writeIni(QStringLiteral("[Log]\nSize=100\n"));
    LogOpen(logPath().toUtf8().constData());
    // A log closed before its thread ever ran writes nothing, so let it start first.
    QTRY_COMPARE(fileLines(logPath()).size(), 1);
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    const QString payload(120, QLatin1Char('x'));
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([t, &payload] {
            Emitter emitter;
            if (!Journal::connectToLog(&emitter))
                return;
            for (int i = 0; i < perThread; ++i)
                emitter.send(LogInfo, QStringLiteral("w%1 %2 %3|").arg(t).arg(i).arg(payload));
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    LogClose();

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), threads * perThread + 2);
    QCOMPARE(parse(lines.first()).message, begin);
    QCOMPARE(parse(lines.last()).message, end);
    std::vector<int> next(threads, 0);
    std::vector<quintptr> threadIds(threads, 0);
    const QRegularExpression form(QStringLiteral("^w(\\d) (\\d+) x{120}\\|$"));
    for (int i = 1; i <= threads * perThread; ++i) {
        const Line line = parse(lines[i]);
        const QRegularExpressionMatch match = form.match(line.message);
        QVERIFY2(line.ok && match.hasMatch(), qPrintable(lines[i]));
        const int t = match.captured(1).toInt();
        // Each thread's lines arrive complete and in the order sent, all with that thread's id.
        QCOMPARE(match.captured(2).toInt(), next[t]++);
        if (!threadIds[t])
            threadIds[t] = line.threadId;
        QCOMPARE(line.threadId, threadIds[t]);
    }
    QCOMPARE(std::count(next.begin(), next.end(), perThread), long(threads));
}

void TestLogger::closeWhileSending()
{
    // Senders reach the log directly from their own threads; closing and opening it again under them must
    // neither crash nor lose what a log that ran took.
    std::atomic<int> finished {0};
    LogOpen(logPath().toUtf8().constData());
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&finished] {
            Emitter emitter;
            while (!Journal::connectToLog(&emitter))
                std::this_thread::yield();
            for (int i = 0; i < 20000; ++i)
                emitter.send(LogInfo, QStringLiteral("busy"));
            ++finished;
        });
    }
    while (finished < 4) {
        LogClose();
        LogOpen(logPath().toUtf8().constData());
        QCoreApplication::processEvents();
    }
    for (std::thread& sender : senders)
        sender.join();
    LogClose();
    const QStringList lines = fileLines(logPath());
    for (const QString& line : lines)
        QVERIFY2(parse(line).ok, qPrintable(line));
    QCOMPARE(parse(lines.last()).message, end);
}

void TestLogger::registrationLog()
{
    // Registrations come at level 1, so even the lowest level writes them.
    writeIni(QStringLiteral("[Log]\nLevel=1\n"));
    Emitter terminal;
    QVERIFY(!Journal::connectToRegsLog(&terminal));
    LogRegsOpen(logPath(QStringLiteral("t.txt")).toUtf8().constData());
    // As the terminals connect: directly, once, and they send from their own threads (the sender address
    // is then null).
    QVERIFY(Journal::connectToRegsLog(&terminal));
    QVERIFY(!Journal::connectToRegsLog(&terminal));
    std::thread([&terminal] {
        terminal.registration(QStringLiteral("0000012345 reg one T1"));
        terminal.registration(QStringLiteral("0000012346 reg two T1"));
    }).join();
    QTRY_COMPARE(fileLines(logPath(QStringLiteral("t.txt"))).size(), 3);
    LogRegsClose();

    const QStringList lines = fileLines(logPath(QStringLiteral("t.txt")));
    QCOMPARE(lines.size(), 4);
    const QStringList shortMessages {
        begin, QStringLiteral("0000012345 reg one T1"), QStringLiteral("0000012346 reg two T1")};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(!parse(lines[i]).ok, qPrintable(lines[i]));
        QCOMPARE(parseShort(lines[i]), shortMessages[i]);
    }
    // The END line alone has the main log's full form.
    const Line last = parse(lines[3]);
    QVERIFY2(last.ok, qPrintable(lines[3]));
    QCOMPARE(last.message, end);
    QCOMPARE(last.level, QStringLiteral("INFO "));
    QCOMPARE(last.sender, quintptr(0));
    QVERIFY(lines[3].contains(QStringLiteral("[0x00000000] [INFO ]")));
}

void TestLogger::registrationLogRotatesByRegs()
{
    // [Log] alone would never rotate this small file; [Regs] Size 0 rotates at every line.
    writeIni(QStringLiteral("[Log]\nSize=5\nCount=5\n[Regs]\nSize=0\nCount=1\n"));
    LogRegsOpen(logPath(QStringLiteral("t.txt")).toUtf8().constData());
    Emitter terminal;
    QVERIFY(connect(&terminal, SIGNAL(sigLogRegWrite(int, QString, quintptr)), LogRegsInstance(),
        SLOT(write(int, QString, quintptr))));
    for (const char* text : {"r1", "r2", "r3"})
        terminal.registration(QLatin1String(text));
    QTRY_COMPARE(folderMessages(_dir->path()), (Messages {{"t.txt", {"r3"}}, {"t.1.txt", {"r2"}}}));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
