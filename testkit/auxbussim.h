#pragma once

// The devices on a terminal's AUX bus and the terminal's relay to them. The terminal takes a relayed
// text ("x": length byte, text, check byte) and answers ACK "0", or ACK "1" while its channel is busy;
// the addressed device's answer then waits in the terminal until the host fetches it ("z"), which gets
// ACK "1" while no answer is ready. Words are read ("R") and written ("W"), devices booted ("B" and the
// hex of "OOT") and data blocks read ("P" and the block number). Tests fill the devices and ask for
// busy and not-ready answers.

#include "terminalsim_global.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

class TERMINALSIM_EXPORT AuxBusSim
{
public:
    struct Device
    {
        QMap<uint, uint> words; // a missing word reads 0
        QMap<uint, QByteArray> blocks; // a missing block reads as 8 zero bytes
        int boots = 0;
    };

    QMap<uint, Device> devices; // by aux address; texts for other addresses go unanswered
    int busyNext = 0; // relays still to be answered "channel busy"
    int notReadyNext = 0; // fetches still to be answered "buffer not ready", answer or not
    QStringList texts; // every text relayed, in order, busy ones included

    // The terminal's answer to "x" with this frame after the letters.
    QByteArray relay(const QByteArray& frame);
    // The terminal's answer to "z".
    QByteArray fetch();

    static QByteArray frame(const QByteArray& text);

private:
    QByteArray deviceAnswer(const QByteArray& text);

    QByteArray waiting;
};
