/*
 * Keeps registrations in a SQLite file until each delivery target has reported them, and numbers
 * them on the way. Requests, marks and forgotten keys gather in members until one posted flush()
 * writes them in a single transaction, deletes what is no longer needed, commits, and then answers
 * by signal. recover() has to run first, since later deletions rely on the marks it reads;
 * postConstruct() then opens the connection that flush() uses. The request queue belongs to the
 * store's own thread, while targets and handed records are shared under one mutex each.
 */
#include "registrationinbox.h"

#include "logtext.h"
#include "storedrow_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <limits>
#include <utility>

namespace {

const QString createStatements[] = {
    QStringLiteral("create table if not exists Inbox(seq integer primary key autoincrement, termidx int, "
                   "block int, rawreg text)"),
    QStringLiteral("create table if not exists Delivered(dbname text primary key, seq integer)"),
    QStringLiteral("create table if not exists Handed(source text, key text, rawreg text, primary key(source, key))"),
    QStringLiteral("create table if not exists Unreadable(source text, key text, rawreg text, received text)"),
};

// Numbers start from the clock in microseconds, so that those of a fresh file never meet those that a
// file renamed aside gave: databases and buffers may still hold them.
bool seedNumbers(QSqlQuery& query)
{
    // SQLite makes sqlite_sequence with the first autoincrement table, so this runs after
    // createStatements. It has no row for Inbox until something is inserted; a file that has one
    // keeps counting from it. Otherwise a clock of 1,700,000,000,000 ms seeds
    // 1,700,000,000,000,000, and the first registration gets that number plus one.
    if (!query.exec(QStringLiteral("select count(*) from sqlite_sequence where name = 'Inbox'")) || !query.next())
        return false;
    if (query.value(0).toInt() > 0)
        return true;
    query.prepare(QStringLiteral("insert into sqlite_sequence(name, seq) values ('Inbox', ?)"));
    query.addBindValue(QDateTime::currentMSecsSinceEpoch() * 1000);
    return query.exec();
}

// Binds by position, so values must follow the order of the placeholders. error is written on
// failure alone.
bool execWith(QSqlQuery& query, const QVariantList& values, QString& error)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    error = query.lastError().text();
    return false;
}

} // namespace

// Strictly greater: with mark 12, lists numbered 10, 11 and 12, 13 give one list holding just 13.
QList<RegistrationList> RegistrationInbox::Contents::above(qint64 mark) const
{
    QList<RegistrationList> result;
    for (const RegistrationList& list : lists) {
        RegistrationList kept;
        kept.setBlock(list.block());
        kept.setTermIdx(list.termIdx());
        for (const Registration& reg : list.list()) {
            if (reg.seq() > mark)
                kept.append(reg);
        }
        if (kept.count() > 0)
            result.append(kept);
    }
    return result;
}

QString RegistrationInbox::filePath()
{
    return QCoreApplication::applicationFilePath() + QStringLiteral(".inbox.db3");
}

RegistrationInbox::RegistrationInbox(const QString& path, const QStringList& databases)
    : BackgroundThread(true)
    , m_path(path)
    , m_targets(databases.cbegin(), databases.cend())
{
    Journal::connectToLog(this);
    // Queued, from whichever thread adds a target, into the store's own thread.
    connect(this, &RegistrationInbox::targetAdded, this, &RegistrationInbox::postFlush, Qt::QueuedConnection);
}

RegistrationInbox::~RegistrationInbox()
{
    // A flush already posted would be lost with the object, so what is still waiting is written
    // here, while the file is open.
    if (m_db && m_db->isOpen() && hasWork())
        flush();
    closeFile();
}

// The name enters m_targets at once, ahead of its mark: a prune() running before flush() has taken
// the mark finds none for a new name, counts it as 0 and deletes nothing the target may need.
void RegistrationInbox::addTarget(const QString& name, qint64 mark)
{
    {
        const std::lock_guard<std::mutex> lock(m_targetsMutex);
        if (m_targets.contains(name))
            return;
        m_targets.insert(name);
        m_addedMarks.insert(name, mark);
        m_removedTargets.remove(name);
    }
    emit targetAdded(QPrivateSignal());
}

void RegistrationInbox::removeTarget(const QString& name)
{
    {
        const std::lock_guard<std::mutex> lock(m_targetsMutex);
        if (!m_targets.remove(name))
            return;
        m_addedMarks.remove(name);
        m_removedTargets.insert(name);
    }
    emit targetAdded(QPrivateSignal());
}

