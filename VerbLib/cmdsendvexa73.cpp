#include "cmdsendvexa73.h"

#include "basislib.h"
#include "logtext.h"

#include <QTimer>

namespace {

// The pause before "D" asks for the next record.
constexpr int nextRecordMs = 10;
constexpr int recordDigits = 32;

} // namespace

CmdSendVexa73::CmdSendVexa73(QIODevice* device, bool wakeUpEnabled)
    : CmdVexa73(device, wakeUpEnabled)
    , record(QStringLiteral("([0-9A-F]{32}\r\n$)"))
{
    record.setMinimal(true);
}

QString CmdSendVexa73::name() const
{
    return QStringLiteral("CmdSend");
}

QString CmdSendVexa73::cmdString() const
{
    return QStringLiteral("D");
}

// The device answers NAK in place of a record, so a NAK counts where a record could start: first, or right
// after a record's CR LF. One amid other bytes is noise on the line.
bool CmdSendVexa73::endsDownload() const
{
    for (int i = arrRecv.indexOf(NAK); i >= 0; i = arrRecv.indexOf(NAK, i + 1)) {
        if (i == 0 || (i >= 2 && arrRecv.at(i - 2) == '\r' && arrRecv.at(i - 1) == '\n'))
            return true;
    }
    return false;
}

bool CmdSendVexa73::processData()
{
    if (endsDownload()) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral(" No more registrations."));
        emit sigCmdFinish(this);
        finish();
        return false;
    }
    if (record.indexIn(latin1(arrRecv)) < 0)
        return true;
    ++records;
    const QString digits = record.cap(1).left(recordDigits);
    // A record with a wrong check value is taken from the device (acknowledged) but not reported.
    if (digits.rightRef(2).toUInt(nullptr, 16) == crc8Vexa73(digits.left(recordDigits - 2)))
        emit sigReg(this, digits);
    send(QByteArray(1, ACK));
    arrRecv.clear();
    setLooping(true);
    QTimer::singleShot(nextRecordMs, Qt::PreciseTimer, this, [this] {
        if (!isDone())
            start();
    });
    return true;
}
