// Live registrations through 100 TCP terminals in this process. A second thread runs 100 simulated
// terminals, each sending one-registration live blocks, the next after the host's ACK (unpaced) or on its
// own 100 ms timer (paced: 1,000 registrations a second in all); the media ID carries a sequence number.
// Reported: the latency from the block's last byte written to sigRegs (p50, p99) and registrations per
// second, beside 100 bare QTcpSocket readers that take the same bytes and answer ACK, in the same run, and
// at the end the unpaced rate as a multiple of the bare one. The log and the registration log are open at
// their service level, as in the service.

#include "benchsmoke.h"
#include "localzone.h"
#include "logger.h"
#include "loggerregs.h"
#include "settingsini.h"
#include "terminalsim.h"
#include "terminaltcp.h"
#include "waitfor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int terminalCount = smokeOr(100, 3);
constexpr int pacedIntervalMs = 100; // per terminal: 100 terminals x 10 a second = 1,000 a second
const int pacedPerTerminal = smokeOr(30, 2);
const int unpacedPerTerminal = smokeOr(100, 3);
const int maxPerTerminal = unpacedPerTerminal;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A device-87 live registration whose media ID is the sequence number.
QString regLine(uint seq)
{
    return QStringLiteral("25101508304501A0000") + QStringLiteral("%1").arg(seq, 8, 16, QLatin1Char('0')).toUpper()
        + QStringLiteral("000005");
}

uint seqOf(const QString& raw)
{
    return raw.mid(19, 8).toUInt(nullptr, 16);
}

// When each block left the simulator thread, by terminal and sequence number.
struct Stamps
{
    std::unique_ptr<std::atomic<qint64>[]> sent { new std::atomic<qint64>[ terminalCount * maxPerTerminal ] };
    std::atomic<int> acked {0};

    std::atomic<qint64>& at(int terminal, uint seq) { return sent[terminal * maxPerTerminal + int(seq)]; }
};

// The simulated terminals, in their own thread.
class Farm : public QObject
{
    Q_OBJECT
public:
    explicit Farm(Stamps* stamps)
        : m_stamps(stamps)
    {
    }
    std::vector<quint16> ports;

public slots:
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
    }
    bool allConnected() const
    {
        return std::all_of(m_sims.begin(), m_sims.end(), [](const TerminalSim* sim) { return sim->connected(); });
    }
    // Sends perTerminal blocks from every terminal: the next after the ACK, or on the terminal's own timer
    // when paced (a block still unanswered when the timer fires delays the next).
    void run(int perTerminal, bool paced)
    {
        m_perTerminal = perTerminal;
        m_paced = paced;
        std::fill(m_sent.begin(), m_sent.end(), 0);
        std::fill(m_waiting.begin(), m_waiting.end(), false);
        for (int i = 0; i < terminalCount; ++i) {
            if (!paced) {
                sendNext(i);
                continue;
            }
            auto* timer = new QTimer(this);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(pacedIntervalMs);
            connect(timer, &QTimer::timeout, this, [this, i, timer] {
                if (m_sent[i] >= m_perTerminal)
                    timer->deleteLater();
                else if (!m_waiting[i])
                    sendNext(i);
            });
            // Staggered, so that the blocks come at an even 1,000 a second.
            QTimer::singleShot(
                i * pacedIntervalMs / terminalCount, Qt::PreciseTimer, timer, [timer] { timer->start(); });
        }
    }

private:
    void sendNext(int i)
    {
        if (m_sent[i] >= m_perTerminal)
            return;
        const uint seq = uint(m_sent[i]++);
        m_waiting[i] = true;
        const QByteArray bytes = TerminalSim::opening(false) + TerminalSim::block({regLine(seq)});
        m_sims[size_t(i)]->send(bytes);
        m_stamps->at(i, seq).store(nowNs(), std::memory_order_release);
    }
    void onAnswer(int i, bool ack)
    {
        if (!ack || !m_waiting[i])
            return;
        m_waiting[i] = false;
        ++m_stamps->acked;
        if (!m_paced)
            sendNext(i);
    }

    Stamps* m_stamps;
    std::vector<TerminalSim*> m_sims;
    std::vector<int> m_sent;
    std::vector<bool> m_waiting;
    int m_perTerminal = 0;
    bool m_paced = false;
};