// A copy of its own: a shared one would be changed in place by the store's thread once the caller's reference
// were gone, and Qt checks for sharing without ordering that against the caller's last reads.
QHash<QString, QString> RegistrationInbox::handed(const QString& source) const
{
    const std::lock_guard<std::mutex> lock(m_handedMutex);
    QHash<QString, QString> copy;
    const Records::const_iterator records = m_handed.constFind(source);
    if (records != m_handed.cend()) {
        for (auto it = records->cbegin(); it != records->cend(); ++it)
            copy.insert(it.key(), it.value());
    }
    return copy;
}

bool RegistrationInbox::openFile(const QString& connName, QString& error)
{
    m_connName = connName;
    m_db = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName));
    m_db->setDatabaseName(m_path);
    if (!m_db->open()) {
        error = m_db->lastError().text();
        return false;
    }
    QSqlQuery query(*m_db);
    // quick_check reads every page: a file that is not a database, or is cut short, fails here.
    if (!query.exec(QStringLiteral("pragma quick_check")) || !query.next()) {
        error = query.lastError().text();
        return false;
    }
    if (query.value(0).toString() != QLatin1String("ok")) {
        error = query.value(0).toString();
        return false;
    }
    for (const QString& statement :
        {QStringLiteral("pragma journal_mode=WAL"), QStringLiteral("pragma synchronous=FULL")})
        query.exec(statement);
    for (const QString& statement : createStatements) {
        if (!query.exec(statement)) {
            error = query.lastError().text();
            return false;
        }
    }
    if (!seedNumbers(query)) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// Qt wants the queries and QSqlDatabase copies of a connection gone before removeDatabase(), hence
// the statements first, then m_db, then the name. May be called on a store that is already closed.
void RegistrationInbox::closeFile()
{
    for (auto* query : {&m_insert, &m_record, &m_unreadable, &m_forget, &m_mark, &m_prune})
        query->reset();
    if (!m_db)
        return;
    m_db->close();
    delete m_db;
    m_db = nullptr;
    QSqlDatabase::removeDatabase(m_connName);
}

QString RegistrationInbox::moveAside()
{
    const QString aside = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // The three files move under one new name, because a -wal left behind would lie beside the
    // fresh database. QFile::rename() does not overwrite, so files set aside within the same
    // second stay.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(m_path + suffix) && !QFile::rename(m_path + suffix, aside + suffix))
            LOG_WRITE(LogError, QString(), QStringLiteral("%1 could not be renamed").arg(m_path + suffix));
    }
    return aside;
}

// Closes its connection before returning, since a Qt database connection may be used only in the
// thread that made it and the store's thread opens another. If even the fresh file cannot be
// opened, the result is empty.
RegistrationInbox::Contents RegistrationInbox::recover()
{
    const QString connName = QStringLiteral("norviinbox-recover");
    QString error;
    if (!openFile(connName, error)) {
        closeFile();
        const QString aside = moveAside();
        LOG_WRITE(LogError, QString(),
            QStringLiteral("The registration store %1 is damaged (%2); renamed to %3 and a fresh one made.")
                .arg(m_path, error, aside));
        error.clear();
        if (!openFile(connName, error))
            LOG_WRITE(LogError, QString(), QStringLiteral("The registration store %1: %2").arg(m_path, error));
    }
    Contents contents;
    if (error.isEmpty()) {
        QSqlQuery query(*m_db);
        query.setForwardOnly(true);
        query.exec(QStringLiteral("select seq, termidx, block, rawreg from Inbox order by seq"));
        while (query.next()) {
            const int termIdx = query.value(1).toInt();
            const bool block = query.value(2).toBool();
            // A new list begins whenever the terminal or block kind differs from the row before,
            // so number order survives: terminals 3, 3, 5, 3 give three lists, not two.
            if (contents.lists.isEmpty() || contents.lists.last().termIdx() != termIdx
                || contents.lists.last().block() != block) {
                RegistrationList list;
                list.setTermIdx(termIdx);
                list.setBlock(block);
                contents.lists.append(list);
            }
            Registration reg = StoredRow::storedRegistration(query.value(3).toString(), -1);
            reg.setSeq(query.value(0).toLongLong());
            contents.lists.last().append(reg);
        }
        query.exec(QStringLiteral("select dbname, seq from Delivered"));
        while (query.next())
            contents.marks.insert(query.value(0).toString(), query.value(1).toLongLong());
        // Taken from the sequence and not from the rows: those with the highest numbers may have
        // been deleted, and Inbox may be empty.
        query.exec(QStringLiteral("select seq from sqlite_sequence where name = 'Inbox'"));
        if (query.next())
            contents.highest = query.value(0).toLongLong();
        const std::lock_guard<std::mutex> lock(m_handedMutex);
        query.exec(QStringLiteral("select source, key, rawreg from Handed"));
        while (query.next())
            m_handed[query.value(0).toString()].insert(query.value(1).toString(), query.value(2).toString());
    }
    closeFile();
    m_marks = contents.marks;
    m_highest = contents.highest;
    int held = 0;
    for (const RegistrationList& list : qAsConst(contents.lists))
        held += list.count();
    if (held > 0)
        LOG_WRITE(LogInfo, QString(),
            QStringLiteral("The registration store holds %1 registrations not yet delivered everywhere.").arg(held));
    return contents;
}

