#include "logger.h"

#include "loginbox_p.h"
#include "logslot_p.h"

#include <settingsini.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString levelTexts[] = {QStringLiteral("FATAL"), QStringLiteral("ERROR"), QStringLiteral("WARN "),
    QStringLiteral("INFO "), QStringLiteral("DEBUG")};
const QString infoText = levelTexts[LogInfo - 1];
const QString warningText = levelTexts[LogWarning - 1];

LogSlot<Logger> mainLog;

// The highest level the process-wide log writes; every level until it has read its settings.
std::atomic<int> loggedLevel {LogDebug};

QString hex8(quintptr value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0'));
}

QString programPath()
{
    // Qt fills its cache of the program's path on first use without a lock; the two logs may be opened
    // from two threads.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    return QCoreApplication::applicationFilePath();
}

QString cut(const QString& message)
{
    if (message.size() <= Logger::maxLineChars)
        return message;
    return message.left(Logger::maxLineChars)
        + QStringLiteral(" [... %1 more characters]").arg(message.size() - Logger::maxLineChars);
}

} // namespace

bool Journal::isLogged(int level)
{
    return level >= LogFatal && level <= loggedLevel.load(std::memory_order_relaxed);
}

Logger::Logger(const QString& path)
    : BackgroundThread(true)
    , _program(programPath())
    , _path(path)
{
}

Logger::~Logger()
{
    // No write may run in the worker while this thread writes what is still queued and the END line.
    stop();
    dump();
    goodbye();
    close();
}

std::mutex& Logger::linesLock()
{
    static std::mutex lock;
    return lock;
}

void Logger::setLogLevel(LogLevel level)
{
    _level = level >= LogFatal && level <= LogDebug ? level : _defaultLevel;
    if (LogInstance() == this)
        loggedLevel = _level;
}

void Logger::write(int level, const QString& msg, quintptr threadId, void* ptr)
{
    const QString text = cut(msg);
    bool post = false;
    {
        const std::lock_guard<std::mutex> lock(_queueMutex);
        if (_queue.size() >= maxQueuedLines || _queuedChars + text.size() > maxQueuedChars) {
            ++_dropped;
            return;
        }
        _queue.append({level, text, threadId, ptr});
        _queuedChars += text.size();
        post = !std::exchange(_dumpPosted, true);
    }
    // Arrived by a queued signal: written at once, so that a stop() finds nothing left behind it. From another
    // thread: one call for all that is queued until it is written, by name (a queued functor is freed by
    // whichever thread drops it last, through reference counting inside Qt that ThreadSanitizer cannot see).
    if (QThread::currentThread() == _thread)
        dump();
    else if (post)
        QMetaObject::invokeMethod(this, "collect", Qt::QueuedConnection);
}

void Logger::collect()
{
    // A stop() hands the logger back with this timer stopped; the destructor writes what is left.
    if (_collectTimer && !_collectTimer->isActive())
        _collectTimer->start();
    else if (!_collectTimer)
        dump();
}

void Logger::writeMessage(const Pending& message)
{
    rotate();
    if (message.level >= LogFatal && message.level <= LogDebug && message.level <= _level)
        write(levelTexts[message.level - 1], message.message, message.threadId, message.sender);
}

void Logger::postConstruct()
{
    _collectTimer = new QTimer(this);
    _collectTimer->setSingleShot(true);
    _collectTimer->setTimerType(Qt::PreciseTimer);
    _collectTimer->setInterval(collectMs);
    connect(_collectTimer, &QTimer::timeout, this, &Logger::dump);
    loadSettings();
    if (_path.isEmpty())
        _path = defaultPath();
    open();
    hello();
    _open = true;
    if (LogInstance() == this)
        loggedLevel = _level;
    dump();
}

QString Logger::extension() const
{
    return QStringLiteral("log");
}

QString Logger::subdir() const
{
    return QStringLiteral("log");
}

