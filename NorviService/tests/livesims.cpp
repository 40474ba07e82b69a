/*
 * Runs vexa-sim child processes and turns the "live" lines they print into each terminal's sent
 * and acknowledged media IDs, which Tally compares with a database's rows. After start() has taken
 * the port line, only read() consumes output, and it runs only within waitServed(), waitAcked()
 * and stop(); the const accessors report what the latest of these saw. Build a Tally after stop(),
 * since rows whose lines are still unread would count as strangers.
 */
#include "livesims.h"

#include "programcopy.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace {

// The media ID that follows another in a simulator's sequence: the terminal ID in the top digit stays.
QString nextMedia(const QString& media)
{
    // Only the low 28 bits count up: 1000000F is followed by 10000010, and 1FFFFFFF wraps to
    // 10000000 rather than entering terminal 2's range.
    const quint32 value = media.toUInt(nullptr, 16);
    return QStringLiteral("%1")
        .arg((value & 0xF0000000) | ((value + 1) & 0x0FFFFFFF), 8, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

LiveSims::~LiveSims()
{
    for (const auto& sim : m_sims) {
        sim->process.kill();
        sim->process.waitForFinished();
    }
}

bool LiveSims::start(int count, const QString& periodSeconds)
{
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<Sim>();
        sim->process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vexa-sim"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--live-every"), periodSeconds,
                QStringLiteral("--term-id"), QString::number(i + 1)});
        // The first complete line must name the port, else start() fails; terminals already
        // started stay in m_sims for the destructor to end.
        if (!QTest::qWaitFor([&sim] { return sim->process.canReadLine(); }, 10000))
            return false;
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("listening on port (\\d+)"))
                                                  .match(QString::fromLatin1(sim->process.readLine()));
        if (!match.hasMatch())
            return false;
        sim->port = quint16(match.captured(1).toUInt());
        m_sims.push_back(std::move(sim));
    }
    return true;
}

QVector<quint16> LiveSims::ports() const
{
    QVector<quint16> ports;
    for (const auto& sim : m_sims)
        ports << sim->port;
    return ports;
}

bool LiveSims::waitServed(ProgramCopy& service)
{
    // Lines already waiting go into the baseline, so old acknowledgements don't pass for new ones:
    // a terminal at 7 must reach 9.
    read();
    QVector<int> before;
    for (const auto& sim : m_sims)
        before << sim->acked.size();
    return QTest::qWaitFor(
               [&] {
                   // The wait processes events between checks, which brings in process output, but
                   // the counts move only through read().
                   read();
                   for (size_t i = 0; i < m_sims.size(); ++i)
                       if (m_sims[i]->acked.size() < before[int(i)] + 2)
                           return false;
                   return true;
               },
               serveTimeoutMs)
        && service.process().state() == QProcess::Running;
}

bool LiveSims::waitAcked(int count)
{
    return QTest::qWaitFor(
        [&] {
            read();
            for (const auto& sim : m_sims)
                if (sim->acked.size() < count)
                    return false;
            return true;
        },
        serveTimeoutMs);
}

void LiveSims::stop()
{
    for (const auto& sim : m_sims) {
        sim->process.kill();
        sim->process.waitForFinished();
    }
    // Reading after every process has ended catches their final lines. If the last was 1000002A,
    // 1000002B may have been sent without its outcome being printed, so it is added to keep its
    // row from counting as a stranger.
    read();
    for (const auto& sim : m_sims)
        if (!sim->last.isEmpty())
            sim->sent.insert(nextMedia(sim->last));
}

QStringList LiveSims::lastAcked() const
{
    // Needs at least one acknowledged block per terminal, as last() must not be called on an empty
    // list.
    QStringList media;
    for (const auto& sim : m_sims)
        media << sim->acked.last();
    return media;
}

QStringList LiveSims::acked() const
{
    QStringList media;
    for (const auto& sim : m_sims)
        media << sim->acked;
    return media;
}

bool LiveSims::sent(const QString& media) const
{
    for (const auto& sim : m_sims)
        if (sim->sent.contains(media))
            return true;
    return false;
}

QString LiveSims::state() const
{
    QStringList terminals;
    for (const auto& sim : m_sims)
        terminals << QStringLiteral("%1 acknowledged, last \"%2\"").arg(sim->acked.size()).arg(sim->lastLine);
    return terminals.join(QStringLiteral("; "));
}

void LiveSims::read()
{
    // For "live 17126070811000002A1 ACK" the captures are 1000002A and ACK; NAK and none count as
    // sent only.
    static const QRegularExpression live(QStringLiteral("^live \\d{10}([0-9A-F]{8})\\d (ACK|NAK|none)$"));
    for (const auto& sim : m_sims) {
        while (sim->process.canReadLine()) {
            sim->lastLine = QString::fromLatin1(sim->process.readLine()).trimmed();
            const QRegularExpressionMatch match = live.match(sim->lastLine);
            if (!match.hasMatch())
                continue;
            sim->last = match.captured(1);
            sim->sent.insert(sim->last);
            if (match.captured(2) == QLatin1String("ACK"))
                sim->acked << sim->last;
        }
    }
}

// Rows are upper-cased to match the printed IDs. With 1000000A and 1000000B acknowledged, rows
// 1000000a, 1000000A and 1000000C give stored 3, doubled 1000000A and lost 1000000B; 1000000C is a
// stranger unless sent.
Tally::Tally(const LiveSims& sims, const QStringList& rows)
    : stored(rows.size())
{
    QHash<QString, int> counts;
    for (const QString& row : rows)
        ++counts[row.toUpper()];
    const QStringList ackedMedia = sims.acked();
    acked = ackedMedia.size();
    for (const QString& media : ackedMedia)
        if (!counts.contains(media))
            lost << media;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > 1)
            doubled << count.key();
        if (!sims.sent(count.key()))
            strangers << count.key();
    }
}

QString Tally::text() const
{
    // The counts are complete, but each list shows at most ten IDs.
    return QStringLiteral("%1 acknowledged, %2 rows: %3 acknowledged lines lost (%4), %5 lines stored more than "
                          "once (%6), %7 lines no terminal sent (%8)")
        .arg(acked)
        .arg(stored)
        .arg(lost.size())
        .arg(lost.mid(0, 10).join(QLatin1Char(' ')))
        .arg(doubled.size())
        .arg(doubled.mid(0, 10).join(QLatin1Char(' ')))
        .arg(strangers.size())
        .arg(strangers.mid(0, 10).join(QLatin1Char(' ')));
}
