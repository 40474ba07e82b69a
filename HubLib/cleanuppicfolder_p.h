#pragma once

// The picture clean-up: deletes the cameras' dated picture folders ("yyyy-MM-dd" directly under
// [Cameras] Folder) once they are [Cameras] Days old, once right after start-up and then every hour, on a
// thread of its own. Files and folders of other names are never touched.

#include "hublib_global.h"

#include <backgroundthread.h>

#include <QString>

class QTimer;

class HUBLIB_AUTOTEST_EXPORT CleanupPicFolder : public BackgroundThread
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 3600000;

    CleanupPicFolder();
    ~CleanupPicFolder() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

public slots:
    void cleanup();

protected:
    void postConstruct() override;

private:
    QTimer* m_timer = nullptr;
};
