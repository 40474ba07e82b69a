#pragma once

// Reads every week type of a terminal: "r" to rewind its lists, then "w" until the terminal answers EOT.

#include "cmddaytype.h"
#include "cmdscriptlistread.h"

class VERBLIB_EXPORT CmdScriptWeekTypesRead : public CmdScriptListRead
{
    Q_OBJECT
public:
    CmdScriptWeekTypesRead(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

signals:
    void sigWeekType(QUuid id, WeekType wt);

protected:
    QString name() const override;

protected slots:
    void onCmdWeekTypeFinish(CmdWeekTypeGet* cmd, WeekType wt);
};
