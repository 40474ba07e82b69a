// NorviService: the site service for the Vexa terminals, run from the INI file beside the program
// (NorviService.ini), in the foreground or by systemd (--service).

#include "accesspasswordoption.h"
#include "localzone.h"
#include "manager.h"
#include "servicehost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// After a plain program's restart request: the program replaces itself with a fresh start of its own
// file and arguments, keeping its process ID and its place in the foreground of its terminal. Sockets and
// files are closed or close-on-exec by then. Should that fail, a new process is started instead.
void startAgain(const std::vector<char*>& arguments)
{
    const QString program = QCoreApplication::applicationFilePath();
    std::fflush(nullptr);
    ::execv(QFile::encodeName(program).constData(), arguments.data());
    QProcess::startDetached(program, QCoreApplication::arguments().mid(1), QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone();
    // Kept before QCoreApplication may take options out of argv.
    const std::vector<char*> arguments(argv, argv + argc + 1);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVI_SERVICE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vexa terminal and registration service. Settings: the INI file beside the program."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("Run as a system service: a restart request starts restart.sh beside the program."));
    const QCommandLineOption setPasswordOption(QStringLiteral("set-access-password"),
        QStringLiteral("Read the clients' access password as one line from standard input, store its hash, exit."));
    const QCommandLineOption clearPasswordOption(
        QStringLiteral("clear-access-password"), QStringLiteral("Admit every client again, exit."));
    parser.addOptions({serviceOption, setPasswordOption, clearPasswordOption});
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()
        || (parser.isSet(setPasswordOption) && parser.isSet(clearPasswordOption))) {
        if (!parser.errorText().isEmpty())
            QTextStream(stderr) << parser.errorText() << Qt::endl;
        parser.showHelp(1);
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(QCoreApplication::arguments()); // shows Qt's options as well, and exits
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(setPasswordOption)) {
        QTextStream in(stdin);
        return setAccessPassword(in);
    }
    if (parser.isSet(clearPasswordOption))
        return clearAccessPassword();

    const int rc = ServiceHost(parser.isSet(serviceOption)).run();
    if (rc == ServiceHost::ExitOk && Manager::restartService)
        startAgain(arguments);
    return rc;
}
