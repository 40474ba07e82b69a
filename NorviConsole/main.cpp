// NorviConsole: the operator's desktop program, one per user session, with its settings in the INI file beside
// the program (NorviConsole.ini) and its log in log/ beside it.

#include "consolecommandlineparser.h"
#include "mainwindow.h"

#include <logger.h>
#include <qtsingleapplication.h>
#include <settingsini.h>

#include <QNetworkProxyFactory>
#include <QTextStream>

#include <memory>

int main(int argc, char* argv[])
{
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QtSingleApplication app(QStringLiteral("unique_string_guid_norvi_console_app"), argc, argv);
    // A second start brings the running console to the front and ends; it reads no option.
    if (app.isRunning()) {
        app.sendMessage(QString(), 5000);
        return 0;
    }
    const std::unique_ptr<QCommandLineParser> parser(ConsoleCommandLineParser());
    if (!parser->parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << parser->errorText() << Qt::endl;
        return 1;
    }
    SettingsIniOpen();
    LogOpen(nullptr);
    auto* window = new MainWindow(nullptr, parser->isSet(QStringLiteral("unlock")));
    QObject::connect(&app, &QtSingleApplication::messageReceived, window, &MainWindow::messageReceived);
    window->show();
    const int rc = QApplication::exec();
    delete window;
    LogClose();
    SettingsIniClose();
    return rc;
}
