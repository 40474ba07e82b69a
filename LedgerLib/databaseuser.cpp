/*
 * Builds the insert of a registration and the count that looks for the same row, both from names
 * read once, in the constructor, so changed settings reach only a new object.
 */
#include "databaseuser.h"

#include "settingsread_p.h"

#include <logtext.h>

DatabaseUser::DatabaseUser(uint idx)
    : DatabaseOdbc(idx, false)
{
    const int index = int(idx);
    readSettings([&](Settings& settings) {
        m_table = settings.valueDatabaseUserTable(index);
        m_colMediaID = settings.valueDatabaseUserColMediaID(index);
        m_colDateTime = settings.valueDatabaseUserColDateTime(index);
        m_colTermID = settings.valueDatabaseUserColTermID(index);
        m_colHWAct = settings.valueDatabaseUserColHWAct(index);
    });
}

SqlStatement DatabaseUser::makeCmdString(const Registration& reg)
{
    // The names are the site's configuration, written into the statement as given; the values are bound.
    const SqlStatement statement {QStringLiteral("insert into %1 (%2, %3, %4, %5) values (?, ?, ?, ?)")
                                      .arg(m_table, m_colMediaID, m_colDateTime, m_colTermID, m_colHWAct),
        rowValues(reg)};
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" SQL: ") + statement.toString());
    return statement;
}

SqlStatement DatabaseUser::makeHeldQuery(const Registration& reg)
{
    // One arg() call fills all the markers in a single pass, so a name that itself holds %2 is not
    // filled again.
    return {QStringLiteral("select count(*) from %1 where %2 = ? and %3 = ? and %4 = ? and %5 = ?")
                .arg(m_table, m_colMediaID, m_colDateTime, m_colTermID, m_colHWAct),
        rowValues(reg)};
}

QVariantList DatabaseUser::rowValues(const Registration& reg)
{
    // Both statements bind this list by position, so its order must match the columns in both.
    return {reg.media(), reg.datetimeStr(), reg.id(), int(reg.code())};
}
