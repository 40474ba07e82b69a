#pragma once

#include "norviconsole_global.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DlgAbout;
}

// The console's about box: icon, name and version, and Qt's own about box.
class NORVICONSOLEUI_EXPORT DlgAbout : public QDialog
{
    Q_OBJECT

public:
    explicit DlgAbout(QWidget* parent = nullptr);
    ~DlgAbout() override;

    // The console's version text, one line of dotted numbers.
    static QString versionText();

public slots:
    void aboutQt();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButtonAboutQt_clicked();

private:
    void showVersion();

    std::unique_ptr<Ui::DlgAbout> ui;
};
