/*
 * Looks up each row's signature texts in Qt's meta-objects at run time and connects what it finds,
 * so a misspelt member shows only in the returned list, not at compile time.
 */
#include "connectiontable_p.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

namespace ConnectionTable {

namespace {

QMetaMethod signalOf(const QObject* object, const char* signature)
{
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfSignal(signature);
    // An invalid QMetaMethod tells connect() that neither the class nor its bases have the signal.
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// A slot or a signal: the rows name either on the receiving side.
QMetaMethod memberOf(const QObject* object, const char* signature)
{
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfMethod(signature);
    return index < 0 ? QMetaMethod() : meta->method(index);
}

} // namespace

QStringList connect(QObject* manager, QObject* object, const Row* rows, int count, Qt::ConnectionType type)
{
    QStringList failed;
    for (int i = 0; i < count; ++i) {
        const Row& row = rows[i];
        // With a null member, {FromObject, "dbStatus(bool)", nullptr} joins the object's dbStatus
        // to the manager's.
        const char* member = row.member ? row.member : row.signal;
        QObject* sender = row.direction == Direction::ToObject ? manager : object;
        QObject* receiver = row.direction == Direction::ToObject ? object : manager;
        const QMetaMethod signal = signalOf(sender, row.signal);
        const QMetaMethod target = memberOf(receiver, member);
        // A failed row is listed by its signal even when the member was missing; later rows are
        // still tried.
        if (!signal.isValid() || !target.isValid() || !QObject::connect(sender, signal, receiver, target, type))
            failed << QString::fromLatin1(row.signal);
    }
    return failed;
}

} // namespace ConnectionTable
