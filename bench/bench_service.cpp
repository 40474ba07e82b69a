// The service program as a site runs it: a copy of NorviService in a temporary folder with a SQLite database
// and 100 TCP terminals, simulated in a thread of this process, that send one-registration live blocks at
// 1,000 registrations a second in all for 30 s, each with a media ID of its own. Reported, from a block's last
// byte written: (a) the terminal's ACK received, (b) the row seen by a second SQLite connection polling every
// 2 ms (bounded by the database's commit window) and (c) the sigRegsDispatch event of a ClientObject, p50 and
// p99, beside the round trip of a bare loopback QTcpSocket measured in the same run (the ACK's p50 and p99 also
// as multiples of it); and how often each registration was stored. A second run has 10 terminals (100
// registrations a second) and a second copy that takes them over as a remote service, with a SQLite database
// of its own: (d) the row seen there (polled the same way), p50 and p99 beside (b) of the same run, and how
// often each registration was stored there. (Every link of a taking service, one per terminal, is sent the
// giving service's broadcasts, so a hundred of them would measure those.) The giving service's own CPU time
// (user and system) from the first block to the last event is reported in all and per acknowledged
// registration.

#include "benchsmoke.h"
#include "clientobject.h"
#include "registrationlist.h"
#include "servicehost.h"
#include "terminalsim.h"
#include "waitfor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

int terminalCount = 0; // of the run under way
constexpr int intervalMs = 100; // per terminal: 100 terminals x 10 a second = 1,000 a second
const int perTerminal = smokeOr(300, 3); // 30 s in the full run
constexpr int pollMs = 2;

// User and system CPU time of a process so far, in ms; -1 when unknown.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's closing parenthesis: state is field 3, utime and stime are fields 14 and 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The media ID names the terminal and the sequence number.
QString mediaOf(int terminal, int seq)
{
    return QStringLiteral("%1").arg(uint(terminal) << 16 | uint(seq), 8, 16, QLatin1Char('0')).toUpper();
}

int indexOf(const QString& media)
{
    const uint value = media.toUInt(nullptr, 16);
    const int terminal = int(value >> 16);
    const int seq = int(value & 0xFFFF);
    return terminal < terminalCount && seq < perTerminal ? terminal * perTerminal + seq : -1;
}

// A devices-8x live line of today.
QString rawLine(int terminal, int seq)
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("ddMM")) + QString::number(now.date().year() % 10)
        + now.toString(QStringLiteral("HHmm")) + QLatin1Char('1') + mediaOf(terminal, seq) + QLatin1Char('1');
}

// When each block's last byte left the simulator, by index.
struct Stamps
{
    std::unique_ptr<std::atomic<qint64>[]> sent { new std::atomic<qint64>[ terminalCount * perTerminal ] };
    std::atomic<int> acked {0};
};

// Latencies of one kind, from any thread.
struct Latencies
{
    std::mutex mutex;
    std::vector<qint64> ns;
    std::vector<int> counts = std::vector<int>(terminalCount * perTerminal, 0);

    void take(const Stamps& stamps, int index)
    {
        const qint64 now = nowNs();
        if (index < 0)
            return;
        const qint64 sent = stamps.sent[size_t(index)].load(std::memory_order_acquire);
        std::lock_guard<std::mutex> lock(mutex);
        ++counts[size_t(index)];
        if (sent > 0)
            ns.push_back(now - sent);
    }
    double percentileUs(double p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<qint64> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : double(sorted[size_t(p * double(sorted.size() - 1))]) / 1000.0;
    }
};

// The simulated terminals and a bare echo server, in their own thread.
class Farm : public QObject
{
public:
    Farm(Stamps* stamps, Latencies* acks)
        : m_stamps(stamps)
        , m_acks(acks)
    {
    }
    std::vector<quint16> ports;
    quint16 echoPort = 0;

