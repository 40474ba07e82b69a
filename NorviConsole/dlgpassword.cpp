/*
 * Compares the digest of the typed password with the one in the password file and, in change mode,
 * writes a new digest. All of this runs in accept(), which closes the dialog only when each step
 * has succeeded and otherwise returns with it still open. The file holds raw bytes while Sha1()
 * gives hex text, so the digest is converted on reading and on writing.
 */
#include "dlgpassword.h"

#include "ui_dlgpassword.h"

#include <cipherlib.h>

#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>

const QString DlgPassword::passwordFile = QStringLiteral("./NorviConsole.dat");

DlgPassword::DlgPassword(bool change, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DlgPassword>())
    , m_change(change)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DlgPassword::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &DlgPassword::reject);
    for (QWidget* widget : {static_cast<QWidget*>(ui->labelNew), static_cast<QWidget*>(ui->lineEditNewPassword),
             static_cast<QWidget*>(ui->labelNewConfirm), static_cast<QWidget*>(ui->lineEditNewPassword2)})
        connect(this, &DlgPassword::editing, widget, &QWidget::setVisible);
    setLabelText();
    // Shows or hides the four new-password widgets. It must follow the connections above and
    // precede adjustSize(), which fits the dialog to what is visible.
    emit editing(m_change);
    adjustSize();
}

DlgPassword::~DlgPassword() = default;

void DlgPassword::setLabelText()
{
    if (m_change)
        ui->label->setText(tr("Old password"));
}

void DlgPassword::accept()
{
    QFile file(passwordFile);
    // Without a password file nobody can unlock; the console never makes one itself.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Upper-case hex, as the comparison below is case-sensitive: a byte 0x0a becomes "0A".
    const QString stored = QString::fromLatin1(file.readAll().toHex().toUpper());
    file.close();
    if (Sha1(ui->lineEditPassword->text()) != stored) {
        QMessageBox::critical(this, tr("Error"), tr("Invalid password."));
        return;
    }
    if (m_change) {
        const QString newPassword = ui->lineEditNewPassword->text();
        if (newPassword.isEmpty() || newPassword != ui->lineEditNewPassword2->text()) {
            QMessageBox::critical(this, tr("Error"), tr("New password is empty or doesn't match."));
            return;
        }
        if (!writeDigest(newPassword))
            return;
    }
    QDialog::accept();
}

bool DlgPassword::writeDigest(const QString& password)
{
    // Replaced whole or not at all: a failed write leaves the old password valid.
    QSaveFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromHex(Sha1(password).toLatin1()));
    // commit() also reports an earlier failed write, so the result of write() needs no check of
    // its own.
    return file.commit();
}

void DlgPassword::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // retranslateUi() puts the form's own label text back, so the change-mode text is set
        // again.
        setLabelText();
    }
    QDialog::changeEvent(event);
}
