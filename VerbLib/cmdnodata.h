#pragma once

// One-letter orders that the terminal does not answer: fetch the registration buffer ("T", whose blocks
// reach the on-line listener), pack the buffer ("P"), clear the ID table ("k"), and reset the terminal's
// list positions before a list is walked ("r").

#include "cmd.h"

class VERBLIB_EXPORT CmdNoData : public Cmd
{
    Q_OBJECT
public:
    explicit CmdNoData(QIODevice* device);

protected:
    // The letters go out after the handshake and the command ends at once.
    bool cmdSend() override;
};

class VERBLIB_EXPORT CmdSend : public CmdNoData
{
    Q_OBJECT
public:
    using CmdNoData::CmdNoData;
    QString name() const override { return QStringLiteral("CmdSend"); }

protected:
    QString cmdString() const override { return QStringLiteral("T"); }
};

class VERBLIB_EXPORT CmdPack : public CmdNoData
{
    Q_OBJECT
public:
    using CmdNoData::CmdNoData;
    QString name() const override { return QStringLiteral("CmdPack"); }

protected:
    QString cmdString() const override { return QStringLiteral("P"); }
};

class VERBLIB_EXPORT CmdIdTableClear : public CmdNoData
{
    Q_OBJECT
public:
    using CmdNoData::CmdNoData;
    QString name() const override { return QStringLiteral("CmdIdTableClear"); }

protected:
    QString cmdString() const override { return QStringLiteral("k"); }
};

class VERBLIB_EXPORT CmdIdTableReset : public CmdNoData
{
    Q_OBJECT
public:
    using CmdNoData::CmdNoData;
    QString name() const override { return QStringLiteral("CmdIdTableReset"); }

protected:
    QString cmdString() const override { return QStringLiteral("r"); }
};
