/*
 * Runs the operator's window as a loop between two states, waiting for the service and connected
 * to it. startBackgroundConnector() creates a probe, whose connectionAvailable signal runs
 * connectToService(); that builds the terminal tabs and wires the client, and onDisconnected()
 * undoes it and starts a new probe. Changed settings go through the same loop. Pictures travel
 * from the client through the window's own signals to the grid and the single view, which share a
 * stack with the registration list. A second, separate state is the administrative lock, held in
 * unlocked and announced by sigUnlock.
 */
#include "mainwindow.h"

#include "dlgabout.h"
#include "dlgpassword.h"
#include "dlgsettings.h"
#include "imagewidget.h"
#include "imagewindow.h"
#include "servicecontrol.h"
#include "terminalgui.h"
#include "ui_mainwindow.h"

#include <clientobject.h>
#include <logtext.h>
#include <settingsini.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <limits>

namespace {

// The wait cursor for the whole of a blocking call to the service.
class WaitCursor
{
public:
    // Qt keeps override cursors on a stack, so this call must be matched by exactly one restore;
    // the destructor gives it on early returns too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

constexpr int trayMessageMs = 3000;

} // namespace

// The order matters: the form comes before anything that touches ui, the lock timer before
// readSettings(), which sets its interval, and readSettings() before the probe, which needs the
// service address.
MainWindow::MainWindow(QWidget* parent, bool unlockRequested, int probePeriodMs)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , m_unlockRequested(unlockRequested)
    , m_probePeriodMs(probePeriodMs)
{
    ui->setupUi(this);
    // The stack holds the registration list as page 0, the image grid as page 1 and the single
    // view as page 2; showImages() and goBack() rely on these numbers.
    ui->stackWidget->setCurrentIndex(0);
    // The console lives in the tray: closing this window, or any other top-level window while this one is
    // hidden, leaves the program running; only Exit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    connectActions();
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &MainWindow::goBack);
    // With the application-wide context Escape also works while another window of the program is
    // active, not just this one.
    escape->setContext(Qt::ApplicationShortcut);
    rowCounter = 0;

    SettingsIni* settings = SettingsIniInstance();
    // Loaded before the password prompt further down, so that dialog can already appear
    // translated. Values other than 1 and 2 install no translator.
    switch (settings->valueConsoleLang()) {
    case 1:
        onLangSerbian();
        break;
    case 2:
        onLangSerbianLat();
        break;
    default:
        break;
    }

    serviceControl = new ServiceControl(this);
    // A program that cannot be started reports errorOccurred and never finished, so both signals
    // are needed to catch every failure.
    connect(serviceControl->process(), &QProcess::errorOccurred, this, &MainWindow::onProcessError);
    connect(serviceControl->process(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        &MainWindow::onProcessFinished);
    // The timer would repeat, but lock() stops it, so one start gives one locking. Its interval is
    // set later by readSettings().
    lockTimer = new QTimer(this);
    lockTimer->setObjectName(QStringLiteral("lockTimer"));
    connect(lockTimer, &QTimer::timeout, this, &MainWindow::lock);

    // Asked once: a refused or cancelled password starts the console locked, as without the option.
    unlockOption = m_unlockRequested && askPassword();
    unlocked = unlockOption;
    // Unlock is wired to setDisabled and the other two to setEnabled, so one signal switches the
    // three actions in opposite directions.
    connect(this, &MainWindow::sigUnlock, ui->actionUnlock, &QAction::setDisabled);
    connect(this, &MainWindow::sigUnlock, ui->actionLock, &QAction::setEnabled);
    connect(this, &MainWindow::sigUnlock, ui->actionChangePassword, &QAction::setEnabled);
    if (unlockOption) {
        emit sigUnlock(true);
        // Service configuration stays off because there is no connection yet; connectToService()
        // enables it if the console is still unlocked.
        setAdminActions(true, false);
    }

    // The hidden column carries the text from which on_treeWidget_clicked() builds the
    // Registration; it must stay filled although nobody sees it.
    ui->treeWidget->hideColumn(4);
    // Catches columns dragged by hand as well as those widened by code, so the list's minimum
    // width follows both.
    connect(ui->treeWidget->header(), &QHeaderView::sectionResized, this, &MainWindow::fitRegistrationList);
    resetColumnWidths();
    ui->dbListWidget->hide();

    Journal::connectToLog(this);
    client = new ClientObject(this);

    // setChecked() does not emit triggered, so no page changes here. It is still needed:
    // connectToService() calls showImages(), which would find the action unchecked and store the
    // setting as off.
    if (settings->valueConsoleImageWindowShow())
        ui->actionShowImages->setChecked(true);
    wireImagePages();

    readSettings();

    iconNormal = QIcon(QStringLiteral(":/res/NorviConsole.ico"));
    iconGray = QIcon(QStringLiteral(":/res/NorviConsoleGray.ico"));
    // The menu holds the form's own actions, so a text or enabled state set on them elsewhere
    // shows in the tray too.
    trayMenu = new QMenu(this);
    trayMenu->addAction(ui->actionShow);
    trayMenu->addAction(ui->actionHide);
    trayMenu->addSeparator();
    trayMenu->addAction(ui->actionStartService);
    trayMenu->addAction(ui->actionStopService);
    trayMenu->addSeparator();
    trayMenu->addAction(ui->actionExit);
    trayIcon = new QSystemTrayIcon(this);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::trayIconActivated);
    trayIcon->setIcon(iconGray);
    trayIcon->setToolTip(QStringLiteral("NorviConsole"));
    trayIcon->show();
    trayIcon->setContextMenu(trayMenu);

