/*
 * Two single-shot timers run from the first write since the last commit, the quiet one being
 * extended by later writes; whichever ends first emits due(), and clear() stops both.
 */
#include "commitwindow_p.h"

CommitWindow::CommitWindow(QObject* parent, int quietMs, int latestMs)
    : QObject(parent)
    , m_quietMs(quietMs)
{
    m_quiet.setSingleShot(true);
    m_latest.setSingleShot(true);
    m_latest.setInterval(latestMs);
    connect(&m_quiet, &QTimer::timeout, this, &CommitWindow::onQuiet);
    connect(&m_latest, &QTimer::timeout, this, &CommitWindow::due);
}

void CommitWindow::touch()
{
    m_sinceWrite.start();
    if (!m_quiet.isActive())
        m_quiet.start(m_quietMs);
    if (!m_latest.isActive())
        m_latest.start();
}

void CommitWindow::clear()
{
    m_quiet.stop();
    m_latest.stop();
}

void CommitWindow::setTimes(int quietMs, int latestMs)
{
    m_quietMs = quietMs;
    m_latest.setInterval(latestMs);
    if (m_quiet.isActive())
        m_quiet.start(quietMs);
}

void CommitWindow::onQuiet()
{
    // With 500 ms of quiet and writes at 0 and 300 ms, the timer fires at 500, finds 300 remaining
    // and fires again at 800.
    const qint64 remaining = m_quietMs - m_sinceWrite.elapsed();
    if (remaining > 0)
        m_quiet.start(int(remaining));
    else
        emit due();
}
