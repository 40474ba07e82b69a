/*
 * Puts its own TermTabBar in place and passes tab colours to it by signal; insertions are
 * announced only after QTabWidget has handled them.
 */
#include "termtabwidget.h"

#include "termtabbar.h"

TermTabWidget::TermTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    auto* bar = new TermTabBar(this);
    setTabBar(bar);
    connect(this, &TermTabWidget::_sigSetTabStateColor, bar, &TermTabBar::setTabStateColor);
}

void TermTabWidget::setTabStateColor(int idx, bool online, bool ping)
{
    emit _sigSetTabStateColor(idx, online, ping);
}

void TermTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    emit sigTabInserted(index);
}
