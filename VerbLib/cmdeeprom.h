#pragma once

// Reading ("a") and writing ("b") one EEPROM cell of a terminal. Addresses and values travel as upper-case
// hex digits of fixed width: 2 address and 4 value digits, or 4 and 2 on a device-87 terminal.

#include "cmd.h"

class VERBLIB_EXPORT CmdEeprom : public Cmd
{
    Q_OBJECT
public:
    CmdEeprom(QIODevice* device, unsigned int addr, unsigned int value, bool isVexa87);

    unsigned int addr() const { return cellAddr; }
    unsigned int value() const { return cellValue; }
    bool isVexa87() const { return vexa87; }

    static int addrDigits(bool isVexa87) { return isVexa87 ? 4 : 2; }
    static int valueDigits(bool isVexa87) { return isVexa87 ? 2 : 4; }
    // Why an address cannot be sent to this family; empty when it fits.
    static QString addrError(quint64 addr, bool isVexa87);
    // The number in a client's hex text; false when the text is not one.
    static bool readHex(const QString& text, quint64& number);
    // Why a client's hex texts give no cell (a text that is not hexadecimal); empty when they parse, with the
    // numbers in addr and value. A read has no value text.
    static QString textError(
        const QString& addrText, const QString& valueText, bool withValue, quint64& addr, quint64& value);
    // Why an address and a value do not fit the fields of this family; empty when they do.
    static QString cellError(quint64 addr, quint64 value, bool isVexa87);
    // The address and the value as hex digits of their widths, upper or lower case.
    QString addrHex(bool upper) const;
    QString valueHex(bool upper) const;

protected:
    // Takes a new address and value and decides whether they can be sent.
    void setCell(quint64 addr, quint64 value);
    // The same from a client's hex texts; a read has no value text.
    void setCellText(const QString& addrText, const QString& valueText, bool withValue);
    void setValue(unsigned int value) { cellValue = value; }

private:
    unsigned int cellAddr = 0;
    unsigned int cellValue = 0;
    bool vexa87 = false;
};

class VERBLIB_EXPORT CmdEepromRead : public CmdEeprom
{
    Q_OBJECT
public:
    CmdEepromRead(QIODevice* device, unsigned int addr, bool isVexa87);
    CmdEepromRead(QIODevice* device, const QString& addrHex, bool isVexa87);

    QString name() const override;

signals:
    void sigCmdFinish(CmdEepromRead* cmd, unsigned int addr, unsigned int value, QString addrHex, QString valueHex);

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
};

class VERBLIB_EXPORT CmdEepromWrite : public CmdEeprom
{
    Q_OBJECT
public:
    CmdEepromWrite(QIODevice* device, unsigned int addr, unsigned int value, bool isVexa87);
    CmdEepromWrite(QIODevice* device, const QString& addrHex, const QString& valueHex, bool isVexa87);
    // Address and value 0, to be set before the start.
    CmdEepromWrite(QIODevice* device, bool isVexa87);

    QString name() const override;
    void setValues(unsigned int addr, unsigned int value);
    void setValues(const QString& addrHex, const QString& valueHex);

signals:
    void sigCmdFinish(CmdEepromWrite* cmd, unsigned int addr, unsigned int value, QString addrHex, QString valueHex);

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
};
