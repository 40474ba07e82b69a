#pragma once

#include "qtrpc_global.h"

#include <QMetaType>
#include <QVariant>

namespace QtRpc {

// Error numbers the layer itself produces; a service may return any number of its own.
enum ErrorNumber {
    NotConnected = 1,
    ConnectionLost = 2,
    CallTimeout = 3,
    NoSuchFunction = 4,
    BadArguments = 5,
    AuthRefused = 6,
    UnknownService = 7,
    ProtocolError = 8,
    WrongThread = 9,
    BadUrl = 10,
    ConnectFailed = 11,
    UnsupportedResult = 12,
    TooManyConnections = 13,
};

// The result of an RPC function: a value, or an error with a number and a text. An error holds an
// invalid QVariant, so the usual conversions give 0, false, an empty text or an empty byte array.
// A default-constructed value is the "Not connected" error: that is what a function returns when
// no link answers it.
class QTRPC_EXPORT ReturnValue : public QVariant
{
public:
    ReturnValue();
    ReturnValue(const QVariant& value);
    ReturnValue(bool value);
    ReturnValue(int value);
    ReturnValue(uint value);
    ReturnValue(qint64 value);
    ReturnValue(quint64 value);
    ReturnValue(const QString& value);
    ReturnValue(const QByteArray& value);
    ReturnValue(const char* value);
    ReturnValue(int errNumber, const QString& errString);

    bool isError() const { return m_isError; }
    int errNumber() const { return m_errNumber; }
    QString errString() const { return m_errString; }

    bool operator==(const ReturnValue& other) const;
    bool operator!=(const ReturnValue& other) const { return !(*this == other); }

private:
    bool m_isError = false;
    int m_errNumber = 0;
    QString m_errString;
};

} // namespace QtRpc

using ReturnValue = QtRpc::ReturnValue;

Q_DECLARE_METATYPE(QtRpc::ReturnValue)