    QTimer::singleShot(1000, this, &MainWindow::showFirstTrayMessage);

    setGeometry(settings->valueConsoleWindowPos());
    savedWindowState = Qt::WindowStates(settings->valueConsoleWindowState());
    setWindowState(savedWindowState);

    LOG_WRITE(LogInfo, QString(), QStringLiteral("NorviConsole version ") + DlgAbout::versionText());
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Qt version ") + QStringLiteral(QT_VERSION_STR));

    // The first connection comes from the probe, never from here.
    startBackgroundConnector();
}

// Position and state are stored here, so the window has to be deleted while the settings are still
// open; main() closes them afterwards.
MainWindow::~MainWindow()
{
    emit sigDestroyBackgroundConnector();
    SettingsIni* settings = SettingsIniInstance();
    settings->setValueConsoleWindowPos(geometry());
    settings->setValueConsoleWindowState(int(windowState()));
}

// Start service, Stop service and Clear are absent on purpose: setupUi() connects their
// on_..._triggered slots by name, and a second connection here would run them twice per click.
void MainWindow::connectActions()
{
    connect(ui->actionExit, &QAction::triggered, this, &MainWindow::quit);
    connect(ui->actionShow, &QAction::triggered, this, &MainWindow::showFromTray);
    connect(ui->actionHide, &QAction::triggered, this, &QWidget::hide);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::about);
    connect(ui->actionEnglish, &QAction::triggered, this, &MainWindow::onLangEnglish);
    connect(ui->actionSerbianLat, &QAction::triggered, this, &MainWindow::onLangSerbianLat);
    connect(ui->actionSerbian, &QAction::triggered, this, &MainWindow::onLangSerbian);
    connect(ui->actionSettings, &QAction::triggered, this, &MainWindow::settings);
    connect(ui->actionUnlock, &QAction::triggered, this, &MainWindow::unlock);
    connect(ui->actionLock, &QAction::triggered, this, &MainWindow::lock);
    connect(ui->actionChangePassword, &QAction::triggered, this, &MainWindow::changePassword);
    connect(ui->actionShowImages, &QAction::triggered, this, &MainWindow::showImages);
}

