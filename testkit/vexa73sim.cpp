/*
 * Simulates a terminal that is driven by single bytes on a wire. Received bytes are logged whole,
 * then run one at a time through a small state machine that handles sleep, collects the clock
 * payload and dispatches orders. Replies leave through one function, where a queued injected reply
 * can take the place of the computed one. The public model holds the clock, buffer and sleep
 * state, so a test can change it between orders.
 */
#include "vexa73sim.h"

#include "basislib.h"
#include "simtransport.h"

#include <QDateTime>
#include <QTimer>

using namespace Wire;

namespace {
constexpr int timePayloadBytes = 14; // 12 digits and 2 hex digits of check

} // namespace

Vexa73Sim::Vexa73Sim(QObject* parent)
    : QObject(parent)
    , transport(new SimTransport(this))
    , sleepTimer(new QTimer(this))
{
    connect(transport, &SimTransport::received, this, &Vexa73Sim::onReceived);
    sleepTimer->setSingleShot(true);
    // The timer is first started by a byte heard while awake, so a device that has received
    // nothing stays awake.
    connect(sleepTimer, &QTimer::timeout, this, [this] { model.asleep = true; });
}

Vexa73Sim::~Vexa73Sim() = default;

bool Vexa73Sim::listen(quint16 port)
{
    return transport->listen(port);
}

quint16 Vexa73Sim::port() const
{
    return transport->port();
}

void Vexa73Sim::attach(QIODevice* device)
{
    transport->attach(device);
}

bool Vexa73Sim::connected() const
{
    return transport->connected();
}

void Vexa73Sim::injectReply(const QByteArray& raw)
{
    injected.append(raw);
}

void Vexa73Sim::send(const QByteArray& bytes)
{
    transport->write(bytes);
}

QString Vexa73Sim::record(const QString& body30)
{
    return body30 + hexDigits(crc8Vexa73(body30), 2);
}

// Buffer count (shifted left by 4 in the third word), date within the four-year block and time,
// version and serial, and a line of battery and temperature.
QStringList Vexa73Sim::statusLines() const
{
    const QDateTime now = model.stoppedClock.isValid() ? model.stoppedClock
                                                       : QDateTime::currentDateTime().addSecs(model.clockOffsetSecs);
    // With 3 records of which 1 is acknowledged, 2 wait and the line reads "B 00 0020".
    const uint waiting = uint(model.records.size() - model.recordsSent);
    return {QStringLiteral("B 00 %1").arg(waiting << 4, 4, 16, QLatin1Char('0')).toUpper(),
        QStringLiteral("%1.%2").arg(now.date().year() % 4).arg(now.toString(QStringLiteral("MM.dd HH:mm:ss"))),
        QStringLiteral("%1 %2").arg(model.version).arg(model.serial, 4, 16, QLatin1Char('0')).toUpper(),
        QStringLiteral("BAT 100 TMP 21")};
}

void Vexa73Sim::onReceived(const QByteArray& bytes)
{
    // Logged before the sleep check, so bytes that a sleeping device ignores still show up here.
    rx += bytes;
    for (char byte : bytes)
        feed(byte);
}

void Vexa73Sim::feed(char byte)
{
    if (model.asleep) {
        if (byte == 0 && model.wakeable) {
            model.asleep = false;
            ++wakes;
        }
        if (model.asleep)
            return;
    }
    if (model.sleepAfterMs > 0)
        sleepTimer->start(model.sleepAfterMs);
    // Must come before the switch: a check digit 'D' inside the payload would otherwise be taken
    // as an order.
    if (inTime) {
        timePayload += byte;
        if (timePayload.size() == timePayloadBytes) {
            inTime = false;
            order('T' + timePayload);
        }
        return;
    }
    switch (byte) {
    case 0:
        break; // the rest of a wake-up burst
    case ACK:
        // Only the first ACK after a record counts; a stray or repeated one must not skip a
        // record.
        if (recordPending) {
            recordPending = false;
            ++model.recordsSent;
        }
        break;
    case 'T':
        inTime = true;
        timePayload.clear();
        break;
    default:
        order(QByteArray(1, byte));
        break;
    }
}

void Vexa73Sim::order(const QByteArray& text)
{
    taken.append(text);
    // Emitted before the answer is built, so a directly connected slot can still change the model
    // or inject the reply to this very order.
    emit sigOrder(text);
    switch (text.at(0)) {
    case 'S': {
        QByteArray reply;
        for (const QString& line : statusLines())
            reply += line.toLatin1() + "\r\n";
        answer(reply);
        break;
    }
    case 'D':
        // A record the host did not acknowledge is sent again.
        if (model.recordsSent < model.records.size()) {
            recordPending = true;
            answer(model.records.at(model.recordsSent).toLatin1() + "\r\n");
        } else {
            answer(QByteArray(1, NAK));
        }
        break;
    case 'P':
        // With 5 records and 2 acknowledged, 3 remain and the index restarts at 0.
        model.records = model.records.mid(model.recordsSent);
        model.recordsSent = 0;
        break;
    case 'T':
        answer(timeAnswer(text.mid(1)));
        break;
    default:
        break; // an unknown order is ignored
    }
}

void Vexa73Sim::answer(const QByteArray& bytes)
{
    // Only the bytes are replaced: the order has already taken effect, so a record stays pending
    // or the clock stays set. Orders without an answer use up no injected reply.
    send(injected.isEmpty() ? bytes : injected.takeFirst());
}

// Year within the four-year block, "MMddHHmmss", then crc8Vexa73 of "54" and the 12 digits.
QByteArray Vexa73Sim::timeAnswer(const QByteArray& payload)
{
    const QString text = QString::fromLatin1(payload.left(12));
    if (payload.mid(12) != hexDigits(crc8Vexa73(QStringLiteral("54") + text), 2).toLatin1())
        return QByteArray(1, NAK);
    const int thisYear = QDate::currentDate().year();
    // In 2025 the block starts at 2024, so the digits "03" give 2027.
    const QDate date(
        thisYear - thisYear % 4 + text.leftRef(2).toInt(), text.midRef(2, 2).toInt(), text.midRef(4, 2).toInt());
    const QTime time(text.midRef(6, 2).toInt(), text.midRef(8, 2).toInt(), text.midRef(10, 2).toInt());
    const QDateTime when(date, time);
    // A month of 13, for example, is refused here with the clock left unchanged.
    if (!when.isValid())
        return QByteArray(1, NAK);
    // A stopped clock stays stopped at the new time; a running one keeps the difference, 300 when
    // set five minutes ahead of the host.
    if (model.stoppedClock.isValid())
        model.stoppedClock = when;
    else
        model.clockOffsetSecs = QDateTime::currentDateTime().secsTo(when);
    return QByteArray(1, ACK);
}
