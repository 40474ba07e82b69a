/*
 * Records the calls that clients make and answers them as the test has asked. A service object
 * takes its number from the ledger when made, is admitted or refused in auth(), and passes its
 * published functions through called(), which finds the declared signature and hands the call to
 * record(). Events go the other way: emitEvent() finds the signal by its signature and invokes it.
 * Ledger methods hold the mutex while they touch shared data; the signature cache belongs to one
 * service object and has no lock.
 */
#include "contractservice.h"

#include <QMetaMethod>

#include <utility>

namespace {

// A copy of its own, made under the lock: a shared copy would be detached later in the reader's thread while
// the service's thread appends to the original.
template<typename List> List ownCopy(const List& list)
{
    List copy;
    copy.reserve(list.size());
    for (const auto& item : list)
        copy.append(item);
    return copy;
}

} // namespace

void ContractLedger::setAnswer(const QByteArray& signature, const QtRpc::ReturnValue& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.insert(signature, value);
}

void ContractLedger::setReaction(const QByteArray& signature, const Reaction& reaction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reactions.insert(signature, reaction);
}

void ContractLedger::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
}

void ContractLedger::setAccessPassword(const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared only in admit(), so a change leaves connections already admitted as they are.
    m_password = password;
}

QVector<ContractCall> ContractLedger::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ownCopy(m_calls);
}

int ContractLedger::callCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callCount;
}

int ContractLedger::admitted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_admitted;
}

int ContractLedger::ended() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

int ContractLedger::refused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

QStringList ContractLedger::passwordsSeen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ownCopy(m_passwordsSeen);
}

QStringList ContractLedger::usersSeen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ownCopy(m_usersSeen);
}

void ContractLedger::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the calls and their count start afresh; the connection counters, the users and
    // passwords seen, and the answers and reactions stay.
    m_calls.clear();
    m_callCount = 0;
}

int ContractLedger::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_connections;
}

bool ContractLedger::admit(const QString& user, const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted before the check, so refused attempts show up as well.
    m_usersSeen << user;
    m_passwordsSeen << password;
    if (!m_password.isEmpty() && password != m_password) {
        ++m_refused;
        return false;
    }
    ++m_admitted;
    return true;
}

void ContractLedger::end()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ended;
}

QtRpc::ReturnValue ContractLedger::record(
    ContractService* service, int connection, const QByteArray& signature, const QVariantList& arguments)
{
    Reaction reaction;
    QtRpc::ReturnValue answer(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_callCount;
        if (m_recording)
            m_calls.append({connection, signature, arguments});
        // Both are copied out under the lock. A signature with no reaction gives an empty
        // function, which tests false below, and one with no answer gives the default true; where
        // both are set, the reaction wins.
        reaction = m_reactions.value(signature);
        answer = m_answers.value(signature, answer);
    }
    // Outside the lock: a reaction may emit events, and the test may read the ledger meanwhile.
    return reaction ? reaction(service, arguments) : answer;
}

ContractService::ContractService(ContractLedger* ledger, QObject* parent)
    : QtRpc::ServiceProxy(parent)
    , m_ledger(ledger)
    , m_connection(ledger->open())
{
}

ContractService::~ContractService() = default;

QtRpc::ReturnValue ContractService::auth(QString user, QString password)
{
    if (!m_ledger->admit(user, password))
        return QtRpc::ReturnValue(QtRpc::AuthRefused, QStringLiteral("Access refused"));
    return true;
}

void ContractService::disconnected(const QString& reason)
{
    m_ledger->end();
}

bool ContractService::emitEvent(const QByteArray& signature, const QVariantList& values)
{
    // Normalizing drops needless blanks, so "sigNewRegImportRequest( bool )" finds
    // "sigNewRegImportRequest(bool)".
    const int index = metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature.constData()).constData());
    if (index < 0)
        return false;
    const QMetaMethod event = metaObject()->method(index);
    if (event.parameterCount() != values.size())
        return false;
    // argv will point into these values, so they must live until the metacall; the copy also keeps
    // the caller's list unconverted.
    QVariantList converted = values;
    // Entry 0 of a metacall is for the return value; null means it is not wanted, and the
    // arguments start at 1.
    QVector<void*> argv {nullptr};
    for (int i = 0; i < values.size(); ++i) {
        if (converted[i].userType() != event.parameterType(i) && !converted[i].convert(event.parameterType(i)))
            return false;
        argv.append(converted[i].data());
    }
    QMetaObject::metacall(this, QMetaObject::InvokeMetaMethod, index, argv.data());
    return true;
}

QtRpc::ReturnValue ContractService::called(const char* name, const QVariantList& arguments)
{
    return m_ledger->record(this, m_connection, signatureOf(name, arguments), arguments);
}

// The declared signature keeps the types as they are spelled (qint64, not qlonglong), so it is looked up
// among the slots by name and parameter types rather than built from the values.
QByteArray ContractService::signatureOf(const char* name, const QVariantList& arguments)
{
    // eepromRead with a uint and a bool gives "eepromRead,3,1", the numbers being Qt's type ids,
    // so overloads get keys of their own.
    QByteArray key = name;
    for (const QVariant& value : arguments)
        key += ',' + QByteArray::number(value.userType());
    auto known = m_signatures.constFind(key);
    if (known != m_signatures.constEnd())
        return *known;
    const QMetaObject* meta = metaObject();
    // Starts past the methods that ServiceProxy declares or inherits, so its own slots are not
    // matched.
    for (int i = QtRpc::ServiceProxy::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // moc lists a slot with default arguments once more for each shorter form; these clones
        // are not taken for declared signatures.
        if (method.methodType() != QMetaMethod::Slot || method.name() != name
            || method.parameterCount() != arguments.size() || (method.attributes() & QMetaMethod::Cloned))
            continue;
        bool same = true;
        for (int p = 0; p < arguments.size() && same; ++p)
            same = method.parameterType(p) == arguments[p].userType();
        if (same)
            return *m_signatures.insert(key, method.methodSignature());
    }
    // No slot matched: the key itself stands in as the signature and is cached too, so the next
    // such call skips the search.
    return *m_signatures.insert(key, key);
}
