// The access gate: derivations off the asking thread, shared by the clients that present the same
// password; an address that sent a wrong password waits before its next derivation, twice as long each
// time; a full gate refuses at once; a password verified before passes even from a waiting address; a
// client gone before its verdict hears nothing.

#include "accessgate.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

const QHostAddress attacker(QStringLiteral("192.0.2.7"));
const QHostAddress operatorAddress(QStringLiteral("192.0.2.8"));
const auto rightPassword = QStringLiteral("Gate:right");

// A derivation the test lets finish: each waits for one release, then compares with rightPassword.
struct HeldDerivation
{
    QSemaphore releases;
    std::atomic<int> calls {0};
    std::atomic<bool> onAskingThread {false};
    QThread* asking = QThread::currentThread();

    std::function<bool(const AccessPassword&, const QString&)> function()
    {
        return [this](const AccessPassword&, const QString& password) {
            ++calls;
            if (QThread::currentThread() == asking)
                onAskingThread = true;
            releases.acquire();
            return password == rightPassword;
        };
    }
};

std::shared_ptr<const AccessPassword> access()
{
    static const auto access = std::make_shared<const AccessPassword>(AccessPassword::makeHash(rightPassword, 1000));
    return access;
}

// One client's check: its verdict at once, and the one that follows when pending.
struct Client
{
    QObject context;
    AccessGate::Verdict verdict {};
    bool atOnce = false;
    std::optional<bool> later;

    Client(AccessGate& gate, const QString& password, const QHostAddress& peer)
    {
        verdict = gate.check(
            access(), password, peer, &context, [this](bool admitted) { later = admitted; }, &atOnce);
    }
};

} // namespace

class tst_AccessGate : public QObject
{
    Q_OBJECT

private slots:
    void derivedOffTheAskingThreadAndShared();
    void wrongPasswordMakesTheAddressWait();
    void fullGateRefusesAtOnce();
    void verifiedPasswordPassesAWaitingAddress();
    void clientGoneBeforeItsVerdict();
};

void tst_AccessGate::derivedOffTheAskingThreadAndShared()
{
    HeldDerivation derivation;
    AccessGate gate(AccessGate::Policy(), derivation.function());
    Client first(gate, rightPassword, operatorAddress);
    Client second(gate, rightPassword, attacker);
    QCOMPARE(first.verdict, AccessGate::Verdict::Pending);
    QCOMPARE(second.verdict, AccessGate::Verdict::Pending);
    // The asking thread goes on while the derivation waits.
    QTRY_COMPARE(derivation.calls.load(), 1);
    QVERIFY(!first.later && !second.later);
    derivation.releases.release();
    QTRY_VERIFY(first.later && second.later);
    QVERIFY(*first.later && *second.later);
    QCOMPARE(derivation.calls.load(), 1);
    QVERIFY(!derivation.onAskingThread);
    QCOMPARE(gate.waitOf(operatorAddress), 0);
}

void tst_AccessGate::wrongPasswordMakesTheAddressWait()
{
    HeldDerivation derivation;
    AccessGate::Policy policy;
    policy.firstWaitMs = 1000;
    policy.longestWaitMs = 2000;
    AccessGate gate(policy, derivation.function());
    for (int failure = 1; failure <= 3; ++failure) {
        Client wrong(gate, QStringLiteral("guess%1").arg(failure), attacker);
        QCOMPARE(wrong.verdict, AccessGate::Verdict::Pending);
        derivation.releases.release();
        QTRY_VERIFY(wrong.later);
        QVERIFY(!*wrong.later);
        // 1000, 2000, then 2000 ms again: twice as long each time, up to the longest. The wait has begun
        // when it is read, so it is somewhat shorter, but longer than the one before it was.
        const qint64 wait = gate.waitOf(attacker);
        const int cap = std::min(1000 << (failure - 1), 2000);
        QVERIFY2(wait > cap / 2 && wait <= cap, qPrintable(QString::number(wait)));
        // While it waits, even the right password is refused from there without a derivation; another
        // address is not held up.
        Client waiting(gate, rightPassword, attacker);
        QCOMPARE(waiting.verdict, AccessGate::Verdict::Refused);
        QVERIFY(waiting.atOnce);
        QCOMPARE(gate.waitOf(operatorAddress), 0);
        QTRY_COMPARE_WITH_TIMEOUT(gate.waitOf(attacker), 0, 5000);
    }
    QCOMPARE(derivation.calls.load(), 3);
    // The right password, once the wait is over, is derived and clears the address.
    Client right(gate, rightPassword, attacker);
    QCOMPARE(right.verdict, AccessGate::Verdict::Pending);
    derivation.releases.release();
    QTRY_VERIFY(right.later);
    QVERIFY(*right.later);
    Client again(gate, QStringLiteral("guess5"), attacker);
    derivation.releases.release();
    QTRY_VERIFY(again.later);
    // The right password started the count afresh.
    QVERIFY(gate.waitOf(attacker) <= 1000);
}

