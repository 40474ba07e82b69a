#pragma once

// Where the logging classes' sigLogWrite signals arrive (Journal::connectToLog): connected directly, it runs in
// the sender's thread and hands each message to the process-wide log's bounded queue, so that a flood of
// messages cannot pile up in Qt's event queue. It lives as long as the process, so a sender may emit while
// the log is being closed: the log is detached, under the lock that every hand-over holds, before it is
// deleted; messages sent while no log is attached are lost. The registration log has an inbox of its own.

#include "journallib_global.h"

#include <QObject>

#include <shared_mutex>

class Logger;

class JOURNALLIB_AUTOTEST_EXPORT LogInbox : public QObject
{
    Q_OBJECT

public:
    // The main log's inbox.
    static LogInbox* instance();
    // The registration log's inbox.
    static LogInbox* regsInstance();

    void attach(Logger* logger);
    void detach();
    // As write(); false when no log was attached to take the message.
    bool tryWrite(int level, const QString& msg, quintptr threadId, void* ptr);

public slots:
    void write(int level, const QString& msg, quintptr threadId, void* ptr);
    // A registration line, as terminals send it.
    void write(int level, const QString& msg, quintptr threadId);

private:
    std::shared_mutex m_mutex;
    Logger* m_logger = nullptr;
};
