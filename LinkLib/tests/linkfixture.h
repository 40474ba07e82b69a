#pragma once

// What the terminal tests share: the program's own INI file, opened fresh for each case with the terminal's
// group in it; a recorder of the terminal's log lines with the time each came; and a TCP terminal wired to
// a simulated terminal on loopback, waited for until its first ping is answered.
//
// The programs that open the INI file run in a copy of themselves (NORVI_TEST_MAIN_IN_COPY): two runs of one
// program at once would otherwise share the file beside it, and one's OnLine=0 or Maintenance would turn the
// other's terminal off-line.

#include "logtext.h"
#include "settingsini.h"
#include "terminal.h"
#include "terminalsim.h"
#include "terminaltcp.h"
#include "testcopy.h"
#include "warningguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QVariantMap>
#include <QtTest>

#include <memory>

// The program's INI file, emptied, holding [Terminal<idx>] with the given keys.
inline void openIni(int idx, const QVariantMap& keys)
{
    SettingsIniClose();
    const QString path = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    QFile::remove(path);
    SettingsIniOpen();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        SettingsIniInstance()->setValueTerminal(idx, it.key(), it.value());
}

inline void closeIni()
{
    const QString path = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    SettingsIniClose();
    QFile::remove(path);
}

// The gap between a terminal's opening attempts and the wait for a serial line's first ping in the tests
// that only wait for them to pass; the tests of the 5000 ms and the 2000 ms themselves leave the terminal's.
constexpr int shortRetryMs = 100;
constexpr int shortFirstPingMs = 100;

// A loopback port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The terminal's log lines with their times since the recorder was made. A message is matched with the
// location suffix that follows it, so " opened" does not match " opened twice".
class LogRecorder
{
public:
    explicit LogRecorder(Terminal* terminal)
    {
        m_clock.start();
        QObject::connect(terminal, &Terminal::sigLogWrite, terminal, [this](int level, const QString& text) {
            m_lines.append({m_clock.elapsed(), level, text});
        });
    }

    int count(const QString& message) const { return times(message).size(); }
    QList<qint64> times(const QString& message) const
    {
        QList<qint64> found;
        for (const Line& line : m_lines)
            if (line.text.startsWith(message + QStringLiteral(" [")))
                found << line.ms;
        return found;
    }
    int level(const QString& message) const
    {
        for (const Line& line : m_lines)
            if (line.text.startsWith(message + QStringLiteral(" [")))
                return line.level;
        return -1;
    }
    // The position of the first line with the message at or after `from`, -1 when there is none.
    int indexOf(const QString& message, int from = 0) const
    {
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines.at(i).text.startsWith(message + QStringLiteral(" [")))
                return i;
        return -1;
    }
    QStringList texts() const
    {
        QStringList all;
        for (const Line& line : m_lines)
            all << line.text;
        return all;
    }
    qint64 now() const { return m_clock.elapsed(); }

private:
    struct Line
    {
        qint64 ms;
        int level;
        QString text;
    };
    QElapsedTimer m_clock;
    QList<Line> m_lines;
};

// The letters of the requests the simulated terminal has decoded, with the time each came.
class RequestRecorder
{
public:
    explicit RequestRecorder(TerminalSim* sim)
    {
        m_clock.start();
        QObject::connect(sim, &TerminalSim::sigRequest, sim, [this](const QByteArray& letters) {
            m_requests.append({m_clock.elapsed(), letters});
        });
    }
    QList<qint64> times(const QByteArray& letters) const
    {
        QList<qint64> found;
        for (const auto& request : m_requests)
            if (request.second == letters)
                found << request.first;
        return found;
    }
    qint64 now() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QList<QPair<qint64, QByteArray>> m_requests;
};

// A configured TCP terminal (index 1, named T1, no device-server programming) on a simulated terminal.
struct SimTerminal
{
    TerminalSim sim;
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<LogRecorder> log;
    std::unique_ptr<QSignalSpy> pings;

    // Extra settings of the terminal's group go in `keys`; T is the kind of terminal.
    template<class T = TerminalTcp> bool start(const QVariantMap& keys = {})
    {
        if (!sim.listen())
            return false;
        QVariantMap all {{QStringLiteral("Name"), QStringLiteral("T1")}, {QStringLiteral("Type"), 1},
            {QStringLiteral("Host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("Port"), sim.port()},
            {QStringLiteral("UdpUse"), false}};
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            all.insert(it.key(), it.value());
        openIni(1, all);
        terminal = std::make_unique<T>(1, nullptr);
        terminal->setRetryDelayForTest(shortRetryMs);
        log = std::make_unique<LogRecorder>(terminal.get());
        pings = std::make_unique<QSignalSpy>(terminal.get(), &Terminal::sigPingSucceeded);
        return true;
    }
    // The first ping answered: the terminal is open and free.
    bool ready()
    {
        return QTest::qWaitFor([this] { return !pings->isEmpty(); }, 15000);
    }

    ~SimTerminal()
    {
        pings.reset();
        terminal.reset();
        closeIni();
    }
};
