/*
 * Tracks the unacknowledged rows in a rising list, and tells the refusals apart by the highest row
 * sent and the last acknowledged. Sending appends to the list, and acknowledging removes a run
 * from its front. Opening a session clears all three.
 */
#include "deliverywindow_p.h"

#include <algorithm>

void DeliveryWindow::open(int window)
{
    close();
    m_open = true;
    m_window = window;
}

void DeliveryWindow::close()
{
    m_open = false;
    m_outstanding.clear();
    m_highestSent = -1;
    m_lastAcknowledged = -1;
}

void DeliveryWindow::sent(qint64 rowid)
{
    // Must run before m_highestSent changes: after rows 1 to 3 are acknowledged, a new row 1 would
    // otherwise be refused as acknowledged already.
    if (m_outstanding.isEmpty() && rowid <= m_highestSent)
        m_lastAcknowledged = -1;
    m_highestSent = rowid;
    m_outstanding.append(rowid);
}

DeliveryWindow::Refusal DeliveryWindow::acknowledge(qint64 rowid, QVector<qint64>& taken)
{
    if (rowid > m_highestSent)
        return Refusal::NeverSent;
    if (rowid <= m_lastAcknowledged)
        return Refusal::AlreadyAcknowledged;
    const auto found = std::lower_bound(m_outstanding.begin(), m_outstanding.end(), rowid);
    if (found == m_outstanding.end() || *found != rowid)
        return Refusal::NeverSent;
    // With 4, 5 and 7 outstanding, 5 is at index 1, so 4 and 5 are taken and 7 stays; 6 would be
    // refused above.
    const int count = int(found - m_outstanding.begin()) + 1;
    taken = m_outstanding.mid(0, count);
    m_outstanding.remove(0, count);
    m_lastAcknowledged = rowid;
    return Refusal::None;
}

QString DeliveryWindow::text(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::NeverSent:
        return QStringLiteral("never sent");
    case Refusal::AlreadyAcknowledged:
        return QStringLiteral("acknowledged already");
    case Refusal::NotOffered:
        return QStringLiteral("not the row offered");
    }
    return QString();
}
