#include "webrequest_p.h"

#include "logtext.h"
#include "outsidetext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

WebRequest decideWebRequest(const QString& message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString request = object.value(QLatin1String("Request")).toString();
    const QJsonValue value = object.value(QLatin1String("Value"));

    if (request == QLatin1String("TermCount"))
        return {WebRequest::AskTermCount, 0, LogInfo, QStringLiteral("Asking for terminal count.")};
    if (request == QLatin1String("SetTermIdx")) {
        const int index = value.toInt();
        if (index < 1)
            return {WebRequest::LogOnly, 0, LogError, QStringLiteral("Invalid terminal index %1").arg(index)};
        return {WebRequest::SelectTerminal, uint(index), LogInfo,
            QStringLiteral("Setting terminal index to %1").arg(index)};
    }
    if (request == QLatin1String("Status"))
        return {WebRequest::AskStatus, 0, LogInfo, QStringLiteral("Status.")};
    if (request == QLatin1String("ExecDirCmd")) {
        // toInt() gives the fallback for texts, fractions and numbers beyond int.
        const int number = value.isDouble() ? value.toInt(-1) : -1;
        if (number < 0)
            return {WebRequest::LogOnly, 0, LogError, QStringLiteral("Invalid direct command number")};
        return {WebRequest::RunDirectCommand, uint(number), LogInfo,
            QStringLiteral("Executing direct command number %1").arg(number)};
    }
    return {WebRequest::LogOnly, 0, LogError, QStringLiteral("Unknown request ") + Journal::outsideText(request)};
}
