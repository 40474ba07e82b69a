#pragma once

// Reads every day type of a terminal: "r" to rewind its lists, then "v" until the terminal answers EOT.

#include "cmddaytype.h"
#include "cmdscriptlistread.h"

class VERBLIB_EXPORT CmdScriptDayTypesRead : public CmdScriptListRead
{
    Q_OBJECT
public:
    CmdScriptDayTypesRead(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

signals:
    void sigDayType(QUuid id, DayType dt);

protected:
    QString name() const override;

protected slots:
    void onCmdDayTypeFinish(CmdDayTypeGet* cmd, DayType dt);
};
