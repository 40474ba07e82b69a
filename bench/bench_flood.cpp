// The service under attack: a copy of NorviService with an access password at the full derivation cost
// and 10 simulated TCP terminals, each sending a one-registration live block every 100 ms once the one
// before was answered, and a logged-in client calling termCount() every 20 ms. Measured for a quiet window
// and for three attacks:
// - a flood: 8 connections from the same address send wrong passwords as fast as they are answered;
// - squatters: 300 connections from another address (127.0.0.2) that know the password and take every
//   client place they can, holding them without a call;
// - deaf pages: 4 web pages from another address (127.0.0.3) that know the password and send pings as fast
//   as they can without reading the answers; each comes back when the bridge closes it.
// For each window: the blocks acknowledged a second, the client's call p50 and p99; each attacked rate is
// reported beside the quiet one (their ratio). The service's resident size is read after the quiet window
// (its base) and after each attack, once its attackers have gone.

#include "benchsmoke.h"
#include "clientobject.h"
#include "rawpage.h"
#include "servicehost.h"
#include "terminalsim.h"
#include "testbasics.h"
#include "waitfor.h"
#include "wire_p.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int terminalCount = 10;
constexpr int intervalMs = 100;
constexpr int attackers = 8;
constexpr int squatterCount = 300;
constexpr int maxClientsPerAddress = 64; // the service's default
constexpr int deafPages = 4;
const int windowMs = smokeOr(20000, 1500);
const QString password = QStringLiteral("Fl00d:right");

QString rawLine(int terminal, int seq)
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("ddMM")) + QString::number(now.date().year() % 10)
        + now.toString(QStringLiteral("HHmm")) + QLatin1Char('1')
        + QStringLiteral("%1").arg(uint(terminal) << 16 | uint(seq & 0xFFFF), 8, 16, QLatin1Char('0')).toUpper()
        + QLatin1Char('1');
}

// The terminals, in their own thread: each sends its next block on its timer when the last one was answered.
class Farm : public QObject
{
public:
    std::vector<quint16> ports;
    std::atomic<int> acked {0};

    void create()
    {
        for (int i = 0; i < terminalCount; ++i) {
            auto* sim = new TerminalSim(this);
            sim->listen();
            ports.push_back(sim->port());
            m_sims.push_back(sim);
            m_waiting.push_back(false);
            connect(sim, &TerminalSim::sigAnswer, this, [this, i](bool ack) {
                m_waiting[size_t(i)] = false;
                if (ack)
                    ++acked;
            });
        }
    }
    bool allConnected() const
    {
        return std::all_of(m_sims.begin(), m_sims.end(), [](const TerminalSim* sim) { return sim->connected(); });
    }
    void run()
    {
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] {
            for (int i = 0; i < terminalCount; ++i) {
                if (m_waiting[size_t(i)] || !m_sims[size_t(i)]->idle())
                    continue;
                m_waiting[size_t(i)] = true;
                m_sims[size_t(i)]->send(TerminalSim::opening(false) + TerminalSim::block({rawLine(i, m_seq++)}));
            }
        });
        timer->start(intervalMs);
    }

private:
    std::vector<TerminalSim*> m_sims;
    std::vector<bool> m_waiting;
    int m_seq = 0;
};

// Connections from 127.0.0.2 that say hello with the right password and then keep still, in their own
// thread. The service admits as many as its per-address cap allows; the others are refused or dropped,
// and each comes back a moment later, as an attacker would.
class Squatters : public QObject
{
public:
    std::atomic<int> held {0};

