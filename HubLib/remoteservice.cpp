#include "remoteservice.h"

#include "clientobject.h"
#include "logtext.h"
#include "manager.h"
#include "outsidetext.h"
#include "settingsini.h"
#include "terminalremote.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <utility>

namespace {

std::atomic<int> s_retryDelayMs {RemoteService::RetryDelayMs};
// How long the remote terminals may still bring what the other service sent them once the registering
// link is closed.
constexpr int drainMs = 5000;
// The longest a shutdown waits for the worker: a call in progress ends with the RPC layer's time-outs.
constexpr int shutdownWaitMs = 120000;

} // namespace

RemoteService::RemoteService(Manager* manager, uint idx)
    : BackgroundThread(true)
    , m_index(idx)
    , m_manager(manager)
{
    Journal::connectToLog(this);
    // Emitted in the manager's thread by adoptTerminals(): a terminal is wired to the manager before it can
    // bring anything, as registering, which starts the live registrations, waits for its adoption.
    connect(this, &RemoteService::sigTermAdd, manager, &Manager::TermAdd, Qt::DirectConnection);
    connect(
        this, &RemoteService::sigTermsMade, manager, [this] { adoptTerminals(); }, Qt::QueuedConnection);
    connect(this, &RemoteService::sigRemoteTermDisconnected, manager, &Manager::onRemoteTermDisconnected);
    // The store answers through the manager, which hands the rows on before this object acknowledges them.
    connect(this, &RemoteService::sigStoreHanded, manager->inbox(), &RegistrationInbox::storeHanded);
    connect(this, &RemoteService::sigForgetHanded, manager->inbox(), &RegistrationInbox::forgetHanded);

    SettingsIni* settings = SettingsIniInstance();
    m_remoteID = settings->valueServiceRemoteID();
    m_host = settings->valueRemoteHost(idx);
    m_port = settings->valueRemotePort(idx);
    m_password = settings->valueRemotePassword(idx);
    m_url = QStringLiteral("tcp://%1:%2/NorviService").arg(m_host).arg(m_port);
    m_unacknowledgedPath
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("remote%1.unacknowledged").arg(idx));

    // Children in the worker's thread, so that they follow stop() back to the owner's thread and go with
    // the object.
    m_client = new ClientObject;
    m_client->moveToThread(_thread);
    m_client->setParent(this);
    m_client->setKeepAlive(PingMs, DeadMs);
    QObject::connect(m_client, &ClientObject::disconnected, this, &RemoteService::onDisconnected);
    QObject::connect(m_client, qOverload<int>(&ClientObject::sigBufferResponseClient), this,
        qOverload<int>(&RemoteService::onBufferResponseClient));
    QObject::connect(m_client, qOverload<QString, qint64>(&ClientObject::sigBufferResponseClient), this,
        qOverload<QString, qint64>(&RemoteService::onBufferResponseClient));
    QObject::connect(m_client, &ClientObject::sigBufferEmptyClient, this, &RemoteService::onBufferEmptyClient);
    QObject::connect(m_client, &ClientObject::sigBufferRowClient, this, &RemoteService::onBufferRowClient);
    QObject::connect(
        m_client, &ClientObject::sigBufferForgottenClient, this, &RemoteService::onBufferForgottenClient);

    for (QTimer** timer : {&m_retryTimer, &m_drainTimer}) {
        *timer = new QTimer;
        (*timer)->moveToThread(_thread);
        (*timer)->setParent(this);
        (*timer)->setSingleShot(true);
        (*timer)->setTimerType(Qt::PreciseTimer);
    }
    m_retryTimer->setInterval(s_retryDelayMs);
    connect(m_retryTimer, &QTimer::timeout, this, &RemoteService::connectToService);
    m_drainTimer->setInterval(drainMs);
    connect(m_drainTimer, &QTimer::timeout, this, &RemoteService::finishClose);

    adoptUnacknowledgedFile();
    QMetaObject::invokeMethod(this, "connectToService", Qt::QueuedConnection);
}

RemoteService::~RemoteService()
{
    stop();
}

