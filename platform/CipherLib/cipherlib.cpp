/*
 * Hashes the UTF-8 form and upper-cases the hex, so digests can be compared as text.
 */
#include "cipherlib.h"

#include <QCryptographicHash>

QString Sha1(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}
