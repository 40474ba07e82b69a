// A program that runs in a copy of itself, for the test of ProcessKit. The copy ends as its first argument
// says: with that exit code, by abort(), or, given "hold", it starts a program copy of its own ("wait"),
// prints its own and that program's process IDs on a line and waits for good.

#include "programcopy.h"
#include "testcopy.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!TestCopy::isCopy())
        return TestCopy::run(app.arguments().mid(1));
    const QString how = app.arguments().value(1);
    if (how == QLatin1String("abort"))
        std::abort();
    if (how == QLatin1String("wait"))
        return app.exec();
    if (how != QLatin1String("hold"))
        return how.toInt();
    ProgramCopy child(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    child.start({QStringLiteral("wait")});
    if (!child.process().waitForStarted(ProgramCopy::startTimeoutMs))
        return 2;
    std::printf("%lld %lld\n", QCoreApplication::applicationPid(), child.process().processId());
    std::fflush(stdout);
    return app.exec();
}