    void create()
    {
        for (int i = 0; i < terminalCount; ++i) {
            auto* sim = new TerminalSim(this);
            sim->listen();
            ports.push_back(sim->port());
            connect(sim, &TerminalSim::sigAnswer, this, [this, i](bool ack) { onAnswer(i, ack); });
            m_sims.push_back(sim);
        }
        m_sent.assign(terminalCount, 0);
        m_waiting.assign(terminalCount, false);
        auto* echo = new QTcpServer(this);
        echo->listen(QHostAddress::LocalHost);
        echoPort = echo->serverPort();
        connect(echo, &QTcpServer::newConnection, this, [echo] {
            QTcpSocket* socket = echo->nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        });
    }
    bool allConnected() const
    {
        return std::all_of(m_sims.begin(), m_sims.end(), [](const TerminalSim* sim) { return sim->connected(); });
    }
    // Every terminal sends on its own timer; one still waiting for its ACK delays its next block.
    void run()
    {
        for (int i = 0; i < terminalCount; ++i) {
            auto* timer = new QTimer(this);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(intervalMs);
            connect(timer, &QTimer::timeout, this, [this, i, timer] {
                if (m_sent[size_t(i)] >= perTerminal)
                    timer->deleteLater();
                else if (!m_waiting[size_t(i)] && m_sims[size_t(i)]->idle())
                    sendNext(i);
            });
            QTimer::singleShot(i * intervalMs / terminalCount, Qt::PreciseTimer, timer, [timer] { timer->start(); });
        }
    }

private:
    void sendNext(int i)
    {
        const int seq = m_sent[size_t(i)]++;
        m_waiting[size_t(i)] = true;
        m_sims[size_t(i)]->send(TerminalSim::opening(false) + TerminalSim::block({rawLine(i, seq)}));
        m_stamps->sent[size_t(i * perTerminal + seq)].store(nowNs(), std::memory_order_release);
    }
    void onAnswer(int i, bool ack)
    {
        if (!m_waiting[size_t(i)])
            return;
        m_waiting[size_t(i)] = false;
        if (!ack)
            return;
        m_acks->take(*m_stamps, i * perTerminal + m_sent[size_t(i)] - 1);
        ++m_stamps->acked;
    }

    Stamps* m_stamps;
    Latencies* m_acks;
    std::vector<TerminalSim*> m_sims;
    std::vector<int> m_sent;
    std::vector<bool> m_waiting;
};

// A second connection to the database file that looks for new rows every 2 ms, in its own thread.
class Poller : public QObject
{
public:
    Poller(const QString& path, const Stamps* stamps, Latencies* rows)
        : m_path(path)
        , m_connection(QStringLiteral("poller ") + path)
        , m_stamps(stamps)
        , m_rows(rows)
    {
    }
    void start()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &Poller::poll);
        m_timer->start(pollMs);
    }
    void stop()
    {
        delete m_timer;
        QSqlDatabase::database(m_connection).close();
    }

private:
    void poll()
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection);
        if (!db.isOpen() && (!QFile::exists(m_path) || !db.open()))
            return;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT ROWID, mediaid FROM tblReg WHERE ROWID > ? ORDER BY ROWID"));
        query.addBindValue(m_lastRow);
        if (!query.exec())
            return;
        while (query.next()) {
            m_lastRow = query.value(0).toLongLong();
            m_rows->take(*m_stamps, indexOf(query.value(1).toString()));
        }
    }

    QString m_path;
    QString m_connection;
    const Stamps* m_stamps;
    Latencies* m_rows;
    QTimer* m_timer = nullptr;
    qint64 m_lastRow = 0;
};

template<class F> void runIn(QObject* object, F f)
{
    QMetaObject::invokeMethod(object, f, Qt::BlockingQueuedConnection);
}

// A poller on its own thread for as long as it lives.
class PollThread
{
public:
    PollThread(const QString& path, const Stamps* stamps, Latencies* rows)
        : m_poller(new Poller(path, stamps, rows))
    {
        m_poller->moveToThread(&m_thread);
        m_thread.start();
        runIn(m_poller, [this] { m_poller->start(); });
    }
    ~PollThread()
    {
        runIn(m_poller, [this] { m_poller->stop(); });
        m_thread.quit();
        m_thread.wait();
        delete m_poller;
    }

private:
    QThread m_thread;
    Poller* m_poller;
};

