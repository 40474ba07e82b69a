#include "databasebuffer.h"

#include "commitwindow_p.h"
#include "deliverywindow_p.h"
#include "logtext.h"
#include "storedrow_p.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <mutex>

using namespace StoredRow;

namespace {

// The buffers of this process that hold their file: a second buffer of the same name would share its
// file and connection name, so it holds its rows in memory until the first one is gone. The lock is a
// standard mutex, which ThreadSanitizer sees (a QMutex locks inside Qt, where it does not look).
// The set is never destroyed: a buffer whose worker is still ending when the program exits may yet release
// its name.
std::mutex claimMutex;
QSet<QString>& claimedNames()
{
    static auto* names = new QSet<QString>;
    return *names;
}

bool claimName(const QString& connName)
{
    const std::lock_guard<std::mutex> lock(claimMutex);
    if (claimedNames().contains(connName))
        return false;
    claimedNames().insert(connName);
    return true;
}

void releaseName(const QString& connName)
{
    const std::lock_guard<std::mutex> lock(claimMutex);
    claimedNames().remove(connName);
}

} // namespace

DatabaseBuffer::DatabaseBuffer(const QString& name, int retryMs)
    : BackgroundThread(true)
    , m_connName(QStringLiteral("buff") + name)
    , m_name(name)
    , m_retryMs(retryMs)
{
}

DatabaseBuffer::~DatabaseBuffer()
{
    if (m_fileOpen)
        commit(false);
    closeFile();
    if (!m_held.isEmpty())
        LOG_WRITE(LogError, prefix(),
            QStringLiteral("%1 registrations could not be stored and are lost.").arg(m_held.size()));
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("destroyed."));
}

int DatabaseBuffer::count()
{
    LOG_WRITE(LogDebug, prefix(), QStringLiteral("Counting buffered registrations."));
    return m_fileCount + m_held.size();
}

QString DatabaseBuffer::filePath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/buff") + name + QStringLiteral(".db3");
}

void DatabaseBuffer::postConstruct()
{
    Journal::connectToLog(this);
    connect(this, &DatabaseBuffer::sigForceBufferRequest, this, qOverload<QString>(&DatabaseBuffer::onBufferRequest),
        Qt::QueuedConnection);
    m_commitTimer = new CommitWindow(this);
    connect(m_commitTimer, &CommitWindow::due, this, &DatabaseBuffer::onTimerCommit);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(m_retryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &DatabaseBuffer::onRetry);
    openFile();
    m_opened = true;
    emit sigBufferDbOpened();
}

void DatabaseBuffer::onTimerCommit()
{
    commit(true);
}

void DatabaseBuffer::onNewRegs(RegistrationList regList)
{
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("got %1 registrations.").arg(regList.count()));
    ++m_writesReceived;
    for (const Registration& reg : regList.list())
        storeReg(reg);
}

void DatabaseBuffer::onNewReg(Registration reg)
{
    ++m_writesReceived;
    storeReg(reg);
}

void DatabaseBuffer::storeReg(const Registration& reg)
{
    // The number in the service's store lets a database tell, after a restart, whether it already holds a
    // registration that the store still kept.
    const QVariant seq = reg.seq() >= 0 ? QVariant(reg.seq()) : QVariant(QVariant::LongLong);
    if (store({storedText(reg), seq}))
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("wrote %1 (%2)").arg(reg.raw(), regText(reg)));
    else
        LOG_WRITE(LogWarning, prefix(), QStringLiteral("holding %1 (%2) in memory").arg(reg.raw(), regText(reg)));
    emit sigBufferCountChange(count());
}

void DatabaseBuffer::onDeleteReg(qint64 rowid)
{
    remove(rowid);
    emit sigBufferCountChange(count());
}

