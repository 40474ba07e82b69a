/*
 * Connects a script to the simulated link and turns its signals into text that a test can compare.
 * run() makes the connections and then starts the script; events and logs grow in the order the
 * signals arrive. requestLetters() gives the other side of the exchange, as the simulated terminal
 * decoded it.
 */
#pragma once

// Runs a command script against a simulated terminal as a terminal runs it, and records what it reports.

#include "cmdscript.h"
#include "simlink.h"

// The connected lambdas write to this object, so it must stay alive and in place while the script
// can still emit. A second run() adds to the same lists.
struct ScriptRun
{
    QStringList events; // "start", "fail:<text>", "timeout", "retry:<n>/<limit>:<reason>", "finished"
    QStringList logs;
    // err and msg hold their defaults until the script finishes, so check finished() before
    // trusting them.
    bool err = false;
    QString msg;
    QPointer<CmdScript> script;

    template<class S> S* run(SimLink& link, S* s)
    {
        script = s;
        QObject::connect(link.probe, &TerminalSimProbe::sigBytes, s, &CmdScript::_sigNewData);
        QObject::connect(s, &CmdScript::sigLogWrite, s, [this](int, const QString& text) { logs << text; });
        QObject::connect(s, &CmdScript::sigCmdScriptStart, s, [this] { events << QStringLiteral("start"); });
        QObject::connect(s, &CmdScript::sigCmdScriptCmdFail, s,
            [this](QUuid, const QString& text) { events << QStringLiteral("fail:") + text; });
        QObject::connect(s, &CmdScript::sigCmdScriptCmdTimeout, s, [this] { events << QStringLiteral("timeout"); });
        QObject::connect(s, &CmdScript::sigCmdScriptCmdRetry, s,
            [this](QUuid, const QString& reason, unsigned int retry, unsigned int limit) {
                events << QStringLiteral("retry:%1/%2:%3").arg(retry).arg(limit).arg(reason);
            });
        QObject::connect(s, &CmdScript::sigCmdScriptFinished, s, [this](QUuid, bool e, const QString& m) {
            events << QStringLiteral("finished");
            err = e;
            msg = m;
        });
        // Comes last, so that signals emitted from within exec() are recorded too.
        s->exec();
        return s;
    }
    bool finished() const { return events.contains(QStringLiteral("finished")); }
    int count(const QString& prefix) const
    {
        // The prefix "retry:" counts all retries, "retry:1/" just the first ones.
        return int(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); }));
    }
    bool logged(const QString& text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString& line) { return line.contains(text); });
    }
};

// The doubled letters of the requests the terminal decoded, in order.
inline QStringList requestLetters(const TerminalSim& sim)
{
    QStringList letters;
    for (const TerminalSim::Request& r : sim.requests())
        letters << QString::fromLatin1(r.letters);
    return letters;
}
