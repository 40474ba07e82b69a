#pragma once

// Reads the data blocks 0 to 3 of one AUX device, one block-read composite each. The script's retry
// limit counts the retries of the whole run.

#include "cmdauxreadqt.h"
#include "cmdscript.h"

class VERBLIB_EXPORT CmdScriptAuxQtRead : public CmdScript
{
    Q_OBJECT
public:
    CmdScriptAuxQtRead(
        QUuid id, uint addrAux, const QString& termName, QIODevice* device, uint retryLimit, QObject* parent = nullptr);

signals:
    void sigAuxReadQt(
        QUuid id, uint addrAux, QString addrAuxStr, uint block, QString blockStr, QByteArray dataArr, QString dataStr);

public slots:
    void onAuxReadQtFinish(CmdAuxReadQt* cmd, uint addrAux, QString addrAuxStr, uint block, QString blockStr,
        QByteArray dataArr, QString dataStr);

protected:
    QString name() const override;
    Cmd* nextCmd() override;
    QString refusal() const override;

private:
    uint addrAux = 0;
    quint64 nextBlock = 0;
};
