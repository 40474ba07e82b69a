/*
 * Records what the process-wide logger writes, so that tests can search it and wait for it. The
 * logger's signal feeds onLog, which cuts the origin suffix and appends to the one list that all
 * the searches scan. Waiting polls that list with the event loop running, so lines sent from
 * another thread can still arrive.
 */
#include "loglines.h"

#include <logger.h>

#include <QTest>
#include <QUuid>

void LogLines::open(const QString& path)
{
    LogOpen(path.toUtf8().constData());
    connect(LogInstance(), &Logger::sigLog, this, &LogLines::onLog);
}

void LogLines::close()
{
    LogClose();
}

void LogLines::onLog(const QDateTime& time, qulonglong, qulonglong, const QString& level, const QString& message)
{
    // Cuts at the last " [" so that brackets in the text survive: "a [b] [C::m : f : 1]" becomes
    // "a [b]".
    const int origin = message.lastIndexOf(QStringLiteral(" ["));
    m_lines.append({level.trimmed(), origin < 0 ? message : message.left(origin), time});
}

bool LogLines::flush()
{
    // The UUID makes the marker unique, so the line of an earlier flush cannot end this wait.
    const QString marker = QStringLiteral("flush %1").arg(QUuid::createUuid().toString());
    QMetaObject::invokeMethod(LogInstance(), "write", Qt::QueuedConnection, Q_ARG(int, LogInfo), Q_ARG(QString, marker),
        Q_ARG(quintptr, Journal::currentThreadId()), Q_ARG(void*, this));
    return waitFor(marker);
}

QStringList LogLines::messages(const QString& prefix) const
{
    QStringList found;
    for (const Line& line : m_lines)
        if (line.message.startsWith(prefix))
            found << line.message;
    return found;
}

QList<LogLines::Line> LogLines::find(const QString& message) const
{
    QList<Line> found;
    for (const Line& line : m_lines)
        if (line.message == message)
            found << line;
    return found;
}

bool LogLines::waitFor(const QString& message, int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return find(message).size() >= count; }, timeoutMs);
}

bool LogLines::contains(const QString& text) const
{
    for (const Line& line : m_lines)
        if (line.message.contains(text))
            return true;
    return false;
}