// The pages listen to the window's signals, not to the client's. These connections last as long as
// the window, while connectToService() and onDisconnected() add and remove just the client's side.
void MainWindow::wireImagePages()
{
    ImageWindow* grid = ui->imageWindow;
    ImageWidget* view = ui->imageWidget;
    connect(this, &MainWindow::sigCamEnabled, grid, &ImageWindow::camEnabled);
    connect(this, &MainWindow::sigCamEnabled, view, &ImageWidget::camEnabled);
    connect(this, &MainWindow::sigImageAvailable, grid, &ImageWindow::setImage);
    connect(this, &MainWindow::sigImageAvailable, view, &ImageWidget::setImage);
    connect(this, &MainWindow::sigEmpData, grid, &ImageWindow::setEmpData);
    connect(this, &MainWindow::sigEmpData, view, &ImageWidget::setEmpData);
    connect(view, &ImageWidget::sigGoBack, this, &MainWindow::goBack);
    // The grid can also feed the single view itself and then have it brought up through
    // sigShowImageWidget.
    connect(grid, &ImageWindow::sigImageAvailable, view, &ImageWidget::setImage);
    connect(grid, &ImageWindow::sigEmpData, view, &ImageWidget::setEmpData);
    connect(grid, &ImageWindow::sigShowImageWidget, this, &MainWindow::showImageWidget);
}

// The columns grow to their widest value or header, and the list to its columns, so that a media ID and a
// date and time always show whole, in either language. The terminal tabs keep a minimum of their own labels'
// (the form gives them none that would override it), so the layout widens the window with the list rather
// than squeezing the tabs.
void MainWindow::resetColumnWidths()
{
    // Starting widths in pixels for the four visible columns; they are set outright, which is the
    // one way a column gets narrower by code, as widenColumns() only grows.
    const int widths[] = {72, 120, 40, 40};
    for (int column = 0; column < 4; ++column)
        ui->treeWidget->setColumnWidth(column, widths[column]);
    widenColumns(nullptr);
    // Called explicitly because sectionResized is not emitted when the widths come out unchanged.
    fitRegistrationList();
}

// With a null item, or one that is not top-level, row is -1 and only the headers are measured.
// Example: a column of 72 with a header needing 90 becomes 90, a value needing 110 makes it 110,
// and a later one needing 80 leaves it at 110.
void MainWindow::widenColumns(QTreeWidgetItem* item)
{
    QTreeWidget* tree = ui->treeWidget;
    const int row = item ? tree->indexOfTopLevelItem(item) : -1;
    for (int column = 0; column < 4; ++column) {
        int width = tree->header()->sectionSizeHint(column);
        if (row >= 0)
            width = qMax(width, tree->sizeHintForIndex(tree->model()->index(row, column)).width());
        if (width > tree->columnWidth(column))
            tree->setColumnWidth(column, width);
    }
}

void MainWindow::fitRegistrationList()
{
    QTreeWidget* tree = ui->treeWidget;
    // The scroll bar's width is counted even while the bar is hidden, so its appearance covers no
    // column. Example: columns of 72, 120, 40 and 40 give 272; with a 1-pixel frame and a 17-pixel
    // bar that is 291, so the minimum stays 300.
    const int width = tree->header()->length() + 2 * tree->frameWidth() + tree->verticalScrollBar()->sizeHint().width();
    tree->setMinimumWidth(qMax(300, width));
}

// Runs at start and again after changed settings. It only rereads values; the caller has to bring
// the connection in line with them.
void MainWindow::readSettings()
{
    service = ServiceAddress::fromSettings();
    adminLockMinutes = SettingsIniInstance()->valueConsoleAdminLock();
    // The lock field takes up to 65535 minutes, beyond what a timer's int of milliseconds holds (about 24.8
    // days): longer locks last that long.
    lockTimer->setInterval(int(qMin<qint64>(qint64(adminLockMinutes) * 60000, std::numeric_limits<int>::max())));
    if (!service.isValid())
        LOG_WRITE(LogError, QString(),
            QStringLiteral("Service port %1 is outside 1-65535: no connection until it is changed in Settings.")
                .arg(service.port));
    // The name came from the earlier connection and may not fit the new address. Until the next
    // connection startStopService() asks for one.
    currentServiceName.clear();
    setServiceActionTexts();
}

void MainWindow::setServiceActionTexts()
{
    // The two-argument arg() replaces both markers in one pass, so a service name that itself
    // contains %2 is left as it is.
    ui->actionStartService->setText(tr("Start service '%1' at '%2'").arg(currentServiceName, service.host));
    ui->actionStopService->setText(tr("Stop service '%1' at '%2'").arg(currentServiceName, service.host));
}

