// Serves one simulated Vexa terminal on a loopback TCP port, so that the service and the console can be
// run against terminals that do not exist here.
//   vexa-sim --port N [--family main|87|62] [--regs FILE]
// Port 0 picks a free port; the port in use is printed as "listening on port N".

#include "terminalsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Vexa terminal on a loopback TCP port"));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)"), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption familyOption(
        QStringLiteral("family"), QStringLiteral("main, 87 or 62"), QStringLiteral("FAMILY"), QStringLiteral("main"));
    const QCommandLineOption regsOption(QStringLiteral("regs"),
        QStringLiteral("file of raw registrations to hold, one a line"), QStringLiteral("FILE"));
    parser.addOptions({portOption, familyOption, regsOption});
    parser.process(app);

    TerminalSim sim;
    const QString family = parser.value(familyOption);
    if (family == QLatin1String("87"))
        sim.model.family = TerminalSim::Family::Vexa87;
    else if (family == QLatin1String("62"))
        sim.model.family = TerminalSim::Family::Vexa62;
    else if (family != QLatin1String("main"))
        parser.showHelp(1);
    if (parser.isSet(regsOption)) {
        QFile file(parser.value(regsOption));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream(stderr) << "cannot read " << file.fileName() << '\n';
            return 1;
        }
        while (!file.atEnd()) {
            const QString line = QString::fromLatin1(file.readLine()).trimmed();
            if (!line.isEmpty())
                sim.model.regs << line;
        }
    }
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535 || !sim.listen(quint16(port))) {
        QTextStream(stderr) << "cannot listen on port " << parser.value(portOption) << '\n';
        return 1;
    }
    QTextStream(stdout) << "listening on port " << sim.port() << Qt::endl;
    return app.exec();
}
