/*
 * Sends lines to a server over local TCP, paced by the server's events. run() sets the line source
 * and counters before start(), whose event triggers the first line; further events draw lines
 * while m_left is positive. The server lives in m_thread, and run() processes events so the
 * proxy's handler can advance.
 */
#include "barepull.h"

#include <clientproxy.h>
#include <server.h>
#include <serviceproxy.h>

#include <QCoreApplication>

class BareService : public QtRpc::ServiceProxy
{
    Q_OBJECT
public:
    using QtRpc::ServiceProxy::ServiceProxy;

public slots:
    QtRpc::ReturnValue start()
    {
        emit sigNext(true);
        return true;
    }
    QtRpc::ReturnValue line(QString text)
    {
        emit sigNext(!text.isEmpty());
        return true;
    }

signals:
    Event sigNext(bool succ);
};

class BareProxy : public QtRpc::ClientProxy
{
    Q_OBJECT
public:
    using QtRpc::ClientProxy::ClientProxy;

signals:
    QtRpc::ReturnValue start();
    QtRpc::ReturnValue line(QString text);
    Event sigNext(bool succ);
};

BarePull::BarePull()
    : m_proxy(std::make_unique<BareProxy>())
{
    m_thread.start();
    QObject context;
    context.moveToThread(&m_thread);
    // Runs in m_thread, so the server belongs there; blocking ensures m_server is set before its
    // port is read.
    QMetaObject::invokeMethod(
        &context,
        [this] {
            m_server = new QtRpc::Server;
            m_server->registerService<BareService>(QStringLiteral("Bare"));
            m_server->listen(QHostAddress::LocalHost, 0);
        },
        Qt::BlockingQueuedConnection);
    m_proxy->connect(QStringLiteral("tcp://127.0.0.1:%1/Bare").arg(m_server->serverPort()));
    QObject::connect(m_proxy.get(), &BareProxy::sigNext, m_proxy.get(), [this] {
        if (m_left > 0) {
            --m_left;
            m_proxy->line(m_lineOf(m_sent++));
        }
    });
}

BarePull::~BarePull()
{
    m_proxy.reset();
    // Deletes the server in its own thread, before quit() ends the event loop this blocking call
    // needs.
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void BarePull::run(int lines, const std::function<QString(int)>& lineOf)
{
    m_lineOf = lineOf;
    m_left = lines;
    m_sent = 0;
    m_proxy->start();
    while (m_left > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

#include "barepull.moc"