// The old tabs go even when the port is invalid; in that case no probe starts, and the console
// stays disconnected until the settings change.
void MainWindow::startBackgroundConnector()
{
    clearTerminalTabs();
    if (!service.isValid())
        return;
    auto* probe
        = new BackgroundConnector(service.host, quint16(service.port), nullptr, service.password, m_probePeriodMs);
    connect(probe, &BackgroundConnector::connectionAvailable, this, &MainWindow::connectToService);
    // The window keeps no pointer to the probe: this signal is its handle, and emitting it
    // schedules the deletion of whatever probe exists.
    connect(this, &MainWindow::sigDestroyBackgroundConnector, probe, &QObject::deleteLater);
}

void MainWindow::clearTerminalTabs()
{
    // deleteLater() keeps a tab alive until control is back in the event loop, in case one of its
    // own calls is still running. The list is emptied at once, so lookups by UUID no longer find
    // it.
    for (TerminalGui* tab : qAsConst(terminalTabs))
        tab->deleteLater();
    terminalTabs.clear();
}

void MainWindow::connectToService()
{
    const WaitCursor wait;
    const QString shown = service.shownUrl();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connecting to ") + shown);
    if (client->connect(service.url()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Failed to connect to ") + shown);
        // A failed attempt returns to waiting: a new probe will call this method again.
        startBackgroundConnector();
        return;
    }
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connected to ") + shown);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Assigned Client UUID: ") + client->clientUuid().toString());

    trayIcon->setIcon(iconNormal);
    currentServiceName = client->serviceName().toString();
    setServiceActionTexts();
    ui->actionStartService->setEnabled(unlocked);
    ui->actionStopService->setEnabled(unlocked);

    // The handles are kept so that onDisconnected() can cut exactly these. Left in place, they
    // would be doubled by the next connection and each signal handled twice.
    clientConnections << connect(client, &ClientObject::disconnected, this, &MainWindow::onDisconnected)
                      << connect(client, &ClientObject::sigRemoteTermDisconnected, this,
                             &MainWindow::onRemoteTermDisconnected);
    // Terminals are numbered from 1: a count of 3 adds tabs for 1, 2 and 3, and a count of 0, or a
    // reply that is no number, adds none.
    const uint count = client->termCount().toUInt();
    for (uint i = 1; i <= count; ++i)
        addTerminalTab(i);
    ui->dbListWidget->show();
    clientConnections << connect(client, &ClientObject::sigTermAdded, this, &MainWindow::onTermAdded)
                      << connect(client, &ClientObject::sigImageAvailable, this, &MainWindow::sigImageAvailable)
                      << connect(client, &ClientObject::sigEmpData, this, &MainWindow::sigEmpData);

    // Remembered as well as announced, since on_treeWidget_clicked() needs it later to decide
    // whether to ask for camera pictures.
    camerasEnabled = client->camEnabled().toBool();
    emit sigCamEnabled(camerasEnabled);
    if (SettingsIniInstance()->valueConsoleImageWindowShow())
        showImages();

    ui->actionRegImport->setEnabled(true);
    ui->actionShowImages->setEnabled(true);
    ui->actionManReg->setEnabled(true);
    // These two need both the connection and the unlocked state, unlike the three above.
    ui->actionServiceConfig->setEnabled(unlocked);
    ui->actionTibbo->setEnabled(unlocked);
    ui->tabWidget->show();
    ui->imageWindow->show();
    ui->imageWidget->show();
}

// Reached from the client's signal and also directly from settings() when there was no connection,
// so it must work with nothing wired and no tabs. Start and Stop service are left alone, as they
// are useful just when the service is down, and currentServiceName is kept for them.
void MainWindow::onDisconnected()
{
    // Removes a probe that may still be waiting with the former address before the new one starts
    // at the end.
    emit sigDestroyBackgroundConnector();
    for (QAction* action :
        {ui->actionRegImport, ui->actionShowImages, ui->actionManReg, ui->actionServiceConfig, ui->actionTibbo})
        action->setEnabled(false);
    ui->tabWidget->hide();
    ui->imageWindow->hide();
    ui->imageWidget->hide();
    for (const QMetaObject::Connection& connection : qAsConst(clientConnections))
        disconnect(connection);
    clientConnections.clear();
    ui->dbListWidget->hide();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Disconnected from service. Reconnecting."));
    trayIcon->setIcon(iconGray);
    startBackgroundConnector();
}

