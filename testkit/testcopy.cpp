#include "testcopy.h"

#include "programcopy.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace TestCopy {

bool isCopy()
{
    return qEnvironmentVariableIsSet(ProgramCopy::buildBinVariable);
}

int run(const QStringList& arguments)
{
    ProgramCopy copy(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    copy.setEnvironment(QString::fromLatin1(ProgramCopy::buildBinVariable), QCoreApplication::applicationDirPath());
    // What a program keeps at run time (the console's single-instance lock and socket) stays in the copy's
    // folder, away from another run and from a real session.
    copy.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), copy.path(QString()));
    copy.process().setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(arguments);
    if (!copy.process().waitForFinished(-1)) {
        qCritical("the copy of the test program did not run: %s", qPrintable(copy.process().errorString()));
        return 1;
    }
    if (copy.process().exitStatus() != QProcess::NormalExit) {
        // A crash after the last test line (at exit) shows nowhere else.
        qCritical("the copy of the test program crashed, signal %d", copy.process().exitCode());
        return 1;
    }
    return copy.process().exitCode();
}

} // namespace TestCopy
