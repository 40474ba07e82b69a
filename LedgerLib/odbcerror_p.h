#pragma once

#include <QString>

namespace OdbcError {

// A driver's error text as it may be logged: a driver that quotes the connection string back would
// otherwise put the password into the log.
QString withoutSecret(QString text, const QString& password);

} // namespace OdbcError