void RemoteService::setRetryDelayForTest(int ms)
{
    s_retryDelayMs = ms;
}

void RemoteService::adoptUnacknowledgedFile()
{
    QFile kept(m_unacknowledgedPath);
    if (!kept.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&kept);
    qint64 rowid = -1;
    QString raw;
    in >> rowid >> raw;
    if (in.status() != QDataStream::Ok) {
        kept.close();
        QFile::remove(m_unacknowledgedPath);
        return;
    }
    m_adoptTicket = ++m_lastTicket;
    m_tickets.insert(m_adoptTicket, Ticket {0, -1});
    emit sigStoreHanded(this, m_adoptTicket, m_url, RegistrationList(),
        {RegistrationInbox::HandedRow {QStringLiteral("row:") + QString::number(rowid), raw, true}});
}

void RemoteService::connectToService()
{
    if (m_shuttingDown || m_closing || m_linked)
        return;
    if (m_remoteID.isEmpty()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("RemoteID not specified. Access to remote services denied."));
        return;
    }
    // A row offered again must find the record of every store asked for before.
    if (!m_tickets.isEmpty()) {
        m_connectWhenStored = true;
        return;
    }
    // The user of the URL names this service to the other one; the log shows the URL without credentials.
    QUrl url(m_url);
    url.setUserName(m_remoteID);
    url.setPassword(m_password);
    if (m_client->connect(url.toString()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Failed to connect to ") + m_url);
        m_retryTimer->start();
        return;
    }
    m_linked = true;
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connected to ") + m_url);
    // The terminals first: their adoption waits for the manager's thread, and no delivery may wait with it.
    makeTerminals();
    if (m_linked && !m_closing)
        openSession();
}

void RemoteService::openSession()
{
    ++m_sessionNumber;
    m_lastRowid = m_storedRowid = m_ackedRowid = -1;
    m_sessionKeys.clear();
    m_earlier = m_manager->inbox()->handed(m_url);
    m_session = Session::Acknowledged;
    // Shown only from the start: what the other service sends them live once the delivery is open comes
    // through the delivery as well.
    for (Terminal* term : qAsConst(m_terminals))
        static_cast<TerminalRemote*>(term)->setDisplayOnly(true);
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Opening the delivery to client '") + m_remoteID + QStringLiteral("' at ") + m_url);
    const QtRpc::ReturnValue opened = m_client->openClientDelivery(m_remoteID, DeliveryWindow);
    if (opened.isError() && opened.errNumber() == QtRpc::NoSuchFunction) {
        m_session = Session::Older;
        for (Terminal* term : qAsConst(m_terminals))
            static_cast<TerminalRemote*>(term)->setDisplayOnly(false);
        if (!std::exchange(m_olderWarned, true))
            LOG_WRITE(LogWarning, QString(),
                m_url
                    + QStringLiteral(" does not acknowledge live delivery: registrations in flight when the link "
                                     "fails can be lost"));
    } else if (opened.isError() || !opened.toBool()) {
        // Refused while the other service still holds an earlier link of this ID: tried again later.
        LOG_WRITE(LogError, QString(),
            QStringLiteral("Registering as client '") + m_remoteID + QStringLiteral("' failed at ") + m_url);
        closeLink(false);
        return;
    }
    registerWhenSelected();
}

void RemoteService::makeTerminals()
{
    const uint count = m_client->termCount().toUInt();
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Remote terminals found: ") + QString::number(count));
    for (uint i = 1; i <= count; ++i) {
        auto* term = new TerminalRemote(m_host, quint16(m_port), i, nullptr);
        term->setCredentials(m_remoteID, m_password);
        term->setTermName(m_client->termName(i).toString());
        term->setKeepAlive(PingMs, DeadMs);
        connect(term, &TerminalRemote::sigRemoteTermDisconnected, this, &RemoteService::onRemoteTermDisconnected);
        connect(term, &TerminalRemote::sigSelected, this, &RemoteService::onRemoteTermSelected);
        m_terminals << term;
    }
    handOver(m_terminals);
}

