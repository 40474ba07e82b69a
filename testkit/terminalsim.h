#pragma once

// A Vexa terminal as seen from its wire: it answers SOH with ACK, decodes the doubled command letter and
// its payload, keeps the state that the commands read and write, sends its registration buffer as
// blocks, and can be told to misbehave. Tests script it; the vexa-sim program serves it on a TCP port.

#include "auxbussim.h"
#include "terminalsim_global.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QVector>

class QIODevice;
class SimTransport;
class QTimer;

class TERMINALSIM_EXPORT TerminalSim : public QObject
{
    Q_OBJECT
public:
    // Device 87 and 62 terminals give a longer status and, for 87, wide EEPROM addresses with narrow
    // values and a debug read-out ("d"). The reduced device-73 protocol is Vexa73Sim's.
    enum class Family { Main, Vexa87, Vexa62 };

    // What the terminal does instead of its normal answer.
    enum class Fault {
        Silence, // no answer at all
        Nak, // NAK instead of the answer
        Eot, // EOT instead of the answer
        WrongCheck, // the answer with its last byte altered
        Garbage, // random bytes instead of the answer
        Close, // the terminal drops the connection instead of answering
        Raw // the given bytes instead of the answer
    };
    // Where a scripted fault applies: to the answer of the next SOH, or to the next reply to a request.
    enum class At { Soh, Reply };

    struct IdElem
    {
        QByteArray id; // the 7 ID bytes in the terminal's order (last display byte first)
        quint8 action = 0;
    };

    // The terminal's state. Tests set and read it directly; the commands change it as a terminal would.
    struct Model
    {
        Family family = Family::Main;
        QString version = QStringLiteral("2.05");
        qint64 clockOffsetSecs = 0; // the terminal's clock minus the host's, changed by the time command
        QDateTime stoppedClock; // when valid, the clock stands at it (the time command moves it), so that
                                // a test can compare status texts without racing the second hand
        quint16 resets = 0;
        quint16 fatals = 0;
        quint8 dip = 193; // the short status derives serial (low 6 bits) and language from it
        quint32 serial = 0x1A2B;
        quint8 lang = 0;
        QStringList regs; // stored registrations, oldest first
        int regsPerBlock = 5; // registrations per block of a buffer download
        int regsSent = 0; // leading registrations whose block the host acknowledged ("P" drops them)
        int directCount = 7; // direct commands 0 .. directCount-1 exist
        QMap<uint, uint> eeprom; // cells by address; a missing cell reads 0
        QMap<int, QByteArray> dayTypes; // by id: the 9 field values (id, from start h:m, end h:m, to ...)
        QMap<int, QByteArray> weekTypes; // by id: id, 7 day-type ids, a spare 0
        int dayTypeCapacity = 16; // ids 0 .. capacity-1 can be written
        int weekTypeCapacity = 16;
        QList<IdElem> idTable;
        int idTableCapacity = 100;
        AuxBusSim aux; // the devices on the AUX bus and the terminal's relay to them ("x", "z")
        QByteArray debugText = QByteArrayLiteral("RST 3\rERR 0\r"); // device 87's debug lines, each ended by CR
    };

    // One complete request as the terminal decoded it.
    struct Request
    {
        QByteArray letters; // as received: the letter twice
        QByteArray payload; // everything after the letters that belongs to the request
    };

    explicit TerminalSim(QObject* parent = nullptr);
    ~TerminalSim() override;

    // Listens on the loopback address (port 0: any free port); the newest connection is the link.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // Serves on an open device instead, e.g. a serial port on one end of a pseudo-terminal pair.
    void attach(QIODevice* link);
    bool connected() const;
    // Nothing under way on the link: no request being received, no answer awaited or still to be sent, so
    // the terminal may send on its own initiative.
    bool idle() const { return stage == Stage::Idle && pending == Pending::None && outQueue.isEmpty(); }
    // Drops the current connection (TCP) or detaches the device.
    void closePeer();

