/*
 * Counts the lines passed in a window that opens with the first call after the previous one ran
 * out; the held-back count outlives the window until a line passes.
 */
#include "linebudget.h"

QString LineBudget::pass(const QString& line)
{
    if (!m_window.isValid() || m_window.hasExpired(m_windowMs)) {
        m_window.start();
        m_passed = 0;
    }
    if (m_passed == m_lines) {
        ++m_heldBack;
        return QString();
    }
    ++m_passed;
    if (m_heldBack == 0)
        return line;
    const QString counted = line + QStringLiteral(" (%1 more like it not logged)").arg(m_heldBack);
    m_heldBack = 0;
    return counted;
}
