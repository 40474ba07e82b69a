#pragma once

// The connection probe of an ODBC database: on a worker thread of its own it tries to log in to the
// database server, every 10 s until it succeeds, and then tells the database, which opens its own
// connection. Every attempt opens a connection of the probe's own thread and removes it again, since a Qt
// SQL connection may only be used by the thread that made it. Deleting the probe ends its attempts.

#include "ledgerlib_global.h"

#include <backgroundthread.h>

#include <QString>

class QTimer;

class LEDGERLIB_EXPORT DatabaseOdbcBgConnector : public BackgroundThread
{
    Q_OBJECT

public:
    // The delay between two attempts.
    static constexpr int RetryMs = 10000;

    DatabaseOdbcBgConnector(
        const QString& connName, const QString& connString, const QString& userName, const QString& password);

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    // The login worked; the database may open its connection now.
    void sigConnected();
    void sigStartConnecting();
    // After every failed attempt, with false.
    void dbStatus(bool ok);

protected slots:
    void connectToDatabase();

protected:
    void postConstruct() override;
    QString fmtOutput() const;

private:
    QString m_connName;
    QString m_connString;
    QString m_userName;
    QString m_password;
    QTimer* m_retryTimer = nullptr;
};
