#pragma once

// A device-73 terminal as seen from its wire: no SOH handshake, one letter per order ("S" status,
// "D" next record of the buffer, "T" clock set, "P" pack), records of 32 upper-case hex digits and CR LF
// that the host acknowledges with ACK, NAK when the buffer holds no further record. The device falls
// asleep after a while without a received byte; asleep it ignores everything but the zero bytes of a
// wake-up burst. Tests script it; it serves on loopback TCP or on an open device (a pseudo-terminal).

#include "terminalsim_global.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

class QIODevice;
class SimTransport;
class QTimer;

class TERMINALSIM_EXPORT Vexa73Sim : public QObject
{
    Q_OBJECT
public:
    struct Model
    {
        bool asleep = false;
        bool wakeable = true; // false: a dead device that no burst wakes
        int sleepAfterMs = 4000; // silence after which the device sleeps; 0: never
        QString version = QStringLiteral("1.20");
        quint16 serial = 0x1A;
        QStringList records; // 32-digit records in the buffer, oldest first
        int recordsSent = 0; // leading records the host acknowledged ("P" drops them)
        qint64 clockOffsetSecs = 0; // the device's clock minus the host's, changed by "T"
        QDateTime stoppedClock; // when valid, the clock stands at it ("T" moves it), so that a test can
                                // compare status texts without racing the second hand
    };

    explicit Vexa73Sim(QObject* parent = nullptr);
    ~Vexa73Sim() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    void attach(QIODevice* device);
    bool connected() const;

    Model model;

    // Replaces the next answer to an order by these bytes (empty: no answer at all).
    void injectReply(const QByteArray& raw);
    // Writes bytes on the device's own initiative.
    void send(const QByteArray& bytes);

    // A record: the 30 digits of its body and their crc8Vexa73 as 2 upper-case hex digits.
    static QString record(const QString& body30);
    QStringList statusLines() const;

    QByteArray received() const { return rx; }
    // The orders taken while awake, in order ("T" with its 14 bytes).
    QList<QByteArray> orders() const { return taken; }
    int wakeUps() const { return wakes; }

signals:
    void sigOrder(QByteArray order);

private:
    void onReceived(const QByteArray& bytes);
    void feed(char byte);
    void order(const QByteArray& text);
    void answer(const QByteArray& bytes);
    QByteArray timeAnswer(const QByteArray& payload);

    SimTransport* transport = nullptr;
    QTimer* sleepTimer = nullptr;
    QByteArray timePayload; // collecting the 14 bytes after "T"
    bool inTime = false;
    bool recordPending = false; // a record went out and waits for the host's ACK
    QList<QByteArray> injected;
    QByteArray rx;
    QList<QByteArray> taken;
    int wakes = 0;
};
