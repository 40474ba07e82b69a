/*
 * Checks the text of an INI file before it is taken as the service's configuration.
 * serviceConfigRefusal() writes the text to a temporary file, opens it through SettingsIni and
 * asks one helper each for the ports, the list counts and the access password. Each helper returns
 * an empty string or one sentence, and the sentences are joined, so the client sees the faults
 * together.
 */
#include "serviceconfigcheck.h"

#include "accesspassword.h"
#include "listcaps.h"
#include "outsidetext.h"
#include "settingsini.h"

#include <QStringList>
#include <QTemporaryFile>

namespace {

// A port the service can listen on and tell its clients: text that is not a number reads as 0.
QString portFault(SettingsIni& settings, const QString& key, uint port)
{
    if (port >= 1 && port <= 65535)
        return QString();
    // The port has lost the original text by now, so the setting is read again to quote what was
    // written.
    const QString text = settings.valueService(key, QString()).toString();
    return QStringLiteral("[Service] %1 \"%2\" is not a port number from 1 to 65535.")
        .arg(key, Journal::outsideText(text));
}

QString capFault(SettingsIni& settings, const ListCap& cap)
{
    // Text that is not a number reads as 0 and passes; a count equal to the cap passes too.
    const uint count = settings.value(QLatin1String(cap.group), QLatin1String(cap.key), 0).toUInt();
    if (count <= cap.most)
        return QString();
    return QStringLiteral("[%1] %2=%3 is more than the service loads (at most %4).")
        .arg(QLatin1String(cap.group), QLatin1String(cap.key))
        .arg(count)
        .arg(cap.most);
}

// The hash itself never reaches a log line or an answer.
QString passwordFault(SettingsIni& settings)
{
    // Only parsed, not derived, so even a huge round count costs nothing here.
    const AccessPassword password(settings.valueService(QStringLiteral("AccessPassword"), QString()).toString());
    if (!password.isSet())
        return QString();
    if (!password.isWellFormed())
        return QStringLiteral("[Service] AccessPassword is not a password hash: every client would be refused.");
    // A text with more rounds than the service's own hash can still be well formed: 100000 passes,
    // 100001 is refused here.
    if (password.rounds() > AccessPassword::iterations)
        return QStringLiteral("[Service] AccessPassword takes %1 rounds, more than the %2 of the service's own hash: "
                              "every connection would wait for it.")
            .arg(password.rounds())
            .arg(AccessPassword::iterations);
    return QString();
}

} // namespace

QString serviceConfigRefusal(const QString& iniText)
{
    // The store reads only files: the text is read from a private copy, as the service would read it.
    QTemporaryFile file;
    // Compared by its UTF-8 size below, because write() counts bytes and not characters. The flush
    // matters as well: the settings open the file by name and would miss what is still buffered.
    const QByteArray bytes = iniText.toUtf8();
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("The configuration could not be checked: %1.").arg(file.errorString());
    SettingsIni settings(file.fileName());
    if (settings.status() == QSettings::FormatError)
        return QStringLiteral("The configuration is not the text of an INI file.");

    // The web port is checked only when the web is in use, so an unused bad value does not block
    // the text.
    QStringList faults {portFault(settings, QStringLiteral("Port"), settings.valueServicePort())};
    if (settings.valueServiceUseWeb())
        faults << portFault(settings, QStringLiteral("PortWeb"), settings.valueServicePortWeb());
    for (const ListCap& cap : ListCaps::all)
        faults << capFault(settings, cap);
    faults << passwordFault(settings);
    // Helpers without a fault left empty strings; removed here, they add no stray spaces, and a
    // text without faults gives an empty result.
    faults.removeAll(QString());
    return faults.join(QLatin1Char(' '));
}
