#pragma once

// The service program as a site runs it: a copy of NorviService in a temporary folder, its INI file beside
// it with a free port for the clients and one SQLite database in the folder.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServiceHost
{
public:
    ~ServiceHost();

    // groups: the INI text of the site besides [Service] and [Databases].
    bool start(const QString& groups = QString());
    // SIGTERM, as the system stops the service; true once it has ended cleanly.
    bool stop();

    quint16 port() const { return m_port; }
    QString url() const;
    QString databasePath() const { return m_dir.filePath(QStringLiteral("norvi.db3")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
