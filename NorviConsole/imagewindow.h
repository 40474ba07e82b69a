#pragma once

#include "norviconsole_global.h"

#include <QWidget>

// The image grid page of the main window.
class NORVICONSOLEUI_EXPORT ImageWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ImageWindow(QWidget* parent = nullptr);
};
