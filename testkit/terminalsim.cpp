/*
 * Plays the terminal's end of the line as a state machine driven by single bytes. Bytes from the
 * transport go through feed(), which gathers a request stage by stage; requestComplete() logs it,
 * and handle() acts on the model and builds the answer. Replies pass the scripted faults into
 * outQueue, which flushOut() empties, pausing between chunks where asked. Apart from the stage,
 * pending remembers what the host's next ACK or NAK will answer, and that answer moves a list or a
 * download forward. Input and pauses arrive as signals and timer events, so the object's thread
 * needs a running event loop.
 */
#include "terminalsim.h"

#include "basislib.h"
#include "simtransport.h"

#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <cctype>

using namespace Wire;

namespace {

// A request that stops halfway is forgotten after this pause, as a terminal's own receive time-out does.
constexpr int stallMs = 2000;
// The direct command's index has no fixed width, so its end is the pause after its check byte.
constexpr int settleMs = 20;
// The first three NAKs in a row to a block each bring a new opening; the fourth ends the download,
// and the registrations stay in the model.
constexpr int downloadRetryLimit = 3;

bool isHex(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return isxdigit(uchar(c)); });
}

// The payload bytes covered by the check byte are all but the last; true when the last byte matches.
bool checked(const QByteArray& payload)
{
    return !payload.isEmpty() && lrc(payload.chopped(1)) == payload.back();
}

} // namespace

TerminalSim::TerminalSim(QObject* parent)
    : QObject(parent)
    , transport(new SimTransport(this))
    , stallTimer(new QTimer(this))
    , settleTimer(new QTimer(this))
    , outTimer(new QTimer(this))
{
    connect(transport, &SimTransport::attached, this, &TerminalSim::peerAttached);
    connect(transport, &SimTransport::received, this, &TerminalSim::onReceived);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(stallMs);
    connect(stallTimer, &QTimer::timeout, this, &TerminalSim::resetExchange);
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(settleMs);
    connect(settleTimer, &QTimer::timeout, this, &TerminalSim::requestComplete);
    outTimer->setSingleShot(true);
    outTimer->setTimerType(Qt::PreciseTimer);
    // The pause before the first queued chunk is over: its delay is set to 0 so that flushOut()
    // sends it instead of waiting again. The queue can be empty by now, since closePeer() and
    // peerAttached() clear it without stopping the timer.
    connect(outTimer, &QTimer::timeout, this, [this] {
        if (!outQueue.isEmpty())
            outQueue.first().first = 0;
        flushOut();
    });
}

TerminalSim::~TerminalSim() = default;

bool TerminalSim::listen(quint16 port)
{
    return transport->listen(port);
}

quint16 TerminalSim::port() const
{
    return transport->port();
}

void TerminalSim::attach(QIODevice* device)
{
    transport->attach(device);
}

bool TerminalSim::connected() const
{
    return transport->connected();
}

void TerminalSim::closePeer()
{
    // Chunks still waiting for their delay must not go out over the next link.
    outQueue.clear();
    transport->close();
}

// Only the exchange under way is dropped. The model, the list positions, the queued faults and the
// log carry over to the new link.
void TerminalSim::peerAttached()
{
    outQueue.clear();
    pending = Pending::None;
    resetExchange();
    emit sigPeerAttached();
}

void TerminalSim::onReceived(const QByteArray& bytes)
{
    const QIODevice* device = transport->device();
    // The log takes the whole chunk, including bytes that are never decoded because the link
    // closes partway through.
    rx += bytes;
    for (char byte : bytes) {
        if (transport->device() != device)
            break; // a fault closed the link halfway through the chunk
        feed(byte);
    }
}

void TerminalSim::clearLog()
{
    rx.clear();
    reqs.clear();
    sohs = 0;
}

// The two points have separate queues, so a fault meant for a reply is not used up by the SOH that
// comes before it.
void TerminalSim::inject(At at, Fault fault, const QByteArray& raw)
{
    (at == At::Soh ? sohFaults : replyFaults).append({fault, raw});
}

