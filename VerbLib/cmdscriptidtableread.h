#pragma once

// Reads a terminal's whole ID table: "j" counts it (an empty table ends the job at once), "r" rewinds the
// lists, then "s" until the terminal answers EOT.

#include "cmdidtable.h"
#include "cmdscriptlistread.h"

class VERBLIB_EXPORT CmdScriptIdTableRead : public CmdScriptListRead
{
    Q_OBJECT
public:
    CmdScriptIdTableRead(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

signals:
    void sigIdTableCount(QUuid id, unsigned int count);
    void sigIdElemGet(QUuid id, unsigned int idx, QString iButton, unsigned int actByte);

protected:
    QString name() const override;

protected slots:
    void onCmdIdTableCountFinish(CmdIdTableCount* cmd, uint count);
    void onCmdIdElemGetFinish(CmdIdElemGet* cmd, uint idx, QString iButton, uint actByte);
};
