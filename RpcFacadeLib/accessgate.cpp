/*
 * Decides whether a client's password is admitted, without deriving keys in the calling thread.
 * check() gives the verdicts known at once and otherwise, under m_mutex, refuses, joins the job
 * already held for that password or queues a new one. A worker in work() derives the key with the
 * lock released and hands the result to settle(), which updates the waits of the addresses that
 * asked and finishes the job's future. The watcher that check() made for each asker then calls
 * done() in the watcher's own thread.
 */
#include "accessgate.h"

#include <QElapsedTimer>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QSet>

#include <algorithm>
#include <atomic>

struct AccessGate::Job
{
    std::shared_ptr<const AccessPassword> access;
    QString password;
    QSet<QHostAddress> peers; // whoever asked, each answerable for a wrong password
    // The verdict, stored before the future finishes; the future only wakes the askers. Its own result store
    // is not used: ThreadSanitizer cannot see the locking inside Qt that orders its write and read.
    std::atomic<bool> admitted {false};
    QFutureInterface<void> done;
};

namespace {

qint64 clockMs()
{
    // Started once and shared by all threads, so the times stored in until and seen can be
    // compared with each other.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

AccessGate& AccessGate::instance()
{
    static AccessGate gate;
    return gate;
}

AccessGate::AccessGate()
    : AccessGate(Policy())
{
}

AccessGate::AccessGate(const Policy& policy, std::function<bool(const AccessPassword&, const QString&)> derive)
    : m_policy(policy)
    , m_derive(std::move(derive))
{
    // The threads use the mutex, the queue and m_wake at once; m_threads is declared last, so
    // those members exist by now.
    for (int i = 0; i < policy.threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

AccessGate::~AccessGate()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void AccessGate::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Stopping alone does not end a thread: the queue is emptied first, so queued jobs are
        // still settled before the destructor's join() returns.
        if (m_queue.empty())
            return;
        const std::shared_ptr<Job> job = m_queue.front();
        m_queue.pop_front();
        // The derivation is the slow part; with the lock held, check() and waitOf() would stall
        // for as long as it takes.
        lock.unlock();
        settle(job, m_derive(*job->access, job->password));
        lock.lock();
    }
}

bool AccessGate::deriveAndCompare(const AccessPassword& access, const QString& password)
{
    return access.admits(password);
}

qint64 AccessGate::now() const
{
    return clockMs();
}

qint64 AccessGate::waitOf(const QHostAddress& peer) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_addresses.constFind(peer);
    return it == m_addresses.constEnd() ? 0 : std::max<qint64>(0, it->until - now());
}

AccessGate::Verdict AccessGate::check(const std::shared_ptr<const AccessPassword>& access, const QString& password,
    const QHostAddress& peer, QObject* context, const std::function<void(bool)>& done, bool* atOnce)
{
    if (atOnce)
        *atOnce = false;
    // Asked before the address's wait is looked at, so a password verified earlier is admitted
    // even from an address that is waiting.
    if (const std::optional<bool> known = access->admitsAtOnce(password))
        return *known ? Verdict::Admitted : Verdict::Refused;
    std::shared_ptr<Job> job;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto address = m_addresses.constFind(peer);
        const bool waits = address != m_addresses.constEnd() && address->until > now();
        job = m_jobs.value(password);
        if (job && job->access != access)
            job.reset(); // the setting changed meanwhile: that derivation answers the old one
        // A full gate still lets an address join a job that exists; only a new password needs
        // room. A waiting address is refused in both cases.
        if (waits || (!job && m_jobs.size() >= m_policy.passwords)) {
            if (atOnce)
                *atOnce = true;
            return Verdict::Refused;
        }
        if (!job) {
            job = std::make_shared<Job>();
            job->access = access;
            job->password = password;
            job->done.reportStarted();
            // This may replace the job of an older setting under the same password; settle()
            // compares pointers, so the old job leaves the new entry in place.
            m_jobs.insert(password, job);
            m_queue.push_back(job);
            m_wake.notify_one();
        }
        // Added under the lock that settle() takes to unlist the job, so a wrong password is
        // charged to this address too.
        job->peers.insert(peer);
    }
    // As a child of context the watcher dies with it, and done() is then not called.
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, job, done] {
        watcher->deleteLater();
        done(job->admitted.load(std::memory_order_acquire));
    });
    // Set after the connection, so that finished is delivered even if the job ended in between.
    watcher->setFuture(job->done.future());
    return Verdict::Pending;
}

void AccessGate::settle(const std::shared_ptr<Job>& job, bool admitted)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jobs.value(job->password) == job)
            m_jobs.remove(job->password);
        const qint64 at = now();
        for (const QHostAddress& peer : qAsConst(job->peers)) {
            if (admitted) {
                m_addresses.remove(peer);
                continue;
            }
            // Only a new address needs room; the one whose last wrong password is oldest gives
            // way.
            if (!m_addresses.contains(peer) && m_addresses.size() >= m_policy.addresses) {
                const auto oldest = std::min_element(m_addresses.begin(), m_addresses.end(),
                    [](const Address& a, const Address& b) { return a.seen < b.seen; });
                m_addresses.erase(oldest);
            }
            Address& address = m_addresses[peer];
            // The cap keeps the shift below within 64 bits. With the default policy the waits are
            // 1000, 2000, 4000 ms and so on; the seventh would be 64000 and is cut to 60000.
            address.failures = std::min(address.failures + 1, 30);
            const qint64 wait
                = std::min<qint64>(qint64(m_policy.firstWaitMs) << (address.failures - 1), m_policy.longestWaitMs);
            address.until = at + wait;
            address.seen = at;
        }
    }
    // Stored before the future finishes; the release pairs with the acquire in check(), so a woken
    // asker reads this verdict.
    job->admitted.store(admitted, std::memory_order_release);
    job->done.reportFinished();
}