// Only reply() uses these sizes up; the answer to SOH and the blocks of a download go out unsplit
// and leave them waiting.
void TerminalSim::splitNextReply(const QVector<int>& sizes, int gapMs)
{
    nextSizes = sizes;
    nextGapMs = gapMs;
}

void TerminalSim::setGarbage(bool on, quint32 seed)
{
    garbage = on;
    // Reseeded when garbage is switched off as well. Fault::Garbage and sendGarbage() draw from
    // the same generator, so equal seeds followed by equal calls give equal bytes.
    random.seed(seed);
}

void TerminalSim::send(const QByteArray& bytes, const QVector<int>& sizes, int gapMs)
{
    emitBytes(bytes, sizes, gapMs);
}

void TerminalSim::sendGarbage(int count)
{
    emitBytes(randomBytes(count), {}, 0);
}

QByteArray TerminalSim::opening(bool buffer)
{
    return QByteArray(1, SOH) + (buffer ? 'V' : 'S');
}

QByteArray TerminalSim::block(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines)
        text += line.toLatin1() + CR;
    return STX + text + ETX + lrc(lines);
}

QDateTime TerminalSim::clock() const
{
    // A stopped clock takes precedence over the offset, which is then ignored.
    if (model.stoppedClock.isValid())
        return model.stoppedClock;
    return QDateTime::currentDateTime().addSecs(model.clockOffsetSecs);
}

QStringList TerminalSim::statusLines() const
{
    const QDateTime now = clock();
    // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the other
    // days as they are.
    const QString time = now.toString(QStringLiteral("dd.MM.yy")) + QString::number(now.date().dayOfWeek() % 7)
        + now.toString(QStringLiteral("hh:mm:ss"));
    QStringList lines {QStringLiteral("V ") + model.version, QStringLiteral("T ") + time,
        QStringLiteral("S %1").arg(model.regs.size()), QStringLiteral("R %1").arg(model.resets),
        QStringLiteral("F %1").arg(model.fatals)};
    if (model.family != Family::Main) // the long status carries the serial number in its sixth line
        lines << QStringLiteral("I %1").arg(model.serial, 0, 16).toUpper() << QStringLiteral("L %1").arg(model.lang);
    lines << QStringLiteral("D %1").arg(model.dip) << QStringLiteral("Q %1").arg(model.directCount)
          << QStringLiteral("K %1").arg(model.idTable.size());
    return lines;
}

void TerminalSim::feed(char byte)
{
    switch (stage) {
    case Stage::Idle:
        feedIdle(byte);
        break;
    case Stage::Letters:
        if (byte == SOH) {
            feedIdle(byte); // the host gave up on the last exchange and opens a new one
            break;
        }
        letters += byte;
        if (letters.size() < 2)
            break;
        // Two different letters are dropped without an answer. "SS" has no payload and completes
        // at once, while "DD" waits for 15 more bytes. An unknown doubled letter also counts as
        // length 0, so it is logged before handle() ignores it.
        if (letters[0] != letters[1])
            resetExchange();
        else if (payloadLength(letters[0]) == 0)
            requestComplete();
        else
            stage = Stage::Payload;
        break;
    case Stage::Payload: {
        payload += byte;
        const int length = payloadLength(letters[0]);
        // Each byte restarts the pause, so the request ends 20 ms after its last byte. If nothing
        // follows the letters, this timer never starts and the stall time-out drops the request.
        if (length < 0)
            settleTimer->start();
        else if (payload.size() >= length)
            requestComplete();
        break;
    }
    }
    // Reached after every byte, so the time-out measures the gap between bytes and not the length
    // of the whole request. A request that was completed or rejected above has already put the
    // stage back to Idle.
    if (stage == Stage::Idle)
        stallTimer->stop();
    else
        stallTimer->start();
}

