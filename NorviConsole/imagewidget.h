#pragma once

#include "norviconsole_global.h"

#include <QWidget>

// The single image page of the main window.
class NORVICONSOLEUI_EXPORT ImageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ImageWidget(QWidget* parent = nullptr);
};
