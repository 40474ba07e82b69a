#pragma once

#include "norviconsole_global.h"

#include <QTabWidget>

// The main window's tab widget: it tells its tabs when a tab was inserted, so that a tab sets its own title
// once it has its place.
class NORVICONSOLEUI_EXPORT TermTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TermTabWidget(QWidget* parent = nullptr);

signals:
    void sigTabInserted(int index);

protected:
    void tabInserted(int index) override;
};
