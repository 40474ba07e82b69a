/*
 * Routes registrations between the connected database and its buffer, and tells the store how far
 * they are durable. Live ones go through writeRegs() to writeLive(), or straight to the buffer
 * while there is no connection; buffered ones come in chunks to writeBuffered(), which asks for
 * the next chunk itself. The outcome of each live number is noted in m_delivery, and
 * reportDelivery() passes the resulting mark on. postConstruct() has to run before registrations
 * arrive, and setInDoubt() before the store's first one.
 */
#include "database.h"

#include "databasebuffer.h"
#include "deliverymark_p.h"
#include "logtext.h"
#include "settingsread_p.h"
#include "storedrow_p.h"

#include <QSqlDatabase>
#include <QTimer>

#include <utility>

Database::Database(uint idx, bool defaultDB)
    : BackgroundThread(false)
    , m_idx(idx)
    , m_defaultDB(defaultDB)
    , m_delivery(std::make_unique<DeliveryMark>())
{
    Journal::connectToLog(this);
    const int index = int(idx);
    // The name also identifies the buffer, the SQL connection removed in the destructor and the
    // sender in sigDelivered(), so databases need distinct names.
    m_name = readSettings(
        [index](Settings& s) { return s.valueDatabaseName(index, QStringLiteral("Database%1").arg(index)); });
    m_database = readSettings([index](Settings& s) { return s.valueDatabaseDatabase(index, QString()); });
    connect(this, &Database::_sigReconnect, this, &Database::onSigReconnect);
}

Database::~Database()
{
    if (m_connection) {
        m_connection->close();
        // The handle is deleted before removeDatabase(), because Qt warns and breaks the
        // connection's queries when a QSqlDatabase of that name is still in use.
        delete m_connection;
        m_connection = nullptr;
        QSqlDatabase::removeDatabase(m_name);
    }
    // Ended and deleted here rather than left to deleteLater(), which may not run at exit: the buffer
    // first takes every write and deletion sent to it, then commits.
    if (m_buffer) {
        m_buffer->stop();
        delete m_buffer;
    }
}

void Database::setDefaultDB(bool defaultDB)
{
    m_defaultDB = defaultDB;
    emit defaultDBChanged();
}

void Database::postConstruct()
{
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(ReconnectMs);
    m_reconnectTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may give up to 5 % early
    connect(m_reconnectTimer, &QTimer::timeout, this, &Database::onSigConnect);

    // Made here, on the database's thread, so that the buffer's thread starts only once this is done:
    // the buffer's announcement that its file is open cannot come before these connections.
    m_buffer = new DatabaseBuffer(m_name);
    // replayChunk() is virtual: called here rather than in the base constructor, it reaches the
    // kind's override.
    m_buffer->setResponseChunk(replayChunk());
    connect(this, &Database::sigBufferReguest, m_buffer, qOverload<>(&DatabaseBuffer::onBufferRequest));
    connect(this, &Database::sigBufferNext, m_buffer, &DatabaseBuffer::onBufferNext);
    connect(m_buffer, &DatabaseBuffer::sigBufferResponse, this, &Database::onNewBufferedRegs);
    // The buffer receives these signals in the order they are emitted. m_bufferWrites relies on
    // that: the nth write sent must be the nth the buffer counts.
    connect(this, qOverload<RegistrationList>(&Database::sigBufferWrite), m_buffer, &DatabaseBuffer::onNewRegs);
    connect(this, qOverload<Registration>(&Database::sigBufferWrite), m_buffer, &DatabaseBuffer::onNewReg);
    connect(this, qOverload<RegistrationList>(&Database::sigBufferDelete), m_buffer, &DatabaseBuffer::onDeleteRegs);
    connect(this, qOverload<Registration>(&Database::sigBufferDelete), m_buffer,
        qOverload<Registration>(&DatabaseBuffer::onDeleteReg));
    // The first connection attempt waits for the buffer's file to be open, so the replay is not
    // requested before there is a file to read.
    connect(m_buffer, &DatabaseBuffer::sigBufferDbOpened, this, &Database::onSigConnect);
    connect(this, &Database::sigBufferTaken, m_buffer, &DatabaseBuffer::onRowsTaken);
    connect(this, &Database::sigBufferCountRequest, m_buffer, &DatabaseBuffer::onBufferCountRequest);
    connect(m_buffer, &DatabaseBuffer::sigBufferCountResponse, this, &Database::onBufferCountResponse);
    connect(m_buffer, &DatabaseBuffer::sigBufferCountChange, this, &Database::onBufferCountChange);
    connect(m_buffer, &DatabaseBuffer::sigWritesCommitted, this, &Database::onBufferWritesCommitted);
}

