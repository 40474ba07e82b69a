#include "globalobject.h"

#include "manager.h"
#include "settingsini.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSaveFile>

GlobalObject* go = new GlobalObject;
bool standAlone = false;
QString appDirPath;
QString appFileName;

void GlobalObject::restart()
{
    SettingsIniOpen();
    SettingsIni* settings = SettingsIniInstance();
    // The script restarts the service that runs now, under the name it runs with.
    const QString serviceName = settings->valueServiceName();
    Manager* manager = ManagerInstance();
    if (!manager->m_serviceConfigFile.isEmpty()) {
        // Changes still pending in the store are written first: later they would be merged into the new
        // file. The new file replaces the old one whole, or not at all.
        settings->sync();
        QSaveFile file(settings->fileName());
        const QByteArray text = manager->m_serviceConfigFile.toUtf8();
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
            manager->m_serviceConfigFile.clear();
    }
    if (standAlone) {
        Manager::restartService = true;
        appDirPath = QCoreApplication::applicationDirPath();
        appFileName = QCoreApplication::applicationName();
        QCoreApplication::quit();
        return;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    QProcess::startDetached(QDir(dir).filePath(QStringLiteral("restart.sh")), {serviceName}, dir);
}