// The terminals go to the manager under a lock of this object's own, which also orders their making before
// their use in the manager's thread; this thread waits until the manager has adopted them.
void RemoteService::handOver(const QList<Terminal*>& terms)
{
    if (terms.isEmpty())
        return;
    std::unique_lock<std::mutex> lock(m_handOverMutex);
    m_pending = terms;
    emit sigTermsMade();
    if (!m_adopted.wait_for(lock, std::chrono::milliseconds(shutdownWaitMs), [this] { return m_pending.isEmpty(); }))
        LOG_WRITE(LogError, QString(), QStringLiteral("Remote terminals of ") + m_url + QStringLiteral(" not adopted"));
}

void RemoteService::adoptTerminals()
{
    QList<Terminal*> terms;
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        terms = m_pending;
    }
    for (Terminal* term : qAsConst(terms))
        emit sigTermAdd(term);
    std::lock_guard<std::mutex> lock(m_handOverMutex);
    m_pending.clear();
    m_adopted.notify_all();
}

void RemoteService::onRemoteTermSelected(Terminal* term)
{
    if (!m_terminals.contains(term) || m_closing)
        return;
    m_selected << term;
    registerWhenSelected();
}

// An older service sends a registration either to this service's buffer or live to its remote terminals:
// registering before every terminal is selected would lose what it sends live to one not yet selected.
void RemoteService::registerWhenSelected()
{
    if (m_session != Session::Older || !m_linked || m_registered || m_closing
        || m_selected.size() < m_terminals.size())
        return;
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Registering to remote service as client '") + m_remoteID + QLatin1Char('\''));
    m_registered = true;
    const QtRpc::ReturnValue registered = m_client->registerClient(m_remoteID);
    if (registered.isError() || !registered.toBool()) {
        LOG_WRITE(LogError, QString(),
            QStringLiteral("Registering as client '") + m_remoteID + QStringLiteral("' failed at ") + m_url);
        closeLink(false);
    }
}

void RemoteService::onBufferRowClient(QString raw, qint64 rowid, qint64 seq)
{
    if (m_session == Session::Acknowledged && !m_closing)
        takeRow(raw, rowid, seq);
}

void RemoteService::onBufferResponseClient(QString raw, qint64 id)
{
    if (m_session != Session::Older || m_closing)
        return;
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("Client '") + m_remoteID + QStringLiteral("': got buffered registration ")
            + Journal::outsideText(raw) + QStringLiteral(" (") + QString::number(id) + QLatin1Char(')'));
    // An older service deletes the row acknowledged before it offers the next.
    forget(m_ackedRowid);
    takeRow(raw, id, -1);
}

void RemoteService::takeRow(const QString& raw, qint64 rowid, qint64 seq)
{
    const QString client = QStringLiteral("Client '") + m_remoteID + QStringLiteral("': ");
    const QString row = Journal::outsideText(raw) + QStringLiteral(" (") + QString::number(rowid) + QLatin1Char(')');
    if (rowid <= m_lastRowid) {
        // An emptied buffer numbers its rows from 1 again; it does so only once everything it sent is
        // acknowledged and reported forgotten.
        const bool rewound = m_session == Session::Acknowledged && m_sessionKeys.isEmpty()
            && m_ackedRowid == m_lastRowid && m_batchLastRowid < 0;
        if (!rewound) {
            LOG_WRITE(LogDebug, QString(), client + QStringLiteral("buffered registration offered twice ") + row);
            return;
        }
        m_storedRowid = m_ackedRowid = -1;
    }
    m_lastRowid = rowid;
    m_batchLastRowid = rowid;
    if (!std::exchange(m_submitPosted, true))
        QMetaObject::invokeMethod(this, &RemoteService::submit, Qt::QueuedConnection);
    // Numbers of the other service's store name its rows across its restarts; a row without one is named by
    // its row id, which an emptied buffer gives again, so the text must match too.
    const QString key = seq >= 0 ? QStringLiteral("seq:") + QString::number(seq)
                                 : QStringLiteral("row:") + QString::number(rowid);
    m_sessionKeys.insert(rowid, key);
    if (!m_earlier.isEmpty()) {
        // The rows this service stored but the other one had not yet deleted come first, oldest first:
        // once another row comes, the rest of them are deleted there.
        const auto earlier = m_earlier.constFind(key);
        if (earlier != m_earlier.constEnd() && earlier.value() == raw) {
            m_earlier.erase(earlier);
            LOG_WRITE(LogInfo, QString(), client + QStringLiteral("buffered registration already taken ") + row);
            return;
        }
        emit sigForgetHanded(m_url, m_earlier.keys());
        m_earlier.clear();
    }
    const Registration reg(raw, -1);
    if (reg.ok())
        m_batch.append(reg);
    else
        LOG_WRITE(LogWarning, QString(), client + QStringLiteral("bad buffered registration ") + row);
    m_batchRows.append(RegistrationInbox::HandedRow {key, raw, reg.ok()});
}