QString Database::fmtDbName() const
{
    return QLatin1Char('[') + m_name + QLatin1Char(']');
}

bool Database::commitWrites()
{
    return true;
}

// A registration already held also returns true, so writeBuffered() counts it as written and has
// the buffer forget it.
bool Database::writeBufferedReg(const Registration& reg, bool block, bool mayBeHeld)
{
    if (mayBeHeld && heldAlready(reg))
        return true;
    return writeReg(reg, block);
}

bool Database::heldAlready(const Registration& reg)
{
    if (!alreadyHeld(reg))
        return false;
    LOG_WRITE(LogWarning, fmtDbName(),
        QStringLiteral(" Registration %1 (%2) is already held: not writing it again")
            .arg(reg.raw(), StoredRow::regText(reg)));
    return true;
}

void Database::forgetBuffered(const RegistrationList& written)
{
    emit sigBufferDelete(written);
}

bool Database::alreadyHeld(const Registration&)
{
    return false;
}

// The range excludes its lower end: with a mark of 40 and upTo 45, numbers 41 to 45 are in doubt,
// while 40 is already recorded. Until setInDoubt() is called both bounds are 0 and no number
// qualifies.
bool Database::inDoubt(const Registration& reg) const
{
    return reg.seq() > m_doubtAbove && reg.seq() <= m_doubtUpTo;
}

void Database::setInDoubt(qint64 mark, qint64 upTo)
{
    m_doubtAbove = mark;
    m_doubtUpTo = upTo;
    // The store already knows this mark, so only a higher one is reported later.
    m_reportedMark = mark;
    m_delivery->start(mark);
}

void Database::onMarksRecorded(QString, qint64) { }

// Settles the numbers that writeLive() left waiting for the commit.
void Database::writesCommitted()
{
    m_delivery->committed();
    reportDelivery();
}

// An empty list means that no live registration was lost, so nothing has to wait for the buffer.
// Otherwise the whole list is one buffer write, and the numbers that waited for the failed commit
// wait for that write instead.
void Database::transactionLost(const RegistrationList& live)
{
    if (live.count() == 0) {
        m_delivery->committed();
    } else {
        emit sigBufferWrite(live);
        m_delivery->transactionToBuffer(++m_bufferWrites);
    }
    reportDelivery();
}

// Ties the number to the write that carries it: after 7 earlier writes this one is the 8th, and
// the number stays undelivered until the buffer reports a commit that covers it.
void Database::toBuffer(const Registration& reg)
{
    emit sigBufferWrite(reg);
    m_delivery->toBuffer(reg.seq(), ++m_bufferWrites);
}

void Database::onBufferWritesCommitted(quint64 writes)
{
    m_delivery->bufferCommitted(writes);
    reportDelivery();
}

// Reports only a rise: with 12 reported, a mark of 12 emits nothing and a mark of 15 emits once.
// m_reportedMark is updated before the slots run.
void Database::reportDelivery()
{
    const qint64 mark = m_delivery->mark();
    if (mark > m_reportedMark)
        emit sigDelivered(m_name, m_reportedMark = mark);
}

int Database::replayChunk() const
{
    return DatabaseBuffer::ResponseChunk;
}

