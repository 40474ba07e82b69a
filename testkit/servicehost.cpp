/*
 * Runs the service program against simulated terminals that live on a thread of their own, so they
 * can answer while the test thread blocks. Everything that touches a terminal goes through the
 * runner, which makes the caller wait; port numbers are copied back for the test thread. Terminals
 * are added before iniText() is written, then the program is started and waitReady() polls it with
 * a real client.
 */
#include "servicehost.h"

#include "clientobject.h"
#include "serialline.h"
#include "terminalsim.h"

#include <QDeadlineTimer>
#include <QTest>

#include <condition_variable>
#include <mutex>

// Runs the test thread's jobs on the terminals' thread, one at a time, the caller waiting for each. The job
// goes over under a standard mutex, which the race detector sees (it does not see Qt's own locking).
class TerminalRunner : public QObject
{
public:
    // Must not be called from the runner's own thread: it would wait for a job that only that
    // thread can run. As the caller waits, a job may capture its locals by reference.
    void run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = job;
        m_done = false;
        // Queued while the lock is held; runJob() cannot take the job until the wait below
        // releases it.
        QMetaObject::invokeMethod(this, &TerminalRunner::runJob, Qt::QueuedConnection);
        m_doneChanged.wait(lock, [this] { return m_done; });
    }

private:
    void runJob()
    {
        std::function<void()> job;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Taken out under the lock but run after it is released.
            job = std::exchange(m_job, {});
        }
        job();
        // Told under the lock: once the caller sees the job done, it may delete the runner.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_doneChanged.notify_all();
    }

    // Guards m_job and m_done.
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    std::function<void()> m_job;
    bool m_done = false;
};

ServiceHost::ServiceHost()
    : ProgramCopy(QStringLiteral("NorviService"))
{
    m_terminalThread.setObjectName(QStringLiteral("terminals"));
    m_runner = new TerminalRunner;
    // The runner has no parent, since an object with one cannot change threads.
    m_runner->moveToThread(&m_terminalThread);
    m_terminalThread.start();
}

// The order matters: the program goes first, while its terminals still exist; the terminals and
// serial pairs are deleted on the thread that made them, which must still be running its event
// loop; only then is it ended.
ServiceHost::~ServiceHost()
{
    kill();
    onTerminals([](const QVector<TerminalSim*>& terminals) { qDeleteAll(terminals); });
    m_runner->run([this] { qDeleteAll(m_serialPairs); });
    m_terminalThread.quit();
    m_terminalThread.wait();
    delete m_runner; // its thread has ended
}

QString ServiceHost::url(const QString& password) const
{
    const QString credentials = password.isNull() ? QString() : QStringLiteral(":") + password + QLatin1Char('@');
    return QStringLiteral("tcp://") + credentials + QStringLiteral("127.0.0.1:") + QString::number(port())
        + QStringLiteral("/NorviService");
}

QVector<quint16> ServiceHost::addTerminals(int count)
{
    QVector<quint16> ports;
    m_runner->run([this, count, &ports] {
        for (int i = 0; i < count; ++i) {
            auto* terminal = new TerminalSim;
            terminal->listen();
            m_terminals << terminal;
            ports << terminal->port();
        }
    });
    // The test thread's own copy, so iniText() need not cross to the terminals' thread.
    m_terminalPorts << ports;
    return ports;
}

// The path is empty when the pair cannot be made; the pair is still kept for the destructor to
// delete. The attach function runs on the terminals' thread, where the line lives.
QString ServiceHost::addSerialTerminal(const std::function<void(QIODevice* line)>& attach)
{
    QString path;
    m_runner->run([this, &attach, &path] {
        auto* pair = new SerialPair;
        m_serialPairs << pair;
        if (!pair->start())
            return;
        attach(&pair->terminal);
        path = pair->hostPath();
    });
    return path;
}

// The function may use the terminals directly, but must not call back into a method that uses the
// runner.
void ServiceHost::onTerminals(const std::function<void(const QVector<TerminalSim*>&)>& function)
{
    m_runner->run([this, &function] { function(m_terminals); });
}

QString ServiceHost::iniText(const QString& serviceKeys) const
{
    QString text = QStringLiteral("[Service]\nPort=%1\n%2\n").arg(port()).arg(serviceKeys);
    // Without network terminals the whole group is left out; serial ones are not counted here.
    if (m_terminalPorts.isEmpty())
        return text;
    text += QStringLiteral("[Terminals]\nCount=%1\n\n").arg(m_terminalPorts.size());
    for (int i = 0; i < m_terminalPorts.size(); ++i)
        text += QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n")
                    .arg(i + 1)
                    .arg(m_terminalPorts.at(i));
    return text;
}

QString ServiceHost::databaseGroup() const
{
    return QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=2\nDatabase=%1\n\n").arg(databasePath());
}

// Ready means that a client has connected and been told the number of terminals, not just that the
// port is open. The count stays -1 until then. The deadline is checked between attempts.
bool ServiceHost::waitReady(int timeoutMs)
{
    m_termCount = -1;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process().state() == QProcess::NotRunning)
            return false;
        // A new client for each attempt, so none carries over a failed connection.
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

// Kills rather than stops the program, then repeats the last start's arguments. The terminals run
// on and keep their ports, so the INI file stays right.
bool ServiceHost::restart(int timeoutMs)
{
    kill();
    start(m_arguments);
    return waitReady(timeoutMs);
}
