#include "testclient_p.h"

#include <QTimer>

TestClient::TestClient(int context)
    : m_timer(new QTimer(this))
    , m_context(context)
{
    m_timer->setInterval(2000);
    // A coarse timer may fire a tick up to 5 % early; the program expects its ticks 2000 ms apart.
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, this, &TestClient::onTimer);
}

TestClient::~TestClient() = default;

void TestClient::start()
{
    if (!m_timer->isActive())
        m_timer->start();
}

void TestClient::stop()
{
    m_timer->stop();
}

void TestClient::destroy()
{
    if (!m_inHandler) {
        delete this;
        return;
    }
    m_timer->stop();
    m_handler = nullptr;
    deleteLater();
}

void TestClient::onTimer()
{
    if (!m_handler)
        return;
    ++m_counter;
    m_inHandler = true;
    m_handler(m_counter, m_context);
    m_inHandler = false;
}