void DatabaseBuffer::onDeleteReg(QString clientID, qint64 rowid)
{
    LOG_WRITE(LogInfo, prefix(),
        QStringLiteral("Requesting deletion of buffered registration (rowid=%1) for client '%2")
            .arg(rowid)
            .arg(clientID));
    if (clientID != m_name) {
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Ignoring client '%1'").arg(clientID));
        return;
    }
    // Only the row handed to the client may go: any other was never taken by it.
    if (rowid != m_offered) {
        refuseAcknowledgement(clientID, rowid,
            DeliveryWindow::text(
                m_offered < 0 ? DeliveryWindow::Refusal::NeverSent : DeliveryWindow::Refusal::NotOffered));
        return;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Accepting client '%1'").arg(clientID));
    remove(rowid);
    // The client holds the row now: forget it durably before handing over the next one.
    commit(true);
    emit sigBufferCountChange(count());
    emit sigForceBufferRequest(clientID);
}

void DatabaseBuffer::onDeleteReg(Registration reg)
{
    onDeleteReg(reg.rowid());
}

// The database sends the rows it has made durable: they are forgotten durably at once, not at the next commit
// window, so that a process killed meanwhile does not hand them over a second time after its restart.
void DatabaseBuffer::onDeleteRegs(RegistrationList regList)
{
    for (const Registration& reg : regList.list())
        remove(reg.rowid());
    commit(true);
    emit sigBufferCountChange(count());
}

void DatabaseBuffer::onBufferCountRequest(QUuid clientUuid)
{
    const int n = count();
    LOG_WRITE(LogInfo, prefix(),
        QStringLiteral("Sending buffered registrations count (%1) to main database for client %2")
            .arg(n)
            .arg(clientUuid.toString()));
    emit sigBufferCountResponse(clientUuid, n);
}

void DatabaseBuffer::onBufferRequest()
{
    // The rows read ahead may have been taken meanwhile, and row IDs given again: start from the oldest.
    m_ahead = RegistrationList();
    LOG_WRITE(LogDebug, prefix(), QStringLiteral("counting registrations"));
    const int n = count();
    if (n < 1) {
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("no registrations found"));
        return;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("found %1 registrations").arg(n));
    makeResponse(false);
    // Ends the read as well: a lock kept by this connection would keep the database's commit waiting.
    commit(true);
    emitResponse();
    readAhead();
}

// The chunk read ahead is the oldest stored: everything up to the row ID is taken, and rows stored since then
// have greater row IDs, as long as those read ahead are still in the file.
void DatabaseBuffer::onBufferNext(qint64 after)
{
    if (after != m_sentLast || m_ahead.count() == 0) {
        onBufferRequest();
        return;
    }
    m_response = std::exchange(m_ahead, RegistrationList());
    emitResponse();
    readAhead();
}

void DatabaseBuffer::readAhead()
{
    // A chunk shorter than the limit had nothing after it.
    if (m_response.count() < m_responseChunk)
        return;
    m_sentLast = m_response.at(m_response.count() - 1).rowid();
    const QVector<QVariantList> lines = readLines(m_sentLast, m_responseChunk);
    // The database's commit needs this file free of readers; the parsing needs no lock.
    commit(true);
    m_ahead = registrations(lines);
    m_ahead.setBlock(true);
}

void DatabaseBuffer::onRowsTaken(int taken)
{
    m_fileCount = qMax(0, m_fileCount - taken);
    emit sigBufferCountChange(count());
}

void DatabaseBuffer::onBufferRequest(QString clientID)
{
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Requesting buffered registrations for client '%1'").arg(clientID));
    if (clientID != m_name) {
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Ignoring client '%1'").arg(clientID));
        return;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Accepting client '%1'").arg(clientID));
    const int n = count();
    if (n < 1) {
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("no registrations found"));
        emit sigBufferEmptyClient(clientID);
        return;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("found %1 registrations").arg(n));
    makeResponse(true);
    if (m_response.count() > 0)
        m_offered = m_response.at(0).rowid();
    emitResponse();
}

void DatabaseBuffer::onStopBuffering(QString clientID)
{
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Reguesting stop buffering for client '%1'").arg(clientID));
    if (clientID == m_name)
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Accepting client '%1'").arg(clientID));
    else
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Ignoring client '%1'").arg(clientID));
}

QString DatabaseBuffer::sqlCreate() const
{
    return QStringLiteral("create table if not exists Regs(rawreg text, seq integer)");
}

bool DatabaseBuffer::upgradeSchema()
{
    if (m_db->record(QStringLiteral("Regs")).indexOf(QStringLiteral("seq")) >= 0)
        return true;
    return execQueryNoRec(QStringLiteral("alter table Regs add column seq integer"));
}

QString DatabaseBuffer::sqlCount() const
{
    return QStringLiteral("select count(*) from Regs");
}

QString DatabaseBuffer::sqlInsert() const
{
    return QStringLiteral("insert into Regs (rawreg, seq) values (?, ?)");
}

QString DatabaseBuffer::sqlDelete() const
{
    return QStringLiteral("delete from Regs where ROWID = ?");
}

bool DatabaseBuffer::execQueryNoRec(const QString& sql)
{
    return execQuery(sql).isActive();
}

