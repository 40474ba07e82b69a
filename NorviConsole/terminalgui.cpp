#include "terminalgui.h"

#include "serviceaddress.h"
#include "termtabwidget.h"
#include "ui_terminalgui.h"

#include <clientobject.h>
#include <logtext.h>

#include <QApplication>

TerminalGui::TerminalGui(uint index, QTreeWidget* regTree, TermTabWidget* termTabs)
    : QWidget(termTabs)
    , ui(std::make_unique<Ui::TerminalGui>())
    , terminalIndex(index)
    , regTree(regTree)
    , termTabs(termTabs)
{
    Journal::connectToLog(this);
    ui->setupUi(this);
    connect(termTabs, &TermTabWidget::sigTabInserted, this, &TerminalGui::onTabInserted);
    client = new ClientObject(this);
    ui->labelIndexValue->setText(QString::number(terminalIndex));
    ConnectTermEvents();
}

TerminalGui::~TerminalGui() = default;

void TerminalGui::ConnectTermEvents()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ServiceAddress address = ServiceAddress::fromSettings();
    const QString shown = address.shownUrl();
    // The tab does not retry: the main window builds every tab again after its own reconnection.
    if (client->connect(address.url()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Failed to connect to ") + shown);
        QApplication::restoreOverrideCursor();
        return;
    }
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connected to ") + shown);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Assigned Client UUID: ") + client->clientUuid().toString());
    client->setIndex(terminalIndex);
    m_terminalName = client->termName().toString();
    m_terminalUuid = client->termUuid().toString();
    // The service's texts are shown as they are, never read as markup.
    ui->labelNameValue->setText(m_terminalName);
    QApplication::restoreOverrideCursor();
}

void TerminalGui::onTabInserted(int index)
{
    if (index == termTabs->indexOf(this))
        termTabs->setTabText(index, QStringLiteral("%1. %2").arg(terminalIndex).arg(m_terminalName));
}
