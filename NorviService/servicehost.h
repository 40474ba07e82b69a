#pragma once

// The service program's life from its INI file to its exit: it opens the settings, the log and the
// registration log, makes the manager, which builds the terminals, databases and cameras, and only then
// publishes the service object to RPC clients (so that none is refused for a manager not yet ready) and
// answers discovery. It runs until a termination signal or a restart request ends its event loop, then
// shuts the manager down, so that what the terminals acknowledged is stored, closes the RPC server and the
// three stores. Whether the program should then start again is Manager::restartService.

#include <QObject>

class ServiceHost : public QObject
{
    Q_OBJECT

public:
    enum ExitCode { ExitOk = 0, ExitListenFailed = 1, ExitBadPort = 2 };

    // serviceMode: started by the system's service manager, which also restarts it.
    explicit ServiceHost(bool serviceMode, QObject* parent = nullptr);

    // Runs the service in the calling (main) thread; the program's exit code.
    int run();

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

private:
    int serve();
    // A reason not to serve: logged at the fatal level, and told on standard error when the log is not.
    void fatal(const QString& message);

    const bool m_serviceMode;
};
