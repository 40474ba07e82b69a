/*
 * Turns the bytes gathered by the base class into checked tag readings. After each read
 * checkData() waits for a frame, compares its two checks and hands the tag text to output() and
 * then beep(). Where the tag goes depends on m_termIdx, which onTermIdx() sets together with the
 * id, ec and beep count. The user area is read once at the start, and its name and settings are
 * then reported on request.
 */
#include "vexa284.h"
#include "logtext_p.h"
#include "userarea.h"

#include "basislib.h"
#include "logtext.h"
#include "settingsini.h"

#include <QDateTime>
#include <QThread>

#include <vector>

namespace {

// 1 start byte + 16 data characters + 1 skipped + 2 check characters + 1 end byte.
constexpr int frameLength = 21;
constexpr int beepPauseMs = 100;
// An array without a closing zero, so sizeof gives exactly the three bytes to send.
const char beepCommand[] = {0x01, 0x2A, 0x31};

// A check as two upper-case hex digits; "--" where the text had no check to compute.
QString checkText(short value)
{
    return value < 0 ? QStringLiteral("--") : hexDigits(quint64(value), 2);
}

// The eight byte pairs in reverse order.
QString reversedPairs(const QString& hex16)
{
    // "A1B2" becomes "B2A1". The length must be even, or the first character is lost.
    QString result;
    for (int i = hex16.size() - 2; i >= 0; i -= 2)
        result += hex16.mid(i, 2);
    return result;
}

} // namespace

Vexa284::Vexa284(int devIndex, QString serial, int lenUA)
    : Vexa28xBase(devIndex, std::move(serial), lenUA)
{
    // A frame's data may hold any byte, line ends too.
    m_framePattern
        = QRegularExpression(QStringLiteral("\\x01.+?\\x04"), QRegularExpression::DotMatchesEverythingOption);
}

QString Vexa284::fmtOutput() const
{
    return QStringLiteral("[Vexa-284 %1]").arg(Journal::outsideText(m_serial));
}

int Vexa284::lenData() const
{
    return frameLength;
}

// Needs the open handle, so postConstruct() calls it after FT_Open(). A false result makes the
// caller remove the device.
bool Vexa284::readUA()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Reading user area."));
    const int length = m_ua->lenUA();
    std::vector<uchar> block(size_t(length), 0);
    DWORD read = 0;
    m_status = FT_EE_UARead(m_handle, block.data(), DWORD(length), &read);
    if (m_status != FT_OK) {
        LOG_WRITE(
            LogError, fmtOutput(), QStringLiteral(" Unable to read user area, error ") + QString::number(m_status));
        return false;
    }
    // This may tidy the copy in m_ua, such as padding the name; nothing is written to the device
    // here.
    m_ua->set(block.data(), length);
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" User area name: ") + Journal::outsideText(m_ua->name()));
    // Reports the user area unasked, so listeners learn of the new reader.
    UARequest();
    return true;
}

// The beep count, id and ec are the owning terminal's, not the user area's.
void Vexa284::UARequest()
{
    // Until onTermIdx() has run, these three are 1, 0 and 0.
    emit sigUAResponse(m_serial, m_ua->name(), m_ua->useDB(), m_ua->useKB(), m_ua->mediaLen(), m_beepCount, m_id, m_ec);
}

void Vexa284::UARequest(QString strSerial)
{
    // The enumerator passes a request to every reader it has wired up, so each one must pick out
    // its own serial.
    if (strSerial == m_serial)
        UARequest();
}

void Vexa284::onUARequestAll(QUuid clientUuid)
{
    // No serial is compared here, since all readers are meant to answer; clientUuid goes back
    // unchanged with the reply.
    emit sigUAResponseAll(clientUuid, m_serial, m_ua->name());
}

void Vexa284::onTermIdx(QString strSerial, int idx)
{
    if (strSerial != m_serial)
        return;
    // From 1 up, output() sends registrations; below 1 it goes back to the keyboard path.
    m_termIdx = idx;
    SettingsIni* settings = SettingsIniInstance();
    m_id = int(settings->valueTerminalVexa28xID(idx));
    m_ec = int(settings->valueTerminalVexa28xEC(idx));
    m_beepCount = int(settings->valueTerminalVexa28xBeepCount(idx));
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Index set to ") + QString::number(idx));
}

