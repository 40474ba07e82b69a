/*
 * Reads the service's address from the INI settings and builds two URLs on one common base: url()
 * adds the password for connecting, shownUrl() leaves it out for display and logs.
 */
#include "serviceaddress.h"

#include <settingsini.h>

#include <QFile>
#include <QUrl>

namespace {

const QString passwordKey = QStringLiteral("Password");

QUrl baseUrl(const ServiceAddress& address)
{
    QUrl url;
    url.setScheme(QStringLiteral("tcp"));
    url.setHost(address.host);
    url.setPort(int(address.port));
    url.setPath(QStringLiteral("/NorviService"));
    return url;
}

} // namespace

ServiceAddress ServiceAddress::fromSettings()
{
    SettingsIni* settings = SettingsIniInstance();
    ServiceAddress address;
    address.host = settings->valueServiceHost();
    address.port = settings->valueServicePort();
    // The key's presence is tested, not its value, so a key with an empty password restricts the
    // file too.
    if (settings->contains(QStringLiteral("Service/") + passwordKey)) {
        address.password = settings->valueService(passwordKey, QString()).toString();
        QFile::setPermissions(settings->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    }
    return address;
}

bool ServiceAddress::isValid() const
{
    return port >= 1 && port <= 65535;
}

QString ServiceAddress::url() const
{
    QUrl url = baseUrl(*this);
    if (!password.isEmpty())
        url.setPassword(password);
    // Full encoding turns an '@' in the password into %40, so it cannot end the user information
    // early.
    return url.toString(QUrl::FullyEncoded);
}

QString ServiceAddress::shownUrl() const
{
    return baseUrl(*this).toString();
}
