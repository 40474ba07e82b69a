#pragma once

#include "clientproxy.h"
#include "server.h"
#include "serviceproxy.h"
#include "threadrunner.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <mutex>

// What the service instances of a test did, readable from the test thread.
struct ServiceRecord
{
    std::mutex mutex; // a standard mutex: the race detector does not see QMutex
    int created = 0;
    int destroyed = 0;
    QStringList reasons; // one per disconnected() call
    // What happened to the instances, in order: "returned" (a stopping function ends),
    // "disconnected: <reason>", "destroyed".
    QStringList history;
    bool waiting = false; // waitForRelease() runs
    bool released = false; // lets waitForRelease() return
    QString lastUser;
    QString lastPassword;

    static ServiceRecord& instance();
    void reset();
    template<class F> auto read(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f(*this);
    }
};

// The service side of the test pair: one function per value kind that echoes its argument as an
// event (and, for kinds a result can carry, as the result), and functions that drive events.
class TestService : public QtRpc::ServiceProxy
{
    Q_OBJECT
public:
    explicit TestService(QObject* parent = nullptr);
    ~TestService() override;

    // The server that publishes the instance, for the functions that stop it.
    void setServer(QtRpc::Server* server) { m_server = server; }

    // Admits anyone without credentials, and "alice" with the password "secret".
    QtRpc::ReturnValue auth(QString user, QString password) override;
    void disconnected(const QString& reason) override;

public slots:
    QtRpc::ReturnValue echo(bool v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(int v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(uint v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(qint64 v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(qulonglong v) { return echoed(v, quint64(v)); }
    QtRpc::ReturnValue echo(QString v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(QByteArray v) { return echoed(v, v); }
    QtRpc::ReturnValue echo(QDateTime v) { return echoed(v, true); }
    QtRpc::ReturnValue echo(QStringList v) { return echoed(v, true); }
    QtRpc::ReturnValue echo(QUuid v) { return echoed(v, true); }
    QtRpc::ReturnValue withDefault(int a, bool flag = true);
    QtRpc::ReturnValue failing();
    QtRpc::ReturnValue burst(int count);
    QtRpc::ReturnValue ten();
    QtRpc::ReturnValue fireFive();
    QtRpc::ReturnValue startPull(int count);
    QtRpc::ReturnValue response(int item);
    QtRpc::ReturnValue flood(int count, int size);
    QtRpc::ReturnValue instanceId();
    // Waits in a local event loop, as a slot that shows a dialog or awaits a terminal does, until the
    // test releases it.
    QtRpc::ReturnValue waitForRelease();
    QtRpc::ReturnValue closeServer();
    QtRpc::ReturnValue deleteServer();
    // Sends count sigSeq events, then closes its own connection.
    QtRpc::ReturnValue burstAndClose(int count);
    // Turns the connection's own keep-alive on.
    QtRpc::ReturnValue keepAlive(int pingMsecs, int deadMsecs);
    // Sends a sigSeq event every msecs from now on, as a service whose client only listens.
    QtRpc::ReturnValue tickEvery(int msecs);
    void plainSlot();

protected slots:
    QtRpc::ReturnValue hidden();

signals:
    Event sigEcho(bool v);
    Event sigEcho(int v);
    Event sigEcho(uint v);
    Event sigEcho(qint64 v);
    Event sigEcho(qulonglong v);
    Event sigEcho(QString v);
    Event sigEcho(QByteArray v);
    Event sigEcho(QDateTime v);
    Event sigEcho(QStringList v);
    Event sigEcho(QUuid v);
    Event sigSeq(int i);
    Event sigTen(
        int a, uint b, bool c, QString d, QByteArray e, QDateTime f, qint64 g, qulonglong h, QStringList i, QUuid j);
    Event sigFive(int a, int b, int c, int d, int e, bool forced = false);
    Event sigRequest(int item);
    Event sigPullDone(int count);
    Event sigBlob(QByteArray blob);
    void fiveLocal(int a, int b, int c, int d, int e); // never leaves the service

private:
    // Sends v back as the event of its type and answers with result.
    template<class T> QtRpc::ReturnValue echoed(const T& v, const QtRpc::ReturnValue& result)
    {
        emit sigEcho(v);
        return result;
    }

    QtRpc::ReturnValue returned();

    int m_id;
    int m_pullCount = 0;
    QtRpc::Server* m_server = nullptr;
};

// The client side: the same names and parameter types, plus functions the service lacks.
class TestProxy : public QtRpc::ClientProxy
{
    Q_OBJECT
public:
    using QtRpc::ClientProxy::ClientProxy;

signals:
    QtRpc::ReturnValue echo(bool v);
    QtRpc::ReturnValue echo(int v);
    QtRpc::ReturnValue echo(uint v);
    QtRpc::ReturnValue echo(qint64 v);
    QtRpc::ReturnValue echo(qulonglong v);
    QtRpc::ReturnValue echo(QString v);
    QtRpc::ReturnValue echo(QByteArray v);
    QtRpc::ReturnValue echo(QDateTime v);
    QtRpc::ReturnValue echo(QStringList v);
    QtRpc::ReturnValue echo(QUuid v);
    QtRpc::ReturnValue withDefault(int a, bool flag = true);
    QtRpc::ReturnValue failing();
    QtRpc::ReturnValue burst(int count);
    QtRpc::ReturnValue ten();
    QtRpc::ReturnValue fireFive();
    QtRpc::ReturnValue startPull(int count);
    QtRpc::ReturnValue response(int item);
    QtRpc::ReturnValue flood(int count, int size);
    QtRpc::ReturnValue instanceId();
    QtRpc::ReturnValue waitForRelease();
    QtRpc::ReturnValue closeServer();
    QtRpc::ReturnValue deleteServer();
    QtRpc::ReturnValue burstAndClose(int count);
    QtRpc::ReturnValue keepAlive(int pingMsecs, int deadMsecs);
    QtRpc::ReturnValue tickEvery(int msecs);
    QtRpc::ReturnValue plainSlot();
    QtRpc::ReturnValue hidden();
    QtRpc::ReturnValue notOnServer(int x);

    Event sigEcho(bool v);
    Event sigEcho(int v);
    Event sigEcho(uint v);
    Event sigEcho(qint64 v);
    Event sigEcho(qulonglong v);
    Event sigEcho(QString v);
    Event sigEcho(QByteArray v);
    Event sigEcho(QDateTime v);
    Event sigEcho(QStringList v);
    Event sigEcho(QUuid v);
    Event sigSeq(int i);
    Event sigTen(
        int a, uint b, bool c, QString d, QByteArray e, QDateTime f, qint64 g, qulonglong h, QStringList i, QUuid j);
    Event sigFive(int a, int b, int c, int d, int e, bool forced = false);
    Event sigRequest(int item);
    Event sigPullDone(int count);
    Event sigBlob(QByteArray blob);
};

// A Server publishing one service (by default TestService as "Test") on a loopback port, running in
// a thread of its own (a proxy must never call a service that runs in its own thread).
class ServerThread
{
public:
    explicit ServerThread(const QtRpc::Server::Limits& limits = QtRpc::Server::Limits());
    ServerThread(const QString& service, const QtRpc::Server::Factory& factory,
        const QtRpc::Server::Limits& limits = QtRpc::Server::Limits());
    ~ServerThread();

    quint16 port() const { return m_port; }
    QString url(const QString& userInfo = QString()) const;
    // Runs f in the server's thread and waits for it.
    void run(const std::function<void()>& f) { m_runner.run(f); }
    QtRpc::Server* server() const { return m_server; }

private:
    ThreadRunner m_runner;
    QString m_service;
    QPointer<QtRpc::Server> m_server; // a service may delete its server

    quint16 m_port = 0;
};

// Serialised form of a value, for comparing values of any registered type.
QByteArray streamed(int type, const void* value);
QByteArray streamed(const QVariant& value);
