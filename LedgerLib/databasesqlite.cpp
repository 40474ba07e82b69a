/*
 * Writes registrations into a local SQLite file inside a transaction that stays open between
 * commits. Opening creates the tables, attaches the buffer's file, prepares the statements and
 * begins the transaction, in that order; a failure that prevents opening ends in openFailed. Live
 * rows go through writeReg, replayed ones through writeBufferedReg, which wraps the same insert
 * and the deletion from the buffer in a savepoint. Commits come from the commit window, from
 * commitWrites or from closing. m_uncommitted holds what a failed commit has to account for, and
 * m_taken what the buffer has yet to be told.
 */
#include "databasesqlite.h"

#include "commitwindow_p.h"
#include "databasebuffer.h"
#include "logtext.h"
#include "storedrow_p.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <iterator>
#include <utility>

namespace {

// The column order is also the order of the values bound in writeReg.
const QString insertStatement
    = QStringLiteral("insert into tblReg (mediaid, datetime, hwcode, termid) values (?, ?, ?, ?)");
// Run at every opening; on a file that already has the tables they change nothing.
const QString createStatements[] = {
    QStringLiteral("create table if not exists tblReg(mediaid text, datetime text, hwcode int, termid int)"),
    QStringLiteral("create table if not exists NorviSeq(seq integer primary key)"),
};
// In the order of DatabaseSqlite::Step.
const QString stepStatements[] = {
    QStringLiteral("savepoint take"),
    QStringLiteral("release take"),
    QStringLiteral("rollback to take"),
    QStringLiteral("savepoint reg"),
    QStringLiteral("release reg"),
    QStringLiteral("rollback to reg"),
};
// Catches a step added without its statement, but not two statements in the wrong order.
static_assert(std::size(stepStatements) == DatabaseSqlite::StepCount, "one statement per step");

} // namespace

DatabaseSqlite::DatabaseSqlite(uint idx)
    : Database(idx, false)
{
}

DatabaseSqlite::~DatabaseSqlite()
{
    // Closing commits the open transaction, so rows still waiting for the commit window are kept.
    if (m_connected)
        connClose();
}

QString DatabaseSqlite::makeDbDetails() const
{
    return m_database;
}

void DatabaseSqlite::connOpen()
{
    // The connection object is made once and reused by later openings, so the name check applies
    // only before it exists; afterwards the name is taken by this object itself.
    if (!m_connection) {
        // A name already taken belongs to another database's connection, which must not be replaced.
        if (QSqlDatabase::contains(m_name)) {
            openFailed(QStringLiteral("the connection name %1 is already in use").arg(m_name));
            return;
        }
        m_connection = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name));
    }
    m_connection->setDatabaseName(m_database);
    if (!m_connection->open()) {
        openFailed(m_connection->lastError().text());
        return;
    }
    QSqlQuery create(*m_connection);
    for (const QString& statement : createStatements) {
        if (!create.exec(statement)) {
            openFailed(create.lastError().text());
            return;
        }
    }
    // Has to come before beginTransaction, as SQLite does not change the journal mode inside a
    // transaction. A failure here does not stop the opening; it only turns off the shared commit.
    attachBuffer();
    const QString error = prepareStatements();
    // The tables must exist by now, since preparing a statement looks them up. If only
    // beginTransaction fails, the error text is empty and the reason is already in the log.
    if (!error.isEmpty() || !beginTransaction()) {
        openFailed(error);
        return;
    }
    m_connected = true;
    // Buffered rows kept from a failed commit on the last connection are dropped from the list;
    // they are still in the buffer and come again from there.
    m_uncommitted = RegistrationList();
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" opened"));
    // With writes at 0, 15, 30 and 45 ms the quiet time alone would end at 65 ms, but the upper
    // limit commits at 50 ms.
    m_commitTimer = new CommitWindow(this, CommitQuietMs, CommitLatestMs);
    connect(m_commitTimer, &CommitWindow::due, this, &DatabaseSqlite::onTimerCommit);
}

void DatabaseSqlite::attachBuffer()
{
    QSqlQuery query(*m_connection);
    // The path is bound as a value, so quotes in it need no escaping. The schema name buf is the
    // one used by the deletion below and by onMarksRecorded.
    query.prepare(QStringLiteral("attach database ? as buf"));
    query.addBindValue(DatabaseBuffer::filePath(m_name));
    QString error;
    if (!query.exec()) {
        error = query.lastError().text();
    } else {
        for (const QString& schema : {QStringLiteral("main"), QStringLiteral("buf")}) {
            // The pragma answers the mode the file is in afterwards: another connection may keep it in WAL.
            if (!query.exec(QStringLiteral("pragma %1.journal_mode=DELETE").arg(schema)) || !query.next())
                error = query.lastError().text();
            else if (query.value(0).toString() != QLatin1String("delete"))
                error = QStringLiteral("the %1 file stays in journal mode %2").arg(schema, query.value(0).toString());
            if (!error.isEmpty())
                break;
        }
    }
    query.finish();
    m_take = std::make_unique<QSqlQuery>(*m_connection);
    if (error.isEmpty() && !m_take->prepare(QStringLiteral("delete from buf.Regs where ROWID = ?")))
        error = m_take->lastError().text();
    m_takesFromBuffer = error.isEmpty();
    if (m_takesFromBuffer)
        return;
    m_take.reset();
    LOG_WRITE(LogError, fmtDbName(),
        QStringLiteral(" The buffer cannot share this file's commits (%1): a replay cut short may write "
                       "registrations twice.")
            .arg(error));
}

