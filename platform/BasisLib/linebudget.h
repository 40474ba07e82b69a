#pragma once

#include "basislib_global.h"

#include <QElapsedTimer>
#include <QString>

// Lets through at most a number of log lines in a time window (ten a second unless told), so that a peer
// refused again and again cannot fill the log with its refusals; the lines held back are counted, and the
// next line let through says how many there were.
class BASISLIB_EXPORT LineBudget
{
public:
    explicit LineBudget(int lines = 10, int windowMs = 1000)
        : m_lines(lines)
        , m_windowMs(windowMs)
    {
    }

    // The line to write, or a null text when it is held back.
    QString pass(const QString& line);

private:
    const int m_lines;
    const int m_windowMs;
    QElapsedTimer m_window;
    int m_passed = 0;
    int m_heldBack = 0;
};
