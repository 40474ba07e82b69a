/*
 * Tries to log in to an ODBC server until it works, then signals success and stays idle.
 * postConstruct sets up the retry timer and queues the first attempt; each failed attempt reports
 * false and starts the timer for the next one. The connection details are held as copies, so
 * nothing is read from the database object across threads.
 */
#include "databaseodbcbgconnector.h"

#include "odbcerror_p.h"

#include <logtext.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>

DatabaseOdbcBgConnector::DatabaseOdbcBgConnector(
    const QString& connName, const QString& connString, const QString& userName, const QString& password)
    : BackgroundThread(true)
    , m_connName(connName)
    , m_connString(connString)
    , m_userName(userName)
    , m_password(password)
{
    Journal::connectToLog(this);
}

void DatabaseOdbcBgConnector::postConstruct()
{
    // The timer is a child, so that it goes wherever the probe goes when its thread ends.
    m_retryTimer = new QTimer(this);
    // Started again only after a failed attempt, so attempts never overlap and the delay counts
    // from the end of the last one.
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(RetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &DatabaseOdbcBgConnector::connectToDatabase);
    // Queued, so that the first attempt runs from the event loop once postConstruct has returned.
    connect(this, &DatabaseOdbcBgConnector::sigStartConnecting, this, &DatabaseOdbcBgConnector::connectToDatabase,
        Qt::QueuedConnection);
    emit sigStartConnecting();
}

QString DatabaseOdbcBgConnector::fmtOutput() const
{
    return QStringLiteral("[%1|Ping] ").arg(m_connName);
}

void DatabaseOdbcBgConnector::connectToDatabase()
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Connecting..."));
    // Unique per probe: two databases may carry the same name.
    const QString probeConnName
        = QStringLiteral("%1|Ping|%2").arg(m_connName).arg(reinterpret_cast<quintptr>(this), 0, 16);
    bool connected = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), probeConnName);
        db.setDatabaseName(m_connString);
        connected = db.open(m_userName, m_password);
        if (connected)
            db.close();
        else
            LOG_WRITE(LogError, fmtOutput(), OdbcError::withoutSecret(db.lastError().text(), m_password));
    }
    // The handle's scope has to end before this, or Qt would find the connection still in use.
    QSqlDatabase::removeDatabase(probeConnName);
    if (connected) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Connected."));
        emit sigConnected();
        return;
    }
    LOG_WRITE(LogError, fmtOutput(), QStringLiteral("Retrying in 10 seconds."));
    emit dbStatus(false);
    m_retryTimer->start();
}
