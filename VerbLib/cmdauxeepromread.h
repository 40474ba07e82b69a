#pragma once

// Reads one word of an AUX device's memory: transmit the read text, pause, fetch the answer (a failed
// fetch is fetched again after two pauses, without sending the text again).

#include "cmdauxeeprom.h"

class CmdAuxRx;

class VERBLIB_EXPORT CmdAuxEepromRead : public CmdAuxEeprom
{
    Q_OBJECT
public:
    explicit CmdAuxEepromRead(QIODevice* device);
    CmdAuxEepromRead(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide);

    QString name() const override;

signals:
    // The aux address, the EEPROM address and the value the answer carried, then the three as upper-case
    // hex texts of 2, 2 or 4 (wide), and 4 digits.
    void sigCmdFinish(CmdAuxEepromRead* cmd, uint addrAux, uint addrEeprom, uint value, QString addrAuxHex,
        QString addrEepromHex, QString valueHex);

protected:
    CmdAuxTx* createAuxTxCmd() const override;
    void connectAuxTxFinish(CmdAuxTx* tx) override;
    virtual void connectAuxRxCmd(CmdAuxRx* rx);

protected slots:
    void onAuxTxFinish(Cmd* cmdUnused);
    void onAuxTxFinish();
    void onAuxRxStart();
    void onAuxRxFail(const ChildEnd& end);
    void onAuxRxFinish(Cmd* cmdUnused, uint addrEeprom, uint valueEeprom);
};
