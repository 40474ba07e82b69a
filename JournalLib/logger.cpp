#include "logger.h"

#include "logslot.h"

#include <settingsini.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <climits>
#include <cstdio>

namespace {

const QString levelTexts[] = {QStringLiteral("FATAL"), QStringLiteral("ERROR"), QStringLiteral("WARN "),
    QStringLiteral("INFO "), QStringLiteral("DEBUG")};
const QString infoText = levelTexts[LogInfo - 1];

LogSlot<Logger> mainLog;

// The highest level the process-wide log writes; every level until it has read its settings.
std::atomic<int> loggedLevel {LogDebug};

QString hex8(quintptr value)
{
    return QString::number(value, 16).rightJustified(8, QLatin1Char('0'));
}

} // namespace

bool Journal::isLogged(int level)
{
    return level >= LogFatal && level <= loggedLevel.load(std::memory_order_relaxed);
}

Logger::Logger(const QString& path)
    : BackgroundThread(true)
    , _path(path)
{
}

Logger::~Logger()
{
    // No write may run in the worker while this thread writes the END line.
    stop();
    goodbye();
    close();
}

void Logger::setLogLevel(LogLevel level)
{
    _level = level >= LogFatal && level <= LogDebug ? level : _defaultLevel;
    if (LogInstance() == this)
        loggedLevel = _level;
}

void Logger::write(int level, const QString& msg, quintptr threadId, void* ptr)
{
    if (!_open) {
        _pending.append({level, msg, threadId, ptr});
        return;
    }
    rotate();
    if (level >= LogFatal && level <= LogDebug && level <= _level)
        write(levelTexts[level - 1], msg, threadId, ptr);
}

void Logger::postConstruct()
{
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
    SettingsIni settings;
    _level = int(qBound(1u, settings.valueLogLevel(4), 5u));
    setRotation(settings.valueLogCount(5), settings.valueLogSize(5));
    _console = settings.valueLogConsole(false);
}

void Logger::write(const QString& level, const QString& msg, quintptr threadId, void* ptr)
{
    const QDateTime now = lineTime();
    emit sigLog(now, threadId, quintptr(ptr), level, msg);
    writeLine(timeText(now) + QLatin1String(" [0x") + hex8(threadId) + QLatin1String("] [0x") + hex8(quintptr(ptr))
        + QLatin1String("] [") + level + QLatin1String("] ") + msg);
}

void Logger::writeLine(const QString& line)
{
    if (_stream) {
        *_stream << line << '\n';
        _stream->flush();
        if (_stream->status() != QTextStream::Ok) {
            reportFault(_file->errorString());
            _stream->resetStatus();
        }
    }
    if (_console)
        qDebug().noquote() << line;
}

void Logger::open()
{
    _file = std::make_unique<QFile>(_path);
    // Unbuffered: a line that cannot be written (full disk) is dropped, not kept in memory. A device or a
    // pipe has no end to append at.
    const QFileInfo info(_path);
    const QIODevice::OpenMode append = info.exists() && !info.isFile() ? QIODevice::NotOpen : QIODevice::Append;
    if (!_file->open(QIODevice::WriteOnly | append | QIODevice::Text | QIODevice::Unbuffered)) {
        reportFault(_file->errorString());
        return;
    }
    _stream = std::make_unique<QTextStream>(_file.get());
}

void Logger::close()
{
    _stream.reset();
    _file.reset();
}

void Logger::rotate()
{
    // The file is opened for appending and only this logger writes it, so the position after the last
    // line is its size, known without asking the file system.
    if (_file && _file->pos() < _byteLimit)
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
    const QVector<Pending> pending = std::exchange(_pending, {});
    for (const Pending& message : pending)
        write(message.level, message.message, message.threadId, message.sender);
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

void Logger::setRotation(uint fileCount, uint sizeMb)
{
    _fileCount = fileCount;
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
    const QDir dir(QCoreApplication::applicationDirPath() + QLatin1Char('/') + subdir());
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath() + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).baseName()
        + QLatin1Char('.') + extension();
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
    mainLog.open(path);
}

Logger* LogInstance()
{
    return mainLog.instance();
}

void LogClose()
{
    mainLog.close([] { loggedLevel = LogDebug; });
}