// What the receiving side saw.
struct Received
{
    std::vector<qint64> latenciesNs;
    std::vector<int> counts = std::vector<int>(terminalCount * maxPerTerminal, 0);
    qint64 lastNs = 0;

    void take(Stamps& stamps, int terminal, uint seq)
    {
        const qint64 now = nowNs();
        if (terminal < 0 || terminal >= terminalCount || seq >= uint(maxPerTerminal))
            return;
        ++counts[size_t(terminal * maxPerTerminal + int(seq))];
        latenciesNs.push_back(now - stamps.at(terminal, seq).load(std::memory_order_acquire));
        lastNs = now;
    }
};

// The simulator thread with its terminals, for one benchmark.
struct SimThread
{
    Stamps stamps;
    QThread thread;
    Farm* farm = nullptr;

    SimThread()
    {
        farm = new Farm(&stamps);
        farm->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, farm, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(farm, &Farm::create, Qt::BlockingQueuedConnection);
    }
    ~SimThread()
    {
        thread.quit();
        thread.wait();
    }
};

// The unpaced rounds' registrations per second, for the ratio printed at the end.
double unpacedTerminals = 0;
double unpacedBare = 0;

// Runs one round and reports it; false with the benchmark skipped when registrations were lost.
double runRound(benchmark::State& state, SimThread& sims, Received& received, int perTerminal, bool paced)
{
    const int total = perTerminal * terminalCount;
    sims.stamps.acked = 0;
    received = Received();
    received.latenciesNs.reserve(size_t(total));
    const qint64 startNs = nowNs();
    QMetaObject::invokeMethod(sims.farm, [&sims, perTerminal, paced] { sims.farm->run(perTerminal, paced); });
    waitFor([&] { return sims.stamps.acked.load() >= total; }, 120000);
    waitFor([&] { return int(received.latenciesNs.size()) >= total; }, 2000);

    int lost = 0;
    int duplicated = 0;
    for (int t = 0; t < terminalCount; ++t)
        for (int s = 0; s < perTerminal; ++s) {
            const int count = received.counts[size_t(t * maxPerTerminal + s)];
            lost += count == 0 ? 1 : 0;
            duplicated += count > 1 ? count - 1 : 0;
        }
    std::vector<qint64> sorted = received.latenciesNs;
    std::sort(sorted.begin(), sorted.end());
    const auto percentile = [&sorted](double p) {
        return sorted.empty() ? 0.0 : double(sorted[size_t(p * double(sorted.size() - 1))]) / 1000.0;
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    const double rate = double(received.latenciesNs.size()) / (double(received.lastNs - startNs) / 1e9);
    state.counters["regs/s"] = rate;
    state.counters["lost"] = lost;
    state.counters["duplicated"] = duplicated;
    if (lost > 0 || duplicated > 0) {
        state.SkipWithError("registrations lost or duplicated");
        return 0;
    }
    return rate;
}

// The service's own INI and logs, in a temporary folder for the logs.
struct Service
{
    QTemporaryDir dir;
    QString iniPath = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");

    explicit Service(const std::vector<quint16>& ports)
    {
        QFile::remove(iniPath);
        SettingsIniOpen();
        for (int i = 0; i < terminalCount; ++i) {
            SettingsIni* ini = SettingsIniInstance();
            ini->setValueTerminalRealName(i + 1, QStringLiteral("T%1").arg(i + 1));
            ini->setValueTerminalHost(i + 1, QStringLiteral("127.0.0.1"));
            ini->setValueTerminalPortInt(i + 1, ports[size_t(i)]);
            ini->setValueTerminalUdpUse(i + 1, false);
        }
        SettingsIniInstance()->sync();
        LogOpen(dir.filePath(QStringLiteral("bench_link.log")).toUtf8().constData());
        LogRegsOpen(dir.filePath(QStringLiteral("bench_link.txt")).toUtf8().constData());
    }
    ~Service()
    {
        LogRegsClose();
        LogClose();
        SettingsIniClose();
        QFile::remove(iniPath);
    }
};

void BM_Terminals(benchmark::State& state)
{
    const bool paced = state.range(0) != 0;
    SimThread sims;
    Service service(sims.farm->ports);
    std::vector<std::unique_ptr<TerminalTcp>> terminals;
    Received received;
    std::atomic<int> firstPings {0};
    for (int i = 0; i < terminalCount; ++i) {
        auto terminal = std::make_unique<TerminalTcp>(uint(i + 1), nullptr);
        QObject::connect(terminal.get(), &Terminal::sigPingSucceeded, terminal.get(), [&firstPings] { ++firstPings; });
        QObject::connect(
            terminal.get(), &Terminal::sigRegs, terminal.get(), [&received, &sims](const RegistrationList& list) {
                for (const Registration& reg : list.list())
                    received.take(sims.stamps, list.termIdx() - 1, seqOf(reg.raw()));
            });
        terminals.push_back(std::move(terminal));
    }
    if (!waitFor([&] { return firstPings.load() >= terminalCount; }, 60000)) {
        state.SkipWithError("the terminals did not come up");
        return;
    }
    for (auto _ : state) {
        const double rate = runRound(state, sims, received, paced ? pacedPerTerminal : unpacedPerTerminal, paced);
        if (!paced)
            unpacedTerminals = rate;
    }
    terminals.clear();
}
BENCHMARK(BM_Terminals)->ArgName("paced")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes read by bare sockets that find the block, take the sequence number and answer ACK.
void BM_BareSockets(benchmark::State& state)
{
    const bool paced = state.range(0) != 0;
    SimThread sims;
    Received received;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < terminalCount; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, i, &received, &sims] {
            buffer->append(s->readAll());
            for (;;) {
                const int stx = buffer->indexOf('\x02');
                const int etx = stx < 0 ? -1 : buffer->indexOf('\x03', stx);
                if (etx < 0 || buffer->size() < etx + 2)
                    return;
                const QString line = QString::fromLatin1(buffer->mid(stx + 1, etx - stx - 1));
                received.take(sims.stamps, i, seqOf(line));
                s->write("\x06", 1);
                buffer->remove(0, etx + 2);
            }
        });
        s->connectToHost(QHostAddress::LocalHost, sims.farm->ports[size_t(i)]);
        sockets.push_back(std::move(socket));
    }
    if (!waitFor(
            [&] {
                return std::all_of(sockets.begin(), sockets.end(),
                    [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
            },
            30000)) {
        state.SkipWithError("the sockets did not connect");
        return;
    }
    const auto simsConnected = [&sims] {
        bool all = false;
        QMetaObject::invokeMethod(
            sims.farm, [&sims, &all] { all = sims.farm->allConnected(); }, Qt::BlockingQueuedConnection);
        return all;
    };
    if (!waitFor(simsConnected, 30000)) {
        state.SkipWithError("the simulators did not take the connections");
        return;
    }
    for (auto _ : state) {
        const double rate = runRound(state, sims, received, paced ? pacedPerTerminal : unpacedPerTerminal, paced);
        if (!paced)
            unpacedBare = rate;
    }
}
BENCHMARK(BM_BareSockets)
    ->ArgName("paced")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the service does.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (unpacedTerminals > 0 && unpacedBare > 0)
        std::printf("unpaced: terminals %.0f registrations/s, bare sockets %.0f/s: %.2fx (goal >= 0.6x)\n",
            unpacedTerminals, unpacedBare, unpacedTerminals / unpacedBare);
    return 0;
}

#include "bench_link.moc"
