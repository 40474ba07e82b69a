#pragma once

// The lines the process-wide log writes, as the tests read them: the level and the message without the
// " [Class::method : file : line]" that every line ends with.

#include <QDateTime>
#include <QObject>
#include <QStringList>

class LogLines : public QObject
{
    Q_OBJECT

public:
    struct Line
    {
        QString level; // "ERROR", "WARN", "INFO" ...
        QString message;
        QDateTime time;
    };

    // Opens the process-wide log on the file and records what it writes from then on.
    void open(const QString& path);
    void close();

    // Returns once every line sent to the log before the call has been recorded: the log writes in the
    // order its messages were sent, so a marker sent now comes after them.
    bool flush();

    QList<Line> lines() const { return m_lines; }
    // The messages that start with the prefix, in order.
    QStringList messages(const QString& prefix) const;
    // The lines equal to the message.
    QList<Line> find(const QString& message) const;
    // Waits until count lines equal the message.
    bool waitFor(const QString& message, int count = 1, int timeoutMs = 60000) const;
    // Whether any line contains the text.
    bool contains(const QString& text) const;

private slots:
    void onLog(
        const QDateTime& time, qulonglong threadId, qulonglong sender, const QString& level, const QString& message);

private:
    QList<Line> m_lines;
};
