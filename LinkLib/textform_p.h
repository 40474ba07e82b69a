#pragma once

// The text form of a value as its text-stream operator writes it, for the terminals' log lines.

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