void MainWindow::addTerminalTab(uint index)
{
    auto* tab = new TerminalGui(index, ui->treeWidget, ui->tabWidget);
    connect(tab, &TerminalGui::sigPingFinished, this, &MainWindow::pingFinished);
    connect(tab, &TerminalGui::sigNewItem, this, &MainWindow::onNewItem);
    connect(this, &MainWindow::sigUnlock, tab, &TerminalGui::sigUnlock);
    terminalTabs.append(tab);
    // The tab gives itself its title once it is in place.
    ui->tabWidget->addTab(tab, QString());
    // The new tab has missed earlier announcements, so the current state is sent again; the other
    // tabs and the menu actions receive the same value once more.
    emit sigUnlock(unlocked);
}

// A terminal that already has a tab may be announced; the UUID comparison keeps it from getting a
// second one.
void MainWindow::onTermAdded(uint i)
{
    const QString uuid = client->termUuid(i).toString();
    for (const TerminalGui* tab : qAsConst(terminalTabs)) {
        if (tab->terminalUuid() == uuid)
            return;
    }
    addTerminalTab(i);
}

void MainWindow::onRemoteTermDisconnected(QString uuid)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" disconnected."));
    for (int i = 0; i < terminalTabs.size(); ++i) {
        if (terminalTabs.at(i)->terminalUuid() == uuid) {
            LOG_WRITE(
                LogInfo, QString(), QStringLiteral("Remote terminal ") + uuid + QStringLiteral(" found. Destroying."));
            terminalTabs.takeAt(i)->deleteLater();
            // The list has just been shortened, so the loop must not go on with its old index.
            return;
        }
    }
}

void MainWindow::pingFinished(bool succ, QString term)
{
    if (!succ)
        showTrayMessage(tr("Periodic status check failed for ") + term, 3, trayMessageMs);
}

void MainWindow::onNewItem(QTreeWidgetItem* itm)
{
    // Comes before the early returns, because columns must fit the new values whether or not rows
    // are tinted.
    widenColumns(itm);
    // Counted even with tinting off, so the pattern keeps its rhythm if the option is switched on
    // later.
    ++rowCounter;
    SettingsIni* settings = SettingsIniInstance();
    if (!settings->valueConsoleUseAltRowColor())
        return;
    // Only a hand-edited INI file holds a count of 0; it tints no row.
    const uint every = settings->valueConsoleAltRowCount();
    // The count starts at 1 for the first row: with every at 3, rows 3, 6 and 9 are tinted.
    if (every == 0 || uint(rowCounter) % every != 0)
        return;
    const QBrush tint {QColor(QRgb(settings->valueConsoleAltRowColor()))};
    for (int column = 0; column < itm->columnCount(); ++column)
        itm->setBackground(column, tint);
}

void MainWindow::on_actionClear_triggered()
{
    ui->treeWidget->clear();
    rowCounter = 0;
    // Without this the columns would keep the width of values that are no longer listed.
    resetColumnWidths();
}

void MainWindow::on_treeWidget_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    QTreeWidgetItem* item = ui->treeWidget->currentItem();
    // Pictures are fetched on a click only while the image pages are switched on; otherwise the
    // list stays in front.
    if (!item || !ui->actionShowImages->isChecked())
        return;
    const Registration reg(item->text(4), -1);
    if (camerasEnabled)
        client->imageCam(reg);
    client->imageEmp(reg);
    ui->stackWidget->setCurrentIndex(2);
}