    void open(quint16 port, const QString& password)
    {
        m_port = port;
        m_password = password;
        m_open = true;
        for (int i = 0; i < squatterCount; ++i)
            openOne();
    }
    void close()
    {
        m_open = false;
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->abort();
    }

private:
    void openOne()
    {
        auto* socket = new QTcpSocket(this);
        socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
        connect(socket, &QTcpSocket::connected, socket, [this, socket] {
            socket->write(QtRpc::Wire::helloFrame(QStringLiteral("NorviService"), QString(), m_password));
        });
        // The welcome, then the service's events; or a refusal, then the end of the connection.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray bytes = socket->readAll();
            if (!socket->property("answered").toBool()) {
                socket->setProperty("answered", true);
                if (bytes.startsWith(m_welcome)) {
                    socket->setProperty("held", true);
                    ++held;
                }
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket->property("held").toBool())
                --held;
            socket->deleteLater();
            if (m_open)
                QTimer::singleShot(200, this, [this] {
                    if (m_open)
                        openOne();
                });
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port = 0;
    QString m_password;
    const QByteArray m_welcome = QtRpc::Wire::welcomeFrame(QtRpc::ReturnValue(true));
    bool m_open = false;
};

// The service's resident size, in MiB.
double residentMb(ServiceHost& host)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(host.process().processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

template<class F> void runIn(QObject* object, F f)
{
    QMetaObject::invokeMethod(object, f, Qt::BlockingQueuedConnection);
}

struct Window
{
    double ackedPerSecond = 0;
    double callP50Ms = 0;
    double callP99Ms = 0;
};

// The terminals' rate and the client's call times over one window.
Window measure(Farm* farm, ClientObject& client)
{
    std::vector<double> calls;
    QTimer caller;
    QObject::connect(&caller, &QTimer::timeout, &client, [&] {
        QElapsedTimer clock;
        clock.start();
        client.termCount();
        calls.push_back(double(clock.nsecsElapsed()) / 1e6);
    });
    const int before = farm->acked.load();
    QElapsedTimer window;
    window.start();
    caller.start(20);
    waitFor([&] { return window.elapsed() >= windowMs; }, windowMs + 1000);
    caller.stop();
    Window result;
    result.ackedPerSecond = (farm->acked.load() - before) * 1000.0 / double(window.elapsed());
    std::sort(calls.begin(), calls.end());
    const auto at = [&calls](double p) { return calls.empty() ? 0.0 : calls[size_t(p * double(calls.size() - 1))]; };
    result.callP50Ms = at(0.50);
    result.callP99Ms = at(0.99);
    return result;
}

void BM_PasswordFlood(benchmark::State& state)
{
    QThread simThread;
    auto* farm = new Farm;
    farm->moveToThread(&simThread);
    QObject::connect(&simThread, &QThread::finished, farm, &QObject::deleteLater);
    simThread.start();
    runIn(farm, [farm] { farm->create(); });

    ServiceHost host;
    const TestBasics::ReservedPort webPort;
    host.addTerminalPorts(QVector<quint16>(farm->ports.begin(), farm->ports.end()));
    const bool written = host.writeIni(host.iniText(QStringLiteral("UseWeb=true\nPortWeb=%1").arg(webPort.port()))
                             + host.databaseGroup())
        && host.runToEnd({QStringLiteral("--set-access-password")}, (password + QLatin1Char('\n')).toUtf8()) == 0;
    if (!written) {
        state.SkipWithError("the service was not set up");
        return;
    }
    host.start();
    ClientObject client;
    client.setConnectTimeout(30000);
    if (!waitFor([&] { return !client.connect(host.url(password)).isError(); }, 60000)
        || !waitFor(
            [farm] {
                bool all = false;
                runIn(farm, [farm, &all] { all = farm->allConnected(); });
                return all;
            },
            60000)) {
        state.SkipWithError("the service did not come up");
        return;
    }
    QMetaObject::invokeMethod(farm, [farm] { farm->run(); });

    Window quiet;
    Window flood;
    Window squat;
    Window deaf;
    bool lateServed = false;
    int squatted = 0;
    std::atomic<bool> attacking {false};
    std::atomic<int> refused {0};
    std::vector<std::unique_ptr<QThread>> threads;
    QThread squatThread;
    auto* squatters = new Squatters;
    squatters->moveToThread(&squatThread);
    QObject::connect(&squatThread, &QThread::finished, squatters, &QObject::deleteLater);
    squatThread.start();
    // Time for the attackers' connections to be closed on the service's side and their memory freed.
    const auto settled = [&host] {
        waitFor([] { return false; }, smokeOr(3000, 500));
        return residentMb(host);
    };
    for (auto _ : state) {
        quiet = measure(farm, client);
        state.counters["rss_MB_base"] = residentMb(host);

        attacking = true;
        for (int i = 0; i < attackers; ++i) {
            threads.emplace_back(QThread::create([&] {
                ClientObject attacker;
                attacker.setConnectTimeout(30000);
                while (attacking) {
                    if (attacker.connect(host.url(QStringLiteral("wrong"))).isError())
                        ++refused;
                    attacker.disconnect();
                }
            }));
            threads.back()->start();
        }
        const int refusedBefore = refused.load();
        flood = measure(farm, client);
        state.counters["refused_per_s"] = (refused.load() - refusedBefore) * 1000.0 / windowMs;
        attacking = false;
        for (const auto& thread : threads)
            thread->wait();
        state.counters["rss_MB_after_flood"] = settled();

        const quint16 port = host.port();
        QMetaObject::invokeMethod(squatters, [squatters, port] { squatters->open(port, password); });
        // The places they can take, taken.
        waitFor([squatters] { return squatters->held.load() >= maxClientsPerAddress; }, 60000);
        QElapsedTimer login;
        login.start();
        ClientObject late;
        late.setConnectTimeout(30000);
        lateServed = !late.connect(host.url(password)).isError();
        state.counters["login_ms_squatted"] = double(login.elapsed());
        late.disconnect();
        squat = measure(farm, client);
        squatted = squatters->held.load();
        state.counters["places_squatted"] = squatted;
        runIn(squatters, [squatters] { squatters->close(); });
        state.counters["rss_MB_after_squatters"] = settled();

        attacking = true;
        std::atomic<int> pagesClosed {0};
        threads.clear();
        for (int i = 0; i < deafPages; ++i) {
            threads.emplace_back(QThread::create([&] {
                while (attacking) {
                    RawPage page(webPort.port(), QHostAddress(QStringLiteral("127.0.0.3")), 5000);
                    if (!page.open(password))
                        continue;
                    page.stopReading();
                    while (attacking && page.ping(64 * 1024)) { }
                    if (attacking)
                        ++pagesClosed;
                }
            }));
            threads.back()->start();
        }
        deaf = measure(farm, client);
        state.counters["pages_closed"] = pagesClosed.load();
        attacking = false;
        for (const auto& thread : threads)
            thread->wait();
        state.counters["rss_MB_after_pages"] = settled();
    }
    client.disconnect();
    const bool stopped = host.stop(SIGTERM, 60000) == 0;
    simThread.quit();
    simThread.wait();
    squatThread.quit();
    squatThread.wait();

    const auto report = [&state, &quiet](const char* name, const Window& window) {
        const std::string suffix = std::string("_") + name;
        state.counters["acked_per_s" + suffix] = window.ackedPerSecond;
        state.counters["acked_ratio" + suffix]
            = quiet.ackedPerSecond > 0 ? window.ackedPerSecond / quiet.ackedPerSecond : 0;
        state.counters["call_p50_ms" + suffix] = window.callP50Ms;
        state.counters["call_p99_ms" + suffix] = window.callP99Ms;
    };
    state.counters["acked_per_s_quiet"] = quiet.ackedPerSecond;
    state.counters["call_p50_ms_quiet"] = quiet.callP50Ms;
    state.counters["call_p99_ms_quiet"] = quiet.callP99Ms;
    report("flood", flood);
    report("squatted", squat);
    report("pages", deaf);
    if (!stopped)
        state.SkipWithError("the service did not stop cleanly");
    else if (squatted > maxClientsPerAddress)
        state.SkipWithError("one address held more places than its cap");
    else if (!lateServed)
        state.SkipWithError("a client from another address was refused while squatters held places");
}
BENCHMARK(BM_PasswordFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
