#pragma once

// Texts of the readers' log lines that come from outside: a device's strings and bytes.

#include <QString>
#include <QTextStream>

// Control bytes and bytes above 0x7E as \xNN, and no more than 256 characters of the text.
inline QString outsideText(const QString& text)
{
    constexpr int limit = 256;
    QString result;
    for (const QChar c : text.left(limit)) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    if (text.size() > limit)
        result += QStringLiteral("...");
    return result;
}

// A value as its text-stream operator writes it.
template<class T> QString textForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}