// Takes its direction from the action's check mark, so code that calls it must set the mark first.
// The result is stored and decides what connectToService() opens next time.
void MainWindow::showImages()
{
    const bool checked = ui->actionShowImages->isChecked();
    if (checked) {
        ui->stackWidget->setCurrentIndex(1);
        ui->imageWindow->fitInView();
    } else {
        ui->stackWidget->setCurrentIndex(0);
    }
    SettingsIniInstance()->setValueConsoleImageWindowShow(checked);
}

void MainWindow::showImageWidget()
{
    ui->stackWidget->setCurrentIndex(2);
}

// Steps back one page at a time, from the single view to the grid and from there to the list,
// where a further call does nothing.
void MainWindow::goBack()
{
    switch (ui->stackWidget->currentIndex()) {
    case 1:
        ui->actionShowImages->setChecked(false);
        // Needed because setChecked() does not emit triggered; this switches the page and stores
        // the setting.
        showImages();
        break;
    case 2:
        ui->stackWidget->setCurrentIndex(1);
        break;
    default:
        break;
    }
}

void MainWindow::showTrayMessage(const QString& text, int icon, int msecs)
{
    // The number is also the value of QSystemTrayIcon::MessageIcon: 1 information, 2 warning, 3
    // critical. Others get the information title.
    const QString title = icon == 3 ? tr("Error") : icon == 2 ? tr("Warning") : tr("Information");
    trayIcon->showMessage(title, text, QSystemTrayIcon::MessageIcon(icon), msecs);
}

void MainWindow::showFirstTrayMessage()
{
    showTrayMessage(tr("NorviConsole is active."), 1, trayMessageMs);
}

void MainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showFromTray();
}

void MainWindow::showFromTray()
{
    show();
    // show() alone leaves a minimised window minimised. The saved state is the one from before
    // minimising, so a maximised window comes back maximised.
    if (isMinimized())
        setWindowState(savedWindowState);
    activateWindow();
    raise();
}

void MainWindow::quit()
{
    // Ends the event loop in main(), which then deletes the window. Closing the window would not
    // do, since closeEvent() refuses it.
    QCoreApplication::quit();
}

void MainWindow::messageReceived(QString msg)
{
    show();
    activateWindow();
    raise();
}

void MainWindow::about()
{
    DlgAbout dialog(this);
    dialog.exec();
}

void MainWindow::loadTranslation(const QString& resource, int lang)
{
    // One translator object serves both Serbian variants, so it is taken out before it is loaded
    // with another resource.
    QCoreApplication::removeTranslator(&translator);
    // Without the resource the translator stays empty and the texts English.
    if (translator.load(resource))
        QCoreApplication::installTranslator(&translator);
    // The choice is stored even if loading failed, and is tried again at the next start.
    SettingsIniInstance()->setValueConsoleLang(lang);
}

void MainWindow::onLangEnglish()
{
    QCoreApplication::removeTranslator(&translator);
    SettingsIniInstance()->setValueConsoleLang(0);
}

void MainWindow::onLangSerbian()
{
    loadTranslation(QStringLiteral(":/norvi-sr-cir.qm"), 1);
}

void MainWindow::onLangSerbianLat()
{
    loadTranslation(QStringLiteral(":/norvi-sr-lat.qm"), 2);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // retranslateUi() has just put the form's own texts back on Start and Stop service, so the
        // name and host must be filled in again.
        setServiceActionTexts();
        widenColumns(nullptr);
    } else if (event->type() == QEvent::WindowStateChange) {
        // The event carries the state before the change, which is what showFromTray() restores
        // after minimising.
        savedWindowState = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Minimising sends the console to the tray.
        if (isMinimized())
            QTimer::singleShot(0, this, &QWidget::hide);
    }
    QMainWindow::changeEvent(event);
}

// Hides instead of closing and ignores the event, so the window and its connection live on.
void MainWindow::closeEvent(QCloseEvent* event)
{
    savedWindowState = windowState();
    hide();
    showTrayMessage(tr("NorviConsole is active."), 1, trayMessageMs);
    event->ignore();
}

