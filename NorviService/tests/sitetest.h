#pragma once

// What the tests that start copies of the service program (testkit's ServiceHost) share: the
// client URL, the registrations of a simulated terminal and the media IDs a SQLite database holds.

#include "servicehost.h"
#include "testbasics.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>

namespace HostTest {

using TestBasics::readAll;

inline constexpr int startTimeoutMs = ServiceHost::startTimeoutMs;
inline const QString endLine = QStringLiteral("----------  END  -----------");

// The media IDs of a SQLite file's tblReg, read by a connection of the test's own.
inline QStringList storedMedia(const QString& path)
{
    QStringList media;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT mediaid FROM tblReg")))
            while (query.next())
                media << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return media;
}

inline QString url(quint16 port, const QString& password = QString())
{
    const QString credentials = password.isNull() ? QString() : QStringLiteral(":") + password + QLatin1Char('@');
    return QStringLiteral("tcp://") + credentials + QStringLiteral("127.0.0.1:") + QString::number(port)
        + QStringLiteral("/NorviService");
}

// A devices-8x live registration of terminal 1 whose media ID is n in hex.
inline QString rawLine(int n)
{
    return QStringLiteral("1712607081%1").arg(n, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('1');
}

inline QString terminalIni(int index, quint16 port)
{
    return QStringLiteral("[Terminal%1]\nType=1\nHost=127.0.0.1\nPort=%2\nUdpUse=false\n\n").arg(index).arg(port);
}

} // namespace HostTest
