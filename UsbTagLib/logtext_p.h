#pragma once

// Texts of the readers' log lines that come from outside: a device's strings and bytes, escaped and cut
// as every outside text in the log is.

#include "outsidetext.h"

#include <QString>
#include <QTextStream>

// A value as its text-stream operator writes it.
template<class T> QString textForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}
