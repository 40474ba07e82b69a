/*
 * Decodes picture bytes in two steps, first the claimed size and then the pixels, so that a size
 * over maxSide is turned away before any pixel memory is needed. The text helpers word that
 * refusal and a registration for the log.
 */
#include "picturebytes.h"

#include <registration.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

namespace PictureBytes {

Decoded decode(const QByteArray& bytes)
{
    Decoded decoded;
    if (bytes.isEmpty())
        return decoded;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A format that cannot tell its size before decoding is not trusted with the allocation either.
    if (!size.isValid())
        return decoded;
    // Each side is checked alone: 8192 x 8192 still passes, while 8193 x 1 is refused.
    if (size.width() > maxSide || size.height() > maxSide) {
        decoded.refusedSize = size;
        return decoded;
    }
    const QImage image = reader.read();
    if (!image.isNull())
        decoded.pixmap = QPixmap::fromImage(image);
    return decoded;
}

QString refusedText(const QSize& size)
{
    return QStringLiteral("Picture of %1 x %2 pixels is larger than %3 x %3: not shown.")
        .arg(size.width())
        .arg(size.height())
        .arg(maxSide);
}

QString registrationText(const Registration& reg)
{
    QString text;
    QTextStream stream(&text);
    stream << reg;
    stream.flush();
    return text;
}

} // namespace PictureBytes
