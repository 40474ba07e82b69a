// A small program for the tests: it opens the process-wide settings on its own INI file, prints what it
// reads, optionally writes a port, and closes the store (which writes the change back).
#include "settingsini.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SettingsIniOpen();
    SettingsIni* settings = SettingsIniInstance();
    QTextStream out(stdout);
    out << settings->fileName() << '\n'
        << settings->valueServicePort(12345) << '\n'
        << settings->valueServiceName(QStringLiteral("NorviService")) << '\n'
        << settings->valueTerminalName(1, QString()) << '\n';
    if (app.arguments().contains(QStringLiteral("write")))
        settings->setValueServicePort(777);
    SettingsIniClose();
    return 0;
}
