#pragma once

// Pictures that come from the service as bytes (a camera's JPEG, an employee's photo from a database).

#include "norviconsole_global.h"

#include <QPixmap>
#include <QSize>

class Registration;

namespace PictureBytes {

// Larger pictures are refused before they are decoded: a small file can claim a size whose pixels would
// take gigabytes.
constexpr int maxSide = 8192;

struct Decoded
{
    QPixmap pixmap; // empty when the bytes do not decode or the picture is too large
    QSize refusedSize; // the size claimed by a refused picture, else invalid
};

NORVICONSOLEUI_EXPORT Decoded decode(const QByteArray& bytes);

// The warning logged for a refused picture.
NORVICONSOLEUI_EXPORT QString refusedText(const QSize& size);

// A registration's one-line text form, as the log lines show it.
NORVICONSOLEUI_EXPORT QString registrationText(const Registration& reg);

} // namespace PictureBytes
