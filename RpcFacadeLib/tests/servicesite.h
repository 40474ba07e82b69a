#pragma once

// The service as the service object's tests run it: the manager with its simulated TCP terminals and the
// RPC server, in a thread of their own, and real clients in the test's thread. Each test function is a
// process in a folder of its own (HubLib's scenario support), as the manager reads the INI file beside the
// program.

#include "hubtest.h"
#include "threadrunner.h"

#include "clientobject.h"
#include "manager.h"
#include "serviceobject.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalsim.h"

#include <server.h>

#include <QNetworkSession>
#include <QSharedPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// The manager with its simulated terminals and the RPC server, in the runner's thread.
class Site
{
public:
    // groups: INI text of the site besides its terminals.
    explicit Site(int terminals, const QString& groups = QString())
    {
        // Qt registers this type with its conversion when a socket first reads its session; two threads that
        // do so at once both register the conversion, and the second warns.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        qMetaTypeId<QSharedPointer<QNetworkSession>>();
        QT_WARNING_POP
        m_runner.run([&] {
            for (int i = 0; i < terminals; ++i) {
                auto* sim = new TerminalSim;
                sim->listen();
                m_sims << sim;
            }
        });
        QString ini = groups + QStringLiteral("[Terminals]\nCount=%1\n\n").arg(terminals);
        for (int i = 0; i < terminals; ++i)
            ini += QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n")
                       .arg(i + 1)
                       .arg(m_sims.at(i)->port());
        if (!HubTest::writeIni(ini))
            qFatal("cannot write the INI file");
        const bool logOpening = !LogInstance();
        log = std::make_unique<HubTest::LogLines>();
        // The log's thread starts from this thread's event loop and only then reads its settings from the INI
        // file; its first line follows that read. Waited for here, so that the read cannot meet a test that
        // later replaces or removes the file: a file that goes between Qt's look at it and its open leaves the
        // reader in "no write access", which it reports as a warning.
        if (logOpening && !QTest::qWaitFor([this] { return !log->lines().isEmpty(); }, 30000))
            qFatal("the log did not open");
        m_runner.run([&] {
            SettingsIniOpen();
            for (Terminal* term : ManagerInstance()->terminals()) {
                QObject::connect(term, &Terminal::sigPingSucceeded, [this, term] {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_pinged.insert(term);
                });
                QObject::connect(term, &Terminal::sigCmdScriptFinished, [this](QUuid owner, bool, QString text) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_jobsFinished << owner.toString().toUpper() + QLatin1Char(' ') + text;
                });
            }
            m_server = new QtRpc::Server;
            m_server->registerService(QStringLiteral("NorviService"), [this] {
                auto* service = new ServiceObject(nullptr);
                QObject::connect(service, &ServiceObject::sigUnregisterClient, [this](QString id) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_unregistered << id;
                });
                return service;
            });
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        });
    }

    ~Site()
    {
        m_runner.run([&] {
            delete m_server;
            ManagerInstance()->shutdown();
            qDeleteAll(m_sims);
        });
    }

    // Every terminal has answered a ping: its link is up.
    bool ready()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pinged.size() == m_sims.size();
    }

    QString url(const QString& password = QString()) const
    {
        QUrl url;
        url.setScheme(QStringLiteral("tcp"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        url.setPath(QStringLiteral("/NorviService"));
        if (!password.isNull())
            url.setPassword(password);
        return url.toString();
    }

    std::unique_ptr<ClientObject> client(const QString& password = QString())
    {
        auto client = std::make_unique<ClientObject>();
        // A set access password makes the first handshake derive its key, which takes seconds in an
        // instrumented build on a loaded machine: longer than a client's usual 5 s.
        client->setConnectTimeout(30000);
        const ReturnValue result = client->connect(url(password));
        if (result.isError())
            qWarning("connect: %s", qPrintable(result.errString()));
        return client;
    }

    // Runs in the service's thread, e.g. on a simulator's model.
    void onService(const std::function<void()>& task) { m_runner.run(task); }
    TerminalSim* sim(int n) const { return m_sims.at(n - 1); }
    // The service's thread, where the manager and the service objects live.
    QThread* thread() { return m_runner.thread(); }

    QStringList jobsFinished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobsFinished;
    }
    QStringList unregistered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unregistered;
    }

    // The log lines of one connection, without its prefix.
    QStringList linesOf(ClientObject& client) const
    {
        const QString prefix = QStringLiteral("ServiceObject %1: ").arg(client.clientUuid().toString());
        QStringList lines = log->startingWith(prefix);
        for (QString& line : lines)
            line.remove(0, prefix.size());
        return lines;
    }

    std::unique_ptr<HubTest::LogLines> log;

private:
    ThreadRunner m_runner;
    QList<TerminalSim*> m_sims; // made, used and deleted in the runner's thread
    QtRpc::Server* m_server = nullptr;
    quint16 m_port = 0;
    std::mutex m_mutex;
    QSet<Terminal*> m_pinged;
    QStringList m_jobsFinished;
    QStringList m_unregistered;
};

// A round trip: the events the service sent this client before it are delivered when this returns.
inline void settle(ClientObject& client)
{
    client.clientUuid();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The text of a client's QUuid as the reply filter logs it.
inline QString filterText(ClientObject& client)
{
    return QUuid(client.clientUuid().toString()).toString();
}
