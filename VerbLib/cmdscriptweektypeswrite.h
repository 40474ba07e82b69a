#pragma once

// Writes the week types that the client hands over one at a time ("u" each).

#include "cmddaytype.h"
#include "cmdscriptclientrequest.h"

class VERBLIB_EXPORT CmdScriptWeekTypesWrite : public CmdScriptClientRequest
{
    Q_OBJECT
public:
    CmdScriptWeekTypesWrite(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

public slots:
    void onNewWeekTypeResponse(WeekType wt, bool last);

signals:
    void sigNewWeekTypeRequest(QUuid id);

protected:
    QString name() const override;
    bool emitRequestSignal() override;
    Cmd* createNextCmd() override;
    Cmd* createRetryCmd() override;

private:
    WeekType item;
};
