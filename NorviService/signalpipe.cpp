#include "signalpipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler's only state: the pipe's writing end.
volatile sig_atomic_t writeFd = -1;

} // namespace

SignalPipe::SignalPipe(const QVector<int>& numbers, QObject* parent)
    : QObject(parent)
    , m_numbers(numbers)
{
    // Close-on-exec, so that a program restarting itself does not hand the pipe on; non-blocking, so that
    // a burst of signals can never stall the handler.
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeFd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::onReadable);
    struct sigaction action = {};
    action.sa_handler = &SignalPipe::handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : qAsConst(m_numbers))
        ::sigaction(number, &action, nullptr);
}

SignalPipe::~SignalPipe()
{
    for (int number : qAsConst(m_numbers))
        ::signal(number, SIG_DFL);
    writeFd = -1;
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SignalPipe::handler(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    }
    errno = savedErrno;
}

void SignalPipe::onReadable()
{
    unsigned char bytes[64];
    ssize_t count;
    while ((count = ::read(m_fds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit sigReceived(bytes[i]);
    }
}
