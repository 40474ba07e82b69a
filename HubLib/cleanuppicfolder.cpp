#include "cleanuppicfolder_p.h"

#include "logtext.h"
#include "settingsini.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QThread>
#include <QTimer>

CleanupPicFolder::CleanupPicFolder()
    : BackgroundThread(true)
{
    Journal::connectToLog(this);
    // A child in the worker's thread, so that it follows stop() back to the owner's thread and goes with the
    // object; a timer left in an ended thread could not be stopped.
    m_timer = new QTimer;
    m_timer->moveToThread(_thread);
    m_timer->setParent(this);
    m_timer->setInterval(IntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CleanupPicFolder::cleanup);
}

CleanupPicFolder::~CleanupPicFolder()
{
    stop();
}

void CleanupPicFolder::postConstruct()
{
    cleanup();
    m_timer->start();
}

void CleanupPicFolder::cleanup()
{
    QString folder = QStringLiteral("./Pic");
    uint days = 100;
    if (SettingsIni* settings = SettingsIniInstance()) {
        folder = settings->valueCamerasFolder();
        days = settings->valueCamerasDays();
    }
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Image folder cleanup in ") + folder + QStringLiteral(" for ") + QString::number(days)
            + QStringLiteral(" days."));
    const QDateTime limit = QDateTime::currentDateTime().addDays(-qint64(days));
    QDir dir(folder);
    bool deleted = false;
    // Links are left out: a link named like an old day would have the content of its target deleted.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& name : names) {
        const QDateTime day = QDateTime::fromString(name, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) {
            LOG_WRITE(LogInfo, QString(),
                QStringLiteral("Folder '") + name + QStringLiteral("' not deleted. Not in yyyy-mm-dd format."));
        } else if (day > limit) {
            LOG_WRITE(LogInfo, QString(),
                QStringLiteral("Folder '") + name + QStringLiteral("' not deleted. Not old enough."));
        } else if (QDir(dir.filePath(name)).removeRecursively()) {
            LOG_WRITE(LogInfo, QString(), QStringLiteral("Folder '") + name + QStringLiteral("' deleted."));
            deleted = true;
        } else {
            LOG_WRITE(LogError, QString(), QStringLiteral("Folder '") + name + QStringLiteral("' not deleted."));
        }
    }
    if (!deleted)
        LOG_WRITE(LogInfo, QString(), QStringLiteral("Nothing deleted."));
}
