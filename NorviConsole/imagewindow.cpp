#include "imagewindow.h"

ImageWindow::ImageWindow(QWidget* parent)
    : QWidget(parent)
{
}
