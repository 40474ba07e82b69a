#pragma once

// Small helpers every kind of test needs: a TCP port held for a server, and a file's bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestBasics {

// A port held back from every program's free-port choice (a bind to port 0) for as long as the object
// lives, on which a server of the test may still listen at any time, also again after a stop, and where
// nothing listens until it does. A port found free and let go is free only at the moment of asking: with many
// tests at once, another program's bind to port 0 can take it before the server that the test starts later,
// or while that server is down between two starts.
// The socket is bound with address reuse and never listens, which lets a server bind the port too (Qt's
// servers reuse addresses) but keeps it out of the kernel's choice.
class ReservedPort
{
public:
    ReservedPort()
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
            && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~ReservedPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }

private:
    int m_socket;
    quint16 m_port = 0;
};

// The file's bytes, or none when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestBasics
