#pragma once

// The text form of a value as its text-stream operator writes it, for the terminals' log lines.

#include "registrationlist.h"

#include <QString>
#include <QTextStream>

template<class T> QString textForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}

// Registrations are built by hand, in the same form: every registration is logged twice, and a text stream
// costs more to set up than the text itself.
inline QString textForm(const Registration& reg)
{
    return QLatin1Char('\'') + reg.datetimeStr() + QLatin1Char(' ') + reg.media() + QLatin1Char(' ')
        + QString::number(uint(reg.code())) + QLatin1Char(' ') + QString::number(reg.id()) + QLatin1Char('\'');
}

inline QString textForm(const RegistrationList& regs)
{
    QString text;
    for (const Registration& reg : regs.list())
        text += textForm(reg) + QLatin1Char(' ');
    return text;
}
