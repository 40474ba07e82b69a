#pragma once

// The older schema of the time-and-attendance database: every registration goes to its procedure
// spNorvi8xReg, with the logical activity 999, and nothing comes back.

#include "databaseodbc.h"

class LEDGERLIB_EXPORT DatabaseTavoOld : public DatabaseOdbc
{
    Q_OBJECT

public:
    explicit DatabaseTavoOld(uint idx);

    DatabaseType type() const override { return TavoOld; }

protected:
    SqlStatement makeCmdString(const Registration& reg) override;
    SqlStatement makeHeldQuery(const Registration& reg) override;
};
