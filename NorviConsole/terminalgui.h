#pragma once

// One terminal's tab: its own RPC connection to the service, with its terminal selected on it.

#include "norviconsole_global.h"

#include <QWidget>

#include <memory>

class ClientObject;
class QTreeWidget;
class TermTabWidget;

namespace Ui {
class TerminalGui;
}

class NORVICONSOLEUI_EXPORT TerminalGui : public QWidget
{
    Q_OBJECT

public:
    TerminalGui(uint index, QTreeWidget* regTree, TermTabWidget* termTabs);
    ~TerminalGui() override;

    QString terminalUuid() const { return m_terminalUuid; }
    QString terminalName() const { return m_terminalName; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // Administrative functions unlocked or locked, relayed from the main window.
    void sigUnlock(bool unlocked);

private slots:
    void onTabInserted(int index);

private:
    void ConnectTermEvents();

    std::unique_ptr<Ui::TerminalGui> ui;
    ClientObject* client = nullptr;
    uint terminalIndex;
    QTreeWidget* regTree;
    TermTabWidget* termTabs;
    QString m_terminalName;
    QString m_terminalUuid;
};
