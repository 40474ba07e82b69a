#pragma once

// Restarting an AUX device: the boot text (AA "B" and the hex of "OOT") relayed by the write composite.

#include "cmdaux.h"
#include "cmdauxeepromwrite.h"

class VERBLIB_EXPORT CmdAuxTxBoot : public CmdAuxTx
{
    Q_OBJECT
public:
    explicit CmdAuxTxBoot(QIODevice* device);
    CmdAuxTxBoot(QIODevice* device, uint addrAux);

    QString name() const override;
    QString formatString() const override;
};

class VERBLIB_EXPORT CmdAuxReboot : public CmdAuxEepromWrite
{
    Q_OBJECT
public:
    CmdAuxReboot(QIODevice* device, uint addrAux);

    QString name() const override;

protected:
    CmdAuxTx* createAuxTxCmd() const override;
};
