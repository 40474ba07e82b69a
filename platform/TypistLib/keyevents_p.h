#pragma once

// The key presses and releases that type a text on a US-style keyboard.

#include "typistlib_global.h"

#include <QString>
#include <QVector>

struct KeyEvent
{
    ushort code = 0; // a key code of <linux/input-event-codes.h>
    bool pressed = false;
};

// Digits, letters (upper case with the left Shift held), blanks and line ends ("\n", as Enter); other
// characters are left out. With newLine, an Enter follows the text.
TYPISTLIB_AUTOTEST_EXPORT QVector<KeyEvent> keyEventsForText(const QString& text, bool newLine);

// Every key that keyEventsForText() uses.
TYPISTLIB_AUTOTEST_EXPORT QVector<ushort> typedKeys();
