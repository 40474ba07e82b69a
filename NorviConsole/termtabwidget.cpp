#include "termtabwidget.h"

TermTabWidget::TermTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
}

void TermTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    emit sigTabInserted(index);
}
