/*
 * A plain widget that adds nothing to QWidget but its type.
 */
#include "dblistwidget.h"

DbListWidget::DbListWidget(QWidget* parent)
    : QWidget(parent)
{
}