void Database::writeRegs(const RegistrationList& regList, bool buffered)
{
    if (!m_connected) {
        LOG_WRITE(LogWarning, fmtDbName(), QStringLiteral(" not connected"));
        if (m_defaultDB)
            emit dbStatus(false);
        // A buffered chunk can be dropped here, since its rows are still in the buffer and come
        // again after the next connection. A live list is sent as one signal and counted once:
        // with m_bufferWrites at 4, all its registrations wait for write 5.
        if (!buffered) {
            emit sigBufferWrite(regList);
            ++m_bufferWrites;
            for (const Registration& reg : regList.list())
                m_delivery->toBuffer(reg.seq(), m_bufferWrites);
            reportDelivery();
        }
        return;
    }
    if (buffered)
        writeBuffered(regList);
    else
        writeLive(regList);
}

// A failure does not end the loop: that registration alone goes to the buffer and the next is
// still tried.
void Database::writeLive(const RegistrationList& regList)
{
    bool ok = true;
    for (const Registration& reg : regList.list()) {
        if (inDoubt(reg) && heldAlready(reg)) {
            // What is already held counts as done; otherwise its number would hold the mark back.
            m_delivery->handled(reg.seq());
        } else if (!writeReg(reg, regList.block())) {
            ok = false;
            toBuffer(reg);
        } else if (writesWaitForCommit()) {
            // Not durable yet: the number stays open until writesCommitted() or transactionLost()
            // settles it.
            m_delivery->inTransaction(reg.seq());
        } else {
            m_delivery->handled(reg.seq());
        }
    }
    reportDelivery();
    if (m_defaultDB)
        emit dbStatus(ok);
}

// A chunk from the buffer: written in order up to the first failure; what was written is made durable
// before the buffer forgets it, and then the chunk after it is asked for, which the buffer has read meanwhile.
// In the first chunk after a connection, what the database already holds is forgotten like what was written.
void Database::writeBuffered(const RegistrationList& regList)
{
    // Read and cleared in one step, so the flag covers one chunk even if that chunk is empty or
    // fails.
    const bool firstAfterConnect = std::exchange(m_inDoubt, false);
    RegistrationList written;
    written.setBlock(true);
    bool ok = true;
    for (const Registration& reg : regList.list()) {
        // A registration from the store may be in the buffer twice: sent there again after a kill because the
        // store had not yet recorded it as delivered. Each copy is looked for before it is written.
        if (!writeBufferedReg(reg, regList.block(), firstAfterConnect || reg.seq() >= 0)) {
            ok = false;
            LOG_WRITE(LogError, fmtDbName(), QStringLiteral(" Aborting buffered registrations processing."));
            break;
        }
        written.append(reg);
    }
    // If the 7th of 10 registrations fails, the first 6 are committed and forgotten, and the other
    // 4 stay in the buffer. If the commit fails, none is forgotten and all 10 stay.
    if (written.count() > 0) {
        if (commitWrites())
            forgetBuffered(written);
        else
            ok = false;
    }
    if (m_defaultDB)
        emit dbStatus(ok);
    // An empty chunk ends the replay. m_connected is tested again because a kind may have dropped
    // the connection during the writes or the commit. The last row's ID is the position to
    // continue after.
    if (ok && m_connected && regList.count() > 0)
        emit sigBufferNext(regList.at(regList.count() - 1).rowid());
}

void Database::onNewRegs(RegistrationList regList)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" got %1 registrations.").arg(regList.count()));
    writeRegs(regList, false);
}

void Database::onNewReg(Registration reg)
{
    LOG_WRITE(
        LogInfo, fmtDbName(), QStringLiteral(" got registration %1 (%2)").arg(reg.raw(), StoredRow::regText(reg)));
    // Wrapped in a list so that single registrations and lists share one path.
    RegistrationList regList;
    regList.append(reg);
    writeRegs(regList, false);
}

void Database::onNewBufferedRegs(RegistrationList regList)
{
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" got %1 buffered registrations.").arg(regList.count()));
    writeRegs(regList, true);
}

void Database::onSigConnect()
{
    // Both the buffer's opening and the retry timer lead here, so a call while connected must do
    // nothing.
    if (m_connected)
        return;
    connOpen();
    if (m_connected) {
        // Set before the request, so that the first chunk to arrive is checked for registrations
        // already held. After a failed attempt nothing is scheduled here; a retry comes through
        // onSigReconnect().
        m_inDoubt = true;
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" reguesting registrations from buffer"));
        emit sigBufferReguest();
    }
}

