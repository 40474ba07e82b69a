#include "warningguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPair>
#include <QTest>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

struct State
{
    std::mutex mutex; // a standard mutex: the race detector does not see QMutex
    QStringList unexpected;
    QVector<QRegularExpression> expected;
    // Each with the test function and row that allowed it; an empty owner for every function.
    QVector<QPair<QByteArray, QRegularExpression>> allowed;
    QtMessageHandler previous = nullptr;
    bool onTop = false;
};

State& state()
{
    static State s;
    return s;
}

// The offscreen platform warns of what it cannot do for a fixed-size window (dialogs, message boxes) and for
// a tray icon; the guard admits exactly these messages there.
bool offscreenAdmitted(const QString& text)
{
    static const bool offscreen = qgetenv("QT_QPA_PLATFORM") == "offscreen";
    return offscreen
        && (text == QLatin1String("This plugin does not support propagateSizeHints()")
            || text
                == QLatin1String(
                    "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)"));
}

// The running test function and row, as allowances name them.
QByteArray currentTest()
{
    const char* function = QTest::currentTestFunction();
    if (!function || qstrcmp(function, "initTestCase") == 0)
        return {};
    return QByteArray(function) + '/' + QTest::currentDataTag();
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    State& s = state();
    // Qt Test's state belongs to the main thread; another thread's message meets the allowances that have
    // not been dropped yet.
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    const QByteArray test = mainThread ? currentTest() : QByteArray();
    QtMessageHandler previous;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        previous = s.previous;
        if (type != QtDebugMsg && type != QtInfoMsg) {
            const auto match = std::find_if(s.expected.begin(), s.expected.end(),
                [&text](const QRegularExpression& pattern) { return pattern.match(text).hasMatch(); });
            const bool allowed = std::any_of(
                s.allowed.cbegin(), s.allowed.cend(), [&](const QPair<QByteArray, QRegularExpression>& allowance) {
                    const bool current = !mainThread || allowance.first.isEmpty() || allowance.first == test;
                    return current && allowance.second.match(text).hasMatch();
                });
            if (match != s.expected.end())
                s.expected.erase(match);
            else if (!allowed && !offscreenAdmitted(text))
                s.unexpected << text;
        }
    }
    if (previous)
        previous(type, context, text);
}

// Drops the allowances of test functions and rows that have ended.
void dropEndedAllowances()
{
    const QByteArray test = currentTest();
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.allowed.erase(std::remove_if(s.allowed.begin(), s.allowed.end(),
                        [&test](const QPair<QByteArray, QRegularExpression>& allowance) {
                            return !allowance.first.isEmpty() && allowance.first != test;
                        }),
        s.allowed.end());
}

// Fails the running test function with the warnings it has not taken.
void check()
{
    const QStringList warnings = WarningGuard::take();
    if (warnings.isEmpty() || !QTest::currentTestFunction())
        return;
    const QByteArray text = "unexpected Qt warning: " + warnings.join(QStringLiteral(" | ")).toUtf8();
    QTest::qFail(text.constData(), __FILE__, __LINE__);
}

// Qt Test sends the posted deferred deletions after every test function's cleanup, before it closes the
// function's result, and QTest::qWait() sends them too: the sentinel takes each such delivery as its cue and
// asks for the next. It asks from inside a delivery, so that the nested event loops of QSignalSpy::wait()
// leave its request alone (answering it there would wake them at once, again and again).
class Sentinel : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete) {
            if (QTest::currentTestFunction())
                WarningGuard::install();
            check();
            dropEndedAllowances();
        } else if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        deleteLater();
        return true;
    }
};

// Warnings after the last check (in cleanupTestCase() or at exit) fail the program.
void finalCheck()
{
    const QStringList warnings = WarningGuard::take();
    if (warnings.isEmpty())
        return;
    std::fprintf(stderr, "FAIL!  unexpected Qt warning after the last test function: %s\n",
        qPrintable(warnings.join(QStringLiteral(" | "))));
    std::_Exit(EXIT_FAILURE);
}

void start()
{
    auto* sentinel = new Sentinel;
    sentinel->setParent(QCoreApplication::instance());
    QEvent arm(QEvent::User);
    QCoreApplication::sendEvent(sentinel, &arm);
    qAddPostRoutine(finalCheck);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

namespace WarningGuard {

void install()
{
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (std::exchange(s.onTop, true))
        return;
    s.previous = qInstallMessageHandler(handle);
}

QStringList take()
{
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return std::exchange(s.unexpected, {});
}

void expect(const QRegularExpression& pattern)
{
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.expected << pattern;
}

void expect(const QString& text)
{
    expect(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$')));
}

void allow(const QRegularExpression& pattern)
{
    const QByteArray test = currentTest();
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.allowed.append({test, pattern});
}

void ignoreMessage(QtMsgType type, const char* text)
{
    QTest::ignoreMessage(type, text);
    expect(QString::fromUtf8(text));
}

} // namespace WarningGuard