void RemoteService::submit()
{
    m_submitPosted = false;
    if (m_batchLastRowid < 0)
        return;
    const quint64 ticket = ++m_lastTicket;
    m_tickets.insert(ticket, Ticket {m_sessionNumber, std::exchange(m_batchLastRowid, -1)});
    emit sigStoreHanded(this, ticket, m_url, std::exchange(m_batch, {}), std::exchange(m_batchRows, {}));
}

void RemoteService::onRowsStored(quint64 ticket, bool ok)
{
    const Ticket stored = m_tickets.take(ticket);
    if (ticket == m_adoptTicket && ok)
        QFile::remove(m_unacknowledgedPath);
    if (stored.session == m_sessionNumber && m_session != Session::None && !m_closing) {
        if (!ok) {
            LOG_WRITE(LogError, QString(),
                QStringLiteral("Client '") + m_remoteID
                    + QStringLiteral("': the registration store did not take the rows offered; closing the link to ")
                    + m_url);
            closeLink(false);
        } else {
            m_storedRowid = qMax(m_storedRowid, stored.lastRowid);
            if (!std::exchange(m_ackPosted, true))
                QMetaObject::invokeMethod(this, &RemoteService::acknowledge, Qt::QueuedConnection);
        }
    }
    if (m_tickets.isEmpty() && std::exchange(m_connectWhenStored, false))
        connectToService();
}

// One acknowledgement for every answer of the store that came since the last one.
void RemoteService::acknowledge()
{
    m_ackPosted = false;
    if (m_storedRowid <= m_ackedRowid || !m_linked || m_closing)
        return;
    const qint64 rowid = m_storedRowid;
    const QtRpc::ReturnValue acked = m_session == Session::Acknowledged ? m_client->ackClientBufferRegs(rowid)
                                                                       : m_client->deleteClientBufferReg(rowid);
    if (acked.isError()) {
        LOG_WRITE(LogError, QString(),
            QStringLiteral("Client '") + m_remoteID + QStringLiteral("': acknowledgement failed (")
                + QString::number(rowid) + QLatin1Char(')'));
        closeLink();
        return;
    }
    m_ackedRowid = rowid;
}

void RemoteService::onBufferForgottenClient(qint64 rowid)
{
    if (m_session == Session::Acknowledged)
        forget(rowid);
}

void RemoteService::forget(qint64 upToRowid)
{
    QStringList keys;
    for (auto it = m_sessionKeys.begin(); it != m_sessionKeys.end() && it.key() <= upToRowid;) {
        keys << it.value();
        it = m_sessionKeys.erase(it);
    }
    if (!keys.isEmpty())
        emit sigForgetHanded(m_url, keys);
}

void RemoteService::onBufferEmptyClient()
{
    // Nothing more is left there: what this service still kept a record of is deleted there too.
    forget(m_ackedRowid);
    if (!m_earlier.isEmpty())
        emit sigForgetHanded(m_url, std::exchange(m_earlier, {}).keys());
    LOG_WRITE(LogInfo, QString(),
        QStringLiteral("No more buffered registrations for client '") + m_remoteID + QLatin1Char('\''));
    m_client->closeClientBuffer();
}

