#pragma once

#include "norviconsole_global.h"

#include <QTabBar>

// The terminal tabs' bar: each tab carries a strip that tells the result of its terminal's last status
// check, green for success, red for failure, dark grey before the first.
class NORVICONSOLEUI_EXPORT TermTabBar : public QTabBar
{
    Q_OBJECT

public:
    // The tab data that the strip shows; no data: no status yet.
    enum PingState { PingSucceeded = 1, PingFailed = 2 };

    explicit TermTabBar(QWidget* parent = nullptr);

public slots:
    // The on-line state is passed along but does not change the colour.
    void setTabStateColor(int idx, bool online, bool ping);

protected:
    void paintEvent(QPaintEvent* event) override;
};