void RegistrationInbox::postConstruct()
{
    QString error;
    // If this fails, m_insert stays null, and flush() then refuses every store instead of touching
    // the file.
    if (!openFile(QStringLiteral("norviinbox"), error)) {
        LOG_WRITE(LogError, QString(), QStringLiteral("The registration store %1: %2").arg(m_path, error));
        return;
    }
    const auto prepared = [this](const QString& statement) {
        auto query = std::make_unique<QSqlQuery>(*m_db);
        query->prepare(statement);
        return query;
    };
    m_record = prepared(QStringLiteral("insert or replace into Handed(source, key, rawreg) values (?, ?, ?)"));
    m_unreadable
        = prepared(QStringLiteral("insert into Unreadable(source, key, rawreg, received) values (?, ?, ?, ?)"));
    m_forget = prepared(QStringLiteral("delete from Handed where source = ? and key = ?"));
    m_mark = prepared(QStringLiteral("insert or replace into Delivered(dbname, seq) values (?, ?)"));
    m_prune = prepared(QStringLiteral("delete from Inbox where seq <= ?"));
    // Last: a store is taken only once every statement is there.
    m_insert = prepared(QStringLiteral("insert into Inbox(termidx, block, rawreg) values (?, ?, ?)"));
}

void RegistrationInbox::store(QObject* origin, quint64 ticket, RegistrationList list)
{
    enqueue(origin, ticket, list);
}

void RegistrationInbox::storeHanded(
    QObject* origin, quint64 ticket, QString source, RegistrationList list, QVector<HandedRow> rows)
{
    list.setTermIdx(-1);
    list.setBlock(false);
    Request& request = enqueue(origin, ticket, list);
    request.handed = true;
    request.source = source;
    request.rows = rows;
}

RegistrationInbox::Request& RegistrationInbox::enqueue(QObject* origin, quint64 ticket, const RegistrationList& list)
{
    postFlush();
    m_pending.append(Request());
    Request& request = m_pending.last();
    request.origin = origin;
    request.ticket = ticket;
    request.list = list;
    request.age.start();
    return request;
}

void RegistrationInbox::forgetHanded(QString source, QStringList keys)
{
    QSet<QString>& pending = m_forgets[source];
    for (const QString& key : qAsConst(keys))
        pending.insert(key);
    postFlush();
}

void RegistrationInbox::onDelivered(QString name, qint64 seq)
{
    raiseMark(name, seq);
    postFlush();
}

void RegistrationInbox::raiseMark(const QString& name, qint64 seq)
{
    // A mark only rises here. With 100 committed and 120 waiting, a report of 110 changes nothing
    // and 130 replaces the 120. A name without an entry counts as 0, so a mark of 0 is not
    // recorded.
    if (seq > m_marks.value(name) && seq > m_newMarks.value(name))
        m_newMarks.insert(name, seq);
}

// Queued behind the stores and marks already waiting, so that one commit takes them all.
void RegistrationInbox::postFlush()
{
    // m_flushPosted has no lock, so only the store's thread may call this; addTarget() and
    // removeTarget() reach it through the queued targetAdded signal. While one flush is posted,
    // further calls add nothing.
    if (std::exchange(m_flushPosted, true))
        return;
    QMetaObject::invokeMethod(this, &RegistrationInbox::flush, Qt::QueuedConnection);
}

