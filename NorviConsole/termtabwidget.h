#pragma once

#include "norviconsole_global.h"

#include <QTabWidget>

// The main window's tab widget for the terminal tabs: its bar shows each tab's last status check, and it
// tells its tabs when a tab was inserted, so that a tab sets its own title once it has its place.
class NORVICONSOLEUI_EXPORT TermTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TermTabWidget(QWidget* parent = nullptr);

signals:
    void _sigSetTabStateColor(int idx, bool online, bool ping);
    void sigTabInserted(int index);

public slots:
    void setTabStateColor(int idx, bool online, bool ping);

protected:
    void tabInserted(int index) override;
};
