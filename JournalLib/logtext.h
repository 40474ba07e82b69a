#pragma once

// The logging convention every logging class follows. Such a class declares
//     signals: void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
// connects it once with Journal::connectToLog(this), and logs with
//     LOG_WRITE(LogInfo, prefix(), QStringLiteral("connected"));
// which emits the text "<prefix><message> [Class::method : file : line]" with the current
// thread's id and the object's address. A message above the level that the process-wide log
// writes is dropped before its text is built, so debug lines cost next to nothing when off.

#include "journallib_global.h"

#include <QString>
#include <QThread>

class QObject;

enum LogLevel { LogFatal = 1, LogError = 2, LogWarning = 3, LogInfo = 4, LogDebug = 5 };

namespace Journal {

// prefix + message + " [" + class-qualified method taken from prettyFunction + " : " + file + " : " + line + "]"
JOURNALLIB_EXPORT QString logText(
    const QString& prefix, const QString& message, const char* prettyFunction, const char* file, int line);

// The class-qualified method name inside a compiler's function signature: "void Cmd::finish(int)" -> "Cmd::finish".
JOURNALLIB_EXPORT QString qualifiedMethod(const char* prettyFunction);

// The thread id that log messages carry: the address of the current thread's QThread object.
inline quintptr currentThreadId()
{
    return reinterpret_cast<quintptr>(QThread::currentThread());
}

// Connects the object's sigLogWrite to the process-wide logger; false (and no connection) while none is open,
// and false when the object is connected already. The connection is direct, to an inbox that outlives each
// log: a message waits in the log's bounded queue, not in Qt's event queue, and an object connected once
// reaches every log opened later.
JOURNALLIB_EXPORT bool connectToLog(const QObject* object);

// Whether the process-wide log would write a message of this level: levels 1 to 5 up to its configured
// level once it has read its settings, every level from 1 to 5 before that (it may still be configured
// to write them) and while no log is open.
JOURNALLIB_EXPORT bool isLogged(int level);

} // namespace Journal

#define LOG_WRITE(level, prefix, message)                                                                              \
    do {                                                                                                               \
        if (Journal::isLogged(level))                                                                                  \
            emit sigLogWrite((level), Journal::logText((prefix), (message), Q_FUNC_INFO, __FILE__, __LINE__),          \
                Journal::currentThreadId(), this);                                                                     \
    } while (false)
