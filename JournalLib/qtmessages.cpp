// Qt's own messages reach the main log: Qt's warnings (of every category) and everything that the RPC layer's
// categories ("qtrpc.*") let through, at the log level of their type. While no log is open they go where they
// went before (standard error), as do Qt's debug and info messages of other categories; a fatal message goes
// there as well, since the program ends before the log has written it.
//
// The handler is installed when the application starts. Qt Test installs its own over it, so tests see Qt's
// messages as before.

#include "loginbox_p.h"
#include "logtext.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace {

QtMessageHandler previousHandler = nullptr;
// A message raised while one is handed to the log goes the old way, and cannot loop.
thread_local bool routing = false;

int levelOf(QtMsgType type)
{
    switch (type) {
    case QtFatalMsg:
        return LogFatal;
    case QtCriticalMsg:
        return LogError;
    case QtWarningMsg:
        return LogWarning;
    case QtInfoMsg:
        return LogInfo;
    case QtDebugMsg:
        break;
    }
    return LogDebug;
}

bool toLog(QtMsgType type, const char* category)
{
    return (type != QtDebugMsg && type != QtInfoMsg) || (category && qstrncmp(category, "qtrpc.", 6) == 0);
}

QString logMessage(const char* category, const QString& text)
{
    if (!category || qstrcmp(category, "default") == 0)
        return text;
    return QLatin1String(category) + QLatin1String(": ") + text;
}

void route(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!routing && toLog(type, context.category)) {
        routing = true;
        const bool written = LogInbox::instance()->tryWrite(
            levelOf(type), logMessage(context.category, text), Journal::currentThreadId(), nullptr);
        routing = false;
        if (written && type != QtFatalMsg)
            return;
    }
    previousHandler(type, context, text);
}

void installRoute()
{
    previousHandler = qInstallMessageHandler(route);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installRoute)
