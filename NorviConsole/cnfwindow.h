#pragma once

#include "norviconsole_global.h"

#include <QWidget>

class ClientObject;

// The configuration window of the terminal selected on a tab's RPC connection: a top-level window of its
// own, which goes when it is closed and never keeps the program running. It tells the tab while it is open.
class NORVICONSOLEUI_EXPORT CnfWindow : public QWidget
{
    Q_OBJECT

public:
    // The editor of the configuration memory works on the given connection; the window itself uses none.
    CnfWindow(ClientObject* client, QWidget* parent = nullptr);
    ~CnfWindow() override;

signals:
    void cnfWindowActive(bool active);
};
