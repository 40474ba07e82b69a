// A test program that the warning guard's own test runs: one function of each kind, whose results that test
// reads from the output.

#include "warningguard.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <thread>

class GuardProbe : public QObject
{
    Q_OBJECT

private slots:
    // The guard takes its place at the end of the first function, one without a message.
    void quiet() { }
    void warningFromThread()
    {
        std::thread([] { qWarning("a warning from a thread"); }).join();
    }
    void expected()
    {
        WarningGuard::expect(QStringLiteral("an expected warning"));
        qWarning("an expected warning");
    }
    void ignored()
    {
        WarningGuard::ignoreMessage(QtWarningMsg, "an ignored warning");
        qWarning("an ignored warning");
    }
    void allowed()
    {
        WarningGuard::allow(QRegularExpression(QStringLiteral("^an allowed warning")));
        qWarning("an allowed warning, once");
        qWarning("an allowed warning, twice");
    }
    // What one function allowed, the next one did not.
    void allowanceEnded() { qWarning("an allowed warning, in another function"); }
    void taken()
    {
        qWarning("a warning the test looks at");
        QCOMPARE(WarningGuard::take(), QStringList {QStringLiteral("a warning the test looks at")});
    }
    void warningInEventLoop()
    {
        QTimer::singleShot(0, [] { qCritical("a critical message in an event loop"); });
        QTest::qWait(50);
    }
    // The test runs it on the offscreen platform, whose two messages of its own pass, and no third.
    void offscreenAdmitted()
    {
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    }
    void offscreenThird() { qWarning("This plugin does not support propagateSizeHints() either"); }
    void last() { }
};

QTEST_GUILESS_MAIN(GuardProbe)
#include "guardprobe.moc"
