#pragma once

#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

// The texts a spy on sigLogWrite recorded.
inline QStringList logTexts(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& args : spy)
        texts << args.at(1).toString();
    return texts;
}
