/*
 * Keeps each tab's last check result in the tab's own data and paints it as a strip, so the result
 * stays with its tab when others are inserted or removed.
 */
#include "termtabbar.h"

#include <QPainter>
#include <QVariant>

TermTabBar::TermTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

void TermTabBar::setTabStateColor(int idx, bool online, bool ping)
{
    Q_UNUSED(online)
    const int state = ping ? PingSucceeded : PingFailed;
    // A tab without data gives 0, which equals neither state, so its first result is stored.
    if (idx < 0 || idx >= count() || tabData(idx).toInt() == state)
        return;
    setTabData(idx, state);
    update();
}

void TermTabBar::paintEvent(QPaintEvent* event)
{
    // The base class paints first, or the tabs would cover the strips.
    QTabBar::paintEvent(event);
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i).adjusted(6, 0, -6, 0);
        const int top = tab.top() + (i == currentIndex() ? 3 : 4);
        const QVariant state = tabData(i);
        const QColor colour = !state.isValid() ? QColor(Qt::darkGray)
            : state.toInt() == PingSucceeded   ? QColor(Qt::green)
                                               : QColor(Qt::red);
        painter.fillRect(QRect(tab.left(), top, tab.width(), 4), colour);
    }
}
