#include "servicehost.h"

#include "clientobject.h"
#include "terminalsim.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>

ServiceHost::ServiceHost()
    : ProgramCopy(QStringLiteral("NorviService"))
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    m_port = probe.serverPort();
    m_terminalThread.setObjectName(QStringLiteral("terminals"));
    m_terminalContext = new QObject;
    m_terminalContext->moveToThread(&m_terminalThread);
    m_terminalThread.start();
}

ServiceHost::~ServiceHost()
{
    kill();
    onTerminals([](const QVector<TerminalSim*>& terminals) { qDeleteAll(terminals); });
    QMetaObject::invokeMethod(m_terminalContext, &QObject::deleteLater);
    m_terminalThread.quit();
    m_terminalThread.wait();
}

QString ServiceHost::url(const QString& password) const
{
    const QString credentials = password.isNull() ? QString() : QStringLiteral(":") + password + QLatin1Char('@');
    return QStringLiteral("tcp://") + credentials + QStringLiteral("127.0.0.1:") + QString::number(m_port)
        + QStringLiteral("/NorviService");
}

QVector<quint16> ServiceHost::addTerminals(int count)
{
    QVector<quint16> ports;
    QMetaObject::invokeMethod(
        m_terminalContext,
        [this, count, &ports] {
            for (int i = 0; i < count; ++i) {
                auto* terminal = new TerminalSim;
                terminal->listen();
                m_terminals << terminal;
                ports << terminal->port();
            }
        },
        Qt::BlockingQueuedConnection);
    m_terminalPorts << ports;
    return ports;
}

void ServiceHost::onTerminals(const std::function<void(const QVector<TerminalSim*>&)>& function)
{
    QMetaObject::invokeMethod(
        m_terminalContext, [this, &function] { function(m_terminals); }, Qt::BlockingQueuedConnection);
}

QString ServiceHost::iniText(const QString& serviceKeys) const
{
    QString text = QStringLiteral("[Service]\nPort=%1\n%2\n").arg(m_port).arg(serviceKeys);
    if (m_terminalPorts.isEmpty())
        return text;
    text += QStringLiteral("[Terminals]\nCount=%1\n\n").arg(m_terminalPorts.size());
    for (int i = 0; i < m_terminalPorts.size(); ++i)
        text += QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n")
                    .arg(i + 1)
                    .arg(m_terminalPorts.at(i));
    return text;
}

bool ServiceHost::waitReady(int timeoutMs)
{
    m_termCount = -1;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process().state() == QProcess::NotRunning)
            return false;
        ClientObject client;
        if (!client.connect(url()).isError()) {
            const QtRpc::ReturnValue count = client.termCount();
            if (!count.isError()) {
                m_termCount = count.toInt();
                return true;
            }
        }
        QTest::qWait(50); // the port is not open yet
    }
    return false;
}

bool ServiceHost::restart(int timeoutMs)
{
    kill();
    start(m_arguments);
    return waitReady(timeoutMs);
}
