#pragma once

// The service object's connections with the logger, the manager and its selected terminal, as tables of
// signature pairs: one row per connection, made by one loop, so that a family of RPC functions adds its
// rows to the tables and nothing else.

#include "rpcfacadelib_global.h"

#include <QStringList>

struct QMetaObject;
class QObject;

namespace ServiceWiring {

enum class Direction {
    FromService, // a signal of the service object to a slot or signal of the other object
    ToService // a signal of the other object to a slot or signal (an event) of the service object
};

struct Row
{
    Direction direction;
    const char* signal; // normalised signature
    const char* member; // normalised signature on the other side; null: the same as the signal
};

struct Table
{
    const Row* rows;
    int count;
};

// LogInstance()'s lines (through the thread's LogRelay) as the broadcast sigLog.
RPCFACADELIB_AUTOTEST_EXPORT Table loggerTable();
// The manager's broadcasts, the requests to the manager and its private replies through the client filter.
RPCFACADELIB_AUTOTEST_EXPORT Table managerTable();
// The restart, to the global go.
RPCFACADELIB_AUTOTEST_EXPORT Table restartTable();
// Requests to the selected terminal, its notices, and its replies through the client filter.
RPCFACADELIB_AUTOTEST_EXPORT Table terminalTable();

// The rows whose signal or member the classes lack, as "signal -> member"; empty when all resolve.
RPCFACADELIB_AUTOTEST_EXPORT QStringList unresolved(const QMetaObject* service, const QMetaObject* other, Table table);

// Makes the connections of the rows (automatic type); returns the rows that could not be made.
RPCFACADELIB_AUTOTEST_EXPORT QStringList connect(QObject* service, QObject* other, Table table);

} // namespace ServiceWiring
