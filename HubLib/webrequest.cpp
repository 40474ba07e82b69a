#include "webrequest_p.h"

#include "logtext.h"
#include "outsidetext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Whether the text holds an object or array inside another, outside its strings. Qt's JSON parser keeps the
// earlier value of a key given twice, when that value is a non-empty object or array, for good: a page could
// make the service grow with each message. A request is one flat object, so such a text is not parsed.
bool nestsContainer(const QByteArray& text)
{
    bool inString = false;
    bool escaped = false;
    int depth = 0;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > 1)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

WebRequest decideWebRequest(const QString& message)
{
    const QByteArray text = message.toUtf8();
    const QJsonObject object = nestsContainer(text) ? QJsonObject() : QJsonDocument::fromJson(text).object();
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
