#pragma once

// The console's one top-level window: its own RPC client to the service, kept connected by a background probe
// while the service is unreachable; a tab per terminal of the service; the tray icon; the language.

#include "norviconsole_global.h"
#include "serviceaddress.h"

#include <backgroundconnector.h>
#include <registration.h>

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QProcess>
#include <QModelIndex>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <memory>

class ClientObject;
class QMenu;
class QTimer;
class ServiceControl;
class QTreeWidgetItem;
class TerminalGui;

namespace Ui {
class MainWindow;
}

class NORVICONSOLEUI_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // unlockRequested: the command line asked to start with the administrative functions unlocked. Tests give
    // the probe a shorter period.
    explicit MainWindow(QWidget* parent = nullptr, bool unlockRequested = false,
        int probePeriodMs = BackgroundConnector::ProbePeriodMs);
    ~MainWindow() override;

    bool unlockRequested() const { return m_unlockRequested; }

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigImageAvailable(int camIdx, QByteArray picture, Registration reg);
    void sigDestroyBackgroundConnector();
    void sigEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName, bool forced);
    void sigCamEnabled(bool enabled);
    void sigUnlock(bool unlocked);

public slots:
    void connectToService();
    void onDisconnected();
    void onTermAdded(uint i);
    void onRemoteTermDisconnected(QString uuid);
    void pingFinished(bool succ, QString term);
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showFirstTrayMessage();
    void showFromTray();
    void quit();
    void messageReceived(QString msg);
    void about();
    void onLangEnglish();
    void onLangSerbian();
    void onLangSerbianLat();
    void settings();
    void unlock();
    void lock();
    void changePassword();
    void on_actionStartService_triggered();
    void on_actionStopService_triggered();
    void onProcessError(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onNewItem(QTreeWidgetItem* itm);
    // Both are wired by name by the form.
    void on_actionClear_triggered();
    void on_treeWidget_clicked(QModelIndex index);
    void showImages();
    void showImageWidget();
    void goBack();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void readSettings();
    void startBackgroundConnector();
    void clearTerminalTabs();
    void addTerminalTab(uint index);
    void showTrayMessage(const QString& text, int icon, int msecs);
    void setServiceActionTexts();
    void loadTranslation(const QString& resource, int lang);
    void connectActions();
    // Runs the password dialog in unlock mode; true when the password was accepted.
    bool askPassword();
    void setAdminActions(bool enabled, bool serviceConfig);
    void startStopService(const QString& command);
    void showError(const QString& text);
    void wireImagePages();
    void resetColumnWidths();
    void widenColumns(QTreeWidgetItem* item);
    void fitRegistrationList();

    std::unique_ptr<Ui::MainWindow> ui;
    ClientObject* client = nullptr;
    QList<TerminalGui*> terminalTabs;
    ServiceAddress service;
    QString currentServiceName;
    int adminLockMinutes = 30;
    bool m_unlockRequested = false;
    int m_probePeriodMs = BackgroundConnector::ProbePeriodMs;
    bool unlockOption = false;
    bool unlocked = false;
    // Locks the administrative functions again AdminLock minutes after the last unlock, password change or
    // service configuration; it never runs before the first of them.
    QTimer* lockTimer = nullptr;
    ServiceControl* serviceControl = nullptr;
    bool camerasEnabled = false;
    int rowCounter = 0;
    Qt::WindowStates savedWindowState;
    QTranslator translator;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QIcon iconNormal;
    QIcon iconGray;
    // What connectToService() wires on the client, taken down again when the service is lost.
    QList<QMetaObject::Connection> clientConnections;
};