void TerminalSim::feedIdle(char byte)
{
    if (byte == SOH) {
        ++sohs;
        // The list position moves only on ACK, so dropping the pending state is enough to have the
        // same element sent again. A pending download is left as it is.
        if (pending == Pending::ListElement)
            pending = Pending::None; // the host did not take the element; it is sent again
        answerSoh();
    } else if (byte == ACK || byte == NAK) {
        hostAnswer(byte == ACK);
    }
}

// Clears only what was being received; pending and the bytes still to be sent are not touched, so
// a stalled request does not cancel an answer that is awaited.
void TerminalSim::resetExchange()
{
    stage = Stage::Idle;
    letters.clear();
    payload.clear();
    settleTimer->stop();
}

// Bytes after the doubled letter: -1 when only the pause after them ends the request.
int TerminalSim::payloadLength(char letter) const
{
    // The handlers rely on these lengths: timeReply(), typeSet() and idAddDel() index fixed
    // positions in the payload, so a length changed here must be changed there too.
    switch (letter) {
    case 'D':
        return 15; // 14 characters of date and time, check byte
    case 'Q':
    case 'x': // the relay frame's length comes with it; its end is the pause after it, as for "Q"
        return -1;
    case 'a':
        return eepromAddrDigits() + 1;
    case 'b':
        // Comes to 7 for each family: 4 + 2 + 1 for Vexa87, 2 + 4 + 1 for the others.
        return eepromAddrDigits() + eepromValueDigits() + 1;
    case 't':
    case 'u':
        return 11; // 9 fields, ETX, check byte
    case 'i':
    case 'e':
        return 18; // 16 hex digits, ETX, check byte
    default:
        return 0;
    }
}

void TerminalSim::requestComplete()
{
    // Copied first because resetExchange() clears both. The reset comes before the handling so
    // that the next byte, or a fault that closes the link, finds no half-finished request.
    const QByteArray doubled = letters;
    const QByteArray data = payload;
    resetExchange();
    reqs.append({doubled, data});
    // Emitted before the request is handled, so a directly connected slot can still change the
    // model or inject a fault for this very reply.
    emit sigRequest(doubled, data);
    handle(doubled[0], data);
}

void TerminalSim::handle(char letter, const QByteArray& data)
{
    switch (letter) {
    case 'S':
        reply(statusReply());
        break;
    case 'T':
        // A download does not pass through reply(), so injected reply faults and garbage leave it
        // alone.
        startDownload();
        break;
    case 'P':
        // Drops only what the host acknowledged: with 12 registrations stored and 10 acknowledged,
        // 2 remain, and counting starts again from 0.
        model.regs = model.regs.mid(model.regsSent);
        model.regsSent = 0;
        break;
    case 'k':
        model.idTable.clear();
        break;
    case 'r':
        // The only place where list positions go back. Neither clearing the ID table with "k" nor
        // a new link rewinds them.
        std::fill(std::begin(listPos), std::end(listPos), 0);
        break;
    case 'D':
        reply(timeReply(data));
        break;
    case 'Q':
        reply(directReply(data));
        break;
    case 'a':
        reply(eepromRead(data));
        break;
    case 'b':
        reply(eepromWrite(data));
        break;
    case 'v':
        reply(listElement(List::DayTypes));
        break;
    case 'w':
        reply(listElement(List::WeekTypes));
        break;
    case 's':
        reply(listElement(List::IdTable));
        break;
    case 'j':
        reply(QByteArray::number(model.idTable.size()) + CR);
        break;
    case 't':
        reply(typeSet(model.dayTypes, model.dayTypeCapacity, data, false));
        break;
    case 'u':
        reply(typeSet(model.weekTypes, model.weekTypeCapacity, data, true));
        break;
    case 'i':
    case 'e':
        reply(idAddDel(data, letter == 'e'));
        break;
    case 'x':
        reply(model.aux.relay(data));
        break;
    case 'z':
        reply(model.aux.fetch());
        break;
    case 'd':
        // The other families stay silent here, and a queued reply fault is then kept for a later
        // request.
        if (model.family == Family::Vexa87)
            reply(SOH + QByteArray("d") + STX + model.debugText + ETX + lrc(model.debugText));
        break;
    default:
        break; // an unknown order is ignored
    }
}