void Database::onSigReconnect()
{
    if (m_connected)
        connClose();
    m_connected = false;
    // A running timer is not restarted: failures at 0 s and 4 s lead to one attempt at 10 s, so
    // repeated failures cannot postpone it.
    if (!m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

// The count has to come from the buffer, so the answer takes two steps: the client's ID travels
// with the request and returns in onBufferCountResponse(), which sends the details.
void Database::dbDetails(QUuid clientUuid)
{
    LOG_WRITE(
        LogInfo, fmtDbName(), QStringLiteral(" Preparing database details for client %1").arg(clientUuid.toString()));
    emit sigBufferCountRequest(clientUuid);
}

void Database::onBufferCountResponse(QUuid clientUuid, int buffcount)
{
    LOG_WRITE(
        LogInfo, fmtDbName(), QStringLiteral(" Sending database details to client %1").arg(clientUuid.toString()));
    emit sigDbDetailsResponse(clientUuid, int(m_idx), type(), m_name, makeDbDetails(), buffcount);
}

void Database::onBufferCountChange(int cnt)
{
    emit sigBufferCountChange(int(m_idx), cnt);
}

void Database::empDataTest() { }

// This default and the next send no Begin or End, so the client gets no answer from a kind that
// keeps them.
void Database::dbEmployes(QUuid, int) { }

void Database::dbActivities(QUuid, int) { }

void Database::onRegManual(int, QString, QString) { }

void Database::notImplemented()
{
    LOG_WRITE(LogWarning, fmtDbName(), QStringLiteral(" Not implemented."));
}

// A kind without its own login check refuses every login.
void Database::dbLoginRequest(QString, QString, QUuid clientUuid)
{
    notImplemented();
    emit dbLoginResponse(false, clientUuid);
}

// Begin and End without rows give the client a finished, empty list; the other list queries below
// do the same.
void Database::dbPresenceRequest(QUuid clientUuid, QString, QDateTime)
{
    notImplemented();
    emit dbPresenceResponseBegin(clientUuid);
    emit dbPresenceResponseEnd(clientUuid);
}

// Forwards to the virtual overload with the current local time, so a kind overrides only that one.
void Database::dbPresenceRequest(QUuid clientUuid, QString userName)
{
    dbPresenceRequest(clientUuid, userName, QDateTime::currentDateTime());
}

void Database::dbCalendarListRequest(QUuid clientUuid)
{
    notImplemented();
    emit dbCalendarListResponseBegin(clientUuid);
    emit dbCalendarListResponseEnd(clientUuid);
}

void Database::dbWorkDayListRequest(QUuid clientUuid)
{
    notImplemented();
    emit dbWorkDayListResponseBegin(clientUuid);
    emit dbWorkDayListResponseEnd(clientUuid);
}

// A set request is answered with failure and a text, so the client learns that nothing was
// changed.
void Database::dbCalendarSetRequest(QUuid clientUuid, int, QString, QDateTime)
{
    notImplemented();
    emit dbCalendarSetResponse(clientUuid, false, QStringLiteral("Not implemented."));
}

void Database::dbWorkDaySetRequest(QUuid clientUuid, int, QString, QDateTime)
{
    notImplemented();
    emit dbWorkDaySetResponse(clientUuid, false, QStringLiteral("Not implemented."));
}

void Database::dbCalEmpHistRequest(QUuid clientUuid, QString, int, int)
{
    notImplemented();
    emit dbCalEmpHistResponseBegin(clientUuid);
    emit dbCalEmpHistResponseEnd(clientUuid);
}

void Database::dbExceptionEmpHistRequest(QUuid clientUuid, QString, int, int)
{
    notImplemented();
    emit dbExceptionEmpHistResponseBegin(clientUuid);
    emit dbExceptionEmpHistResponseEnd(clientUuid);
}

// Unlike the list queries, this one and dbReservationsRequest() only log and emit no response.
void Database::dbConnParamsRequest(QUuid)
{
    notImplemented();
}

void Database::dbReservationsRequest(QUuid)
{
    notImplemented();
}
