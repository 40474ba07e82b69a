/*
 * Builds call results as a QVariant with an error flag, number and text beside it. Value
 * constructors fill the variant and leave the error fields at their defaults; the error
 * constructor does the reverse.
 */
#include "returnvalue.h"

#include <QCoreApplication>

namespace QtRpc {

ReturnValue::ReturnValue()
    : ReturnValue(NotConnected, QStringLiteral("Not connected"))
{
}

ReturnValue::ReturnValue(const QVariant& value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(bool value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(int value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(uint value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(qint64 value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(quint64 value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(const QString& value)
    : QVariant(value)
{
}

ReturnValue::ReturnValue(const QByteArray& value)
    : QVariant(value)
{
}

// Without this overload a string literal would become a bool, because the built-in pointer
// conversion wins over one through QString.
ReturnValue::ReturnValue(const char* value)
    : QVariant(QString::fromUtf8(value))
{
}

ReturnValue::ReturnValue(int errNumber, const QString& errString)
    : m_isError(true)
    , m_errNumber(errNumber)
    , m_errString(errString)
{
}

bool ReturnValue::operator==(const ReturnValue& other) const
{
    // The casts select QVariant's comparison; without them this operator would call itself
    // endlessly.
    return m_isError == other.m_isError && m_errNumber == other.m_errNumber && m_errString == other.m_errString
        && static_cast<const QVariant&>(*this) == static_cast<const QVariant&>(other);
}

// Both spellings occur in signatures: "QtRpc::ReturnValue" in the proxies, "ReturnValue" in slots
// written with the global alias.
static void registerReturnValue()
{
    qRegisterMetaType<QtRpc::ReturnValue>("QtRpc::ReturnValue");
    qRegisterMetaType<QtRpc::ReturnValue>("ReturnValue");
}
// Runs when the library is loaded, so both names are known before any lookup by name.
Q_CONSTRUCTOR_FUNCTION(registerReturnValue)

} // namespace QtRpc
