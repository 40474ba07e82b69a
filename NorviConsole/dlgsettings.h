#pragma once

#include "norviconsole_global.h"

#include <QDialog>

#include <memory>

class QUdpSocket;

namespace Ui {
class DlgSettings;
}

// Where the console reaches the service (host, port, access password), how long the administrator lock
// lasts, and the alternate colouring of the registration list. The dialog finds services on the local
// network itself: it broadcasts "NorviService" to UDP port 54321 and lists every "NorviService:<port>"
// answer with its sender; selecting one copies it into the fields. The caller reads host, port, password
// and adminLock after OK; the dialog stores only the row-colour settings.
class NORVICONSOLEUI_EXPORT DlgSettings : public QDialog
{
    Q_OBJECT

public:
    static constexpr quint16 discoveryPort = 54321;

    DlgSettings(QString host, quint16 port, int adminLock, QWidget* parent = nullptr);
    ~DlgSettings() override;

    QString host;
    quint16 port = 0;
    int adminLock = 0;
    QString password;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

public slots:
    void accept() override;
    void readyRead();
    void scan();
    void select();
    void on_treeScan_itemSelectionChanged();
    void on_pushButtonRowColor_clicked();
    void on_checkBoxRowColor_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::DlgSettings> ui;
    bool useAltRowColor = false;
    uint altRowColor = 0xF0F0F0;
    QUdpSocket* socket = nullptr;
};