void MainWindow::settings()
{
    DlgSettings dialog(service.host, quint16(service.port), adminLockMinutes, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SettingsIni* store = SettingsIniInstance();
    store->setValueServiceHost(dialog.host);
    store->setValueServicePort(dialog.port);
    store->setValueConsoleAdminLock(dialog.adminLock);
    const QString passwordKey = QStringLiteral("Service/Password");
    // An empty password is written only over an existing entry, to clear it; a console that never
    // had one gets no such key.
    if (!dialog.password.isEmpty() || store->contains(passwordKey))
        store->setValueService(QStringLiteral("Password"), dialog.password);
    // Written before readSettings() makes a file that holds the password owner-only.
    store->sync();
    // Accepting the dialog without a change keeps the connection. A difference in any of the four
    // values, even the lock time alone, leads to a reconnect.
    if (dialog.host == service.host && dialog.port == service.port && dialog.adminLock == adminLockMinutes
        && dialog.password == service.password)
        return;
    readSettings();
    // Disconnecting leads to onDisconnected() through the client's signal. Without a connection no
    // such signal would come, so the method is queued directly to replace the probe that holds the
    // old address.
    if (client->state() == QtRpc::ClientProxy::Connected)
        client->disconnect();
    else
        QTimer::singleShot(0, this, &MainWindow::onDisconnected);
}

bool MainWindow::askPassword()
{
    DlgPassword dialog(false, this);
    return dialog.exec() == QDialog::Accepted;
}

// Service configuration has its own flag because it also depends on the connection, while the
// other three follow the flag for the unlocked state.
void MainWindow::setAdminActions(bool enabled, bool serviceConfig)
{
    ui->actionServiceConfig->setEnabled(serviceConfig);
    for (QAction* action : {ui->actionStartService, ui->actionStopService, ui->actionTibbo})
        action->setEnabled(enabled);
}

void MainWindow::unlock()
{
    // Stopped while the dialog is open, so that the lock cannot fall in the middle of typing the
    // password.
    lockTimer->stop();
    if (askPassword()) {
        emit sigUnlock(true);
        unlocked = true;
        setAdminActions(true, client->state() == QtRpc::ClientProxy::Connected);
    }
    // Started after a refusal too; lock() then just applies the state from unlockOption again.
    lockTimer->start();
}

void MainWindow::lock()
{
    lockTimer->stop();
    // Goes back to the state the console started in, not always to locked: one started unlocked
    // with an accepted password stays unlocked.
    emit sigUnlock(unlockOption);
    unlocked = unlockOption;
    // Service configuration needs the connection, also for a console started unlocked.
    setAdminActions(unlocked, unlocked && client->state() == QtRpc::ClientProxy::Connected);
}

void MainWindow::changePassword()
{
    lockTimer->stop();
    DlgPassword dialog(true, this);
    dialog.exec();
    // The full lock time begins again, whether the password was changed or the dialog cancelled.
    lockTimer->start();
}

void MainWindow::on_actionStartService_triggered()
{
    startStopService(QStringLiteral("start"));
}

void MainWindow::on_actionStopService_triggered()
{
    startStopService(QStringLiteral("stop"));
}

void MainWindow::startStopService(const QString& command)
{
    // One command at a time: a click meanwhile neither asks nor starts anything.
    if (serviceControl->isRunning())
        return;
    QString name = currentServiceName;
    // Empty until a first connection has supplied the name and again after changed settings. The
    // user is then asked, and cancelling or entering only spaces starts nothing.
    if (name.isEmpty()) {
        bool ok = false;
        name = QInputDialog::getText(
            this, tr("Service name"), QString(), QLineEdit::Normal, QStringLiteral("NorviService"), &ok)
                   .trimmed();
        if (!ok || name.isEmpty())
            return;
    }
    serviceControl->start(service.host, command, name);
}

void MainWindow::onProcessError(QProcess::ProcessError error)
{
    // A crash also ends the process, and its end shows the box.
    if (error != QProcess::Crashed)
        showError(serviceControl->failureText());
}

void MainWindow::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Both values are checked because a crashed program's exit code says nothing reliable; a
    // normal end with code 0 stays silent.
    if (exitCode != 0 || exitStatus != QProcess::NormalExit)
        showError(serviceControl->failureText());
}

void MainWindow::showError(const QString& text)
{
    QMessageBox::critical(this, tr("Error"), text);
}
