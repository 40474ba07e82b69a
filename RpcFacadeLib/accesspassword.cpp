/*
 * Makes the stored text of an access password and checks passwords against it. The constructor
 * takes the text apart and fills the key only when each field passes, so an empty key marks a
 * malformed text. admits() asks admitsAtOnce() first and derives only when that gives no verdict;
 * a match leaves an HMAC behind, which lets the next admitsAtOnce() answer without a derivation.
 * current() shares one object per setting text, so its holders also share that memory.
 */
#include "accesspassword.h"

#include "settingsini.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString scheme = QStringLiteral("pbkdf2-sha256");
constexpr int saltLength = 16;
constexpr int keyLength = 32;
// Bounds of a stored hash: beyond them it is not one of ours, and a huge round count would stall every
// connection.
constexpr int maxRounds = 10000000;
constexpr int maxKeyLength = 64;

// The count must be a multiple of 4, as whole 32-bit words are drawn: 16 bytes are 4 words, while
// 18 would leave the last 2 bytes unset.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Any character outside the alphabet gives an empty array, which the constructor treats as a
// malformed text.
QByteArray strictBase64(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Differences are gathered rather than returned at the first one, so the time does not show
    // how many leading bytes agree.
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QString AccessPassword::makeHash(const QString& password, int rounds)
{
    const QByteArray salt = randomBytes(saltLength);
    const QByteArray key = derive(password, salt, rounds, keyLength);
    return QStringList {
        scheme, QString::number(rounds), QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

AccessPassword::AccessPassword(const QString& stored)
    : m_stored(stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != scheme)
        return;
    bool ok = false;
    const int rounds = parts.at(1).toInt(&ok);
    const QByteArray salt = strictBase64(parts.at(2));
    const QByteArray key = strictBase64(parts.at(3));
    if (!ok || rounds < 1 || rounds > maxRounds || salt.isEmpty() || key.isEmpty() || key.size() > maxKeyLength)
        return;
    // Assigned only after all checks, so a malformed text leaves no rounds, salt or key behind.
    m_rounds = rounds;
    m_salt = salt;
    m_key = key;
}

bool AccessPassword::admits(const QString& password) const
{
    if (const std::optional<bool> known = admitsAtOnce(password))
        return *known;
    // Derived to the stored key's own length, which may differ from keyLength, and outside the
    // lock, so that other threads are not held up.
    if (!constantTimeEquals(derive(password, m_salt, m_rounds, m_key.size()), m_key))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reached only after a match: a wrong password never displaces the remembered one.
    m_verified = mac(password);
    return true;
}

std::optional<bool> AccessPassword::admitsAtOnce(const QString& password) const
{
    if (!isSet())
        return true;
    if (!isWellFormed())
        return false;
    const QByteArray tag = mac(password);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_verified.isEmpty() && constantTimeEquals(tag, m_verified))
        return true;
    return std::nullopt;
}

QByteArray AccessPassword::derive(const QString& password, const QByteArray& salt, int rounds, int length)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, length);
}

QByteArray AccessPassword::mac(const QString& password)
{
    // Drawn at the first use and then fixed; a tag made under another key would never match
    // m_verified.
    static const QByteArray processKey = randomBytes(32);
    return QMessageAuthenticationCode::hash(password.toUtf8(), processKey, QCryptographicHash::Sha256);
}

std::shared_ptr<const AccessPassword> AccessPassword::current()
{
    static std::mutex mutex;
    static std::shared_ptr<const AccessPassword> check;
    SettingsIni* settings = SettingsIniInstance();
    const QString stored
        = settings ? settings->valueService(QStringLiteral("AccessPassword"), QString()).toString() : QString();
    const std::lock_guard<std::mutex> lock(mutex);
    // A changed text gets a new object; holders of the old one keep it alive and finish their
    // check against it.
    if (!check || check->stored() != stored)
        check = std::make_shared<const AccessPassword>(stored);
    return check;
}
