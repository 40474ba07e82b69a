#pragma once

// Adds ("i") and deletes ("e") the ID elements that the client hands over one at a time, after clearing
// the table ("k") when asked to. Deleting an element that the terminal does not hold is no failure.

#include "cmdidtable.h"
#include "cmdscriptclientrequest.h"

class VERBLIB_EXPORT CmdScriptIdTableWrite : public CmdScriptClientRequest
{
    Q_OBJECT
public:
    CmdScriptIdTableWrite(QUuid id, const QString& termName, QIODevice* device, bool clear, unsigned int retryLimit,
        QObject* parent = nullptr);

public slots:
    void onNewIdElemResponse(QString iButton, uint actByte, bool del, bool last);

signals:
    void sigNewIdElemRequest(QUuid id);

protected:
    QString name() const override;
    bool emitRequestSignal() override;
    Cmd* createNextCmd() override;
    Cmd* createRetryCmd() override;
    bool isFailOK(Cmd* cmd) override;

protected slots:
    void onCmdFinish(Cmd* cmd) override;

private:
    bool clearFirst = false;
    bool lastDel = false;
    QString itemIButton;
    unsigned int itemActByte = 0;
};
