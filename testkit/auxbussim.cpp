/*
 * Checks the frame of a relayed text, has the addressed device act on it at once and holds the
 * answer until the host fetches it. relay() hands the text to deviceAnswer() and stores a
 * non-empty result in waiting, which fetch() frames and clears. The whole bus shares that one
 * slot, so a newer answer replaces an unfetched one.
 */
#include "auxbussim.h"

#include "basislib.h"

using namespace Wire;

namespace {
constexpr int lengthBias = 33;
constexpr int blockBytes = 8;

bool parseHex(const QByteArray& text, uint& value)
{
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok && !text.isEmpty();
}

} // namespace

QByteArray AuxBusSim::frame(const QByteArray& text)
{
    return char(lengthBias + text.size()) + text + lrc(text);
}

QByteArray AuxBusSim::relay(const QByteArray& frame)
{
    const int length = frame.isEmpty() ? 0 : quint8(frame.at(0));
    // A frame is its text plus 2 bytes and its length byte is the text size plus 33, hence 31:
    // "01R10" makes 7 bytes with length byte 38.
    if (length < lengthBias || frame.size() != length - 31 || lrc(frame.mid(1, frame.size() - 2)) != frame.back())
        return QByteArray(1, NAK);
    const QByteArray text = frame.mid(1, frame.size() - 2);
    texts << QString::fromLatin1(text);
    // The device never sees a text refused as busy, so the host must relay it again.
    if (busyNext > 0) {
        --busyNext;
        return QByteArray(1, ACK) + '1';
    }
    const QByteArray answer = deviceAnswer(text);
    if (!answer.isEmpty())
        waiting = answer;
    return QByteArray(1, ACK) + '0';
}

QByteArray AuxBusSim::fetch()
{
    if (notReadyNext > 0) {
        --notReadyNext;
        return QByteArray(1, ACK) + '1';
    }
    if (waiting.isEmpty())
        return QByteArray(1, ACK) + '1';
    const QByteArray out = frame(waiting);
    waiting.clear();
    return out;
}

// The device's answer text: its address, the letter, then what the order asks for. Empty for no answer.
QByteArray AuxBusSim::deviceAnswer(const QByteArray& text)
{
    uint aux = 0;
    if (text.size() < 3 || !parseHex(text.left(2), aux) || !devices.contains(aux))
        return QByteArray();
    // The contains() test above matters here: operator[] would add an unknown device.
    Device& device = devices[aux];
    const QByteArray head = text.left(3);
    const QByteArray rest = text.mid(3);
    uint addr = 0;
    uint value = 0;
    switch (text.at(2)) {
    case 'R':
        if ((rest.size() != 2 && rest.size() != 4) || !parseHex(rest, addr))
            return QByteArray();
        return head + rest + hexDigits(device.words.value(addr), 4).toLatin1();
    // The last 4 digits are the value: "1000FF" stores 0xFF at 0x10.
    case 'W':
        if ((rest.size() != 6 && rest.size() != 8) || !parseHex(rest.chopped(4), addr)
            || !parseHex(rest.right(4), value))
            return QByteArray();
        device.words[addr] = value;
        return head + rest;
    case 'B':
        if (rest != "4F4F54")
            return QByteArray();
        ++device.boots;
        return head;
    case 'P':
        if (rest.size() != 2 || !parseHex(rest, addr))
            return QByteArray();
        return head + rest + device.blocks.value(addr, QByteArray(blockBytes, '\0')).toHex().toUpper();
    default:
        return QByteArray();
    }
}
