#pragma once

// The terminal's ID table of media with their action bytes: count it ("j"), read its next element ("s"),
// add ("i") or delete ("e") one element. A media ID is shown as 16 hex digits: the CRC-8 of the ID
// bytes, then the 7 ID bytes. The terminal holds the ID bytes in the opposite order and no CRC.

#include "cmd.h"

class VERBLIB_EXPORT CmdIdTableCount : public Cmd
{
    Q_OBJECT
public:
    explicit CmdIdTableCount(QIODevice* device);
    QString name() const override;

signals:
    void sigCmdFinish(CmdIdTableCount* cmd, unsigned int count);

protected:
    QString cmdString() const override;
    bool processData() override;
};

class VERBLIB_EXPORT CmdIdElemGet : public Cmd
{
    Q_OBJECT
public:
    explicit CmdIdElemGet(QIODevice* device);
    QString name() const override;

signals:
    void sigCmdFinish(CmdIdElemGet* cmd, unsigned int idx, QString iButton, unsigned int actByte);

protected:
    QString cmdString() const override;
    bool processData() override;
};

class VERBLIB_EXPORT CmdIdElemAddDel : public Cmd
{
    Q_OBJECT
public:
    CmdIdElemAddDel(QIODevice* device, const QString& iButton, unsigned int actByte, bool del);

    QString name() const override;
    void setIButton(const QString& iButton);
    void setActByte(unsigned int actByte);
    void setDel(bool del);

protected:
    QString cmdString() const override;
    bool cmdSendData() override;
    bool processData() override;
    // Whether this command deletes; the add and delete classes fix it.
    virtual bool deleting() const { return delFlag; }

private:
    void check();

    QString media;
    unsigned int action = 0;
    bool delFlag = false;
};

class VERBLIB_EXPORT CmdIdElemAdd : public CmdIdElemAddDel
{
    Q_OBJECT
public:
    CmdIdElemAdd(QIODevice* device, const QString& iButton, unsigned int actByte);
    QString name() const override;

protected:
    bool deleting() const override { return false; }
};

class VERBLIB_EXPORT CmdIdElemDel : public CmdIdElemAddDel
{
    Q_OBJECT
public:
    CmdIdElemDel(QIODevice* device, const QString& iButton, unsigned int actByte);
    QString name() const override;

protected:
    bool deleting() const override { return true; }
};
