#pragma once

// Waits on a worker thread of its own until the service accepts RPC connections: every 5000 ms it connects
// a throw-away client, and on the first success it closes that link again, emits connectionAvailable() once
// and deletes itself. A program without a link to the service starts one so that its own thread never
// blocks on a service that is down or starting; it may delete a probe that is still waiting at any time.

#include "peerlib_global.h"

#include <backgroundthread.h>

#include <QString>

class ClientObject;

class PEERLIB_EXPORT BackgroundConnector : public BackgroundThread
{
    Q_OBJECT

public:
    // The gap before each attempt.
    static constexpr int ProbePeriodMs = 5000;

    // The parent is not made the probe's Qt parent; it only decides the worker's flag. A service protected
    // by an access password is probed with it in the URL; the password never reaches a log line. Tests give a
    // shorter period.
    BackgroundConnector(const QString& host, unsigned short port, QObject* parent = nullptr,
        const QString& password = QString(), int periodMs = ProbePeriodMs);
    ~BackgroundConnector() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // The service answered; the probe's own link is closed again and the probe deletes itself.
    void connectionAvailable();

protected slots:
    void onConnectionTimer();

protected:
    void postConstruct() override;

private:
    void schedule();

    ClientObject* m_client = nullptr;
    QString m_host;
    unsigned short m_port;
    QString m_password;
    const int m_periodMs;
};
