#pragma once

// Reading one numbered data block of an AUX device: the block-read text (AA "P" BB, in lower-case hex)
// relayed by the read composite. The fetched answer carries the block's data as hex text after the aux
// address, the letter and the block number.

#include "cmdaux.h"
#include "cmdauxeepromread.h"

class VERBLIB_EXPORT CmdAuxTxReadQt : public CmdAuxTx
{
    Q_OBJECT
public:
    CmdAuxTxReadQt(QIODevice* device, uint addrAux, uint block);

    QString name() const override;
    QString formatString() const override;

private:
    uint block = 0;
};

class VERBLIB_EXPORT CmdAuxReadQt : public CmdAuxEepromRead
{
    Q_OBJECT
public:
    CmdAuxReadQt(QIODevice* device, uint addrAux, uint block);

    QString name() const override;

signals:
    // The aux address and the block number, each with its 2 upper-case hex digits, then the block's bytes
    // and its data as the hex text the device sent.
    void sigCmdFinish(CmdAuxReadQt* cmd, uint addrAux, QString addrAuxHex, uint block, QString blockHex,
        QByteArray data, QString dataHex);

protected:
    CmdAuxTx* createAuxTxCmd() const override;
    void connectAuxRxCmd(CmdAuxRx* rx) override;
    QString valueError() const override;

protected slots:
    void onAuxRxFinish(Cmd* cmd, QString strRaw);

private:
    uint block = 0;
};
