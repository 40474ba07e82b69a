#pragma once

// The process-wide text log. One Logger per program, on a worker thread of its own, receives every
// logging class's messages by queued signal, drops those above [Log] Level, writes one line per message
// to a file that it rotates by size, and emits each written line as sigLog.
//
// Line: "yyyy-MM-dd hh:mm:ss.zzz [0x<thread>] [0x<sender>] [<LEVEL>] <message>", the two addresses in
// lower-case hex of at least 8 digits. Messages that arrive before the file is open wait and follow the
// BEGIN line. A log that cannot be written loses its lines, says so once on stderr and goes on: it never
// blocks or fails the senders.

#include "journallib_global.h"
#include "logtext.h"

#include <backgroundthread.h>

#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

class QFile;
class QTextStream;

class JOURNALLIB_EXPORT Logger : public BackgroundThread
{
    Q_OBJECT

public:
    explicit Logger(const QString& path = QString());
    // Run by the thread that deletes the logger: the worker ends first, then the END line is written.
    ~Logger() override;

    // The configured level; setLogLevel keeps 1 to 5 and takes the default level 4 for anything else.
    // Both belong to the logger's own thread.
    int getLogLevel() const { return _level; }
    void setLogLevel(LogLevel level);

signals:
    void sigLog(
        const QDateTime& time, qulonglong threadId, qulonglong sender, const QString& level, const QString& message);

public slots:
    // Writes the message at level 1 (fatal) to 5 (debug) when not above the configured level; the line
    // carries the thread id and the sender's address.
    void write(int level, const QString& msg, quintptr threadId = Journal::currentThreadId(), void* ptr = nullptr);

protected slots:
    void postConstruct() override;

protected:
    virtual QString extension() const;
    virtual QString subdir() const;
    // [Log] Level, Count, Size and Console, from a settings object made for the program's own INI file.
    virtual void loadSettings();
    // Writes one line of the given level text, unfiltered.
    virtual void write(const QString& level, const QString& msg, quintptr threadId, void* ptr);

    void open();
    void close();
    // Before every write once open: when the file has reached the size limit, shifts base.n.<ext> to
    // base.n+1.<ext>, the current file to base.1.<ext>, and opens a new file.
    void rotate();
    // Replays the messages that arrived before the file was open.
    void dump();
    void hello();
    void goodbye();

    // How many older files rotation keeps, and the size limit of one file in megabytes.
    void setRotation(uint fileCount, uint sizeMb);
    // Writes the finished line to the file (and the debug output when asked to).
    void writeLine(const QString& line);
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
    void reportFault(const QString& what);

    const int _defaultLevel = LogInfo;
    int _level = LogInfo;
    QString _path;
    std::unique_ptr<QFile> _file;
    std::unique_ptr<QTextStream> _stream;
    uint _fileCount = 5;
    qint64 _byteLimit = qint64(5) << 20;
    bool _console = false;
    bool _open = false;
    bool _faultReported = false;
    qint64 _offsetMinute = -1;
    int _utcOffset = 0;
    QVector<Pending> _pending;
};

// The process-wide log, created once (a null or empty path gives log/<program>.log beside the program),
// returned while it exists, closed after everything sent before the close has been written.
extern "C" {
JOURNALLIB_EXPORT void LogOpen(const char* path);
JOURNALLIB_EXPORT Logger* LogInstance();
JOURNALLIB_EXPORT void LogClose();
}
