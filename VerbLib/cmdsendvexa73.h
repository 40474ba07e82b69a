#pragma once

// "D" on a device-73 terminal: the buffer download, one record per exchange. The device answers each
// "D" with its next record (32 upper-case hex digits and CR LF) or, when none is left, with NAK alone.

#include "cmdvexa73.h"

#include <QRegExp>

class VERBLIB_EXPORT CmdSendVexa73 : public CmdVexa73
{
    Q_OBJECT
public:
    CmdSendVexa73(QIODevice* device, bool wakeUpEnabled);

    QString name() const override;
    // Records received so far, those dropped for a wrong check value included.
    int regCount() const { return records; }

signals:
    void sigCmdFinish(CmdSendVexa73* cmd);
    void sigReg(CmdSendVexa73* cmd, QString record);

protected:
    QString cmdString() const override;
    bool processData() override;

private:
    bool endsDownload() const;

    QRegExp record;
    int records = 0;
};
