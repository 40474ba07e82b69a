#pragma once

#include "norviconsole_global.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DlgDebugResponse;
}

// A terminal's debug read-out, shown as plain text that the operator can select and copy but not change.
class NORVICONSOLEUI_EXPORT DlgDebugResponse : public QDialog
{
    Q_OBJECT

public:
    explicit DlgDebugResponse(QWidget* parent = nullptr);
    ~DlgDebugResponse() override;

    void setResponse(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::DlgDebugResponse> ui;
};
