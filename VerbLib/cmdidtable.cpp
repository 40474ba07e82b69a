#include "cmdidtable.h"

#include "basislib.h"
#include "outsidetext.h"

#include <algorithm>
#include <cctype>

using namespace Wire;

namespace {

constexpr int idDigits = 14; // the 7 ID bytes
constexpr int mediaDigits = 16; // CRC-8 and the 7 ID bytes
constexpr char separator = '/';

bool isHexDigit(char c)
{
    return isxdigit(uchar(c)) != 0;
}

bool isHex(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), isHexDigit);
}

QByteArray reversed(QByteArray bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

CmdIdTableCount::CmdIdTableCount(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

QString CmdIdTableCount::name() const
{
    return QStringLiteral("CmdIdTableCount");
}

QString CmdIdTableCount::cmdString() const
{
    return QStringLiteral("j");
}

// The count in decimal, ended by CR; a reply that holds no number counts 0.
bool CmdIdTableCount::processData()
{
    if (arrRecv.indexOf(CR, 1) < 0)
        return true;
    const QList<QByteArray> parts = arrRecv.split(CR);
    const auto number
        = std::find_if(parts.begin(), parts.end(), [](const QByteArray& part) { return !part.isEmpty(); });
    const unsigned int count = number == parts.end() ? 0 : number->toUInt();
    emit sigCmdFinish(this, count);
    finish();
    return false;
}

CmdIdElemGet::CmdIdElemGet(QIODevice* device)
    : Cmd(device, false, true, true, true)
{
}

QString CmdIdElemGet::name() const
{
    return QStringLiteral("CmdIdElemGet");
}

QString CmdIdElemGet::cmdString() const
{
    return QStringLiteral("s");
}

// "idx/", the 14 hex digits of the ID bytes in the terminal's order, 2 digits of the action byte, ETX and
// the check byte over everything before the ETX. The check byte may itself be a "/".
bool CmdIdElemGet::processData()
{
    if (arrRecv.at(0) == EOT) {
        fail(Reason::EndOfList, tr("EOT"));
        return false;
    }
    const int slash = arrRecv.indexOf(separator);
    if (slash < 0)
        return true;
    const QByteArray element = arrRecv.mid(slash + 1);
    if (element.size() < mediaDigits + 2)
        return true;
    const char received = element.at(mediaDigits + 1);
    const char computed = lrc(arrRecv.left(slash + 1 + mediaDigits));
    const QByteArray digits = element.left(mediaDigits);
    const auto notHex = std::find_if_not(digits.begin(), digits.end(), isHexDigit);
    if (computed != received || notHex != digits.end()) {
        send(QByteArray(1, NAK));
        fail(computed != received ? lrcMismatchMsg(uchar(computed), uchar(received)) : fmtUnknownResponse(*notHex),
            true);
        return false;
    }
    send(QByteArray(1, ACK));
    const unsigned int idx = arrRecv.left(slash).toUInt();
    const QString id = QString::fromLatin1(reversed(QByteArray::fromHex(digits.left(idDigits))).toHex());
    const QString iButton = QStringLiteral("%1%2").arg(crc8(id), 2, 16, QLatin1Char('0')).arg(id).toUpper();
    const unsigned int actByte = digits.mid(idDigits).toUInt(nullptr, 16);
    emit sigCmdFinish(this, idx, iButton, actByte);
    finish();
    return false;
}

CmdIdElemAddDel::CmdIdElemAddDel(QIODevice* device, const QString& iButton, unsigned int actByte, bool del)
    : Cmd(device, false, true, true, true)
    , media(iButton)
    , action(actByte)
    , delFlag(del)
{
    check();
}

QString CmdIdElemAddDel::name() const
{
    return delFlag ? QStringLiteral("CmdIdElemAddDel (Del)") : QStringLiteral("CmdIdElemAddDel (Add)");
}

void CmdIdElemAddDel::setIButton(const QString& iButton)
{
    media = iButton;
    check();
}

void CmdIdElemAddDel::setActByte(unsigned int actByte)
{
    action = actByte;
    check();
}

void CmdIdElemAddDel::setDel(bool del)
{
    delFlag = del;
}

// A wrong media ID would put a medium into the access table that nobody holds, and an action above one
// byte would lose its high bits: neither goes out.
void CmdIdElemAddDel::check()
{
    const QByteArray digits = media.toLatin1();
    if (media.size() != mediaDigits || !isHex(digits))
        setRefusal(tr("Media ID '%1' is not %2 hex digits").arg(Journal::outsideText(media)).arg(mediaDigits));
    else if (action > 0xFF)
        setRefusal(tr("Action byte %1 does not fit in one byte").arg(action));
    else
        setRefusal({});
}

QString CmdIdElemAddDel::cmdString() const
{
    return deleting() ? QStringLiteral("e") : QStringLiteral("i");
}

// The ID bytes in the terminal's order (the CRC dropped), the action byte, ETX, and the check byte over
// the hex text and the ETX.
bool CmdIdElemAddDel::cmdSendData()
{
    const QByteArray bytes = reversed(QByteArray::fromHex(media.toLatin1()).mid(1)) + char(action);
    const QByteArray frame = bytes.toHex().toUpper() + ETX;
    send(frame + lrc(frame));
    return true;
}

bool CmdIdElemAddDel::processData()
{
    return processResult([this](char result) -> Failure {
        if (result == '1' && deleting())
            return {Reason::NotFound, tr("ID element not found")};
        if (result == '1')
            return tr("ID table is full");
        if (result == '2' && !deleting())
            return tr("No action bit set");
        return fmtUnknownResponse(result);
    });
}

CmdIdElemAdd::CmdIdElemAdd(QIODevice* device, const QString& iButton, unsigned int actByte)
    : CmdIdElemAddDel(device, iButton, actByte, false)
{
}

QString CmdIdElemAdd::name() const
{
    return QStringLiteral("CmdIdElemAdd");
}

CmdIdElemDel::CmdIdElemDel(QIODevice* device, const QString& iButton, unsigned int actByte)
    : CmdIdElemAddDel(device, iButton, actByte, true)
{
}

QString CmdIdElemDel::name() const
{
    return QStringLiteral("CmdIdElemDel");
}
