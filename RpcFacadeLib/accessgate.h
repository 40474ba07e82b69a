#pragma once

// Where a client's access password is checked without holding up the service's thread, which also runs
// the terminals. A password known at once (none set, or verified before) is answered at once; any other is
// derived on the gate's own small pool of threads. A wrong password makes its address wait before the next
// derivation, twice as long after each further one; while it waits, and while the pool holds as many
// passwords as it takes, a client's attempt is refused at once, with the answer a wrong password gets. A
// flood of wrong passwords so costs the attacker time, not the service, and never the operators whose
// password was verified already. Clients that present the same password together share one derivation.

#include "accesspassword.h"
#include "rpcfacadelib_global.h"

#include <QHash>
#include <QHostAddress>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

class RPCFACADELIB_EXPORT AccessGate
{
public:
    struct Policy
    {
        int threads = 1; // derivations at a time: the rest of the machine stays the service's
        int passwords = 4; // passwords being derived or waiting for a thread; more are refused
        int firstWaitMs = 1000; // after an address's first wrong password
        int longestWaitMs = 60000;
        int addresses = 4096; // addresses remembered; the oldest is forgotten first
    };
    enum class Verdict { Admitted, Refused, Pending };

    static AccessGate& instance();

    // The service's gate: the default policy, the password's own derivation.
    AccessGate();
    explicit AccessGate(const Policy& policy,
        std::function<bool(const AccessPassword&, const QString&)> derive = &AccessGate::deriveAndCompare);
    // Waits for the derivations still running or waiting.
    ~AccessGate();
    AccessGate(const AccessGate&) = delete;
    AccessGate& operator=(const AccessGate&) = delete;

    // Admitted or Refused when known at once; Pending when the password is being derived: done(admitted)
    // then follows in context's thread, unless context is gone by then. *atOnce tells whether a refusal was
    // made for want of a derivation (the address waits, or the pool is full) rather than on the password.
    Verdict check(const std::shared_ptr<const AccessPassword>& access, const QString& password,
        const QHostAddress& peer, QObject* context, const std::function<void(bool)>& done, bool* atOnce = nullptr);

    // How long the address still waits before its next derivation, in ms; 0 when it does not.
    qint64 waitOf(const QHostAddress& peer) const;

private:
    struct Job;
    struct Address
    {
        int failures = 0;
        qint64 until = 0; // ms on the gate's clock
        qint64 seen = 0;
    };

    static bool deriveAndCompare(const AccessPassword& access, const QString& password);
    void work();
    void settle(const std::shared_ptr<Job>& job, bool admitted);
    qint64 now() const;

    const Policy m_policy;
    const std::function<bool(const AccessPassword&, const QString&)> m_derive;
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<Job>> m_jobs; // by password, while derived or waiting
    QHash<QHostAddress, Address> m_addresses;
    // The gate's own threads and their queue, under m_mutex: plain threads rather than Qt's pool, whose
    // hand-over ThreadSanitizer cannot follow.
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
