#pragma once

#include "norviconsole_global.h"

#include <QObject>
#include <QStringList>

class QProcess;

// Starts and stops the service through the system's service manager: systemctl, or the program named by
// $NORVI_SERVICE_CONTROL, started without waiting for it. The service name comes from the service itself
// or from the operator, so "--" ends the options before it: a name that begins with "-" stays a name.
class NORVICONSOLEUI_EXPORT ServiceControl : public QObject
{
    Q_OBJECT

public:
    explicit ServiceControl(QObject* parent = nullptr);

    static QString program();
    // [--host=HOST] start|stop -- NAME; the host is left out for "localhost".
    static QStringList arguments(const QString& host, const QString& command, const QString& name);

    bool isRunning() const;
    // False, starting nothing, while the last command still runs.
    bool start(const QString& host, const QString& command, const QString& name);

    QProcess* process() const { return m_process; }
    // The process's error text, followed by what the program wrote to its standard error.
    QString failureText() const;

private:
    QProcess* m_process;
};
