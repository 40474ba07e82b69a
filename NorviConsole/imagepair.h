#pragma once

// One registration's pictures and texts in the image grid, keyed by the registration's counter.

#include "norviconsole_global.h"

#include <registration.h>

#include <QPixmap>
#include <QString>

struct NORVICONSOLEUI_EXPORT ImagePair
{
    explicit ImagePair(int counter = 0)
        : counter(counter)
    {
    }

    int counter = 0;
    QPixmap pixCam;
    QPixmap pixEmp;
    QString id = QStringLiteral("?");
    QString firstName = QStringLiteral("?");
    QString lastName = QStringLiteral("?");
    Registration reg;
};
