#pragma once

// A job of many exchanges (read all day types, write an ID table, read an EEPROM range) on a terminal's
// byte device: one command at a time, the next asked from the subclass after each success, a failed or
// timed-out step tried again up to the retry limit, and one summary signal at the end. The terminal
// connects its received bytes to _sigNewData, the progress signals to its own, and calls exec(); the
// script deletes itself when it ends.

#include "cmd.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextStream>
#include <QUuid>

class QIODevice;

class VERBLIB_EXPORT CmdScript : public QObject
{
    Q_OBJECT
public:
    CmdScript(QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);
    ~CmdScript() override;

    void exec();
    // The client that asked for the job.
    QUuid scriptId() const { return id; }

public slots:
    // Cancels the current command, which ends the script with "Cancel"; nothing while no command runs.
    void cancel();

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
    void sigCmdScriptStart(QUuid id);
    void sigCmdScriptFinished(QUuid id, bool err, QString msg);
    void sigCmdScriptCmdFail(QUuid id, QString text);
    void sigCmdScriptCmdTimeout(QUuid id);
    void sigCmdScriptCmdRetry(QUuid id, QString reason, unsigned int retry, unsigned int limit);
    // The bytes the terminal read; they reach the current command once it has started.
    void _sigNewData(QByteArray arr);
    // Ends the script; emitted by the script itself only.
    void _sigCmdScriptFinished(bool err, QString msg);

protected:
    virtual void step(bool advance);
    // Whether a failure of the command counts as a finished step.
    virtual bool isFailOK(Cmd* cmd);
    virtual QString name() const = 0;
    // The command of the current step, made with the script's device and connected; null when done.
    virtual Cmd* nextCmd();
    // Why the job cannot run at all (a value that does not fit its wire field); empty when it can. Asked
    // once by exec(), before anything goes out.
    virtual QString refusal() const;

    // Connects the command's outcome signals to the script and the received bytes to the command.
    void basicConnect(Cmd* cmd);
    // basicConnect, with the command's typed finish signal going to the given slot instead of onCmdFinish.
    template<class C, class S, class Slot> C* typedConnect(C* cmd, S* script, Slot slot)
    {
        basicConnect(cmd);
        disconnect(cmd, &Cmd::sigCmdFinish, this, &CmdScript::onCmdFinish);
        connect(cmd, &C::sigCmdFinish, script, slot);
        return cmd;
    }
    void retry(const QString& reason);
    // Ends the job without running (more of) it: a refused request, with the reason.
    void refuse(const QString& text);

    // A record's one-line text form, for log lines.
    template<class T> static QString textForm(const T& value)
    {
        QString text;
        QTextStream stream(&text);
        stream << value;
        stream.flush();
        return text;
    }

    QString termName() const { return terminalName; }
    QString fmtOutput() const;
    QString fmtOutput(Cmd* cmd) const;

    QIODevice* device() const { return dev; }
    unsigned int stepNumber() const { return steps; }
    bool isRetrying() const { return retryingStep; }
    // Walks an ascending range one item a step: gives the item next, which moves on, or on a retry the item
    // given last again. False once next has passed last.
    bool takeNext(quint64& next, quint64 last, quint64& item) const;
    void resetRetries() { retries = 0; }
    Cmd* currentCmd() const { return current; }
    void setCurrentCmd(Cmd* cmd) { current = cmd; }
    bool hasEnded() const { return ended; }

protected slots:
    virtual void onCmdStart(Cmd* cmd);
    virtual void onCmdFinish(Cmd* cmd);
    virtual void onCmdFail(Cmd* cmd);
    virtual void onCmdTimeout(Cmd* cmd);
    virtual void onCmdCancel(Cmd* cmd);
    void onCmdScriptFinished(bool err, QString msg);

private:
    // Connects the received bytes to the command that has just started.
    void takeBytes(Cmd* cmd);

    QString terminalName;
    unsigned int retryLimit = 0;
    unsigned int retries = 0;
    unsigned int steps = 0;
    QIODevice* dev = nullptr;
    QPointer<Cmd> current;
    QUuid id;
    bool retryingStep = false;
    bool ended = false;
};
