#pragma once

// The host end of a link to a terminal, for tests: a byte device that a command writes to, wrapped around
// the real one (a TCP socket or a serial port). It keeps each write call apart, so that tests see how a
// command split its bytes, and hands on what it reads as sigBytes, as a terminal hands its received bytes
// to the running command.

#include "terminalsim_global.h"

#include <QIODevice>
#include <QList>
#include <QPointer>

class QTimer;

class TERMINALSIM_EXPORT TerminalSimProbe : public QIODevice
{
    Q_OBJECT
public:
    explicit TerminalSimProbe(QIODevice* inner, QObject* parent = nullptr);

    bool isSequential() const override { return true; }

    QList<QByteArray> writes() const { return written; }
    QByteArray writtenBytes() const { return written.join(); }

    // Holds back what arrives after the first `offset` bytes of the next reading and hands it on gapMs
    // after the first part, measured on this side of the wire so that the gap is exact.
    void delayAfter(int offset, int gapMs);

signals:
    void sigBytes(QByteArray bytes);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void onInnerReadyRead();

    QPointer<QIODevice> dev;
    QList<QByteArray> written;
    int holdOffset = -1;
    int holdGapMs = 0;
    QTimer* holdTimer = nullptr;
    QByteArray held;
};
