#pragma once

#include "norviconsole_global.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DlgPassword;
}

// Asks for the administrator password and checks it against the password file, "./NorviConsole.dat" in
// the working directory, which holds the 20 bytes of the password's SHA-1 digest and nothing else. In
// change mode it also asks for a new password twice and, once the old one is right, stores its digest.
class NORVICONSOLEUI_EXPORT DlgPassword : public QDialog
{
    Q_OBJECT

public:
    static const QString passwordFile;

    explicit DlgPassword(bool change, QWidget* parent = nullptr);
    ~DlgPassword() override;

signals:
    void editing(bool change);

public slots:
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void setLabelText();
    bool writeDigest(const QString& password);

    std::unique_ptr<Ui::DlgPassword> ui;
    const bool m_change;
};
