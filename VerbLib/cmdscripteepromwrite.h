/*
 * Supplies the base's request cycle with EEPROM write commands and takes the client's answers as
 * numbers or as hexadecimal texts; the item of the latest answer is kept for a repeated write.
 */
#pragma once

// Writes the EEPROM cells that the client hands over one at a time ("b" each).

#include "cmdeeprom.h"
#include "cmdscriptclientrequest.h"

class VERBLIB_EXPORT CmdScriptEepromWrite : public CmdScriptClientRequest
{
    Q_OBJECT
public:
    CmdScriptEepromWrite(QUuid id, const QString& termName, QIODevice* device, bool isVexa87, unsigned int retryLimit,
        QObject* parent = nullptr);

public slots:
    void onNewEepromValueResponse(uint addr, uint value, bool last);
    void onNewEepromValueResponse(QString addrHex, QString valueHex, bool last);

signals:
    void sigNewEepromValueRequest(QUuid id);

protected:
    QString name() const override;
    bool emitRequestSignal() override;
    Cmd* createNextCmd() override;
    Cmd* createRetryCmd() override;

private:
    void logResponse(uint addr, uint value, const QString& addrHex, const QString& valueHex);
    void write(CmdEepromWrite* cmd, bool last);

    // Fixed for the whole job and given to fresh and repeated commands alike.
    bool vexa87 = false;
    // Overwritten by each accepted answer, so only the current cell can be repeated.
    unsigned int itemAddr = 0;
    unsigned int itemValue = 0;
};
