#pragma once

// The reference of the import benchmarks: RegImport's pull over a bare RPC pair, one line per call and one
// event back asking for the next, the server in a thread of its own.

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

namespace QtRpc {
class Server;
}
class BareProxy;

class BarePull
{
public:
    BarePull();
    ~BarePull();

    // Sends lines lineOf(0) .. lineOf(lines - 1), each when the server asks for it; returns after the last.
    void run(int lines, const std::function<QString(int)>& lineOf);

private:
    QThread m_thread;
    QtRpc::Server* m_server = nullptr;
    std::unique_ptr<BareProxy> m_proxy;
    std::function<QString(int)> m_lineOf;
    int m_left = 0;
    int m_sent = 0;
};
