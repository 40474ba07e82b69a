#pragma once

// A registration database reached through Qt's ODBC driver. It builds the connection string from its
// settings (a DSN, or a driver with its server, database and port), probes the server on a thread of its
// own before every connection (DatabaseOdbcBgConnector), and writes a registration by running the
// statement its kind builds. A failed write closes the connection and starts the probe again 10 s later.
// Each row is durable as its statement returns, so the buffer is replayed in small chunks: a kill leaves at
// most one chunk in doubt, and its rows are looked for by content before they are written again.

#include "database.h"
#include "ledgerlib_global.h"

#include <QString>
#include <QVariantList>

class DatabaseOdbcBgConnector;
class QSqlQuery;

// A statement with positional placeholders and the values bound to them, in order.
struct LEDGERLIB_EXPORT SqlStatement
{
    QString text;
    QVariantList values;

    // The text followed by its values, for the log.
    QString toString() const;
};

class LEDGERLIB_EXPORT DatabaseOdbc : public Database
{
    Q_OBJECT

public:
    // The most registrations one chunk from the buffer holds.
    static constexpr int ReplayBatch = 32;

    DatabaseOdbc(uint idx, bool defaultDB);
    ~DatabaseOdbc() override;

protected slots:
    // Starts the probe (unless connected or one is running); its success opens the connection.
    void onSigConnect() override;
    void onSigConnectReal();

protected:
    void postConstruct() override;
    void connOpen() override;
    void connClose() override;
    bool writeReg(const Registration& reg, bool block) override;
    QString makeDbDetails() const override;
    // The statement that writes one registration; asked for valid registrations only.
    virtual SqlStatement makeCmdString(const Registration& reg) = 0;
    // Counts the rows that hold the registration; a failed count is logged and taken for none.
    bool alreadyHeld(const Registration& reg) override;
    // The statement that counts the rows holding the registration; asked for valid registrations only.
    virtual SqlStatement makeHeldQuery(const Registration& reg) = 0;
    int replayChunk() const override { return ReplayBatch; }
    // Prepares the statement on the connection, binds its values and runs it; false, with the error text,
    // when that failed.
    bool execute(QSqlQuery& query, const SqlStatement& statement, QString* error);

    QString m_driver;
    QString m_server;
    int m_port = 0;
    QString m_userName;
    QString m_password;
    QString m_connString;
    QString m_dsn;
    DatabaseOdbcBgConnector* m_connector = nullptr;

private:
    void endProbe();
};
