// Starts the service control program as the console does (NORVI_SERVICE_CONTROL, else systemctl) with its
// own arguments, passes its error text on and ends with its exit code; first it prints its working
// directory and XDG_RUNTIME_DIR, one a line, for the test of ConsoleProcess.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n%s\n", qPrintable(QDir::currentPath()), qgetenv("XDG_RUNTIME_DIR").constData());
    QString program = qEnvironmentVariable("NORVI_SERVICE_CONTROL");
    if (program.isEmpty())
        program = QStringLiteral("systemctl");
    QProcess control;
    control.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    control.start(program, app.arguments().mid(1));
    if (!control.waitForFinished(60000) || control.exitStatus() != QProcess::NormalExit)
        return 127;
    return control.exitCode();
}
