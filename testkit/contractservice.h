#pragma once

// A stand-in for the service's RPC object, so that clients can be tested against the protocol itself:
// it publishes every function and event of rpcsurface.h. Each function records who called it with what
// and answers true, or what the test asked for (a value, an error, or a reaction that may emit events
// while the call runs, as the service's direct events do). The events go out when a test asks.
//
// One instance per client connection, made by the RPC server in its thread; every instance of one
// server shares a ContractLedger, which the test reads and sets from its own thread.

#include "contractservice_global.h"

#include <rpcsurface.h>
#include <serviceproxy.h>

#include <QByteArray>
#include <QHash>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <mutex>

class ContractService;

struct ContractCall
{
    int connection = 0; // the number of the connection, counted from 1 by the server
    QByteArray signature; // as the service declares it, e.g. "eepromRead(uint,bool)"
    QVariantList arguments;
};

class CONTRACTSERVICE_EXPORT ContractLedger
{
public:
    // Runs in the service's thread instead of the plain answer; it may emit events on the service.
    using Reaction = std::function<QtRpc::ReturnValue(ContractService* service, const QVariantList& arguments)>;

    void setAnswer(const QByteArray& signature, const QtRpc::ReturnValue& value);
    void setReaction(const QByteArray& signature, const Reaction& reaction);
    // Off: calls are only counted, so that a long run does not grow the ledger.
    void setRecording(bool on);
    // When set, a client is admitted only with this password in its URL.
    void setAccessPassword(const QString& password);

    QVector<ContractCall> calls() const;
    int callCount() const;
    int admitted() const; // connections admitted so far
    int ended() const; // admitted connections that have ended
    int refused() const; // connections refused for their password
    QStringList passwordsSeen() const;
    QStringList usersSeen() const;
    void clear();

private:
    friend class ContractService;

    int open();
    bool admit(const QString& user, const QString& password);
    void end();
    QtRpc::ReturnValue record(
        ContractService* service, int connection, const QByteArray& signature, const QVariantList& arguments);

    mutable std::mutex m_mutex; // a standard mutex: the race detector does not see QMutex
    QHash<QByteArray, QtRpc::ReturnValue> m_answers;
    QHash<QByteArray, Reaction> m_reactions;
    bool m_recording = true;
    QString m_password;
    QVector<ContractCall> m_calls;
    int m_callCount = 0;
    int m_connections = 0;
    int m_admitted = 0;
    int m_ended = 0;
    int m_refused = 0;
    QStringList m_passwordsSeen;
    QStringList m_usersSeen;
};

#define CONTRACT_SKIP(family, name, params, args)
#define CONTRACT_FUNCTION(family, name, params, args)                                                                  \
    QtRpc::ReturnValue name params                                                                                     \
    {                                                                                                                  \
        return called(#name, arguments args);                                                                          \
    }
#define CONTRACT_EVENT(family, name, params, args) Event name params;

class CONTRACTSERVICE_EXPORT ContractService : public QtRpc::ServiceProxy
{
    Q_OBJECT

public:
    explicit ContractService(ContractLedger* ledger, QObject* parent = nullptr);
    ~ContractService() override;

    int connection() const { return m_connection; }
    // Emits the event of this signature with these values (converted to its parameter types); false when
    // there is no such event or a value does not fit.
    bool emitEvent(const QByteArray& signature, const QVariantList& values);

    QtRpc::ReturnValue auth(QString user, QString password) override;
    void disconnected(const QString& reason) override;

public slots:
    NORVI_RPC_SURFACE(CONTRACT_FUNCTION, CONTRACT_SKIP)

signals:
    NORVI_RPC_SURFACE(CONTRACT_SKIP, CONTRACT_EVENT)

private:
    template<class... T> static QVariantList arguments(const T&... values) { return {QVariant::fromValue(values)...}; }
    QtRpc::ReturnValue called(const char* name, const QVariantList& arguments);
    QByteArray signatureOf(const char* name, const QVariantList& arguments);

    ContractLedger* m_ledger;
    int m_connection;
    QHash<QByteArray, QByteArray> m_signatures; // name and argument types -> declared signature
};

// The USB-read object that the service publishes beside the main one: a single event, one raw line as a
// USB tag reader produced it.
class CONTRACTSERVICE_EXPORT ContractVexa28xService : public QtRpc::ServiceProxy
{
    Q_OBJECT

public:
    using QtRpc::ServiceProxy::ServiceProxy;

signals:
    Event sigNewReg(QString line);
};
