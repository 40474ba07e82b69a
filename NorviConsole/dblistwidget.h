#pragma once

#include "norviconsole_global.h"

#include <QWidget>

// The database list under the terminal tabs of the main window.
class NORVICONSOLEUI_EXPORT DbListWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DbListWidget(QWidget* parent = nullptr);
};