QString DatabaseSqlite::prepareStatements()
{
    // A new query for each connection, because a prepared statement belongs to the connection it
    // was prepared on.
    const auto prepared = [this](std::unique_ptr<QSqlQuery>& query, const QString& sql) {
        query = std::make_unique<QSqlQuery>(*m_connection);
        return query->prepare(sql);
    };
    if (!prepared(m_insert, insertStatement))
        return m_insert->lastError().text();
    // A number that is already there is ignored and not reported as an error.
    if (!prepared(m_insertSeq, QStringLiteral("insert or ignore into NorviSeq(seq) values (?)")))
        return m_insertSeq->lastError().text();
    if (!prepared(m_selectSeq, QStringLiteral("select 1 from NorviSeq where seq = ?")))
        return m_selectSeq->lastError().text();
    for (int step = 0; step < StepCount; ++step) {
        if (!prepared(m_steps[step], stepStatements[step]))
            return m_steps[step]->lastError().text();
    }
    return QString();
}

void DatabaseSqlite::dropStatements()
{
    // Resetting an empty pointer does nothing, so this can follow an opening that failed halfway.
    m_insert.reset();
    m_insertSeq.reset();
    m_selectSeq.reset();
    m_take.reset();
    for (auto& step : m_steps)
        step.reset();
}

bool DatabaseSqlite::run(Step step)
{
    if (m_steps[step]->exec())
        return true;
    LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + m_steps[step]->lastError().text());
    return false;
}

bool DatabaseSqlite::writeBufferedReg(const Registration& reg, bool block, bool mayBeHeld)
{
    if (!m_takesFromBuffer)
        return Database::writeBufferedReg(reg, block, mayBeHeld);
    // A refused insert closes the connection, committing the rows before it: this one is neither written nor
    // taken. A row no longer in the buffer was taken before, so its insert is undone. One that the database
    // already holds is only taken.
    const bool heldHere = mayBeHeld && heldAlready(reg);
    // The order matters: m_take is null once the connection has closed within a chunk, and run()
    // must not be reached then, as its statements are gone too.
    if (!m_take || !run(SavepointTake) || (!heldHere && !writeReg(reg, block)))
        return false;
    m_take->bindValue(0, reg.rowid());
    const bool taken = m_take->exec();
    // No affected row means the deletion found nothing. The insert is then rolled back and true
    // returned, so the chunk goes on without counting this row in m_taken.
    const bool held = taken && m_take->numRowsAffected() > 0;
    if (!taken)
        LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + m_take->lastError().text());
    else if (!held)
        LOG_WRITE(LogWarning, fmtDbName(),
            QStringLiteral(" row ID %1 is no longer in the buffer: %2 is not written again")
                .arg(reg.rowid())
                .arg(reg.raw()));
    if (held)
        ++m_taken;
    else
        run(RollbackTake);
    // Needed after a rollback as well: "rollback to" undoes the work but leaves the savepoint
    // open.
    run(ReleaseTake);
    if (!taken)
        emit _sigReconnect();
    return taken;
}

void DatabaseSqlite::forgetBuffered(const RegistrationList& written)
{
    // Reading the count and setting it to 0 in one step keeps rows from being reported twice:
    // after 32 taken rows the signal carries 32 and the next count starts at 0.
    if (m_takesFromBuffer)
        emit sigBufferTaken(std::exchange(m_taken, 0));
    else
        Database::forgetBuffered(written);
}

void DatabaseSqlite::openFailed(const QString& error)
{
    LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + error);
    dropStatements();
    // Null when the connection name was already taken, as nothing was made then.
    if (m_connection)
        m_connection->close();
    emit _sigReconnect();
}

void DatabaseSqlite::connClose()
{
    // Deleted first, so that no commit falls due during the closing; commitTransaction checks for
    // the null pointer.
    delete m_commitTimer;
    m_commitTimer = nullptr;
    // Dropped before the commit and the close, so that no statement is still in use on the
    // connection.
    dropStatements();
    if (m_connection && m_connection->isOpen()) {
        commitTransaction();
        m_connection->close();
    }
    m_connected = false;
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" closed"));
}