void TerminalSim::hostAnswer(bool ack)
{
    // Saved and cleared before the switch, because the download steps below set pending anew and a
    // later reset would wipe that out.
    const Pending was = pending;
    pending = Pending::None;
    switch (was) {
    case Pending::ListElement:
        if (ack)
            ++listPos[int(pendingList)];
        break;
    case Pending::DownloadOpening:
        if (ack)
            sendDownloadBlock(); // a refused opening (registrations ignored) ends the download
        break;
    case Pending::DownloadBlock:
        if (ack) {
            // Progress is recorded only on ACK, so after a NAK the same block is built again from
            // the old regsSent. Twelve registrations in blocks of 5 move it to 5, 10 and 12, with
            // a new opening before each block.
            model.regsSent = downloadEnd;
            downloadRetries = 0;
            if (model.regsSent < model.regs.size())
                sendDownloadOpening();
        } else if (++downloadRetries <= downloadRetryLimit) {
            sendDownloadOpening();
        }
        break;
    case Pending::None:
        break;
    }
    // Emitted with nothing pending too, which is how a test learns of the answer to bytes it wrote
    // through send(). By now the next step of a download has already been queued.
    emit sigAnswer(ack);
}

void TerminalSim::answerSoh()
{
    QByteArray answer(1, ACK);
    if (!applyFault(sohFaults, answer, 0x01))
        return;
    // The decision follows what really goes out: after Silence, Nak or an altered byte the
    // terminal does not start to expect letters, but raw or random bytes that begin with ACK open
    // the exchange just as the host will see it.
    if (answer.startsWith(ACK)) {
        resetExchange();
        stage = Stage::Letters;
    }
    emitBytes(answer, {}, 0);
}

void TerminalSim::reply(const QByteArray& bytes)
{
    QByteArray out = bytes;
    // The flip hits whatever byte is last, which need not be a check byte: in an answer that ends
    // in the result '0', 0x30 becomes 0x6A.
    if (!applyFault(replyFaults, out, 0x5A))
        return;
    emitBytes(out, nextSizes, nextGapMs);
    nextSizes.clear();
    nextGapMs = 0;
}

// Replaces the answer by random bytes while garbage is on, else by what the first queued fault makes of
// it (WrongCheck flips the bits of checkFlip in its last byte). False when the fault closed the link instead.
bool TerminalSim::applyFault(QList<Injected>& faults, QByteArray& answer, char checkFlip)
{
    // Garbage comes before the queue, so injected faults are not used up while it is on.
    if (garbage) {
        answer = randomBytes(1 + int(random.bounded(32)));
        return true;
    }
    if (faults.isEmpty())
        return true;
    const Injected fault = faults.takeFirst();
    switch (fault.fault) {
    case Fault::Silence:
        answer.clear();
        break;
    case Fault::Nak:
        answer = QByteArray(1, NAK);
        break;
    case Fault::Eot:
        answer = QByteArray(1, EOT);
        break;
    case Fault::WrongCheck:
        if (!answer.isEmpty())
            answer.back() = char(answer.back() ^ checkFlip);
        break;
    case Fault::Garbage:
        answer = randomBytes(1 + int(random.bounded(32)));
        break;
    case Fault::Close:
        closePeer();
        return false;
    case Fault::Raw:
        answer = fault.raw;
        break;
    }
    return true;
}

// Queues the bytes as (delay, chunk) pairs: 10 bytes with sizes {3, 4} and a gap of 50 become 3
// bytes at once, 4 after 50 ms and the last 3 after another 50 ms. Empty input queues nothing,
// which is how Fault::Silence works.
void TerminalSim::emitBytes(const QByteArray& bytes, const QVector<int>& sizes, int gapMs)
{
    int pos = 0;
    for (int size : sizes) {
        if (pos >= bytes.size())
            break;
        outQueue.append({pos == 0 ? 0 : gapMs, bytes.mid(pos, size)});
        pos += size;
    }
    if (pos < bytes.size())
        outQueue.append({pos == 0 ? 0 : gapMs, bytes.mid(pos)});
    flushOut();
}

