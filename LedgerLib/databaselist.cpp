/*
 * Hands the parent to QObject, so a non-null parent deletes the list.
 */
#include "databaselist.h"

DatabaseList::DatabaseList(QObject* parent)
    : QObject(parent)
{
}