void Logger::loadSettings()
{
    SettingsIni settings(iniPath());
    _level = int(qBound(1u, settings.valueLogLevel(4), 5u));
    setRotation("Log", settings.valueLogCount(5), settings.valueLogSize(5));
    _console = settings.valueLogConsole(false);
}

QString Logger::iniPath() const
{
    return _program + QStringLiteral(".ini");
}

void Logger::write(const QString& level, const QString& msg, quintptr threadId, void* ptr)
{
    const QDateTime now = lineTime();
    emit sigLog(now, threadId, quintptr(ptr), level, msg);
    if (isSignalConnected(QMetaMethod::fromSignal(&Logger::sigLines)))
        _written.append({now, threadId, quintptr(ptr), level, msg});
    writeLine(timeText(now) + QLatin1String(" [0x") + hex8(threadId) + QLatin1String("] [0x") + hex8(quintptr(ptr))
        + QLatin1String("] [") + level + QLatin1String("] ") + msg);
}

void Logger::writeLine(const QString& line)
{
    if (_console)
        qDebug().noquote() << line;
    if (!_file)
        return;
    _lines += line.toLocal8Bit();
    _lines += '\n';
    _lineEnds.append(_lines.size());
    _size = _fileSize + _lines.size();
}

void Logger::flushLines()
{
    if (!_written.isEmpty()) {
        {
            const std::lock_guard<std::mutex> lock(linesLock());
        }
        emit sigLines(std::exchange(_written, QVector<LogLine>()));
    }
    const QByteArray lines = std::exchange(_lines, QByteArray());
    const QVector<int> ends = std::exchange(_lineEnds, QVector<int>());
    _size = _fileSize;
    if (lines.isEmpty() || !_file)
        return;
    if (writeWhole(lines.constData(), lines.size(), ends.size() == 1) || ends.size() == 1)
        return;
    // The lines one by one, as far as the file takes them: each goes whole or not at all, and the fault is
    // told at the first that does not fit.
    int start = 0;
    for (int end : ends) {
        writeWhole(lines.constData() + start, end - start, true);
        start = end;
    }
}

bool Logger::writeWhole(const char* data, qint64 size, bool report)
{
    // Unbuffered, in one piece: lines that cannot be written (full disk) are dropped, not kept in memory, and
    // what a short write left of them is cut off again, so that the next line starts a line of its own. A
    // short write sets no error; the write of the rest then fails with the system's reason.
    qint64 written = 0;
    while (written < size) {
        const qint64 n = _file->write(data + written, size - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written < size) {
        if (report)
            reportFault(_file->errorString());
        if (written > 0)
            _file->resize(_fileSize);
        _size = _fileSize;
        return false;
    }
    _fileSize += written;
    _size = _fileSize;
    if (std::exchange(_faultReported, false))
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("Log %1 is written again").arg(_path)));
    return true;
}

void Logger::open()
{
    close();
    _nextCheck.setRemainingTime(1000);
    // Only a regular file is a log: a FIFO without a reader would block the open (and the close waiting for
    // it), and a device takes lines nowhere. Opened without blocking, and judged again by what was opened.
    const QByteArray name = QFile::encodeName(_path);
    struct stat status = {};
    if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        reportFault(QStringLiteral("not a regular file"));
        return;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC,
        S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    if (fd < 0) {
        reportFault(qt_error_string(errno));
        return;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reportFault(QStringLiteral("not a regular file"));
        return;
    }
    auto file = std::make_unique<QFile>(_path);
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
            QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reportFault(file->errorString());
        return;
    }
    _file = std::move(file);
    _fileSize = status.st_size;
    _size = _fileSize;
}

void Logger::close()
{
    flushLines();
    _file.reset();
}

bool Logger::fileDeleted() const
{
    struct stat status = {};
    return ::fstat(_file->handle(), &status) == 0 && status.st_nlink == 0;
}

