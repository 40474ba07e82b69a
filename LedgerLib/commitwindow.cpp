#include "commitwindow_p.h"

CommitWindow::CommitWindow(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_latest.setSingleShot(true);
    m_latest.setInterval(LatestMs);
    connect(&m_quiet, &QTimer::timeout, this, &CommitWindow::onQuiet);
    connect(&m_latest, &QTimer::timeout, this, &CommitWindow::due);
}

void CommitWindow::touch()
{
    m_sinceWrite.start();
    if (!m_quiet.isActive())
        m_quiet.start(QuietMs);
    if (!m_latest.isActive())
        m_latest.start();
}

void CommitWindow::clear()
{
    m_quiet.stop();
    m_latest.stop();
}

void CommitWindow::onQuiet()
{
    const qint64 remaining = QuietMs - m_sinceWrite.elapsed();
    if (remaining > 0)
        m_quiet.start(int(remaining));
    else
        emit due();
}
