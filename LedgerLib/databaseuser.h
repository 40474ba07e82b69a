#pragma once

// A table of the site's own that receives each registration as one row: the media ID, the date and time,
// the terminal ID and the event code, in columns whose names, like the table's, come from the settings.
// A registration is held already when a row has those four values.

#include "databaseodbc.h"

class LEDGERLIB_EXPORT DatabaseUser : public DatabaseOdbc
{
    Q_OBJECT

public:
    explicit DatabaseUser(uint idx);

    DatabaseType type() const override { return User; }

protected:
    SqlStatement makeCmdString(const Registration& reg) override;
    SqlStatement makeHeldQuery(const Registration& reg) override;

private:
    // The four values of a row, in the order of the columns.
    static QVariantList rowValues(const Registration& reg);

    QString m_table;
    QString m_colMediaID;
    QString m_colDateTime;
    QString m_colTermID;
    QString m_colHWAct;
};
