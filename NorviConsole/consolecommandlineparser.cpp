/*
 * Builds a heap-allocated parser, owned by the caller, that reads -unlock as one long option.
 */
#include "consolecommandlineparser.h"

QCommandLineParser* ConsoleCommandLineParser()
{
    auto* parser = new QCommandLineParser;
    parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser->addOption(QCommandLineOption(QStringLiteral("unlock")));
    return parser;
}
