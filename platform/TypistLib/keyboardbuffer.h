#pragma once

// Types texts as keyboard input into whatever has the focus, as a keyboard-wedge tag reader does: through a
// virtual keyboard of the kernel's uinput, made once when the buffer is created (a desktop needs a moment
// to take a new keyboard into use), so the service needs write access to /dev/uinput. Keys, not characters,
// are sent: digits and letters come out right on QWERTY and QWERTZ layouts. [Service]
// Use28xDeviceKBNewLine, read at each text, adds an Enter after it.
//
// With the environment variable NORVI_KEYBOARD_SINK naming a file, nothing is typed: each text is appended
// to that file, an Enter as a line end.

#include "typistlib_global.h"

#include <QObject>
#include <QString>

class TYPISTLIB_EXPORT KeyboardBuffer : public QObject
{
    Q_OBJECT

public:
    // The process-wide buffer, made in the calling thread on first use; deleting it ends the virtual
    // keyboard, and the next call makes a new one.
    static KeyboardBuffer* instance();
    ~KeyboardBuffer() override;

public slots:
    void sendToBuffer(QString text);

private:
    KeyboardBuffer();

    void openDevice();
    void type(const QString& text, bool newLine);

    QString m_sink;
    int m_fd = -1;
};