bool RegistrationInbox::hasWork() const
{
    if (!m_pending.isEmpty() || !m_newMarks.isEmpty() || !m_forgets.isEmpty())
        return true;
    const std::lock_guard<std::mutex> lock(m_targetsMutex);
    return !m_addedMarks.isEmpty() || !m_removedTargets.isEmpty();
}

void RegistrationInbox::flush()
{
    m_flushPosted = false;
    QVector<Request> requests = std::exchange(m_pending, {});
    const Keys forgets = std::exchange(m_forgets, {});
    takeAddedMarks();
    QString error;
    // The order guards the pointers: m_insert is set only when m_db is open, so a null one ends
    // the chain before m_db is used.
    bool ok = m_insert && m_db->transaction() && write(requests, forgets, error);
    bool noTarget = false;
    if (ok) {
        const std::lock_guard<std::mutex> lock(m_targetsMutex);
        ok = prune(error) && m_db->commit();
        noTarget = m_targets.isEmpty();
    }
    if (!ok) {
        // transaction() and commit() leave error empty, unlike the steps between them, so the text
        // is fetched from the connection. This comes before rollback(), which may replace the last
        // error.
        if (error.isEmpty())
            error = m_db ? m_db->lastError().text() : QStringLiteral("the file is not open");
        // The rollback takes back the numbers given in this run too, sequence row included; none
        // was announced, so they may be given again.
        if (m_db)
            m_db->rollback();
        if (!std::exchange(m_failing, true))
            LOG_WRITE(LogError, QString(),
                QStringLiteral("The registration store cannot write (%1): registrations are not acknowledged "
                               "until it can.")
                    .arg(error));
        // The marks and the forgotten rows stay pending and go with the next commit.
        for (auto it = forgets.cbegin(); it != forgets.cend(); ++it)
            m_forgets[it.key()].unite(it.value());
    } else {
        if (std::exchange(m_failing, false))
            LOG_WRITE(LogInfo, QString(), QStringLiteral("The registration store writes again."));
        for (auto it = m_newMarks.cbegin(); it != m_newMarks.cend(); ++it) {
            m_marks.insert(it.key(), it.value());
            emit sigMarksRecorded(it.key(), it.value());
        }
        m_newMarks.clear();
        m_droppedMarks.clear();
        // Memory follows the file: the new records are in place before answer() emits
        // sigHandedStored, so a receiver that calls handed() finds them.
        applyCommitted(requests, forgets);
        const qint64 before = m_highest;
        for (const Request& request : qAsConst(requests)) {
            if (request.numbered.count() > 0)
                m_highest = request.numbered.list().last().seq();
        }
        // Nothing needs them once their commit is answered: a commit of its own deletes them.
        if (noTarget && m_highest > before)
            postFlush();
    }
    answer(requests, ok);
}

// Refused requests are not queued again: the sender has to ask anew. A refused handed store gets
// its list back as it was queued, a refused plain store gets -1.
void RegistrationInbox::answer(const QVector<Request>& requests, bool committed)
{
    for (const Request& request : requests) {
        const bool ok = committed && !request.late;
        if (request.handed)
            emit sigHandedStored(request.origin, request.ticket, ok ? request.numbered : request.list, ok);
        else
            emit sigStored(request.origin, request.ticket, ok ? request.firstSeq : -1, ok);
    }
}

// One failed statement fails the whole group, requests already inserted included, since flush()
// then rolls back. Being late is different: such a request is skipped and refused alone while the
// others commit.
bool RegistrationInbox::write(QVector<Request>& requests, const Keys& forgets, QString& error)
{
    // A record forgotten is one committed earlier; a row of the same key in this commit is a new one.
    if (!forget(forgets, error))
        return false;
    for (Request& request : requests) {
        request.late = request.age.hasExpired(StoreDeadlineMs);
        if (!request.late && (!insertRegistrations(request, error) || !recordHanded(request, error)))
            return false;
    }
    return writeMarks(error);
}

// Builds numbered beside the original list, which stays as queued for the answer if the commit
// fails. After number 100, three registrations get 101, 102 and 103, and firstSeq is 101. An empty
// list writes nothing and succeeds with firstSeq still -1.
bool RegistrationInbox::insertRegistrations(Request& request, QString& error)
{
    request.numbered = RegistrationList();
    request.numbered.setTermIdx(request.list.termIdx());
    request.numbered.setBlock(request.list.block());
    request.numbered.setTotal(request.list.total());
    for (Registration reg : request.list.list()) {
        if (!execWith(*m_insert, {request.list.termIdx(), request.list.block(), StoredRow::storedText(reg)}, error))
            return false;
        reg.setSeq(m_insert->lastInsertId().toLongLong());
        if (request.firstSeq < 0)
            request.firstSeq = reg.seq();
        request.numbered.append(reg);
    }
    return true;
}