    Model model;

    // Replaces the next answer at the given point; entries queue up and are used one per exchange.
    void inject(At at, Fault fault, const QByteArray& raw = {});
    // Splits the next reply into chunks of these sizes (the rest forms the last chunk), gapMs apart.
    void splitNextReply(const QVector<int>& sizes, int gapMs);
    // While on, every answer is replaced by 1 to 32 random bytes from a generator seeded with seed.
    void setGarbage(bool on, quint32 seed = 1);
    // Writes bytes on the terminal's own initiative, in chunks as splitNextReply does.
    void send(const QByteArray& bytes, const QVector<int>& sizes = {}, int gapMs = 0);
    void sendGarbage(int count);

    // Wire forms of what a terminal sends by itself: the opening of a live ("S") or buffer ("V") block,
    // and a block of registration lines with its check byte.
    static QByteArray opening(bool buffer);
    static QByteArray block(const QStringList& lines);
    QStringList statusLines() const;
    QDateTime clock() const;

    QByteArray received() const { return rx; }
    QList<Request> requests() const { return reqs; }
    int sohCount() const { return sohs; }
    void clearLog();

signals:
    void sigRequest(QByteArray letters, QByteArray payload);
    // The host's ACK (true) or NAK to what the terminal sent on its own, such as a block of registrations.
    void sigAnswer(bool ack);
    // A new connection (or device) has become the link; nothing sent over the old one is answered now.
    void sigPeerAttached();

private:
    enum class Stage { Idle, Letters, Payload };
    // What an ACK or NAK from the host in the idle stage answers.
    enum class Pending { None, ListElement, DownloadOpening, DownloadBlock };
    enum class List { None, DayTypes, WeekTypes, IdTable };
    struct Injected
    {
        Fault fault;
        QByteArray raw;
    };

    void peerAttached();
    void onReceived(const QByteArray& bytes);
    void feed(char byte);
    void feedIdle(char byte);
    void resetExchange();
    int payloadLength(char letter) const;
    void requestComplete();
    void handle(char letter, const QByteArray& payload);
    void hostAnswer(bool ack);

    void answerSoh();
    void reply(const QByteArray& bytes);
    bool applyFault(QList<Injected>& faults, QByteArray& answer, char checkFlip);
    void emitBytes(const QByteArray& bytes, const QVector<int>& sizes, int gapMs);
    void flushOut();
    QByteArray randomBytes(int count);

    QByteArray statusReply() const;
    QByteArray directReply(const QByteArray& payload) const;
    QByteArray timeReply(const QByteArray& payload);
    QByteArray eepromRead(const QByteArray& payload) const;
    QByteArray eepromWrite(const QByteArray& payload);
    QByteArray listElement(List list);
    QByteArray typeSet(QMap<int, QByteArray>& types, int capacity, const QByteArray& payload, bool week);
    QByteArray idAddDel(const QByteArray& payload, bool del);
    void startDownload();
    void sendDownloadOpening();
    void sendDownloadBlock();
    int eepromAddrDigits() const;
    int eepromValueDigits() const;

    SimTransport* transport = nullptr;
    QTimer* stallTimer = nullptr;
    QTimer* settleTimer = nullptr;
    QTimer* outTimer = nullptr;

    Stage stage = Stage::Idle;
    QByteArray letters;
    QByteArray payload;
    Pending pending = Pending::None;
    List pendingList = List::None;
    int listPos[4] = {}; // next element of each list, by List
    int downloadEnd = 0;
    int downloadRetries = 0;

    QList<Injected> sohFaults;
    QList<Injected> replyFaults;
    QVector<int> nextSizes;
    int nextGapMs = 0;
    bool garbage = false;
    QRandomGenerator random;

    QList<QPair<int, QByteArray>> outQueue; // (delay before, bytes)

    QByteArray rx;
    QList<Request> reqs;
    int sohs = 0;
};
