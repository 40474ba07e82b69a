/*
 * Edits the console's connection and row-colour settings and looks for services on the network.
 * The constructor fills the form from its arguments and the stored settings, opens the UDP socket
 * and sends the first scan. Answers arrive later through readyRead(), which adds them to the tree,
 * and select() copies the chosen row into the host and port fields. A colour choice stays in the
 * dialog's members until accept() has checked the fields, so Cancel leaves the stored settings as
 * they were.
 */
#include "dlgsettings.h"

#include "ui_dlgsettings.h"

#include <logtext.h>
#include <outsidetext.h>
#include <settingsini.h>

#include <QColorDialog>
#include <QEvent>
#include <QIntValidator>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

const QString serviceTag = QStringLiteral("NorviService");

// A number field: its number, or -1 when it holds none (blank, or too long to be one).
int fieldNumber(const QString& text)
{
    bool ok = false;
    // Outer spaces are dropped, so " 80 " gives 80. Text beyond the int range, such as
    // "99999999999", clears ok and gives -1.
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : -1;
}

} // namespace

DlgSettings::DlgSettings(QString host, quint16 port, int adminLock, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DlgSettings>())
{
    // setupUi() also connects the on_<object>_<signal> slots by name. Renaming such a slot or its
    // widget alone breaks the connection without a compile error.
    ui->setupUi(this);
    Journal::connectToLog(this);
    connect(ui->btnScan, &QPushButton::clicked, this, &DlgSettings::scan);
    connect(ui->btnSelect, &QPushButton::clicked, this, &DlgSettings::select);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DlgSettings::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &DlgSettings::reject);

    SettingsIni* settings = SettingsIniInstance();
    altRowColor = settings->valueConsoleAltRowColor();
    useAltRowColor = settings->valueConsoleUseAltRowColor();
    ui->checkBoxRowColor->setChecked(useAltRowColor);
    ui->spinBoxRowColor->setValue(int(settings->valueConsoleAltRowCount()));
    ui->lineEditPassword->setText(settings->valueService(QStringLiteral("Password"), QString()).toString());

    ui->treeScan->setColumnWidth(0, 158);
    ui->treeScan->setColumnWidth(1, 64);
    // Here host, port and adminLock are the parameters, which hide the members of the same names.
    // The members stay empty or 0 until accept() sets them.
    ui->lineEditHost->setText(host);
    ui->lineEditPort->setText(QString::number(port));
    ui->lineEditAdminLock->setText(QString::number(adminLock));
    ui->lineEditAdminLock->setValidator(new QIntValidator(1, 65535, ui->lineEditAdminLock));

    socket = new QUdpSocket(this);
    // Port 0 lets the system pick a free local port, and the answers come back to that port.
    socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    connect(socket, &QUdpSocket::readyRead, this, &DlgSettings::readyRead);
    // Comes last because it uses both the tree and the socket.
    scan();
}

DlgSettings::~DlgSettings() = default;

void DlgSettings::scan()
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Scanning network for services on port %1").arg(discoveryPort));
    ui->treeScan->clear();
    socket->writeDatagram(serviceTag.toUtf8(), QHostAddress::Broadcast, discoveryPort);
}

void DlgSettings::readyRead()
{
    // Drains the queue: readyRead is not emitted for later datagrams while one is left unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        // "NorviService:8080" splits into two parts and is listed; a bare "NorviService" gives one
        // part and is dropped.
        const QStringList parts = QString::fromUtf8(datagram.data()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Anyone on the network may answer: only the exact form is listed.
        if (parts.size() != 2 || parts.first() != serviceTag)
            continue;
        const QString sender = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
        // Kept as text, whatever it holds; accept() checks the number and its range once it is in
        // the port field.
        const QString servicePort = parts.at(1);
        LOG_WRITE(LogInfo, QString(),
            QStringLiteral("Received answer from host ") + sender + QStringLiteral(" on port ")
                + Journal::outsideText(servicePort));
        ui->treeScan->addTopLevelItem(new QTreeWidgetItem(QStringList {sender, servicePort}));
    }
}

void DlgSettings::on_treeScan_itemSelectionChanged()
{
    ui->btnSelect->setEnabled(ui->treeScan->topLevelItemCount() > 0 && ui->treeScan->selectedItems().size() == 1);
}

void DlgSettings::select()
{
    const QList<QTreeWidgetItem*> selected = ui->treeScan->selectedItems();
    if (selected.size() != 1)
        return;
    ui->lineEditHost->setText(selected.first()->text(0));
    ui->lineEditPort->setText(selected.first()->text(1));
}

void DlgSettings::on_checkBoxRowColor_clicked()
{
    useAltRowColor = ui->checkBoxRowColor->isChecked();
}

void DlgSettings::on_pushButtonRowColor_clicked()
{
    const QColor color = QColorDialog::getColor(QColor::fromRgba(altRowColor), this);
    // A cancelled colour dialog returns an invalid colour and the old one stays. Rebuilding the
    // colour from its three channels makes it fully opaque.
    if (color.isValid())
        altRowColor = QColor(color.red(), color.green(), color.blue()).rgb();
}

void DlgSettings::accept()
{
    // Each failed check puts the focus on its field and returns before any member or setting is
    // changed.
    if (ui->lineEditHost->text().trimmed().isEmpty()) {
        ui->lineEditHost->setFocus();
        return;
    }
    const int portNumber = fieldNumber(ui->lineEditPort->text());
    if (portNumber < 1 || portNumber > 65535) {
        ui->lineEditPort->setFocus();
        return;
    }
    const int lockMinutes = fieldNumber(ui->lineEditAdminLock->text());
    // The validator does not keep the field from being left empty; fieldNumber() then gives -1,
    // which is refused here.
    if (lockMinutes < 1) {
        ui->lineEditAdminLock->setFocus();
        return;
    }
    host = ui->lineEditHost->text();
    port = quint16(portNumber);
    adminLock = lockMinutes;
    password = ui->lineEditPassword->text();

    SettingsIni* settings = SettingsIniInstance();
    settings->setValueConsoleUseAltRowColor(useAltRowColor);
    settings->setValueConsoleAltRowColor(altRowColor);
    settings->setValueConsoleAltRowCount(uint(ui->spinBoxRowColor->value()));
    QDialog::accept();
}

void DlgSettings::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
