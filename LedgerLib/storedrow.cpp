/*
 * Turns a registration into one text for a buffer row and back: the prefix written for a manual
 * one tells the reading side whether to split fields or to parse a raw line.
 */
#include "storedrow_p.h"

#include <QStringList>
#include <QTextStream>
#include <QUrl>

namespace {

const QString manualTag = QStringLiteral("manual:");
const QString minuteFormat = QStringLiteral("yyyyMMddHHmm");

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString decoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

} // namespace

namespace StoredRow {

QString storedText(const Registration& reg)
{
    if (!reg.manual())
        return reg.raw();
    // Percent-encoding leaves no colon in media or activity ("a:b" becomes "a%3Ab"), so splitting
    // gives exactly three fields. The time keeps whole minutes: 10:15:42 comes back as 10:15:00.
    return manualTag + reg.datetime().toString(minuteFormat) + QLatin1Char(':') + encoded(reg.media())
        + QLatin1Char(':') + encoded(reg.logAct());
}

Registration storedRegistration(const QString& text, qint64 rowid)
{
    if (!text.startsWith(manualTag))
        return Registration(text, rowid);
    const QStringList fields = text.mid(manualTag.size()).split(QLatin1Char(':'));
    if (fields.size() != 3)
        return Registration(QString(), rowid);
    Registration reg(decoded(fields.at(1)), decoded(fields.at(2)));
    reg.setDatetime(QDateTime::fromString(fields.at(0), minuteFormat));
    reg.setOk(reg.datetime().isValid());
    reg.setRowid(rowid);
    return reg;
}

QString regText(const Registration& reg)
{
    QString text;
    QTextStream stream(&text);
    stream << reg;
    stream.flush();
    return text;
}

} // namespace StoredRow
