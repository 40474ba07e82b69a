#include "commitwindow_p.h"

CommitWindow::CommitWindow(QObject* parent)
    : QObject(parent)
{
    for (QTimer* timer : {&m_quiet, &m_latest}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &CommitWindow::due);
    }
    m_quiet.setInterval(QuietMs);
    m_latest.setInterval(LatestMs);
}

void CommitWindow::touch()
{
    m_quiet.start();
    if (!m_latest.isActive())
        m_latest.start();
}

void CommitWindow::clear()
{
    m_quiet.stop();
    m_latest.stop();
}
