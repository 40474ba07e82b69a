/*
 * Copies and streams the wrapped Status and leaves out the wrapper's QObject side.
 */
#include "statusqml.h"

#include <QDataStream>

StatusQml::StatusQml(const Status& status)
    : m_status(status)
{
}

// QObject cannot be copied, so the base starts fresh.
StatusQml::StatusQml(const StatusQml& other)
    : QObject()
    , m_status(other.m_status)
{
}

// The target keeps its own parent and object name.
StatusQml& StatusQml::operator=(const StatusQml& other)
{
    m_status = other.m_status;
    return *this;
}

StatusQml::~StatusQml() = default;

QDataStream& operator<<(QDataStream& stream, const StatusQml& status)
{
    return stream << status.status();
}

QDataStream& operator>>(QDataStream& stream, StatusQml& status)
{
    return stream >> status.m_status;
}