void TerminalSim::flushOut()
{
    while (!outQueue.isEmpty()) {
        // Later chunks wait behind a delayed one, so the byte order holds even when new output is
        // queued meanwhile. The check for a running timer keeps such output from starting the
        // pause over.
        if (outQueue.first().first > 0) {
            if (!outTimer->isActive())
                outTimer->start(outQueue.first().first);
            return;
        }
        const QByteArray bytes = outQueue.takeFirst().second;
        transport->write(bytes);
    }
}

QByteArray TerminalSim::randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QByteArray TerminalSim::statusReply() const
{
    QByteArray text;
    for (const QString& line : statusLines())
        text += line.toUtf8() + CR;
    return text;
}

QByteArray TerminalSim::directReply(const QByteArray& data) const
{
    const QByteArray digits = data.chopped(1);
    bool ok = false;
    const int index = digits.toInt(&ok);
    if (data.size() < 2 || !ok || !checked(data))
        return QByteArray(1, NAK);
    // With directCount 7, index 6 is answered with '0' and index 7 with '2'.
    return QByteArray(1, ACK) + (index < model.directCount ? '0' : '2');
}

// "ddSMMsyyWhh:mm": day, tens of seconds, month, units of seconds, year, day of week, hour and minute.
QByteArray TerminalSim::timeReply(const QByteArray& data)
{
    const QByteArray text = data.left(14);
    const QDate date(2000 + text.mid(6, 2).toInt(), text.mid(3, 2).toInt(), text.mid(0, 2).toInt());
    // The seconds are split around the month: '4' at position 2 and '7' at position 5 give 47. The
    // day of week at position 8 is not compared with the date.
    const QTime time(text.mid(9, 2).toInt(), text.mid(12, 2).toInt(), (text[2] - '0') * 10 + (text[5] - '0'));
    const QDateTime when(date, time);
    if (!checked(data) || !when.isValid() || text[11] != ':')
        return QByteArray(1, NAK);
    if (model.stoppedClock.isValid())
        model.stoppedClock = when;
    else
        model.clockOffsetSecs = QDateTime::currentDateTime().secsTo(when);
    return QByteArray(1, ACK);
}

// payloadLength() and the EEPROM handlers take their digit counts from this pair of methods, so
// the length awaited and the way the payload is cut always agree.
int TerminalSim::eepromAddrDigits() const
{
    return model.family == Family::Vexa87 ? 4 : 2;
}

int TerminalSim::eepromValueDigits() const
{
    return model.family == Family::Vexa87 ? 2 : 4;
}

QByteArray TerminalSim::eepromRead(const QByteArray& data) const
{
    const QByteArray addr = data.chopped(1);
    if (!checked(data) || !isHex(addr))
        return QByteArray(1, NAK);
    // A cell holds as many digits as the family's words have.
    const int digits = eepromValueDigits();
    const QByteArray value = hexDigits(model.eeprom.value(addr.toUInt(nullptr, 16)), digits).toLatin1().right(digits);
    // The check byte covers the value alone, not the ACK before it.
    return ACK + value + lrc(value);
}

QByteArray TerminalSim::eepromWrite(const QByteArray& data)
{
    const QByteArray addr = data.left(eepromAddrDigits());
    const QByteArray value = data.mid(addr.size(), eepromValueDigits());
    if (!checked(data) || !isHex(addr) || !isHex(value))
        return QByteArray(1, NAK);
    model.eeprom[addr.toUInt(nullptr, 16)] = value.toUInt(nullptr, 16);
    return QByteArray(2, ACK);
}