int countOf(Latencies& latencies)
{
    std::lock_guard<std::mutex> lock(latencies.mutex);
    return int(latencies.ns.size());
}

struct Tally
{
    int once = 0;
    int missing = 0;
    int duplicated = 0;
};

// The INI groups of the simulated terminals.
// How many times each registration is in the table, read after the service has ended.
std::vector<int> storedCounts(const QString& path)
{
    std::vector<int> counts(terminalCount * perTerminal, 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("final"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT mediaid FROM tblReg")))
            while (query.next()) {
                const int index = indexOf(query.value(0).toString());
                if (index >= 0)
                    ++counts[size_t(index)];
            }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("final"));
    return counts;
}

Tally tally(const std::vector<int>& counts)
{
    return {int(std::count(counts.begin(), counts.end(), 1)), int(std::count(counts.begin(), counts.end(), 0)),
        int(std::count_if(counts.begin(), counts.end(), [](int count) { return count > 1; }))};
}

void BM_Service(benchmark::State& state)
{
    terminalCount = int(state.range(0));
    const bool taking = state.range(1) != 0;
    Stamps stamps;
    Latencies rows;
    Latencies taken;
    Latencies events;
    Latencies acks;

    QThread simThread;
    auto* farm = new Farm(&stamps, &acks);
    farm->moveToThread(&simThread);
    QObject::connect(&simThread, &QThread::finished, farm, &QObject::deleteLater);
    simThread.start();
    runIn(farm, [farm] { farm->create(); });

    ServiceHost host;
    host.addTerminalPorts(QVector<quint16>(farm->ports.begin(), farm->ports.end()));
    // The taking service is known from the start, so that its buffer holds every registration.
    // The taking service links once per terminal, all from one address.
    if (!host.writeIni(host.iniText(QStringLiteral("RemoteClients=1\nMaxClientsPerAddress=%1\n").arg(terminalCount + 8))
            + QStringLiteral("[RemoteClient1]\nRemoteID=SITEA\n\n") + host.databaseGroup())) {
        state.SkipWithError("the service did not start");
        return;
    }
    host.start();
    ServiceHost taker;
    if (taking) {
        if (!taker.writeIni(taker.iniText(QStringLiteral("Remotes=1\nRemoteID=SITEA\n"))
                + QStringLiteral("[Remote1]\nHost=127.0.0.1\nPort=%1\n\n").arg(host.port()) + taker.databaseGroup())) {
            state.SkipWithError("the taking service did not start");
            return;
        }
        taker.start();
    }
    ClientObject client;
    if (!waitFor([&] { return !client.connect(host.url()).isError(); }, 60000)) {
        state.SkipWithError("no client connection");
        return;
    }
    QObject::connect(&client, &ClientObject::sigRegsDispatch, &client, [&](const RegistrationList& list) {
        for (const Registration& reg : list.list())
            events.take(stamps, indexOf(reg.media()));
    });
    const auto allConnected = [farm] {
        bool all = false;
        runIn(farm, [farm, &all] { all = farm->allConnected(); });
        return all;
    };
    if (!waitFor(allConnected, 60000)) {
        state.SkipWithError("the terminals did not come up");
        return;
    }

    auto poller = std::make_unique<PollThread>(host.databasePath(), &stamps, &rows);
    auto takenPoller = taking ? std::make_unique<PollThread>(taker.databasePath(), &stamps, &taken) : nullptr;

    // The bare round trip: one byte to the echo server in the simulator thread every 10 ms.
    QTcpSocket echo;
    echo.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    echo.connectToHost(QHostAddress::LocalHost, farm->echoPort);
    echo.waitForConnected(5000);
    qint64 echoSent = 0;
    std::vector<qint64> rtt;
    QObject::connect(&echo, &QTcpSocket::readyRead, &echo, [&] {
        echo.readAll();
        rtt.push_back(nowNs() - echoSent);
    });
    QTimer echoTimer;
    QObject::connect(&echoTimer, &QTimer::timeout, &echo, [&] {
        echoSent = nowNs();
        echo.write("x", 1);
    });

    const int total = terminalCount * perTerminal;
    const qint64 servicePid = host.process().processId();
    double serviceCpuMs = -1;
    for (auto _ : state) {
        const double cpuBefore = cpuMs(servicePid);
        echoTimer.start(10);
        QMetaObject::invokeMethod(farm, [farm] { farm->run(); });
        waitFor([&] { return stamps.acked.load() >= total; }, 120000);
        waitFor(
            [&] {
                std::lock_guard<std::mutex> lock(events.mutex);
                return int(events.ns.size()) >= stamps.acked.load();
            },
            10000);
        const double cpuAfter = cpuMs(servicePid);
        if (cpuBefore >= 0 && cpuAfter >= 0)
            serviceCpuMs = cpuAfter - cpuBefore;
        echoTimer.stop();
    }
    if (taking)
        waitFor([&] { return countOf(taken) >= stamps.acked.load(); }, 60000);
    const bool stopped = (!taking || taker.stop(SIGTERM, 60000) == 0) && host.stop(SIGTERM, 60000) == 0;
    waitFor([&] { return countOf(rows) >= stamps.acked.load(); }, 2000);
    poller.reset();
    takenPoller.reset();
    simThread.quit();
    simThread.wait();

    const auto [once, missing, duplicated] = tally(storedCounts(host.databasePath()));
    const Tally atTaker = taking ? tally(storedCounts(taker.databasePath())) : Tally {};
    std::sort(rtt.begin(), rtt.end());
    const auto rttUs
        = [&rtt](double p) { return rtt.empty() ? 0.0 : double(rtt[size_t(p * double(rtt.size() - 1))]) / 1000.0; };
    state.counters["acked"] = stamps.acked.load();
    if (serviceCpuMs >= 0) {
        state.counters["service_cpu_ms"] = serviceCpuMs;
        state.counters["cpu_ms_per_reg"] = stamps.acked.load() > 0 ? serviceCpuMs / stamps.acked.load() : 0.0;
    }
    state.counters["stored_once"] = once;
    state.counters["missing"] = missing;
    state.counters["duplicated"] = duplicated;
    state.counters["ack_p50_us"] = acks.percentileUs(0.50);
    state.counters["ack_p99_us"] = acks.percentileUs(0.99);
    state.counters["ack_p50_rtt_x"] = rttUs(0.50) > 0 ? acks.percentileUs(0.50) / rttUs(0.50) : 0.0;
    state.counters["ack_p99_rtt_x"] = rttUs(0.99) > 0 ? acks.percentileUs(0.99) / rttUs(0.99) : 0.0;
    state.counters["row_p50_us"] = rows.percentileUs(0.50);
    state.counters["row_p99_us"] = rows.percentileUs(0.99);
    if (taking) {
        state.counters["taken_row_p50_us"] = taken.percentileUs(0.50);
        state.counters["taken_row_p99_us"] = taken.percentileUs(0.99);
        state.counters["taken_p99_row_x"]
            = rows.percentileUs(0.99) > 0 ? taken.percentileUs(0.99) / rows.percentileUs(0.99) : 0.0;
        state.counters["taken_missing"] = atTaker.missing;
        state.counters["taken_duplicated"] = atTaker.duplicated;
    }
    state.counters["event_p50_us"] = events.percentileUs(0.50);
    state.counters["event_p99_us"] = events.percentileUs(0.99);
    state.counters["rtt_p50_us"] = rttUs(0.50);
    state.counters["rtt_p99_us"] = rttUs(0.99);
    if (!stopped)
        state.SkipWithError("the service did not stop cleanly");
    else if (duplicated > 0 || once < stamps.acked.load())
        state.SkipWithError("acknowledged registrations not stored exactly once");
    else if (taking && (atTaker.duplicated > 0 || atTaker.once < stamps.acked.load()))
        state.SkipWithError("acknowledged registrations not taken over exactly once");
}
BENCHMARK(BM_Service)
    ->ArgNames({"terminals", "taking"})
    ->Args({smokeOr(100, 3), 0})
    ->Args({smokeOr(10, 3), 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
