#include "imagewidget.h"

ImageWidget::ImageWidget(QWidget* parent)
    : QWidget(parent)
{
}
