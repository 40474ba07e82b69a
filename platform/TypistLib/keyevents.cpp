/*
 * Maps a text, one UTF-16 unit at a time, to key presses and releases through two lookup tables.
 * typedKeys() lists the same tables plus Shift, Space and Enter, so a key used outside the tables
 * must be added there as well.
 */
#include "keyevents_p.h"

#include <linux/input-event-codes.h>

namespace {

// The letter keys in alphabetical order: their codes follow the keyboard's rows, not the alphabet.
const ushort letterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L,
    KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
// Indexed by the digit's value: the code of KEY_0 comes after that of KEY_9, so adding the digit
// to KEY_0 would give wrong keys.
const ushort digitKeys[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};

void tap(QVector<KeyEvent>& events, ushort code)
{
    events.append({code, true});
    events.append({code, false});
}

} // namespace

QVector<KeyEvent> keyEventsForText(const QString& text, bool newLine)
{
    QVector<KeyEvent> events;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') {
            tap(events, digitKeys[u - '0']);
        } else if (u >= 'a' && u <= 'z') {
            tap(events, letterKeys[u - 'a']);
        } else if (u >= 'A' && u <= 'Z') {
            // Shift is pressed and released around each capital, so "AB" gives eight events, four
            // for each letter.
            events.append({KEY_LEFTSHIFT, true});
            tap(events, letterKeys[u - 'A']);
            events.append({KEY_LEFTSHIFT, false});
        } else if (u == ' ') {
            tap(events, KEY_SPACE);
        } else if (u == '\n') {
            tap(events, KEY_ENTER);
        }
    }
    if (newLine)
        tap(events, KEY_ENTER);
    return events;
}

QVector<ushort> typedKeys()
{
    QVector<ushort> keys {KEY_LEFTSHIFT, KEY_SPACE, KEY_ENTER};
    for (const ushort key : letterKeys)
        keys.append(key);
    for (const ushort key : digitKeys)
        keys.append(key);
    return keys;
}
