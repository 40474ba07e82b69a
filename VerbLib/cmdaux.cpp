#include "cmdaux.h"

#include "basislib.h"

using namespace Wire;

namespace {

constexpr int lengthBias = 33;
// A length byte above this is no length the terminal sends (it would be negative as a signed byte).
constexpr int maxLengthByte = 0x7F;
// Characters of the shortest answer text that the parse reads: aux address, letter, EEPROM address,
// value.
constexpr int minAnswerNarrow = 2 + 1 + 2 + 4;
constexpr int minAnswerWide = 2 + 1 + 4 + 4;

// A field of hex digits; text that is not hexadecimal gives 0.
uint hexField(const QByteArray& frame, int pos, int digits)
{
    return frame.mid(pos, digits).toUInt(nullptr, 16);
}

} // namespace

CmdAux::CmdAux(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

CmdAux::CmdAux(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide, bool write, uint value)
    : Cmd(device, false, true, true, true)
    , addrAux(addrAux)
    , addrEeprom(addrEeprom)
    , addrWide(addrWide)
    , write(write)
    , value(value)
{
}

void CmdAux::setData(uint addrAux, uint addrEeprom, bool addrWide, bool write, uint value)
{
    this->addrAux = addrAux;
    this->addrEeprom = addrEeprom;
    this->addrWide = addrWide;
    this->write = write;
    this->value = value;
}

QByteArray CmdAux::frame(const QByteArray& text)
{
    return char(lengthBias + text.size()) + text + lrc(text);
}

QString CmdAuxTx::name() const
{
    return QStringLiteral("CmdAuxTx");
}

QString CmdAuxTx::cmdString() const
{
    return QStringLiteral("x");
}

QString CmdAuxTx::formatString() const
{
    const QString head = hexDigits(addrAux, 2) + (write ? QLatin1Char('W') : QLatin1Char('R'))
        + hexDigits(addrEeprom, addrWide ? 4 : 2);
    return write ? head + hexDigits(value, 4) : head;
}

bool CmdAuxTx::cmdSendData()
{
    send(frame(formatString().toLatin1()));
    return true;
}

bool CmdAuxTx::processData()
{
    return processResult(
        [](char result) -> Failure { return result == '1' ? tr("AuxCmd channel busy.") : fmtUnknownResponse(result); });
}

CmdAuxRx::CmdAuxRx(QIODevice* device)
    : CmdAux(device)
{
}

CmdAuxRx::CmdAuxRx(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide)
    : CmdAux(device, addrAux, addrEeprom, addrWide, false, 0)
{
}

QString CmdAuxRx::name() const
{
    return QStringLiteral("CmdAuxRx");
}

QString CmdAuxRx::cmdString() const
{
    return QStringLiteral("z");
}

bool CmdAuxRx::processData()
{
    const char first = arrRecv.at(0);
    if (first == NAK) {
        fail(Reason::Nak, tr("NAK"));
        return false;
    }
    if (first == ACK) {
        if (arrRecv.size() < 2)
            return true;
        switch (arrRecv.at(1)) {
        case '1':
            fail(tr("AuxCmd buffer not ready."), true);
            break;
        case '2':
            fail(tr("N < 3 or N > 20"), true);
            break;
        default:
            fail(fmtUnknownResponse(arrRecv.at(1)), true);
            break;
        }
        return false;
    }
    // The length byte, read unsigned. One that cannot hold the fields the parse reads, or that a signed
    // reading would take as negative, is refused before anything is read past the received bytes.
    const int length = quint8(first);
    const int minLength = lengthBias + (addrWide ? minAnswerWide : minAnswerNarrow);
    if (length < minLength || length > maxLengthByte) {
        fail(fmtUnknownResponse(first), true);
        return false;
    }
    const int frameSize = length - 31; // length byte, text, check byte
    if (arrRecv.size() < frameSize)
        return true;
    return takeFrame(arrRecv.left(frameSize));
}

bool CmdAuxRx::takeFrame(const QByteArray& frame)
{
    // The answer is taken from the terminal whatever its check byte: a wrong one is reported, not fetched again.
    send(QByteArray(1, ACK));
    const char received = frame.back();
    const char calculated = lrc(frame.mid(1, frame.size() - 2));
    if (calculated != received) {
        fail(lrcMismatchMsg(quint8(calculated), quint8(received)), true);
        return false;
    }
    const int eepromDigits = addrWide ? 4 : 2;
    const int valuePos = 4 + eepromDigits;
    addrEeprom = hexField(frame, 4, eepromDigits);
    value = hexField(frame, valuePos, 4);
    emit sigCmdFinish(this, addrEeprom, value);
    emit sigCmdFinish(this, QString::fromLatin1(frame.mid(valuePos, frame.size() - 1 - valuePos)));
    finish();
    return false;
}
