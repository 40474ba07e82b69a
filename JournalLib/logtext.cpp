#include "logtext.h"

#include "journallibinitializer.h"
#include "logger.h"
#include "loginbox.h"

#include <QObject>

#include <cstring>

namespace {

// Skips a bracketed run such as "<int, QString>" or "(anonymous namespace)"; returns the index after it.
int skipBracketed(const char* text, int i, char open, char close)
{
    int depth = 0;
    for (; text[i]; ++i) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return i + 1;
    }
    return i;
}

// The index of the '(' that opens the parameter list: the first one outside template arguments that is
// neither part of an operator's name nor an "(anonymous ...)" scope.
int parameterListStart(const char* text)
{
    static const char operatorWord[] = "operator";
    for (int i = 0; text[i]; ++i) {
        if (text[i] == '<') {
            i = skipBracketed(text, i, '<', '>') - 1;
        } else if (std::strncmp(text + i, operatorWord, sizeof operatorWord - 1) == 0) {
            // The operator's symbol ("()", "<", "<<=", ...) runs up to the next '(' after it.
            i += sizeof operatorWord - 1;
            if (std::strncmp(text + i, "()", 2) == 0)
                i += 2;
            while (text[i] && text[i] != '(')
                ++i;
            return i;
        } else if (text[i] == '(') {
            if (std::strncmp(text + i, "(anonymous ", 11) != 0)
                return i;
            i = skipBracketed(text, i, '(', ')') - 1;
        }
    }
    return -1;
}

} // namespace

namespace Journal {

QString qualifiedMethod(const char* prettyFunction)
{
    const int end = parameterListStart(prettyFunction);
    if (end < 0)
        return QString::fromLatin1(prettyFunction);
    // Back from the parameter list (or from an operator's name, whose symbol may hold '<' or '>') to the
    // blank after the return type, "virtual" or "static", or the '*' or '&' of a returned pointer or
    // reference, stepping over template arguments and "(anonymous ...)" scopes.
    const char* op = std::strstr(prettyFunction, "operator");
    int i = op && op - prettyFunction < end ? int(op - prettyFunction) : end;
    for (int depth = 0; i > 0; --i) {
        const char c = prettyFunction[i - 1];
        if (c == '>' || c == ')')
            ++depth;
        else if (c == '<' || c == '(')
            --depth;
        else if (depth == 0 && (c == ' ' || c == '*' || c == '&'))
            break;
    }
    return QString::fromLatin1(prettyFunction + i, end - i);
}

QString logText(const QString& prefix, const QString& message, const char* prettyFunction, const char* file, int line)
{
    return prefix + message + QLatin1String(" [") + qualifiedMethod(prettyFunction) + QLatin1String(" : ")
        + QString::fromUtf8(file) + QLatin1String(" : ") + QString::number(line) + QLatin1Char(']');
}

bool connectToLog(const QObject* object)
{
    if (!LogInstance())
        return false;
    JournalLibInitializer::init();
    // Directly, in the sender's thread: the log's own queue holds the message, bounded, not Qt's.
    return QObject::connect(object, SIGNAL(sigLogWrite(int, QString, quintptr, void*)), LogInbox::instance(),
        SLOT(write(int, QString, quintptr, void*)), Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

} // namespace Journal
