#include "warningguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct State
{
    QMutex mutex;
    QStringList unexpected;
    QVector<QRegularExpression> expected;
    QtMessageHandler previous = nullptr;
    bool onTop = false;
};

State& state()
{
    static State s;
    return s;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    State& s = state();
    QtMessageHandler previous;
    {
        QMutexLocker lock(&s.mutex);
        previous = s.previous;
        if (type != QtDebugMsg && type != QtInfoMsg) {
            const auto match = std::find_if(s.expected.begin(), s.expected.end(),
                [&text](const QRegularExpression& pattern) { return pattern.match(text).hasMatch(); });
            if (match != s.expected.end())
                s.expected.erase(match);
            else
                s.unexpected << text;
        }
    }
    if (previous)
        previous(type, context, text);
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
    QMutexLocker lock(&s.mutex);
    if (std::exchange(s.onTop, true))
        return;
    s.previous = qInstallMessageHandler(handle);
}

QStringList take()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return std::exchange(s.unexpected, {});
}

void expect(const QRegularExpression& pattern)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.expected << pattern;
}

void expect(const QString& text)
{
    expect(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$')));
}

void ignoreMessage(QtMsgType type, const char* text)
{
    QTest::ignoreMessage(type, text);
    expect(QString::fromUtf8(text));
}

} // namespace WarningGuard