QSqlQuery DatabaseBuffer::execQuery(const QString& sql)
{
    if (!m_fileOpen)
        return QSqlQuery();
    QSqlQuery query(*m_db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        const QSqlError error = query.lastError();
        query = QSqlQuery();
        fail(sql, error);
    }
    return query;
}

void DatabaseBuffer::makeResponse(bool limit1)
{
    m_response = readRows(-1, limit1 ? 1 : m_responseChunk);
    m_response.setBlock(true);
}

RegistrationList DatabaseBuffer::readRows(qint64 after, int limit)
{
    return registrations(readLines(after, limit));
}

QVector<QVariantList> DatabaseBuffer::readLines(qint64 after, int limit)
{
    QVector<QVariantList> lines;
    QSqlQuery query
        = execQuery(QStringLiteral("select ROWID, rawreg, seq from Regs where ROWID > %1 order by ROWID limit %2")
                        .arg(after)
                        .arg(limit));
    while (query.next())
        lines.append({query.value(0), query.value(1), query.value(2)});
    return lines;
}

RegistrationList DatabaseBuffer::registrations(const QVector<QVariantList>& lines)
{
    RegistrationList rows;
    for (const QVariantList& line : lines) {
        Registration reg = storedRegistration(line.at(1).toString(), line.at(0).toLongLong());
        if (!line.at(2).isNull())
            reg.setSeq(line.at(2).toLongLong());
        rows.append(reg);
    }
    return rows;
}

void DatabaseBuffer::refuseAcknowledgement(const QString& clientID, qint64 rowid, const QString& why)
{
    LOG_WRITE(LogError, prefix(),
        QStringLiteral("Client '%1' acknowledged row %2, %3: nothing changed").arg(clientID).arg(rowid).arg(why));
}

void DatabaseBuffer::emitResponse()
{
    if (m_response.count() == 0)
        return;
    emit sigBufferResponse(m_response);
    emit sigBufferResponseClient(m_response, m_name);
}

QString DatabaseBuffer::dbname() const
{
    return m_connName;
}

QString DatabaseBuffer::fmtDbName() const
{
    return QLatin1Char('[') + dbname() + QLatin1Char(']');
}

QString DatabaseBuffer::prefix() const
{
    return fmtDbName() + QLatin1Char(' ');
}

bool DatabaseBuffer::store(const QVariantList& values)
{
    if (m_fileOpen && insertRow(values))
        return true;
    m_held.append(values);
    return false;
}

void DatabaseBuffer::remove(qint64 rowid)
{
    if (deleteRow(rowid))
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("deleted row ID %1").arg(rowid));
}

bool DatabaseBuffer::validName() const
{
    for (const QChar c : m_name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

bool DatabaseBuffer::openFile()
{
    if (!validName()) {
        LOG_WRITE(LogError, prefix(),
            QStringLiteral("the name holds a path separator or a control character: no file is opened"));
        return false;
    }
    const QString path = filePath(m_name);
    if (!m_nameClaimed && !(m_nameClaimed = claimName(m_connName))) {
        LOG_WRITE(LogError, prefix(), QStringLiteral("another buffer of this name has %1 open").arg(path));
        retryLater();
        return false;
    }
    if (!m_db) {
        m_db = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connName));
        m_db->setDatabaseName(path);
    }
    if (!m_db->open()) {
        LOG_WRITE(LogError, prefix(), QStringLiteral("%1 cannot be opened: %2").arg(path, m_db->lastError().text()));
        retryLater();
        return false;
    }
    m_fileOpen = true;
    // A database commits its writes and its deletions from this file together, which SQLite makes atomic
    // over two files only with rollback journals. Another program that keeps the file in WAL mode keeps it
    // there; the database that attaches the file finds out and says so.
    QSqlQuery(*m_db).exec(QStringLiteral("pragma journal_mode=DELETE"));
    if (!execQueryNoRec(sqlCreate()) || !upgradeSchema() || !prepare(m_insertQuery, sqlInsert())
        || !prepare(m_deleteQuery, sqlDelete()))
        return false;
    beginTransaction();
    // Deletions that the file missed while it was out of use, then the count of what it holds.
    for (const qint64 rowid : std::exchange(m_heldDeletes, {})) {
        if (!deleteRow(rowid))
            return false;
    }
    QSqlQuery query = execQuery(sqlCount());
    if (!m_fileOpen)
        return false;
    m_fileCount = query.next() ? query.value(0).toInt() : 0;
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("opened"));
    storeHeld();
    return m_fileOpen;
}

