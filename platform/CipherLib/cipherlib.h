#pragma once

// Digests of texts, as the console keeps its administrator password.

#include "cipherlib_global.h"

#include <QString>

// The SHA-1 digest of the text's UTF-8 bytes as 40 upper-case hexadecimal digits.
CIPHERLIB_EXPORT QString Sha1(const QString& text);
