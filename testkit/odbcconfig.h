#pragma once

// The ODBC set-up of a test program: the drivers it uses, registered in an odbcinst.ini of its own, and
// data sources in an odbc.ini beside it, both in a temporary folder that ODBCSYSINI and ODBCINI point at.
// unixODBC reads the variables at its first call, so install() runs before any ODBC connection is made,
// and the data sources are written then too.

#include "dbkit_global.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

class DBKIT_EXPORT OdbcConfig
{
public:
    // The names the drivers are registered under.
    static QString postgresDriver() { return QStringLiteral("PostgreSQL Unicode"); }
    static QString sqliteDriver() { return QStringLiteral("SQLite3"); }

    // A data source: its name and its keys (Driver, Servername, Port, Database ...).
    void addDsn(const QString& name, const QMap<QString, QString>& keys);

    // Writes both files and points unixODBC at them; false, with the error set, when a driver library is
    // missing or a file cannot be written.
    bool install();
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QMap<QString, QMap<QString, QString>> m_dsns;
    QString m_error;
};
