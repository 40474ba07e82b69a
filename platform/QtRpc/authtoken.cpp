/*
 * Stores the given user and password unchanged, without checking either.
 */
#include "authtoken.h"

namespace QtRpc {

AuthToken::AuthToken(const QString& user, const QString& password)
    : m_user(user)
    , m_password(password)
{
}

} // namespace QtRpc