void RemoteService::onBufferResponseClient(int count)
{
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Got onBufferResponseClient ") + QString::number(count));
}

void RemoteService::onDisconnected()
{
    if (!m_linked)
        return;
    m_linked = false;
    if (m_closing)
        return; // closed by closeLink() itself
    LOG_WRITE(LogError, QString(), QStringLiteral("Disconnected from remote service ") + m_url);
    closeLink();
}

void RemoteService::onRemoteTermDisconnected(Terminal* term)
{
    // A terminal already handed back for removal may still see its link end before it is deleted.
    if (!m_terminals.contains(term))
        return;
    LOG_WRITE(
        LogInfo, QString(), QStringLiteral("Remote terminal ") + term->uuidStr() + QStringLiteral(" disconnected"));
    m_selected.removeOne(term);
    if (m_closing) {
        if (!terminalsLinked())
            finishClose();
        return;
    }
    closeLink();
}

bool RemoteService::terminalsLinked() const
{
    return !m_selected.isEmpty();
}

void RemoteService::closeLink(bool reconnectAtOnce)
{
    if (m_closing)
        return;
    m_closing = true;
    m_reconnectAtOnce = reconnectAtOnce;
    m_registered = false;
    const bool older = std::exchange(m_session, Session::None) == Session::Older;
    // Rows taken but not yet asked to be stored are offered again: the next session's check of what was
    // stored must not race with them.
    m_batch = RegistrationList();
    m_batchRows.clear();
    m_batchLastRowid = -1;
    m_retryTimer->stop();
    // The registering link first: the other service buffers for this service from that moment on and ends
    // the terminals' links once it has sent them what it still owed them. With a service that acknowledges
    // delivery, what they bring only shows.
    m_client->disconnect();
    m_linked = false;
    if (!older || !terminalsLinked()) {
        finishClose();
        return;
    }
    m_drainTimer->start();
}

// The old terminals go to the manager for removal before any new ones are made, and the link is made
// anew only once they are gone: the other service takes the end of any link of this service's ID as the
// end of all of them.
void RemoteService::finishClose()
{
    m_drainTimer->stop();
    for (Terminal* term : qAsConst(m_terminals)) {
        m_retiring << term;
        connect(term, &QObject::destroyed, this, &RemoteService::onTerminalDestroyed);
        emit sigRemoteTermDisconnected(term);
    }
    m_terminals.clear();
    m_selected.clear();
    m_closing = false;
    if (m_shuttingDown) {
        std::lock_guard<std::mutex> lock(m_shutdownMutex);
        m_closed = true;
        m_shutdownDone.notify_all();
        return;
    }
    if (m_retiring.isEmpty())
        reconnect();
}

void RemoteService::onTerminalDestroyed(QObject* term)
{
    m_retiring.removeOne(term);
    if (m_retiring.isEmpty() && !m_shuttingDown && !m_closing)
        reconnect();
}

void RemoteService::reconnect()
{
    if (m_reconnectAtOnce)
        connectToService();
    else
        m_retryTimer->start();
}

void RemoteService::beginShutdown()
{
    m_shuttingDown = true;
    m_retryTimer->stop();
    if (!m_closing)
        closeLink(); // else the close under way reports
}

void RemoteService::shutdown()
{
    // A worker that never ran made no link; its start is still posted to this thread.
    if (!_thread->isRunning())
        return;
    QMetaObject::invokeMethod(this, "beginShutdown", Qt::QueuedConnection);
    // The manager's own calls go on meanwhile: a terminal's adoption waits for them, and what the remote
    // terminals bring is handed on at once.
    QDeadlineTimer deadline(shutdownWaitMs);
    std::unique_lock<std::mutex> lock(m_shutdownMutex);
    while (!m_closed && !deadline.hasExpired()) {
        lock.unlock();
        QCoreApplication::sendPostedEvents(m_manager, QEvent::MetaCall);
        lock.lock();
        m_shutdownDone.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_closed; });
    }
    if (!m_closed)
        LOG_WRITE(LogError, QString(), QStringLiteral("Remote service ") + m_url + QStringLiteral(" did not close"));
}
