#pragma once

// A device-server link that, once its socket is connected, runs its commands one after the other and
// reports one outcome for the whole list. The default script puts a device server into the state that a
// terminal's device server must have.

#include "bridgelib_global.h"
#include "tibboconfig.h"

#include <QList>

class TibboCmd;

class BRIDGELIB_EXPORT TibboConfigScript : public TibboConfig
{
    Q_OBJECT
public:
    explicit TibboConfigScript(bool autoDelete = true, QObject* parent = nullptr);

    // Appends a command made with this script as its link and without starting itself.
    TibboConfigScript* add(TibboCmd* cmd);

signals:
    void sigScriptFinished(bool err, const QString& msg);

protected:
    QString fmtOutput() const override;

protected slots:
    void sockConnected();
    void cmdFinished(bool err, const QString& msg);
    void scriptFinished(bool err, const QString& msg);
    void socketError(bool err, const QString& msg);

private:
    void exec();

    bool m_autoDelete = true;
    // The commands still to run; the first is the one running.
    QList<TibboCmd*> m_cmds;
};

class BRIDGELIB_EXPORT TibboConfigScriptDefault : public TibboConfigScript
{
    Q_OBJECT
public:
    // port: the TCP port that the device server is to serve the terminal on.
    explicit TibboConfigScriptDefault(unsigned short port = 1001, bool autoDelete = true, QObject* parent = nullptr);
};
