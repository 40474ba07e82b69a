#pragma once

// Writes the day types that the client hands over one at a time ("t" each).

#include "cmddaytype.h"
#include "cmdscriptclientrequest.h"

class VERBLIB_EXPORT CmdScriptDayTypesWrite : public CmdScriptClientRequest
{
    Q_OBJECT
public:
    CmdScriptDayTypesWrite(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

public slots:
    void onNewDayTypeResponse(DayType dt, bool last);

signals:
    void sigNewDayTypeRequest(QUuid id);

protected:
    QString name() const override;
    bool emitRequestSignal() override;
    Cmd* createNextCmd() override;
    Cmd* createRetryCmd() override;

private:
    DayType item;
};
