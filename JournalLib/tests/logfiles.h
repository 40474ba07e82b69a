/*
 * Reads a log file into lines and takes each apart by regular expression, giving tests the
 * message, level and ids to compare. Unreadable files and lines that do not match give empty
 * results, not failures.
 */
#pragma once

// Reading log files back in the tests.

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

const QString begin = QStringLiteral("---------- BEGIN -----------");
const QString end = QStringLiteral("----------  END  -----------");

// One line of the main log, taken apart.
struct Line
{
    bool ok = false;
    quintptr threadId = 0;
    quintptr sender = 0;
    QString level;
    QString message;
};

inline Line parse(const QString& text)
{
    // Level names fill five characters, so WARN and INFO keep a trailing blank in the captured
    // level.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                                        "\\[0x([0-9a-f]{8,})\\] \\[0x([0-9a-f]{8,})\\] "
                                                        "\\[(FATAL|ERROR|WARN |INFO |DEBUG)\\] (.*)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    return {true, quintptr(match.captured(1).toULongLong(nullptr, 16)),
        quintptr(match.captured(2).toULongLong(nullptr, 16)), match.captured(3), match.captured(4)};
}

// The message of a registration-log line ("<time> <message>"), or a null string.
inline QString parseShort(const QString& text)
{
    // A full-form line matches too, with its ids and level inside the message, so callers try
    // parse() first.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    const QRegularExpressionMatch match = form.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

inline QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The final newline leaves an empty piece: "a\nb\n" splits into a, b and an empty string,
    // dropped here.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