bool DatabaseSqlite::writeReg(const Registration& reg, bool)
{
    if (!reg.ok())
        return true;
    // A failed write closes the connection; the rest of its batch fails until the next connection.
    if (!m_connected)
        return false;
    // The position in the list is the position of the placeholder; code and ID are converted so
    // that they are bound as integers.
    const QVariantList values {reg.media(), reg.datetimeStr(), int(reg.code()), qint64(reg.id())};
    for (int i = 0; i < values.size(); ++i)
        m_insert->bindValue(i, values.at(i));
    LOG_WRITE(LogInfo, fmtDbName(),
        QStringLiteral(" SQL: %1 ['%2', '%3', %4, %5]")
            .arg(insertStatement, reg.media(), reg.datetimeStr())
            .arg(reg.code())
            .arg(reg.id()));
    // A numbered registration's row and number go in together or not at all.
    const bool numbered = reg.seq() >= 0;
    if (numbered && !run(SavepointReg)) {
        emit _sigReconnect();
        return false;
    }
    // Points to the statement that failed, so that its own error text is logged before the
    // rollback runs.
    QSqlQuery* failed = nullptr;
    if (!m_insert->exec()) {
        failed = m_insert.get();
    } else if (numbered) {
        m_insertSeq->bindValue(0, reg.seq());
        if (!m_insertSeq->exec())
            failed = m_insertSeq.get();
    }
    if (failed) {
        LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + failed->lastError().text());
        if (numbered)
            run(RollbackReg);
    }
    // Released on success and after a rollback alike. Only this row and its number are undone;
    // earlier rows of the transaction stay.
    if (numbered)
        run(ReleaseReg);
    if (failed) {
        m_commitTimer->touch();
        emit _sigReconnect();
        return false;
    }
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" wrote %1 (%2)").arg(reg.raw(), StoredRow::regText(reg)));
    m_uncommitted.append(reg);
    m_commitTimer->touch();
    return true;
}

// Without a connection, the list tells how the closing commit went: it is empty after a success,
// while buffered rows left in it mean failure, so the caller must not have them forgotten.
bool DatabaseSqlite::commitWrites()
{
    // A failed write has closed the connection, which committed what was written before it.
    if (!m_connected)
        return m_uncommitted.count() == 0;
    // The next transaction is opened at once, since writeReg relies on one being open.
    if (commitTransaction() && beginTransaction())
        return true;
    emit _sigReconnect();
    return false;
}

void DatabaseSqlite::onTimerCommit()
{
    // The result can be dropped, because commitWrites asks for the reconnect itself.
    commitWrites();
}

bool DatabaseSqlite::commitTransaction()
{
    if (m_commitTimer)
        m_commitTimer->clear();
    if (m_connection->commit()) {
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Commit transaction"));
        m_uncommitted = RegistrationList();
        writesCommitted();
        return true;
    }
    LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + m_connection->lastError().text());
    m_connection->rollback();
    // The rollback has also undone the deletions from the buffer, so none may be reported as
    // taken.
    m_taken = 0;
    // Those taken from the buffer are still there and stay uncommitted, so that they are not deleted from it;
    // the live ones would be lost and go to the buffer.
    RegistrationList live;
    RegistrationList buffered;
    // Rows from the buffer carry a row ID of 0 or more: with IDs -1, 7 and 8, the first goes to
    // live and the other two to buffered.
    for (const Registration& reg : m_uncommitted.list())
        (reg.rowid() < 0 ? live : buffered).append(reg);
    m_uncommitted = buffered;
    transactionLost(live);
    return false;
}

bool DatabaseSqlite::alreadyHeld(const Registration& reg)
{
    // Without a number there is nothing to look up, and the answer is "not held".
    if (!m_connected || reg.seq() < 0)
        return false;
    m_selectSeq->bindValue(0, reg.seq());
    if (!m_selectSeq->exec()) {
        LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + m_selectSeq->lastError().text());
        return false;
    }
    const bool held = m_selectSeq->next();
    // Ended at once: an unfinished read would be in the way of the savepoint's rollback and of the commit.
    m_selectSeq->finish();
    return held;
}

void DatabaseSqlite::onMarksRecorded(QString name, qint64 seq)
{
    // Numbers are left alone when the marks belong to another database or when the buffer is not
    // attached for shared commits.
    if (name != m_name || !m_connected || !m_takesFromBuffer)
        return;
    // While the buffer holds registrations, a copy of one already written may still be among them; its number
    // must stay to tell.
    QSqlQuery query(*m_connection);
    // A failed read is treated like a buffer that still has rows: the numbers stay.
    if (!query.exec(QStringLiteral("select 1 from buf.Regs limit 1")) || query.next())
        return;
    query.finish();
    query.prepare(QStringLiteral("delete from NorviSeq where seq <= ?"));
    query.addBindValue(seq);
    // The deletion is part of the open transaction, so the commit window has to be started for it;
    // with seq 120, numbers up to 120 go and 121 stays.
    if (query.exec())
        m_commitTimer->touch();
    else
        LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + query.lastError().text());
}

bool DatabaseSqlite::beginTransaction()
{
    if (m_connection->transaction()) {
        LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" Begin transaction"));
        return true;
    }
    LOG_WRITE(LogError, fmtDbName(), QLatin1Char(' ') + m_connection->lastError().text());
    return false;
}