// Handed is keyed by source and key, so a row sent twice leaves one record with the later text.
// Unreadable has no such key and takes a line each time.
bool RegistrationInbox::recordHanded(const Request& request, QString& error)
{
    if (request.rows.isEmpty())
        return true;
    const QString received = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (const HandedRow& row : request.rows) {
        if (!execWith(*m_record, {request.source, row.key, row.raw}, error))
            return false;
        if (!row.readable && !execWith(*m_unreadable, {request.source, row.key, row.raw, received}, error))
            return false;
    }
    return true;
}

bool RegistrationInbox::forget(const Keys& forgets, QString& error)
{
    for (auto it = forgets.cbegin(); it != forgets.cend(); ++it) {
        for (const QString& key : it.value()) {
            if (!execWith(*m_forget, {it.key(), key}, error))
                return false;
        }
    }
    return true;
}

bool RegistrationInbox::writeMarks(QString& error)
{
    // Rare: a target removed. Its statement is made only then.
    if (!m_droppedMarks.isEmpty()) {
        QSqlQuery dropped(*m_db);
        dropped.prepare(QStringLiteral("delete from Delivered where dbname = ?"));
        for (const QString& name : qAsConst(m_droppedMarks)) {
            if (!execWith(dropped, {name}, error))
                return false;
        }
    }
    for (auto it = m_newMarks.cbegin(); it != m_newMarks.cend(); ++it) {
        if (!execWith(*m_mark, {it.key(), it.value()}, error))
            return false;
    }
    return true;
}

// Moves what other threads left under the mutex into the maps that the store's thread uses without
// one. m_droppedMarks can still hold names from a run whose commit failed.
void RegistrationInbox::takeAddedMarks()
{
    const std::lock_guard<std::mutex> lock(m_targetsMutex);
    for (const QString& name : std::exchange(m_removedTargets, {})) {
        m_marks.remove(name);
        m_newMarks.remove(name);
        m_droppedMarks.insert(name);
    }
    for (auto it = m_addedMarks.cbegin(); it != m_addedMarks.cend(); ++it) {
        // Added again before its mark went: the mark given now holds.
        if (m_droppedMarks.remove(it.key()))
            m_marks.remove(it.key());
        raiseMark(it.key(), it.value());
    }
    m_addedMarks.clear();
}

// A target that has reported nothing yet counts from 0: nothing is deleted until it does.
qint64 RegistrationInbox::lowestMark() const
{
    // Waiting marks count as well, because they are written in the same transaction as the
    // deletion. With A at 120 and B at 100 with 110 waiting, the result is 110. Without targets
    // the maximum would come back; prune() does not call this then.
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (const QString& name : m_targets)
        lowest = qMin(lowest, qMax(m_marks.value(name), m_newMarks.value(name)));
    return lowest;
}

// Deletes what every target has; with no target at all, everything committed before. Called with the
// targets locked.
bool RegistrationInbox::prune(QString& error)
{
    // With targets, the lowest mark can rise only through a new mark or a dropped target, so a
    // commit of stores alone skips the deletion. Without targets the limit is m_highest, which
    // does not yet count the rows of this transaction: they stay until they are answered.
    if (!m_targets.isEmpty() && m_newMarks.isEmpty() && m_droppedMarks.isEmpty())
        return true;
    return execWith(*m_prune, {m_targets.isEmpty() ? m_highest : lowestMark()}, error);
}

void RegistrationInbox::applyCommitted(const QVector<Request>& requests, const Keys& forgotten)
{
    const std::lock_guard<std::mutex> lock(m_handedMutex);
    // Forgotten keys go before the new rows come, in the order write() used: a key forgotten and
    // sent again in one commit keeps its new record.
    for (auto it = forgotten.cbegin(); it != forgotten.cend(); ++it) {
        const auto records = m_handed.find(it.key());
        if (records == m_handed.end())
            continue;
        for (const QString& key : it.value())
            records->remove(key);
        if (records->isEmpty())
            m_handed.erase(records);
    }
    for (const Request& request : requests) {
        if (request.late)
            continue;
        for (const HandedRow& row : request.rows)
            m_handed[request.source].insert(row.key, row.raw);
    }
}
