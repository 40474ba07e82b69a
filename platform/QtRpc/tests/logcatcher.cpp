/*
 * Keeps the text of matching log messages in lists shared by the whole process and hands the rest
 * to the handler it replaced. The lists and that handler are file-wide, so only one LogCatcher may
 * live at a time.
 */
#include "logcatcher.h"

#include <QLoggingCategory>

#include <cstring>
#include <mutex>

namespace {

std::mutex mutex; // a standard mutex: the race detector does not see QMutex
QStringList kept;
QStringList keptWarnings;
QtMessageHandler previous = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Five characters are compared, so "qtrpc" and "qtrpc.server" both match; a message without a
    // category goes on.
    if (context.category && std::strncmp(context.category, "qtrpc", 5) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        // A warning is kept in both lists.
        kept << text;
        if (type == QtWarningMsg)
            keptWarnings << text;
        return;
    }
    previous(type, context, text);
}

} // namespace

LogCatcher::LogCatcher()
{
    clear();
    QLoggingCategory::setFilterRules(QStringLiteral("qtrpc.server.debug=true"));
    previous = qInstallMessageHandler(handle);
}

LogCatcher::~LogCatcher()
{
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCatcher::lines()
{
    std::lock_guard<std::mutex> lock(mutex);
    return kept;
}

QStringList LogCatcher::warnings()
{
    std::lock_guard<std::mutex> lock(mutex);
    return keptWarnings;
}

void LogCatcher::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    kept.clear();
    keptWarnings.clear();
}
