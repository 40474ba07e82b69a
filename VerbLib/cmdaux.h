#pragma once

// Relaying a short text to a device on the terminal's AUX bus takes two terminal commands: "x" hands the
// terminal the text, "z" fetches the device's answer back. Both texts travel in the same frame: a length
// byte (33 plus the number of characters), the text, and the check byte over the text only. The AUX
// composites (CmdAuxEeprom and its kin) run these commands, pause between them and retry them.

#include "cmd.h"

class VERBLIB_EXPORT CmdAux : public Cmd
{
    Q_OBJECT
public:
    explicit CmdAux(QIODevice* device);
    CmdAux(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide, bool write, uint value);

    void setData(uint addrAux, uint addrEeprom, bool addrWide, bool write, uint value);

    // The relay frame of a text: length byte, the text's Latin-1 bytes, check byte.
    static QByteArray frame(const QByteArray& text);

protected:
    uint addrAux = 0;
    uint addrEeprom = 0;
    bool addrWide = false;
    bool write = false;
    uint value = 0;
};

// "x": relays formatString() to the AUX device.
class VERBLIB_EXPORT CmdAuxTx : public CmdAux
{
    Q_OBJECT
public:
    using CmdAux::CmdAux;

    QString name() const override;
    // An EEPROM word read (AA "R" EE) or write (AA "W" EE VVVV) in upper-case hex; EE has 4 digits when wide.
    virtual QString formatString() const;

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
};

// "z": fetches the answer that the terminal holds for the AUX device.
class VERBLIB_EXPORT CmdAuxRx : public CmdAux
{
    Q_OBJECT
public:
    explicit CmdAuxRx(QIODevice* device);
    CmdAuxRx(QIODevice* device, uint addrAux, uint addrEeprom, bool addrWide);

    QString name() const override;

signals:
    // The EEPROM address and the value that the answer carried.
    void sigCmdFinish(Cmd* cmd, uint addrEeprom, uint value);
    // The answer text from the value's first digit up to the check byte.
    void sigCmdFinish(Cmd* cmd, QString text);

protected:
    QString cmdString() const override;
    bool processData() override;

private:
    // Parses a complete frame; false when the command ended.
    bool takeFrame(const QByteArray& frame);
};