void Logger::rotate()
{
    // A file that could not be opened, or one deleted under the log (its folder removed and made again), is
    // opened anew, at most once a second.
    if (_nextCheck.hasExpired()) {
        _nextCheck.setRemainingTime(1000);
        if (!_file || fileDeleted())
            open();
    }
    // Only this logger writes the file, which it opened for appending: the size is known without asking the
    // file system.
    if (!_file || _size < _byteLimit)
        return;
    close();
    const QFileInfo info(_path);
    const QString pattern = QStringLiteral("%1/%2.%3.") + extension();
    const auto name = [&](int n) { return pattern.arg(info.absolutePath(), info.baseName()).arg(n); };
    const int count = int(qMin(_fileCount, uint(INT_MAX)));
    QFile::remove(name(count));
    // Signed on purpose: with a Count of 0 there is nothing to shift.
    for (int n = count - 1; n >= 1; --n) {
        if (QFile::exists(name(n)))
            QFile::rename(name(n), name(n + 1));
    }
    if (QFile::exists(_path))
        QFile::rename(_path, name(1));
    open();
}

void Logger::dump()
{
    if (!_open)
        return;
    QVector<Pending> queued;
    quint64 dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(_queueMutex);
        queued.swap(_queue);
        _queuedChars = 0;
        dropped = std::exchange(_dropped, 0);
        _dumpPosted = false;
    }
    for (const Pending& message : qAsConst(queued))
        writeMessage(message);
    if (dropped) {
        rotate();
        write(warningText, QStringLiteral("%1 log lines dropped: too many were waiting").arg(dropped),
            Journal::currentThreadId(), nullptr);
    }
    flushLines();
}

void Logger::hello()
{
    write(infoText, QStringLiteral("---------- BEGIN -----------"), Journal::currentThreadId(), nullptr);
}

void Logger::goodbye()
{
    // Called from the destructor as well, where this is Logger's own line writer in every subclass.
    if (_open)
        write(infoText, QStringLiteral("----------  END  -----------"), Journal::currentThreadId(), nullptr);
}

void Logger::setRotation(const char* group, uint fileCount, uint sizeMb)
{
    // Told through Qt's messages, which reach the main log and standard error: a line in this log itself
    // would land among the registrations of the registration log.
    if (fileCount > maxFileCount)
        qWarning("[%s] Count=%u is more than a log keeps: %u older files are kept.", group, fileCount, maxFileCount);
    _fileCount = qMin(fileCount, maxFileCount);
    _byteLimit = qint64(sizeMb) << 20;
}

QDateTime Logger::lineTime()
{
    // Qt reads the time zone anew for every local time it converts. The offset from UTC changes only at
    // the start of a minute, so it is taken once a minute and the time carries it.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    if (msecs / 60000 != _offsetMinute) {
        _offsetMinute = msecs / 60000;
        _utcOffset = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, _utcOffset);
}

QString Logger::timeText(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(), date.day(),
        clock.hour(), clock.minute(), clock.second(), clock.msec());
    return QString::fromLatin1(text);
}

QString Logger::defaultPath() const
{
    const QFileInfo program(_program);
    const QDir dir(program.absolutePath() + QLatin1Char('/') + subdir());
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath() + QLatin1Char('/') + program.baseName() + QLatin1Char('.') + extension();
}

void Logger::reportFault(const QString& what)
{
    if (std::exchange(_faultReported, true))
        return;
    std::fprintf(stderr, "%s\n",
        qPrintable(QStringLiteral("Log %1 cannot be written (%2); its lines are lost").arg(_path, what)));
}

void LogOpen(const char* path)
{
    mainLog.open(path, [](Logger* log) { LogInbox::instance()->attach(log); });
}

Logger* LogInstance()
{
    return mainLog.instance();
}

void LogClose()
{
    mainLog.close([] { LogInbox::instance()->detach(); }, [] { loggedLevel = LogDebug; });
}
