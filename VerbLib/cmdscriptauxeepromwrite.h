#pragma once

// Writes the AUX memory words that the client hands over one at a time, one write composite each.

#include "cmdauxeepromwrite.h"
#include "cmdscriptclientrequest.h"

class VERBLIB_EXPORT CmdScriptAuxEepromWrite : public CmdScriptClientRequest
{
    Q_OBJECT
public:
    CmdScriptAuxEepromWrite(
        QUuid id, const QString& termName, QIODevice* device, uint retryLimit, QObject* parent = nullptr);

signals:
    void sigNewAuxEepromValueRequest(QUuid id);

public slots:
    void onNewAuxEepromValueResponse(uint addrAux, uint addrEeprom, uint value, bool addrWide, bool last);
    void onNewAuxEepromValueResponse(
        QString addrAuxHex, QString addrEepromHex, QString valueHex, bool addrWide, bool last);

protected:
    QString name() const override;
    bool emitRequestSignal() override;
    Cmd* createNextCmd() override;
    Cmd* createRetryCmd() override;

private:
    void logResponse(uint addrAux, uint addrEeprom, uint value, const QString& addrAuxHex, const QString& addrEepromHex,
        const QString& valueHex);
    void write(bool last);

    // The item of the current word, for a write that has to be repeated.
    uint itemAux = 0;
    uint itemAddr = 0;
    uint itemValue = 0;
    bool itemWide = false;
};
