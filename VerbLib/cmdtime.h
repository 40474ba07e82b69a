#pragma once

// Sets the terminal's clock to the host's local time ("D").

#include "cmd.h"

class QDateTime;

class VERBLIB_EXPORT CmdTime : public Cmd
{
    Q_OBJECT
public:
    explicit CmdTime(QIODevice* device);

    QString name() const override;
    // The 14 characters the terminal expects: day, tens of seconds, month, units of seconds, year,
    // day of week (Sunday 0 ... Saturday 6), then "hh:mm".
    static QByteArray timeText(const QDateTime& when);

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
};
