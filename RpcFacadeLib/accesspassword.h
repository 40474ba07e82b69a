#pragma once

// The service's optional access password, kept in [Service] AccessPassword only as
// "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>". A client is admitted when the password of its
// URL derives the same key. A derivation takes a noticeable time (100000 rounds), and every connection of
// a client presents the same password, so a password once verified is remembered as an HMAC under a key
// drawn at random per process: the password itself is never kept, and the memory is useless outside.

#include "rpcfacadelib_global.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class RPCFACADELIB_EXPORT AccessPassword
{
public:
    static constexpr int iterations = 100000;

    // The setting's text for a password: a fresh random salt and the derived key. The round count is part
    // of the text; fewer rounds than the default are for tests whose subject is not the derivation.
    static QString makeHash(const QString& password, int rounds = iterations);

    // The process's check on the current [Service] AccessPassword, shared by every service object; a
    // changed setting starts a new check, which forgets the password verified under the old one.
    static std::shared_ptr<const AccessPassword> current();

    // An empty text sets no password; a text that is not a well-formed hash admits nobody.
    explicit AccessPassword(const QString& stored = QString());

    QString stored() const { return m_stored; }
    bool isSet() const { return !m_stored.isEmpty(); }
    bool isWellFormed() const { return !m_key.isEmpty(); }
    int rounds() const { return m_rounds; }

    // Whether a client with this password is admitted: always without a set password, never with a
    // malformed one. Safe to call from several threads.
    bool admits(const QString& password) const;
    // The same verdict where it needs no key derivation: no password set, a malformed setting, or the
    // password verified before; none otherwise.
    std::optional<bool> admitsAtOnce(const QString& password) const;

private:
    static QByteArray derive(const QString& password, const QByteArray& salt, int rounds, int length);
    static QByteArray mac(const QString& password);

    QString m_stored;
    int m_rounds = 0;
    QByteArray m_salt;
    QByteArray m_key; // empty when the text is not a well-formed hash
    mutable std::mutex m_mutex;
    mutable QByteArray m_verified; // HMAC of the password that last derived the key
};

// Equal lengths and bytes, in a time that depends on the lengths only.
RPCFACADELIB_EXPORT bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
