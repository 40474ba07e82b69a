#pragma once

// Reads a range of a terminal's EEPROM, one "a" per address in ascending order. A range that does not
// fit the family's address width is refused before anything goes out, and the job ends after the last
// address (the top of the address space included) without wrapping around.

#include "cmdeeprom.h"
#include "cmdscript.h"

class VERBLIB_EXPORT CmdScriptEepromRead : public CmdScript
{
    Q_OBJECT
public:
    CmdScriptEepromRead(QUuid id, unsigned int addrBegin, unsigned int addrEnd, const QString& termName,
        QIODevice* device, bool isVexa87, unsigned int retryLimit, QObject* parent = nullptr);
    CmdScriptEepromRead(QUuid id, const QString& addrBeginHex, const QString& addrEndHex, const QString& termName,
        QIODevice* device, bool isVexa87, unsigned int retryLimit, QObject* parent = nullptr);

signals:
    void sigEepromRead(QUuid id, unsigned int addr, unsigned int value, QString addrHex, QString valueHex);

protected:
    QString name() const override;
    Cmd* nextCmd() override;
    QString refusal() const override;

protected slots:
    void onCmdEepromReadFinish(CmdEepromRead* cmd, uint addr, uint val, QString addrHex, QString valHex);

private:
    quint64 next = 0; // wide enough that the address after 0xFFFFFFFF is above every last address
    quint64 last = 0;
    bool vexa87 = false;
    QString textError;
};
