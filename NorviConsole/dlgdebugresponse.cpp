/*
 * Puts a given text into the form's plain-text field. Each setResponse() call replaces the text
 * shown before, and a language change retranslates the form.
 */
#include "dlgdebugresponse.h"

#include "ui_dlgdebugresponse.h"

#include <QEvent>

DlgDebugResponse::DlgDebugResponse(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DlgDebugResponse>())
{
    ui->setupUi(this);
}

DlgDebugResponse::~DlgDebugResponse() = default;

void DlgDebugResponse::setResponse(const QString& text)
{
    ui->plainTextEdit->setPlainText(text);
}

void DlgDebugResponse::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
