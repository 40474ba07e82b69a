/*
 * Writes odbcinst.ini and odbc.ini into a temporary folder and points the process environment at
 * them. addDsn() only collects data sources; install() finds the driver libraries, writes both
 * files and sets the variables last, so a failed call leaves the environment as it was. The folder
 * is removed with the OdbcConfig object, which must therefore outlive the use of ODBC.
 */
#include "odbcconfig.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

struct DriverLibrary
{
    QString name;
    QString file;
    QString package;
};

// Debian keeps ODBC drivers in the multiarch library folder's odbc/.
QString findDriverLibrary(const QString& file)
{
    QStringList folders {QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/local/lib/odbc")};
    const QDir lib(QStringLiteral("/usr/lib"));
    // Each match goes to the front, so the multiarch folders come before the two fixed ones. With
    // x86_64-linux-gnu as the only match, the first folder searched is
    // /usr/lib/x86_64-linux-gnu/odbc.
    for (const QString& arch : lib.entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
        folders.prepend(lib.filePath(arch + QStringLiteral("/odbc")));
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(file);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

bool writeIni(const QString& path, const QMap<QString, QMap<QString, QString>>& sections)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        out << '[' << section.key() << "]\n";
        for (auto key = section->cbegin(); key != section->cend(); ++key)
            out << key.key() << '=' << key.value() << '\n';
        out << '\n';
    }
    // The stream buffers its text; without the flush a write error could come after the check
    // below.
    out.flush();
    return file.error() == QFile::NoError;
}

} // namespace

void OdbcConfig::addDsn(const QString& name, const QMap<QString, QString>& keys)
{
    // A second call with the same name replaces the first one's keys; a call after install() has
    // no effect until install() runs again.
    m_dsns.insert(name, keys);
}

bool OdbcConfig::install()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QList<DriverLibrary> drivers {
        {postgresDriver(), QStringLiteral("psqlodbcw.so"), QStringLiteral("odbc-postgresql")},
        {sqliteDriver(), QStringLiteral("libsqlite3odbc.so"), QStringLiteral("libsqliteodbc")},
    };
    QMap<QString, QMap<QString, QString>> odbcinst;
    // Both drivers must be present, even if no data source uses one of them.
    for (const DriverLibrary& driver : drivers) {
        const QString path = findDriverLibrary(driver.file);
        if (path.isEmpty()) {
            m_error
                = QStringLiteral("ODBC driver %1 not found (install the package %2)").arg(driver.file, driver.package);
            return false;
        }
        odbcinst[driver.name] = {{QStringLiteral("Driver"), path}};
    }
    const QString odbcinstPath = m_dir.filePath(QStringLiteral("odbcinst.ini"));
    const QString odbcPath = m_dir.filePath(QStringLiteral("odbc.ini"));
    if (!writeIni(odbcinstPath, odbcinst) || !writeIni(odbcPath, m_dsns)) {
        m_error = QStringLiteral("cannot write the ODBC configuration in ") + m_dir.path();
        return false;
    }
    // The system odbc.ini of unixODBC sits in ODBCSYSINI too; ODBCINI keeps the user's own file out.
    qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
    qputenv("ODBCINI", QFile::encodeName(odbcPath));
    return true;
}
