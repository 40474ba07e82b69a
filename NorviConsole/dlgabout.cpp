/*
 * Fills the version label from the compiled-in version text, at construction and again after each
 * language change.
 */
#include "dlgabout.h"

#include "ui_dlgabout.h"

#include <QApplication>
#include <QEvent>

DlgAbout::DlgAbout(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DlgAbout>())
{
    ui->setupUi(this);
    showVersion();
}

DlgAbout::~DlgAbout() = default;

QString DlgAbout::versionText()
{
    return QStringLiteral(NORVI_CONSOLE_VERSION);
}

void DlgAbout::aboutQt()
{
    QApplication::aboutQt();
}

void DlgAbout::on_pushButtonAboutQt_clicked()
{
    aboutQt();
}

void DlgAbout::showVersion()
{
    // Section 0 is the text before the first line break, so "1.2\n3" would show as "1.2".
    ui->labelVersion->setText(versionText().section(QLatin1Char('\n'), 0, 0));
}

void DlgAbout::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showVersion();
    }
    QDialog::changeEvent(event);
}
