/*
 * Numbers and hex texts take different ways in, but both end in setCell, which stores the cell and
 * decides whether it may be sent. cmdSendData then turns the stored cell into digits and a check
 * byte. processData judges the bytes collected so far, and its result true leaves the command
 * waiting for more. A read starts with value 0 and puts the terminal's answer into the cell before
 * it signals.
 */
#include "cmdeeprom.h"

#include "basislib.h"
#include "outsidetext.h"

using namespace Wire;

namespace {

// A hex digit holds four bits, so 2 digits give (1 << 8) - 1 = 0xFF and 4 digits give 0xFFFF. The
// count must stay below 16, because a shift by 64 is undefined.
quint64 widthLimit(int digits)
{
    return (quint64(1) << (4 * digits)) - 1;
}

} // namespace

CmdEeprom::CmdEeprom(QIODevice* device, unsigned int addr, unsigned int value, bool isVexa87)
    : Cmd(device, false, true, true, true)
    , vexa87(isVexa87)
{
    // vexa87 must be set by now, as setCell picks the field widths by it.
    setCell(addr, value);
}

QString CmdEeprom::addrError(quint64 addr, bool isVexa87)
{
    const int digits = addrDigits(isVexa87);
    if (addr <= widthLimit(digits))
        return {};
    return tr("EEPROM address 0x%1 does not fit in %2 hex digits").arg(hexDigits(addr, 0)).arg(digits);
}

// Empty text and a number beyond 64 bits fail too, and number is then 0.
bool CmdEeprom::readHex(const QString& text, quint64& number)
{
    bool ok = false;
    number = text.toULongLong(&ok, 16);
    return ok;
}

QString CmdEeprom::addrHex(bool upper) const
{
    const QString text = hexDigits(cellAddr, addrDigits(vexa87));
    return upper ? text : text.toLower();
}

QString CmdEeprom::valueHex(bool upper) const
{
    const QString text = hexDigits(cellValue, valueDigits(vexa87));
    return upper ? text : text.toLower();
}

// Both numbers are 0 after an error, so the caller never gets half a cell. The address is parsed
// first and its error hides one in the value.
QString CmdEeprom::textError(
    const QString& addrText, const QString& valueText, bool withValue, quint64& addr, quint64& value)
{
    addr = 0;
    value = 0;
    if (!readHex(addrText, addr)) {
        addr = 0;
        return tr("EEPROM address '%1' is not a hexadecimal number").arg(Journal::outsideText(addrText));
    }
    if (withValue && !readHex(valueText, value)) {
        addr = 0;
        value = 0;
        return tr("EEPROM value '%1' is not a hexadecimal number").arg(Journal::outsideText(valueText));
    }
    return {};
}

// With isVexa87, address 0x1234 fits and value 0x100 does not; without it, value 0x100 fits and
// address 0x1234 does not.
QString CmdEeprom::cellError(quint64 addr, quint64 value, bool isVexa87)
{
    const QString addrText = addrError(addr, isVexa87);
    if (!addrText.isEmpty())
        return addrText;
    const int digits = valueDigits(isVexa87);
    if (value > widthLimit(digits))
        return tr("EEPROM value 0x%1 does not fit in %2 hex digits").arg(hexDigits(value, 0)).arg(digits);
    return {};
}

void CmdEeprom::setCell(quint64 addr, quint64 value)
{
    cellAddr = unsigned(addr);
    cellValue = unsigned(value);
    // The check takes the 64-bit numbers, not the stored ones: 0x100000001 narrows to 1 and would
    // seem to fit.
    setRefusal(cellError(addr, value, vexa87));
}

void CmdEeprom::setCellText(const QString& addrText, const QString& valueText, bool withValue)
{
    quint64 addr = 0;
    quint64 value = 0;
    const QString error = textError(addrText, valueText, withValue, addr, value);
    // This comes before the text error is set. After a failed parse the cell is 0 and 0, which
    // fits, so a later setCell would replace that error with an empty refusal.
    setCell(addr, value);
    if (!error.isEmpty())
        setRefusal(error);
}

CmdEepromRead::CmdEepromRead(QIODevice* device, unsigned int addr, bool isVexa87)
    : CmdEeprom(device, addr, 0, isVexa87)
{
}

CmdEepromRead::CmdEepromRead(QIODevice* device, const QString& addrHex, bool isVexa87)
    : CmdEeprom(device, 0, 0, isVexa87)
{
    setCellText(addrHex, QString(), false);
}

QString CmdEepromRead::name() const
{
    return QStringLiteral("CmdEepromRead");
}

QString CmdEepromRead::cmdString() const
{
    return QStringLiteral("a");
}

bool CmdEepromRead::cmdSendData()
{
    const QByteArray digits = addrHex(true).toLatin1();
    send(digits + lrc(digits));
    return true;
}

// ACK, the value digits, and the check byte over those digits.
bool CmdEepromRead::processData()
{
    if (!acknowledged())
        return false;
    const int digits = valueDigits(isVexa87());
    // ACK is at index 0, the digits follow from 1, and the check byte is at digits + 1. The whole
    // reply is thus 6 bytes for a four-digit value and 4 for a two-digit one.
    if (arrRecv.size() < digits + 2)
        return true;
    const QString text = QString::fromLatin1(arrRecv.mid(1, digits));
    const char received = arrRecv.at(digits + 1);
    const char computed = lrc(text);
    if (computed != received) {
        fail(lrcMismatchMsg(uchar(computed), uchar(received)), true);
        return false;
    }
    // The cell takes the answer first, since the signal below reads it back through value().
    setValue(text.toUInt(nullptr, 16));
    emit sigCmdFinish(this, addr(), value(), addrHex(true), text);
    finish();
    return false;
}

CmdEepromWrite::CmdEepromWrite(QIODevice* device, unsigned int addr, unsigned int value, bool isVexa87)
    : CmdEeprom(device, addr, value, isVexa87)
{
}

CmdEepromWrite::CmdEepromWrite(QIODevice* device, const QString& addrHex, const QString& valueHex, bool isVexa87)
    : CmdEeprom(device, 0, 0, isVexa87)
{
    setCellText(addrHex, valueHex, true);
}

CmdEepromWrite::CmdEepromWrite(QIODevice* device, bool isVexa87)
    : CmdEeprom(device, 0, 0, isVexa87)
{
}

QString CmdEepromWrite::name() const
{
    return QStringLiteral("CmdEepromWrite");
}

void CmdEepromWrite::setValues(unsigned int addr, unsigned int value)
{
    setCell(addr, value);
}

void CmdEepromWrite::setValues(const QString& addrHex, const QString& valueHex)
{
    setCellText(addrHex, valueHex, true);
}

QString CmdEepromWrite::cmdString() const
{
    return QStringLiteral("b");
}

bool CmdEepromWrite::cmdSendData()
{
    // No separator stands between the fields; their fixed widths tell them apart. Address 0x12
    // with value 0x34 gives "120034", or "001234" with vexa87.
    const QByteArray digits = (addrHex(true) + valueHex(true)).toLatin1();
    send(digits + lrc(digits));
    return true;
}

// ACK ACK. Any other second byte is not an answer this command knows, so it waits for its time-out.
bool CmdEepromWrite::processData()
{
    if (!acknowledged())
        return false;
    if (arrRecv.size() < 2 || arrRecv.at(1) != ACK)
        return true;
    // The signal carries lower-case digits, unlike the digits sent and those a read reports.
    emit sigCmdFinish(this, addr(), value(), addrHex(false), valueHex(false));
    finish();
    return false;
}