void tst_AccessGate::fullGateRefusesAtOnce()
{
    HeldDerivation derivation;
    AccessGate::Policy policy;
    policy.passwords = 2;
    AccessGate gate(policy, derivation.function());
    const QHostAddress addresses[]
        = {QHostAddress(QStringLiteral("192.0.2.1")), QHostAddress(QStringLiteral("192.0.2.2")),
            QHostAddress(QStringLiteral("192.0.2.3")), QHostAddress(QStringLiteral("192.0.2.4"))};
    Client one(gate, QStringLiteral("a"), addresses[0]);
    Client two(gate, rightPassword, addresses[1]);
    Client three(gate, QStringLiteral("c"), addresses[2]);
    // A password already being derived is no new one: it waits for that derivation.
    Client four(gate, rightPassword, addresses[3]);
    QCOMPARE(one.verdict, AccessGate::Verdict::Pending);
    QCOMPARE(two.verdict, AccessGate::Verdict::Pending);
    QCOMPARE(three.verdict, AccessGate::Verdict::Refused);
    QVERIFY(three.atOnce);
    QCOMPARE(four.verdict, AccessGate::Verdict::Pending);
    derivation.releases.release(2);
    QTRY_VERIFY(one.later && two.later && four.later);
    QVERIFY(!*one.later && *two.later && *four.later);
    // Refused for want of room, not for its password: that address does not wait.
    QCOMPARE(gate.waitOf(addresses[2]), 0);
    Client five(gate, QStringLiteral("c"), addresses[2]);
    QCOMPARE(five.verdict, AccessGate::Verdict::Pending);
    derivation.releases.release();
    QTRY_VERIFY(five.later);
}

void tst_AccessGate::verifiedPasswordPassesAWaitingAddress()
{
    // The real derivation, which remembers a verified password.
    AccessGate gate;
    Client right(gate, rightPassword, operatorAddress);
    QTRY_VERIFY(right.later);
    QVERIFY(*right.later);
    Client wrong(gate, QStringLiteral("typo"), operatorAddress);
    QTRY_VERIFY(wrong.later);
    QVERIFY(!*wrong.later);
    QVERIFY(gate.waitOf(operatorAddress) > 0);
    Client again(gate, rightPassword, operatorAddress);
    QCOMPARE(again.verdict, AccessGate::Verdict::Admitted);
}

void tst_AccessGate::clientGoneBeforeItsVerdict()
{
    HeldDerivation derivation;
    AccessGate gate(AccessGate::Policy(), derivation.function());
    bool heard = false;
    {
        QObject context;
        // Not the right password, which an earlier function may have verified for the shared setting.
        QCOMPARE(gate.check(access(), QStringLiteral("gone"), operatorAddress, &context, [&](bool) { heard = true; }),
            AccessGate::Verdict::Pending);
    }
    derivation.releases.release();
    // From another address: the wrong password above makes its own wait, once it is derived.
    Client later(gate, QStringLiteral("other"), attacker);
    derivation.releases.release();
    QTRY_VERIFY(later.later);
    QVERIFY(!heard);
}

QTEST_GUILESS_MAIN(tst_AccessGate)
#include "tst_accessgate.moc"
