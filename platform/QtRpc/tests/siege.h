#pragma once

#include "threadrunner.h"

#include <QHostAddress>

#include <atomic>

class QObject;
class QTcpSocket;

// Hostile clients run from a thread of their own until the object is deleted; each renews itself
// when the server drops it, as an attacker would:
// - silent ones: connections from one host that never say a word (they hold handshake places);
// - hoarders: admitted clients that each send all but the last byte of a large frame (input);
// - non-readers: admitted clients that ask for a flood of events and never read (output).
// The hoarders write only as fast as the server takes their bytes, so that the attackers themselves
// hold little memory and the process's size is the server's.
class Siege
{
public:
    struct Plan
    {
        quint16 port = 0;
        QString service = QStringLiteral("Test");
        QHostAddress silentHost {QStringLiteral("127.0.0.2")};
        QHostAddress admittedHost {QStringLiteral("127.0.0.3")}; // of the hoarders and non-readers
        int silent = 0;
        int hoarders = 0;
        int frameSize = 16 * 1024 * 1024; // announced by each hoarder
        int nonReaders = 0;
        int floodEvents = 1000; // of 64 KiB each, by the service's flood(int,int)
        int renewDelay = 0; // ms before a dropped attacker comes back
    };

    explicit Siege(const Plan& plan);
    ~Siege();

    // Attackers that came back after the server had dropped them.
    int renewals() const { return m_renewals.load(); }
    // Bytes of unfinished frames the hoarders have sent.
    qint64 hoarded() const { return m_hoarded.load(); }

private:
    void openSilent();
    void openHoarder();
    void openNonReader();
    void renewWhenDropped(QTcpSocket* socket, void (Siege::*open)());

    Plan m_plan;
    ThreadRunner m_runner;
    QObject* m_root = nullptr; // parent of every attacker's socket, in the runner's thread
    std::atomic<int> m_renewals {0};
    std::atomic<qint64> m_hoarded {0};
};