QByteArray TerminalSim::listElement(List list)
{
    const int pos = listPos[int(list)];
    QByteArray element;
    if (list == List::IdTable) {
        // The position stays at the end, so further requests get EOT again until "r" rewinds the
        // list or the table grows.
        if (pos >= model.idTable.size())
            return QByteArray(1, EOT);
        const IdElem& elem = model.idTable.at(pos);
        const QByteArray text
            = QByteArray::number(pos) + '/' + elem.id.toHex().toUpper() + hexDigits(elem.action, 2).toLatin1();
        element = text + ETX + lrc(text);
    } else {
        const QMap<int, QByteArray>& types = list == List::DayTypes ? model.dayTypes : model.weekTypes;
        if (pos >= types.size())
            return QByteArray(1, EOT);
        // The position is a rank in the map's id order, not an id: with ids 2 and 5 stored,
        // position 1 gives id 5.
        QByteArray fields = (types.begin() + pos).value();
        for (char& field : fields)
            field = char(field + 0x30);
        element = fields + ETX + lrc(fields);
    }
    // Set before reply() applies a fault, so a spoiled element is still pending and is repeated
    // unless the host acknowledges it.
    pending = Pending::ListElement;
    pendingList = list;
    return element;
}

QByteArray TerminalSim::typeSet(QMap<int, QByteArray>& types, int capacity, const QByteArray& data, bool week)
{
    if (!checked(data) || data[9] != ETX)
        return QByteArray(1, NAK);
    QByteArray fields = data.left(9);
    for (char& field : fields)
        field = char(field - 0x30);
    // Read as unsigned so that a character below '0' cannot give a negative id: '/' becomes 255,
    // which the capacity check refuses at any capacity up to 255.
    const int id = quint8(fields[0]);
    if (id >= capacity)
        return QByteArray(1, ACK) + '1';
    if (week)
        fields[8] = 0;
    types[id] = fields;
    return QByteArray(1, ACK) + '0';
}

QByteArray TerminalSim::idAddDel(const QByteArray& data, bool del)
{
    // The 16 digits are 7 ID bytes and then the action byte. The answer is '0' when done, '1' when
    // the ID to delete is missing or the table is full, and '2' when an ID is to be added with
    // action 0.
    const QByteArray hex = data.left(16);
    if (!checked(data) || data[16] != ETX || !isHex(hex) || hex.size() != 16)
        return QByteArray(1, NAK);
    const QByteArray bytes = QByteArray::fromHex(hex);
    const QByteArray id = bytes.left(7);
    const quint8 action = quint8(bytes[7]);
    const auto same = std::find_if(
        model.idTable.cbegin(), model.idTable.cend(), [&id](const IdElem& elem) { return elem.id == id; });
    const int found = same == model.idTable.cend() ? -1 : int(same - model.idTable.cbegin());
    if (del) {
        if (found < 0)
            return QByteArray(1, ACK) + '1';
        model.idTable.removeAt(found);
    } else if (action == 0) {
        return QByteArray(1, ACK) + '2';
    } else if (found >= 0) {
        // Tested before the capacity, so a full table still accepts a new action for an ID it
        // holds.
        model.idTable[found].action = action;
    } else if (model.idTable.size() >= model.idTableCapacity) {
        return QByteArray(1, ACK) + '1';
    } else {
        model.idTable.append({id, action});
    }
    return QByteArray(1, ACK) + '0';
}

void TerminalSim::startDownload()
{
    downloadRetries = 0;
    // Starts after the last acknowledged registration, so those not yet dropped by "P" are not
    // sent twice. With nothing left to send, the host gets no answer at all.
    if (model.regsSent < model.regs.size())
        sendDownloadOpening();
}

void TerminalSim::sendDownloadOpening()
{
    pending = Pending::DownloadOpening;
    emitBytes(opening(true), {}, 0);
}

void TerminalSim::sendDownloadBlock()
{
    const QStringList lines = model.regs.mid(model.regsSent, model.regsPerBlock);
    // Remembers where this block ends, so that registrations a test adds before the ACK are not
    // counted as sent. The last block may be short: from 10 of 12, it holds 2 lines and ends at
    // 12.
    downloadEnd = model.regsSent + lines.size();
    pending = Pending::DownloadBlock;
    emitBytes(block(lines), {}, 0);
}
