#pragma once

// Runs a test function in a network of its own: a copy of the test program inside a new user and network
// namespace (unshare -rn), where the loopback interface is brought up and nothing else exists. A fixed port
// there is the function's alone, whatever other tests run beside it, and the programs it starts inherit the
// namespace.
//
//     if (!OwnNetwork::enter("answersDiscovery", probe))
//         return;
//     ... the test, inside its own network ...
//
// Outside, enter() runs the copy (with the current data tag), reports the copy's failure as this
// function's, and returns false; where no namespace can be made it skips the function with the reason.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest/qtestcase.h>

namespace OwnNetwork {

inline constexpr char marker[] = "NORVI_OWN_NETWORK_IP";

// Inside the copy: the ip program's path, for more set-up than the loopback interface. Outside: empty.
inline QString ipProgram()
{
    return qEnvironmentVariable(marker);
}

// probe: ip arguments that must succeed in a fresh namespace for the test to make sense there.
inline bool enter(const char* function,
    const QStringList& probe
    = {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
{
    if (!ipProgram().isEmpty()) {
        const QStringList loopback {
            QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")};
        return QTest::qVerify(QProcess::execute(ipProgram(), loopback) == 0, "lo up", "", __FILE__, __LINE__);
    }
    const QStringList sbin {
        QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), sbin);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"), sbin);
    QString missing;
    if (ip.isEmpty() || unshare.isEmpty()) {
        missing = QStringLiteral("needs the unshare and ip programs");
    } else {
        QProcess check;
        check.start(unshare, QStringList {QStringLiteral("-rn"), ip} + probe);
        if (!check.waitForFinished(60000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
            missing = QStringLiteral("no network namespace of a user's own here: ")
                + QString::fromLocal8Bit(check.readAllStandardError()).trimmed();
    }
    if (!missing.isEmpty()) {
        // As QSKIP does, without the warning of its variadic macro on one argument.
        QTest::qSkip(qPrintable(missing), __FILE__, __LINE__);
        return false;
    }
    QString selection = QString::fromLatin1(function);
    if (QTest::currentDataTag())
        selection += QLatin1Char(':') + QString::fromLocal8Bit(QTest::currentDataTag());
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), ip);
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    inside.start(unshare, {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(), selection});
    QTest::qVerify(inside.waitForFinished(600000), "finished", "", __FILE__, __LINE__)
        && QTest::qVerify(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0,
            "the copy in its own network passed", "", __FILE__, __LINE__);
    return false;
}

} // namespace OwnNetwork
