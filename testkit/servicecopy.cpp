/*
 * Writes the service's INI file, then starts the program and waits for its log to say it serves.
 * configure() must come before the first serve(), which can be repeated after a stop on the same
 * port.
 */
#include "servicecopy.h"

#include <QRegularExpression>

ServiceCopy::ServiceCopy()
    : ProgramCopy(QStringLiteral("NorviService"))
{
}

bool ServiceCopy::configure(const QStringList& terminalNames, const QString& serviceKeys)
{
    QString ini = QStringLiteral("[Service]\nName=SiteNorth\nPort=%1\n%2\n[Terminals]\nCount=%3\n\n")
                      .arg(port())
                      .arg(serviceKeys)
                      .arg(terminalNames.size());
    // Groups count from 1, the list from 0. Each port stays reserved in the member after its
    // number is written.
    for (int i = 0; i < terminalNames.size(); ++i)
        ini += QStringLiteral("[Terminal%1]\nType=1\nName=%2\nHost=127.0.0.1\nPort=%3\nUdpUse=false\n\n")
                   .arg(i + 1)
                   .arg(terminalNames.at(i))
                   .arg(m_terminalPorts.emplace_back().port());
    return writeIni(ini + QStringLiteral("[Databases]\nCount=0\n"));
}

bool ServiceCopy::serve()
{
    const QString serving = QStringLiteral("Serving \"SiteNorth\" on port %1.").arg(port());
    // The log may hold this line from an earlier start: with one there already, the wait is for
    // two.
    const int before = countLines(QRegularExpression::escape(serving));
    start();
    return waitForLog(serving, before + 1);
}
