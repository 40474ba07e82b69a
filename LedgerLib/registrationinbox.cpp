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
};

// Numbers start from the clock in microseconds, so that those of a fresh file never meet those that a
// file renamed aside gave: databases and buffers may still hold them.
bool seedNumbers(QSqlQuery& query)
{
    if (!query.exec(QStringLiteral("select count(*) from sqlite_sequence where name = 'Inbox'")) || !query.next())
        return false;
    if (query.value(0).toInt() > 0)
        return true;
    query.prepare(QStringLiteral("insert into sqlite_sequence(name, seq) values ('Inbox', ?)"));
    query.addBindValue(QDateTime::currentMSecsSinceEpoch() * 1000);
    return query.exec();
}

} // namespace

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
    , m_databases(databases)
{
    Journal::connectToLog(this);
}

RegistrationInbox::~RegistrationInbox()
{
    if (m_db && m_db->isOpen() && (!m_pending.isEmpty() || !m_newMarks.isEmpty()))
        flush();
    closeFile();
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

void RegistrationInbox::closeFile()
{
    m_insert.reset();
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
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(m_path + suffix) && !QFile::rename(m_path + suffix, aside + suffix))
            LOG_WRITE(LogError, QString(), QStringLiteral("%1 could not be renamed").arg(m_path + suffix));
    }
    return aside;
}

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
        query.exec(QStringLiteral("select seq from sqlite_sequence where name = 'Inbox'"));
        if (query.next())
            contents.highest = query.value(0).toLongLong();
    }
    closeFile();
    m_marks = contents.marks;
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
    if (!openFile(QStringLiteral("norviinbox"), error)) {
        LOG_WRITE(LogError, QString(), QStringLiteral("The registration store %1: %2").arg(m_path, error));
        return;
    }
    m_insert = std::make_unique<QSqlQuery>(*m_db);
    m_insert->prepare(QStringLiteral("insert into Inbox(termidx, block, rawreg) values (?, ?, ?)"));
}

void RegistrationInbox::store(QObject* origin, quint64 ticket, RegistrationList list)
{
    Request request {origin, ticket, list, {}};
    request.age.start();
    m_pending.append(request);
    postFlush();
}

void RegistrationInbox::onDelivered(QString name, qint64 seq)
{
    if (seq > m_marks.value(name) && seq > m_newMarks.value(name))
        m_newMarks.insert(name, seq);
    postFlush();
}

// Queued behind the stores and marks already waiting, so that one commit takes them all.
void RegistrationInbox::postFlush()
{
    if (std::exchange(m_flushPosted, true))
        return;
    QMetaObject::invokeMethod(this, &RegistrationInbox::flush, Qt::QueuedConnection);
}

void RegistrationInbox::flush()
{
    m_flushPosted = false;
    QVector<Request> requests = std::exchange(m_pending, {});
    QVector<Request> late;
    QString error;
    const bool ok = m_insert && m_db->transaction() && write(requests, late, error) && prune(error) && m_db->commit();
    if (!ok) {
        if (error.isEmpty())
            error = m_db ? m_db->lastError().text() : QStringLiteral("the file is not open");
        if (m_db)
            m_db->rollback();
        if (!std::exchange(m_failing, true))
            LOG_WRITE(LogError, QString(),
                QStringLiteral("The registration store cannot write (%1): registrations are not acknowledged "
                               "until it can.")
                    .arg(error));
        // The marks stay pending and go with the next commit.
        late += requests;
        requests.clear();
    } else {
        if (std::exchange(m_failing, false))
            LOG_WRITE(LogInfo, QString(), QStringLiteral("The registration store writes again."));
        for (auto it = m_newMarks.cbegin(); it != m_newMarks.cend(); ++it) {
            m_marks.insert(it.key(), it.value());
            emit sigMarksRecorded(it.key(), it.value());
        }
        m_newMarks.clear();
    }
    for (const Request& request : qAsConst(requests))
        emit sigStored(request.origin, request.ticket, request.firstSeq, true);
    for (const Request& request : qAsConst(late))
        emit sigStored(request.origin, request.ticket, -1, false);
}

bool RegistrationInbox::write(QVector<Request>& requests, QVector<Request>& late, QString& error)
{
    QVector<Request> inTime;
    for (Request& request : requests) {
        if (request.age.hasExpired(StoreDeadlineMs)) {
            late.append(request);
            continue;
        }
        for (const Registration& reg : request.list.list()) {
            m_insert->bindValue(0, request.list.termIdx());
            m_insert->bindValue(1, request.list.block());
            m_insert->bindValue(2, StoredRow::storedText(reg));
            if (!m_insert->exec()) {
                error = m_insert->lastError().text();
                return false;
            }
            if (request.firstSeq < 0)
                request.firstSeq = m_insert->lastInsertId().toLongLong();
        }
        inTime.append(request);
    }
    requests = inTime;
    QSqlQuery mark(*m_db);
    mark.prepare(QStringLiteral("insert or replace into Delivered(dbname, seq) values (?, ?)"));
    for (auto it = m_newMarks.cbegin(); it != m_newMarks.cend(); ++it) {
        mark.bindValue(0, it.key());
        mark.bindValue(1, it.value());
        if (!mark.exec()) {
            error = mark.lastError().text();
            return false;
        }
    }
    return true;
}

// Deletes what every database has; with a database that has reported nothing yet, nothing is deleted.
bool RegistrationInbox::prune(QString& error)
{
    if (m_newMarks.isEmpty() || m_databases.isEmpty())
        return true;
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (const QString& name : m_databases)
        lowest = qMin(lowest, qMax(m_marks.value(name), m_newMarks.value(name)));
    QSqlQuery query(*m_db);
    query.prepare(QStringLiteral("delete from Inbox where seq <= ?"));
    query.addBindValue(lowest);
    if (query.exec())
        return true;
    error = query.lastError().text();
    return false;
}
