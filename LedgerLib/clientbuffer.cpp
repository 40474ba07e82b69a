#include "clientbuffer.h"

#include "commitwindow_p.h"
#include "deliverywindow_p.h"
#include "logtext.h"
#include "storedrow_p.h"

#include <QSqlQuery>

#include <utility>

ClientBuffer::ClientBuffer(const QString& clientID, int retryMs)
    : DatabaseBuffer(clientID, retryMs)
    , m_clientID(clientID)
    , m_window(std::make_unique<DeliveryWindow>())
{
}

ClientBuffer::~ClientBuffer() = default;

QString ClientBuffer::targetName(const QString& clientID)
{
    return QStringLiteral("client:") + clientID;
}

void ClientBuffer::openDelivery(QString clientID, int window)
{
    if (!isOwnClient(clientID))
        return;
    window = qBound(1, window, MaxWindow);
    LOG_WRITE(LogInfo, prefix(),
        QStringLiteral("Opening delivery for client '%1', %2 rows unacknowledged at most").arg(clientID).arg(window));
    m_window->open(window);
    setCommitTimes(DeliveryQuietMs, DeliveryLatestMs);
    // Ends the open transaction, so that only committed rows are read; a file not in use sends its rows
    // after the first commit that works.
    commit(true);
}

void ClientBuffer::closeDelivery(QString clientID)
{
    if (!isOwnClient(clientID))
        return;
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Closing delivery for client '%1'").arg(clientID));
    m_window->close();
    setCommitTimes(CommitWindow::QuietMs, CommitWindow::LatestMs);
}

void ClientBuffer::onAck(QString clientID, qint64 rowid)
{
    if (!isOwnClient(clientID))
        return;
    QVector<qint64> taken;
    const DeliveryWindow::Refusal refusal = m_window->acknowledge(rowid, taken);
    if (refusal != DeliveryWindow::Refusal::None) {
        refuseAcknowledgement(clientID, rowid, DeliveryWindow::text(refusal));
        return;
    }
    // Their numbers stay in the file until the store has recorded that the buffer holds them: a restart
    // before that hands them over again, and they must not be stored and sent a second time.
    QStringList rowids;
    for (const qint64 row : qAsConst(taken))
        rowids << QString::number(row);
    execQueryNoRec(QStringLiteral("insert or ignore into Acknowledged(seq) select seq from Regs where seq >= 0 and "
                                  "ROWID in (%1)")
                       .arg(rowids.join(QLatin1Char(','))));
    for (const qint64 row : qAsConst(taken))
        remove(row);
    m_forgetUpTo = rowid;
    // The client holds the rows now: forget them durably at once, then send more.
    commit(true);
    emit sigBufferCountChange(count());
}

void ClientBuffer::onMarksRecorded(QString target, qint64 seq)
{
    if (target == targetName(m_clientID))
        execQueryNoRec(QStringLiteral("delete from Acknowledged where seq <= %1").arg(seq));
}

void ClientBuffer::setInDoubt(qint64 mark, qint64 upTo)
{
    m_inDoubtAbove = mark;
    m_inDoubtUpTo = upTo;
}

bool ClientBuffer::upgradeSchema()
{
    // A restart looks registrations of the store up by their number, among those held and those
    // acknowledged but not yet known to the store as delivered.
    return DatabaseBuffer::upgradeSchema()
        && execQueryNoRec(QStringLiteral("create index if not exists RegsSeq on Regs(seq)"))
        && execQueryNoRec(QStringLiteral("create table if not exists Acknowledged(seq integer primary key)"));
}

void ClientBuffer::storeReg(const Registration& reg)
{
    const qint64 seq = reg.seq();
    m_highestSeq = qMax(m_highestSeq, seq);
    if (seq > m_inDoubtAbove && seq <= m_inDoubtUpTo && isStored(seq)) {
        LOG_WRITE(LogInfo, prefix(),
            QStringLiteral("already holds %1 (%2), number %3").arg(reg.raw(), StoredRow::regText(reg)).arg(seq));
        return;
    }
    DatabaseBuffer::storeReg(reg);
}

bool ClientBuffer::isStored(qint64 seq)
{
    return execQuery(
        QStringLiteral("select 1 from Regs where seq = %1 union all select 1 from Acknowledged where seq = %1 limit 1")
            .arg(seq))
        .next();
}

void ClientBuffer::releaseStoreTarget()
{
    m_releasePending = true;
    commit(true);
}

void ClientBuffer::committed(bool everyWriteStored)
{
    if (m_forgetUpTo >= 0)
        emit sigForgotten(m_clientID, std::exchange(m_forgetUpTo, -1));
    if (everyWriteStored && m_highestSeq > m_deliveredSeq)
        emit sigDelivered(targetName(m_clientID), m_deliveredSeq = m_highestSeq);
    // Rows held in memory while the file fails keep the store's copies until a later commit takes them.
    if (everyWriteStored && std::exchange(m_releasePending, false))
        emit sigStoreTargetReleased(m_clientID);
    sendRows();
}

void ClientBuffer::sendRows()
{
    if (m_window->room() <= 0)
        return;
    const RegistrationList rows = readRows(m_window->after(), m_window->room());
    if (rows.count() == 0)
        return;
    for (const Registration& reg : rows.list())
        m_window->sent(reg.rowid());
    LOG_WRITE(LogInfo, prefix(),
        QStringLiteral("Sending rows %1 to %2 to client '%3'")
            .arg(rows.list().first().rowid())
            .arg(rows.list().last().rowid())
            .arg(m_clientID));
    emit sigClientRows(rows, m_clientID);
}

bool ClientBuffer::isOwnClient(const QString& clientID)
{
    if (clientID == m_clientID)
        return true;
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Ignoring client '%1'").arg(clientID));
    return false;
}
