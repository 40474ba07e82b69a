/*
 * Turns each text into key events for a uinput device, or appends it to a sink file. The
 * constructor makes that choice once: with a sink path set, the device is not opened.
 * sendToBuffer() takes one of the two paths per text, and type() writes the keys from
 * keyEventsForText() in order. m_fd stays -1 until the device is fully set up, which both type()
 * and the destructor rely on.
 */
#include "keyboardbuffer.h"
#include "keyevents_p.h"

#include "settingsini.h"

#include <QFile>

#include <atomic>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace {

std::atomic<KeyboardBuffer*> s_instance {nullptr};

bool writeEvent(int fd, ushort type, ushort code, int value)
{
    input_event event {};
    event.type = type;
    event.code = code;
    event.value = value;
    return ::write(fd, &event, sizeof event) == ssize_t(sizeof event);
}

} // namespace

KeyboardBuffer* KeyboardBuffer::instance()
{
    KeyboardBuffer* buffer = s_instance.load();
    if (!buffer) {
        buffer = new KeyboardBuffer;
        s_instance = buffer;
    }
    return buffer;
}

KeyboardBuffer::KeyboardBuffer()
    : m_sink(QString::fromLocal8Bit(qgetenv("NORVI_KEYBOARD_SINK")))
{
    if (m_sink.isEmpty())
        openDevice();
}

KeyboardBuffer::~KeyboardBuffer()
{
    if (m_fd >= 0) {
        ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
    }
    KeyboardBuffer* self = this;
    // Clears the shared pointer only if it still names this object, so that the next instance()
    // call builds a new one.
    s_instance.compare_exchange_strong(self, nullptr);
}

void KeyboardBuffer::openDevice()
{
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning("KeyboardBuffer: cannot open /dev/uinput (%s); texts are not typed", std::strerror(errno));
        return;
    }
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    // uinput passes on only keys declared before UI_DEV_CREATE, so typedKeys() has to cover each
    // code that keyEventsForText() can return.
    for (const ushort key : typedKeys())
        ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup {};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "Norvi keyboard buffer", UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        // The warning comes before close(), which could overwrite errno.
        qWarning("KeyboardBuffer: cannot create the virtual keyboard (%s); texts are not typed", std::strerror(errno));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

void KeyboardBuffer::sendToBuffer(QString text)
{
    SettingsIni* settings = SettingsIniInstance();
    const bool newLine = settings && settings->valueServiceUse28xDeviceKBNewLine();
    if (!m_sink.isEmpty()) {
        QFile sink(m_sink);
        if (sink.open(QIODevice::WriteOnly | QIODevice::Append))
            sink.write((text + (newLine ? QStringLiteral("\n") : QString())).toUtf8());
        return;
    }
    type(text, newLine);
}

void KeyboardBuffer::type(const QString& text, bool newLine)
{
    if (m_fd < 0)
        return;
    for (const KeyEvent& key : keyEventsForText(text, newLine)) {
        // SYN_REPORT ends each key change as a report of its own, so Shift is already down when
        // the letter's press arrives. A failed write drops the rest of the text.
        if (!writeEvent(m_fd, EV_KEY, key.code, key.pressed ? 1 : 0) || !writeEvent(m_fd, EV_SYN, SYN_REPORT, 0)) {
            qWarning("KeyboardBuffer: the virtual keyboard refused a key (%s)", std::strerror(errno));
            return;
        }
    }
}
