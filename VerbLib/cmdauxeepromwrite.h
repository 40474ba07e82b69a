#pragma once

// Writes one word of an AUX device's memory: the write text alone, no fetch.

#include "cmdauxeeprom.h"

class VERBLIB_EXPORT CmdAuxEepromWrite : public CmdAuxEeprom
{
    Q_OBJECT
public:
    explicit CmdAuxEepromWrite(QIODevice* device);
    CmdAuxEepromWrite(QIODevice* device, uint addrAux, uint addrEeprom, uint value, bool addrWide);

    QString name() const override;

signals:
    // As the read's result: the three numbers, then their hex texts.
    void sigCmdFinish(CmdAuxEepromWrite* cmd, uint addrAux, uint addrEeprom, uint value, QString addrAuxHex,
        QString addrEepromHex, QString valueHex);

protected:
    CmdAuxTx* createAuxTxCmd() const override;
    void connectAuxTxFinish(CmdAuxTx* tx) override;

protected slots:
    void cmdAuxEepromWriteFinish(Cmd* cmd);
};
