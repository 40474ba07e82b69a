#pragma once

// The manager wires every object it adopts from a table: one row per connection, walked by one loop, so
// that the connections of a kind of object read as the list they are.

#include <QStringList>
#include <Qt>

class QObject;

namespace ConnectionTable {

enum class Direction {
    ToObject, // a signal of the manager to a slot or signal of the object
    FromObject // a signal of the object to the manager's signal
};

struct Row
{
    Direction direction;
    const char* signal; // normalised signature
    const char* member; // normalised signature on the other side; null: the same as the signal
};

// Makes the connections of the rows between the manager and the object; returns the signatures that
// could not be connected (a member missing on either side), empty when every row was made.
QStringList connect(QObject* manager, QObject* object, const Row* rows, int count, Qt::ConnectionType type);

template<int N> QStringList connect(QObject* manager, QObject* object, const Row (&rows)[N], Qt::ConnectionType type)
{
    return connect(manager, object, rows, N, type);
}

} // namespace ConnectionTable