bool DatabaseBuffer::prepare(std::unique_ptr<QSqlQuery>& query, const QString& sql)
{
    query = std::make_unique<QSqlQuery>(*m_db);
    if (query->prepare(sql))
        return true;
    const QSqlError error = query->lastError();
    fail(sql, error);
    return false;
}

void DatabaseBuffer::storeHeld()
{
    while (m_fileOpen && !m_held.isEmpty()) {
        if (insertRow(m_held.first()))
            m_held.removeFirst();
    }
}

void DatabaseBuffer::closeFile()
{
    m_insertQuery.reset();
    m_deleteQuery.reset();
    if (m_db) {
        m_db->close();
        delete m_db;
        m_db = nullptr;
        QSqlDatabase::removeDatabase(m_connName);
    }
    m_fileOpen = false;
    if (m_nameClaimed)
        releaseName(m_connName);
    m_nameClaimed = false;
}

bool DatabaseBuffer::insertRow(const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        m_insertQuery->bindValue(i, values.at(i));
    if (!m_insertQuery->exec()) {
        fail(QStringLiteral("insert"), m_insertQuery->lastError());
        return false;
    }
    m_uncommitted.insert(m_insertQuery->lastInsertId().toLongLong(), values);
    ++m_fileCount;
    m_commitTimer->touch();
    return true;
}

bool DatabaseBuffer::deleteRow(qint64 rowid)
{
    if (!m_fileOpen) {
        m_heldDeletes.append(rowid);
        return false;
    }
    m_deleteQuery->bindValue(0, rowid);
    if (!m_deleteQuery->exec()) {
        fail(QStringLiteral("delete"), m_deleteQuery->lastError());
        m_heldDeletes.append(rowid);
        return false;
    }
    m_fileCount -= qMax(0, m_deleteQuery->numRowsAffected());
    // A row inserted and deleted within the open transaction needs nothing more whatever becomes of it.
    if (m_uncommitted.remove(rowid) == 0)
        m_uncommittedDeletes.append(rowid);
    m_commitTimer->touch();
    return true;
}

void DatabaseBuffer::beginTransaction()
{
    if (m_db->transaction())
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("Begin transaction"));
    else
        fail(QStringLiteral("begin"), m_db->lastError());
}

bool DatabaseBuffer::commit(bool beginNext)
{
    if (!m_fileOpen)
        return false;
    m_commitTimer->clear();
    if (!m_db->commit()) {
        fail(QStringLiteral("commit"), m_db->lastError());
        return false;
    }
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Commit transaction"));
    m_uncommitted.clear();
    m_uncommittedDeletes.clear();
    // Nothing held in memory: every write received so far is in the file, and now committed.
    if (m_held.isEmpty() && m_writesCommitted != m_writesReceived)
        emit sigWritesCommitted(m_writesCommitted = m_writesReceived);
    if (beginNext)
        beginTransaction();
    committed(m_held.isEmpty());
    return true;
}

void DatabaseBuffer::setCommitTimes(int quietMs, int latestMs)
{
    m_commitTimer->setTimes(quietMs, latestMs);
}

void DatabaseBuffer::fail(const QString& what, const QSqlError& error)
{
    LOG_WRITE(LogError, prefix(), QStringLiteral("%1 failed: %2").arg(what, error.text()));
    // What comes back from memory gets new row IDs: the replay starts again from the oldest row.
    m_ahead = RegistrationList();
    m_insertQuery.reset();
    m_deleteQuery.reset();
    if (m_fileOpen) {
        m_db->rollback();
        m_db->close();
        m_fileOpen = false;
    }
    // What the rolled-back transaction held goes back to memory, ahead of what was held already.
    QVector<QVariantList> held;
    held.reserve(m_uncommitted.size() + m_held.size());
    for (const QVariantList& values : qAsConst(m_uncommitted))
        held.append(values);
    held += m_held;
    m_held = held;
    m_fileCount = qMax(0, m_fileCount - m_uncommitted.size());
    m_uncommitted.clear();
    m_heldDeletes = m_uncommittedDeletes + m_heldDeletes;
    m_uncommittedDeletes.clear();
    m_commitTimer->clear();
    retryLater();
}

void DatabaseBuffer::retryLater()
{
    if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

void DatabaseBuffer::onRetry()
{
    if (!m_fileOpen && openFile())
        emit sigBufferCountChange(count());
}
