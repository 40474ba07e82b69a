#pragma once

// The process-wide text log. One Logger per program, on a worker thread of its own, receives every
// logging class's messages (through Journal::connectToLog, or by a queued signal to write()), drops those
// above [Log] Level, writes one line per message to a file that it rotates by size, and emits each written
// line as sigLog.
//
// Line: "yyyy-MM-dd hh:mm:ss.zzz [0x<thread>] [0x<sender>] [<LEVEL>] <message>", the two addresses in
// lower-case hex of at least 8 digits. Messages that arrive before the file is open wait and follow the
// BEGIN line.
//
// Messages wait in a bounded queue (lines and characters): past it they are dropped and counted, and the log
// says how many. Messages from other threads are collected for collectMs and written together, in one write
// to the file, so that a busy sender does not wake the logger's thread for every line. A message longer than
// maxLineChars is cut. Only a regular file is opened as a log; each line goes whole or not at all. A log that cannot be
// written loses its lines, says so once on stderr and goes on: it never blocks or fails the senders. It tries to open
// its file again at the next line, at most once a second (also when the open file has been deleted), and says on stderr
// when its lines are written again.

#include "journallib_global.h"
#include "logtext.h"

#include <backgroundthread.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QVector>

#include <memory>
#include <mutex>

class QFile;
class QTimer;

// One written line, as sigLog gives it.
struct LogLine
{
    QDateTime time;
    qulonglong threadId;
    qulonglong sender;
    QString level;
    QString message;
};
Q_DECLARE_METATYPE(QVector<LogLine>)

class JOURNALLIB_EXPORT Logger : public BackgroundThread
{
    Q_OBJECT

public:
    // What one log may hold waiting, and the longest message it writes whole.
    static constexpr int maxQueuedLines = 100000;
    static constexpr qint64 maxQueuedChars = qint64(8) << 20;
    static constexpr int maxLineChars = 65536;
    // The most older files rotation keeps: it looks for each of them at every rotation.
    static constexpr uint maxFileCount = 99;
    // How long messages from other threads wait for more before they are written. Longer windows cost the
    // registration store's commits time: at 5 ms a terminal's ACK came three times later.
    static constexpr int collectMs = 2;

    // The program's path, on which the default path and the INI file depend, is resolved here, in the
    // opening thread: Qt caches it on first use without a lock.
    explicit Logger(const QString& path = QString());
    // Run by the thread that deletes the logger: the worker ends first, then what is still queued and the END
    // line are written.
    ~Logger() override;

    // The configured level; setLogLevel keeps 1 to 5 and takes the default level 4 for anything else.
    // Both belong to the logger's own thread.
    int getLogLevel() const { return _level; }
    void setLogLevel(LogLevel level);

    // Taken by the log before it emits sigLines, and by a receiver in another thread before it reads them:
    // ThreadSanitizer cannot see Qt's hand-over of a queued call, and the lock orders the lines' writing before
    // their reading for it too. Never held while anything else runs.
    static std::mutex& linesLock();

signals:
    void sigLog(
        const QDateTime& time, qulonglong threadId, qulonglong sender, const QString& level, const QString& message);
    // The lines of sigLog once more, together as they were written: a receiver in another thread gets one
    // queued call for them rather than one per line. Emitted only while connected.
    void sigLines(const QVector<LogLine>& lines);

public slots:
    // Writes the message at level 1 (fatal) to 5 (debug) when not above the configured level; the line
    // carries the thread id and the sender's address. Safe to call from any thread: the message is queued
    // and written in the logger's thread.
    void write(int level, const QString& msg, quintptr threadId = Journal::currentThreadId(), void* ptr = nullptr);

protected slots:
    void postConstruct() override;
    // Writes the queued messages once the file is open, then how many were dropped.
    void dump();
    // The first message after a write arrived from another thread: the others follow within collectMs.
    void collect();

protected:
    virtual QString extension() const;
    virtual QString subdir() const;
    // [Log] Level, Count, Size and Console, from a settings object made for the program's own INI file.
    virtual void loadSettings();
    QString iniPath() const;
    // Writes one line of the given level text, unfiltered.
    virtual void write(const QString& level, const QString& msg, quintptr threadId, void* ptr);

    void open();
    void close();
    // Before every write once open: when the file has reached the size limit, shifts base.n.<ext> to
    // base.n+1.<ext>, the current file to base.1.<ext>, and opens a new file. Without a file (or with one
    // that has been deleted), opens the path again, at most once a second.
    void rotate();
    void hello();
    void goodbye();

    // How many older files rotation keeps (the group's Count, at most maxFileCount), and the size limit of one
    // file in megabytes.
    void setRotation(const char* group, uint fileCount, uint sizeMb);
    // Adds the finished line to what goes to the file at the end of the turn (and writes it to the debug output
    // when asked to).
    void writeLine(const QString& line);
    // Writes the lines added since the last time, in one piece when the file takes it.
    void flushLines();
    // The current local time, and its text in the lines: "yyyy-MM-dd hh:mm:ss.zzz".
    QDateTime lineTime();
    static QString timeText(const QDateTime& time);

private:
    struct Pending
    {
        int level;
        QString message;
        quintptr threadId;
        void* sender;
    };

    QString defaultPath() const;
    void writeMessage(const Pending& message);
    bool fileDeleted() const;
    void reportFault(const QString& what);
    // Writes whole lines or nothing: what a short write left is cut off again; a fault is told when asked to.
    // Whether all of it was written.
    bool writeWhole(const char* data, qint64 size, bool report);

    const int _defaultLevel = LogInfo;
    int _level = LogInfo;
    const QString _program;
    QString _path;
    std::unique_ptr<QFile> _file;
    qint64 _size = 0; // of the file with the lines not yet written
    qint64 _fileSize = 0; // of the file as written
    QByteArray _lines; // not yet written
    QVector<int> _lineEnds; // in _lines
    QVector<LogLine> _written; // for sigLines
    QTimer* _collectTimer = nullptr;
    QDeadlineTimer _nextCheck;
    uint _fileCount = 5;
    qint64 _byteLimit = qint64(5) << 20;
    bool _console = false;
    bool _open = false;
    bool _faultReported = false;
    qint64 _offsetMinute = -1;
    int _utcOffset = 0;

    // Filled by every thread, emptied by the logger's.
    std::mutex _queueMutex;
    QVector<Pending> _queue;
    qint64 _queuedChars = 0;
    quint64 _dropped = 0;
    bool _dumpPosted = false;
};

// The process-wide log, created once (a null or empty path gives log/<program>.log beside the program),
// returned while it exists, closed after everything sent before the close has been written.
extern "C" {
JOURNALLIB_EXPORT void LogOpen(const char* path);
JOURNALLIB_EXPORT Logger* LogInstance();
JOURNALLIB_EXPORT void LogClose();
}
