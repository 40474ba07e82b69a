/*
 * Builds the bound procedure call for a registration and borrows DatabaseTavo's count by card and
 * time to look for one already held, since both schemas keep the same table.
 */
#include "databasetavoold.h"

#include "databasetavo.h"

#include <logtext.h>

DatabaseTavoOld::DatabaseTavoOld(uint idx)
    : DatabaseOdbc(idx, false)
{
}

SqlStatement DatabaseTavoOld::makeCmdString(const Registration& reg)
{
    const SqlStatement statement {QStringLiteral("{CALL spNorvi8xReg (?, ?, ?, ?, ?, ?)}"),
        {reg.media(), reg.dateStr(), reg.datetimeStr(), QStringLiteral("999"), reg.id(), int(reg.code())}};
    LOG_WRITE(LogInfo, fmtDbName(), QStringLiteral(" SQL: ") + statement.toString());
    return statement;
}

SqlStatement DatabaseTavoOld::makeHeldQuery(const Registration& reg)
{
    return DatabaseTavo::heldQuery(reg);
}