bool Vexa284::dropBuffer()
{
    m_buffer.clear();
    return false;
}

bool Vexa284::checkData()
{
    // Latin-1 gives one character per byte, so text.size() is the byte count and the offsets below
    // are byte offsets.
    const QString text = QString::fromLatin1(m_buffer);
    // Bytes without a frame wait for the rest, but never more than a frame's worth: no frame can follow
    // such a buffer any more.
    if (!m_framePattern.match(text).hasMatch() && text.size() <= lenData())
        return false;
    // The buffer must be exactly 21 bytes long. A 20-byte frame is dropped, and so are two frames
    // that arrived together as 42 bytes.
    if (text.size() != lenData()) {
        LOG_WRITE(LogWarning, fmtOutput(),
            QStringLiteral(" Data length mismatch: got %1 bytes, should be %2").arg(text.size()).arg(lenData()));
        return dropBuffer();
    }
    // Character 0 is the start byte, 1-16 the data, 17 is skipped, 18-19 the check and 20 the end.
    const QString data = text.mid(1, 16);
    const QString dataCheck = text.mid(18, 2);
    const QString tagText = reversedPairs(data);
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral(" iButton %1 (Data: %2, CRC: %3)")
            .arg(Journal::outsideText(tagText), Journal::outsideText(data), Journal::outsideText(dataCheck)));
    // The first pair of the reversed text is the tag's own check, so it is left out of the sum.
    // checkText() gives upper-case digits, so lower-case ones in the frame do not match.
    const QString tagCheck = checkText(crc8(tagText.mid(2)));
    if (tagCheck != tagText.left(2)) {
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral(" iButton CRC8 mismatch: got %1, calculated %2")
                .arg(Journal::outsideText(tagText.left(2)), tagCheck));
        return dropBuffer();
    }
    // This check covers all 16 characters in the order received, not the reversed text.
    const QString computedDataCheck = checkText(crc8all(data));
    if (computedDataCheck != dataCheck) {
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral(" Data CRC8 mismatch: got %1, calculated %2")
                .arg(Journal::outsideText(dataCheck), computedDataCheck));
        return dropBuffer();
    }
    // Goes out before the beeps, which hold this thread for at least 100 ms each. A beep that
    // fails does not undo the reading.
    output(tagText);
    beep();
    m_buffer.clear();
    return true;
}

void Vexa284::output(const QString& tagText)
{
    if (m_termIdx < 1) {
        // With the setting off and no terminal, the tag is only logged by checkData().
        if (!SettingsIniInstance()->valueServiceUse28xDeviceKB())
            return;
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Sending MediaID %1 to keyboard buffer.").arg(tagText));
        emit sigNewReg(tagText);
        return;
    }
    Registration reg;
    reg.setOk(true);
    // Keeps the low byte: an ec of -1 becomes 255.
    reg.setCode(quint8(m_ec & 0xFF));
    reg.setDatetime(QDateTime::currentDateTime());
    reg.setId(quint32(m_id));
    // Data 0102030405060708 gives the tag text 0807060504030201, whose characters 6-13 are
    // 05040302.
    reg.setMedia(tagText.mid(6, 8));
    if (!reg.makeRawVexa28x())
        return;
    RegistrationList list;
    list.append(reg);
    list.setTotal(1);
    list.setBlock(false);
    list.setTermIdx(m_termIdx);
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" Sending registration %1 to terminal.").arg(textForm(reg)));
    emit sigNewReg(m_serial, list);
}

// The pauses block the reader's thread: the next poll waits for the beeps.
void Vexa284::beep()
{
    for (uint i = 0; i < uint(m_beepCount); ++i) {
        // The pause comes before each write, so the first beep also waits 100 ms.
        QThread::msleep(beepPauseMs);
        DWORD written = 0;
        m_status = FT_Write(m_handle, beepCommand, sizeof beepCommand, &written);
        if (m_status != FT_OK) {
            LOG_WRITE(LogError, fmtOutput(),
                QStringLiteral(" Unable to write to device. Error ") + QString::number(m_status));
            // A failed write only ends the beeping; the device is removed if a later poll fails.
            return;
        }
        if (written == 0) {
            LOG_WRITE(LogError, fmtOutput(), QStringLiteral(" Zero bytes written to device."));
            return;
        }
    }
}
