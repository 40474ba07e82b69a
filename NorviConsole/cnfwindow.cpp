#include "cnfwindow.h"

#include <QTimer>

CnfWindow::CnfWindow(ClientObject* client, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Told from the event loop, once whoever made the window has connected to it.
    QTimer::singleShot(0, this, [this] { emit cnfWindowActive(true); });
}

CnfWindow::~CnfWindow()
{
    emit cnfWindowActive(false);
}
