/*
 * Restarts an AUX device by reusing the EEPROM write sequence: only the relayed text differs,
 * supplied through createAuxTxCmd().
 */
#include "cmdauxboot.h"

CmdAuxTxBoot::CmdAuxTxBoot(QIODevice* device)
    : CmdAuxTx(device)
{
}

CmdAuxTxBoot::CmdAuxTxBoot(QIODevice* device, uint addrAux)
    : CmdAuxTx(device, addrAux, 0, false, false, 0)
{
}

QString CmdAuxTxBoot::name() const
{
    return QStringLiteral("CmdAuxTxBoot");
}

QString CmdAuxTxBoot::formatString() const
{
    // Address 5 gives "05B4F4F54"; toUpper() comes last so that the digits of both the address and
    // the text are upper case.
    return QStringLiteral("%1B%2")
        .arg(addrAux, 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(QByteArrayLiteral("OOT").toHex()))
        .toUpper();
}

CmdAuxReboot::CmdAuxReboot(QIODevice* device, uint addrAux)
    : CmdAuxEepromWrite(device, addrAux, 0, 0, false)
{
}

QString CmdAuxReboot::name() const
{
    return QStringLiteral("CmdAuxReboot");
}

CmdAuxTx* CmdAuxReboot::createAuxTxCmd() const
{
    return new CmdAuxTxBoot(device, addrAux);
}
