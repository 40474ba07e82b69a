#pragma once

// A console program run as a process: a copy in a folder of its own (its INI beside it, the folder its
// working directory), with a private XDG_RUNTIME_DIR (0700, as the session's own is) so that no other run
// shares its single-instance lock, and with the service control program replaced by testkit's
// systemctl-stub.sh (NORVI_SERVICE_CONTROL), which records each call in STUB_LOG. The test sets the stub's
// exit code and error text through setEnvironment("STUB_EXIT", ...) and ("STUB_STDERR", ...).

#include "guitestkit_global.h"
#include "programcopy.h"

#include <QList>

class GUITESTKIT_EXPORT ConsoleProcess : public ProgramCopy
{
public:
    explicit ConsoleProcess(const QString& programName);

    QString runtimeDir() const { return path(QStringLiteral("runtime")); }
    QString stubLog() const { return path(QStringLiteral("stub.log")); }

    // Each call of the service control program, as its argument list.
    QList<QStringList> stubCalls() const;

    // Waits for the end; the exit code, -1 when the program did not end normally within the time-out.
    int waitForExit(int timeoutMs = startTimeoutMs);
    // All the program wrote so far, kept across calls.
    QByteArray standardOutput();
    QByteArray standardError();

private:
    QByteArray m_output;
    QByteArray m_errors;
};
