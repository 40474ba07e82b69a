#pragma once

#include "qtrpc_global.h"

#include <QString>

namespace QtRpc {

// The credentials a client presents when it connects (the user and password of its URL).
class QTRPC_EXPORT AuthToken
{
public:
    AuthToken(const QString& user = {}, const QString& password = {});
    QString user() const { return m_user; }
    QString password() const { return m_password; }

private:
    QString m_user;
    QString m_password;
};

} // namespace QtRpc
