#pragma once

// One terminal's tab: its own RPC connection to the service, with its terminal selected on it. It shows the
// terminal's identity and last status, runs its commands and direct-command lists, and adds its
// registrations to the main window's shared list.

#include "norviconsole_global.h"

#include <registrationlist.h>
#include <status.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QWidget>

#include <memory>

class ClientObject;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TermTabWidget;

namespace Ui {
class TerminalGui;
}

class NORVICONSOLEUI_EXPORT TerminalGui : public QWidget
{
    Q_OBJECT

public:
    // The shared registration list keeps this many rows, whichever tabs added them.
    static constexpr int regRowLimit = 200;
    // A direct command of a list must be done within this time, or the list stops.
    static constexpr int dirCmdStepMs = 1000;

    TerminalGui(uint index, QTreeWidget* regTree, TermTabWidget* termTabs);
    ~TerminalGui() override;

    QString terminalUuid() const { return m_terminalUuid; }
    QString terminalName() const { return m_terminalName; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigEnableControls(bool enabled);
    void sigPingFinished(bool ok, QString name);
    // Administrative functions unlocked or locked, relayed from the main window.
    void sigUnlock(bool unlocked);
    void sigDestroying();
    // Live registrations only, for the alarms.
    void sigNewRegs(RegistrationList regList);
    void sigNewItem(QTreeWidgetItem* item);

public slots:
    void status();
    void send();
    void time();
    void pack();
    void debug();
    void reset();
    void ignoreRegs(bool val);
    void cnf();
    void onWindowActive(bool active);

    void onLastPing(bool val);
    void onIgnoreRegs(bool val);
    void onStatus(Status status);
    void onDebug(QString txt);
    void onTermWorking(bool w);
    void onTimeout();
    void onFail(QString msg);
    void onPingFailed();
    void onPingSucceeded();
    void onRegs(RegistrationList regList);
    void onUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);

    void initDirCmdButtons();
    void executeDirCmdList(int idx);
    void onDirCmdTmr();
    void onTabInserted(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void ConnectTermEvents();
    void layoutByType();
    void colourTab();
    void enableByRule();
    void pingFinished(bool ok, const QString& logText, const char* shownText);
    void sendDirCmdStep();

    std::unique_ptr<Ui::TerminalGui> ui;
    ClientObject* client = nullptr;
    uint terminalIndex;
    QTreeWidget* regTree;
    TermTabWidget* termTabs;
    QString m_terminalName;
    QString m_terminalUuid;
    int terminalType = -1;
    bool usbReader = false;
    bool working = false;
    bool pingOk = false;
    bool firstLastPing = true;

    QMap<int, QString> dirCmdNames;
    QMap<int, QByteArray> dirCmdLists;
    QList<QPushButton*> dirCmdButtons;
    bool dirCmdRunning = false;
    int dirCmdStep = 0;
    int dirCmdListIndex = 0;
    QTimer* dirCmdTimer = nullptr;
};
