// Serves one simulated Vexa terminal on a loopback TCP port, so that the service and the console can be
// run against terminals that do not exist here.
//   vexa-sim --port N [--family main|87|62] [--regs FILE] [--live-every SECONDS [--term-id N]]
// Port 0 picks a free port; the port in use is printed as "listening on port N". With --live-every the
// terminal reports a fresh registration as a live block once per period while a host is connected, and
// prints "live <raw> ACK", "NAK" or "none" as the host answered it ("none" also when the host connected
// again first).

#include "terminalsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// How long a terminal waits for the host's answer to a block before it counts as unanswered.
constexpr int answerTimeoutMs = 5000;
// A terminal sends nothing of its own while an exchange with the host is under way; it looks again soon.
constexpr int busyRetryMs = 20;

// Sends one live registration per period with a media ID never sent before, and reports each outcome.
class LiveFeed : public QObject
{
public:
    LiveFeed(TerminalSim* sim, int periodMs, int termId)
        : m_sim(sim)
        , m_termId(termId)
        // The terminal ID in the top digit keeps two simulators' media IDs apart; the random start keeps
        // runs apart.
        , m_counter(QRandomGenerator::global()->generate())
    {
        m_period.setInterval(periodMs);
        connect(&m_period, &QTimer::timeout, this, &LiveFeed::sendWhenIdle);
        m_answerTimeout.setSingleShot(true);
        m_answerTimeout.setInterval(answerTimeoutMs);
        connect(&m_answerTimeout, &QTimer::timeout, this, [this] { report(QStringLiteral("none")); });
        // A host that connects again never answers what was sent to the one before, and a terminal that
        // waited out its time-out would lag behind a host that comes straight back.
        connect(m_sim, &TerminalSim::sigPeerAttached, this, [this] { report(QStringLiteral("none")); });
        connect(m_sim, &TerminalSim::sigAnswer, this,
            [this](bool ack) { report(ack ? QStringLiteral("ACK") : QStringLiteral("NAK")); });
        m_period.start();
    }

private:
    // A devices-8x line: day, month, year digit, hours, minutes, code 1, media ID, terminal ID.
    QString rawLine()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString stamp = now.toString(QStringLiteral("ddMM")) + QString::number(now.date().year() % 10)
            + now.toString(QStringLiteral("HHmm"));
        const quint32 media = quint32(m_termId) << 28 | (m_counter++ & 0x0FFFFFFF);
        return stamp + QLatin1Char('1') + QStringLiteral("%1").arg(media, 8, 16, QLatin1Char('0')).toUpper()
            + QString::number(m_termId);
    }

    // One block at a time, as a terminal sends them: the next waits for the answer to this one or its time-out,
    // so that a late answer is never taken for the answer to a newer block.
    void sendWhenIdle()
    {
        if (!m_sim->connected() || !m_awaited.isEmpty())
            return;
        if (!m_sim->idle()) {
            QTimer::singleShot(busyRetryMs, this, &LiveFeed::sendWhenIdle);
            return;
        }
        m_awaited = rawLine();
        m_answerTimeout.start();
        m_sim->send(TerminalSim::opening(false) + TerminalSim::block({m_awaited}));
    }

    void report(const QString& outcome)
    {
        if (m_awaited.isEmpty())
            return;
        m_answerTimeout.stop();
        QTextStream(stdout) << "live " << m_awaited << ' ' << outcome << Qt::endl;
        m_awaited.clear();
    }

    TerminalSim* m_sim;
    const int m_termId;
    quint32 m_counter;
    QTimer m_period;
    QTimer m_answerTimeout;
    QString m_awaited; // the line sent, until its outcome is printed
};

bool readRegs(const QString& path, QStringList* regs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (!line.isEmpty())
            *regs << line;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Vexa terminal on a loopback TCP port"));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)"), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption familyOption(
        QStringLiteral("family"), QStringLiteral("main, 87 or 62"), QStringLiteral("FAMILY"), QStringLiteral("main"));
    const QCommandLineOption regsOption(QStringLiteral("regs"),
        QStringLiteral("file of raw registrations to hold, one a line"), QStringLiteral("FILE"));
    const QCommandLineOption liveOption(QStringLiteral("live-every"),
        QStringLiteral("send a fresh live registration every SECONDS while a host is connected"),
        QStringLiteral("SECONDS"));
    const QCommandLineOption termIdOption(QStringLiteral("term-id"),
        QStringLiteral("terminal ID (0 to 9) in the live registrations"), QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({portOption, familyOption, regsOption, liveOption, termIdOption});
    parser.process(app);

    TerminalSim sim;
    const QString family = parser.value(familyOption);
    if (family == QLatin1String("87"))
        sim.model.family = TerminalSim::Family::Vexa87;
    else if (family == QLatin1String("62"))
        sim.model.family = TerminalSim::Family::Vexa62;
    else if (family != QLatin1String("main"))
        parser.showHelp(1);
    if (parser.isSet(regsOption) && !readRegs(parser.value(regsOption), &sim.model.regs)) {
        QTextStream(stderr) << "cannot read " << parser.value(regsOption) << '\n';
        return 1;
    }
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535 || !sim.listen(quint16(port))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(portOption) << '\n';
        return 1;
    }
    QTextStream(stdout) << "listening on port " << sim.port() << Qt::endl;

    std::unique_ptr<LiveFeed> live;
    if (parser.isSet(liveOption)) {
        bool idOk = false;
        const double seconds = parser.value(liveOption).toDouble(&ok);
        const uint termId = parser.value(termIdOption).toUInt(&idOk);
        if (!ok || !idOk || !(seconds > 0 && seconds <= 86400) || termId > 9)
            parser.showHelp(1);
        live = std::make_unique<LiveFeed>(&sim, int(seconds * 1000), int(termId));
    }
    return app.exec();
}
