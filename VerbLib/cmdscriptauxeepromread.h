#pragma once

// Reads a range of words of one AUX device, one read composite per address in ascending order. A range
// that does not fit the address width is refused before anything goes out, and the job ends after the
// last address without wrapping around. The script's retry limit counts the retries of the whole run.

#include "cmdauxeepromread.h"
#include "cmdscript.h"

class VERBLIB_EXPORT CmdScriptAuxEepromRead : public CmdScript
{
    Q_OBJECT
public:
    CmdScriptAuxEepromRead(QUuid id, uint addrAux, uint addrEepromFirst, uint addrEepromLast, const QString& termName,
        QIODevice* device, bool addrWide, uint retryLimit, QObject* parent = nullptr);

signals:
    void sigAuxEepromRead(QUuid id, uint addrAux, uint addrEeprom, uint value, QString addrAuxHex,
        QString addrEepromHex, QString valueHex);

public slots:
    void onCmdAuxEepromReadFinish(CmdAuxEepromRead* cmd, uint addrAux, uint addrEeprom, uint val, QString addrAuxHex,
        QString addrEepromHex, QString valHex);

protected:
    QString name() const override;
    Cmd* nextCmd() override;
    QString refusal() const override;

private:
    uint addrAux = 0;
    quint64 next = 0; // wide enough that the address after the last one never wraps to 0
    quint64 last = 0;
    bool addrWide = false;
};
