#pragma once

// The terminal's lists of day types and week types: read the next element ("v", "w") and write one
// ("t", "u"). An element travels as 9 field bytes, each the field's value plus 0x30, and an ETX.

#include "cmd.h"
#include "daytype.h"
#include "weektype.h"

// Reads the next element of a list; EOT ends the list (the command fails with "EOT").
class VERBLIB_EXPORT CmdTypeGet : public Cmd
{
    Q_OBJECT
public:
    explicit CmdTypeGet(QIODevice* device);

protected:
    bool processData() override;
    // Hands on the element's 9 field values.
    virtual void decoded(const QByteArray& fields) = 0;
};

class VERBLIB_EXPORT CmdDayTypeGet : public CmdTypeGet
{
    Q_OBJECT
public:
    using CmdTypeGet::CmdTypeGet;
    QString name() const override;

signals:
    void sigCmdFinish(CmdDayTypeGet* cmd, DayType dt);

protected:
    QString cmdString() const override;
    void decoded(const QByteArray& fields) override;
};

class VERBLIB_EXPORT CmdWeekTypeGet : public CmdTypeGet
{
    Q_OBJECT
public:
    using CmdTypeGet::CmdTypeGet;
    QString name() const override;

signals:
    void sigCmdFinish(CmdWeekTypeGet* cmd, WeekType wt);

protected:
    QString cmdString() const override;
    void decoded(const QByteArray& fields) override;
};

// Writes one element; the terminal answers ACK and "0", or "1" when it has no room for the index.
class VERBLIB_EXPORT CmdTypeSet : public Cmd
{
    Q_OBJECT
public:
    explicit CmdTypeSet(QIODevice* device);

    // The largest field value: the value plus 0x30 must fit in the byte.
    static constexpr int maxField = 0xFF - 0x30;

protected:
    bool cmdSendData() override;
    bool processData() override;
    // The 9 field values of the element.
    virtual QByteArray fields() const = 0;
    virtual QString outOfRangeText() const = 0;
};

class VERBLIB_EXPORT CmdDayTypeSet : public CmdTypeSet
{
    Q_OBJECT
public:
    CmdDayTypeSet(QIODevice* device, const DayType& dt);

    QString name() const override;
    void setDayType(const DayType& dt);

protected:
    QString cmdString() const override;
    QByteArray fields() const override;
    QString outOfRangeText() const override;

private:
    DayType dayType;
};

class VERBLIB_EXPORT CmdWeekTypeSet : public CmdTypeSet
{
    Q_OBJECT
public:
    CmdWeekTypeSet(QIODevice* device, const WeekType& wt);

    QString name() const override;
    void setWeekType(const WeekType& wt);

protected:
    QString cmdString() const override;
    QByteArray fields() const override;
    QString outOfRangeText() const override;

private:
    WeekType weekType;
};
