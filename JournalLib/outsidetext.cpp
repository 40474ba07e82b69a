/*
 * Escapes and cuts in one pass, so a newline comes out as \x0a.
 */
#include "outsidetext.h"

namespace Journal {

QString outsideText(const QString& text)
{
    // Counts input characters: 256 control characters give 1024, before any dots.
    constexpr int limit = 256;
    QString result;
    for (const QChar c : text.left(limit)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    if (text.size() > limit)
        result += QStringLiteral("...");
    return result;
}

} // namespace Journal
