#pragma once

// Fails the running test function on a Qt warning, critical or fatal message that it did not expect, from
// any thread. Every Qt Test program links it (norvi_add_qtest): it starts with the application, puts itself
// on top of Qt Test's own message handler (which installs itself when the tests start and passes nothing on)
// at the first events that the test program handles, and checks after each test function's cleanup, while
// the function's result is still open, and whenever the function runs an event loop. A message that comes
// from another thread is counted against the function that is running when the guard checks.
//
// On the offscreen platform two messages of its own always pass: "This plugin does not support
// propagateSizeHints()" and the one of a tray icon's missing systemTrayWindowChanged signal.
//
// A test that expects a warning says so with expect() (or ignoreMessage(), which also tells Qt Test), or
// with allow() when it provokes any number of them;
// a test that wants to look at the warnings itself takes them with take(), and they no longer fail it.

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

namespace WarningGuard {

// Puts the guard on top of Qt Test's handler once; the guard does this by itself at the first events, so a
// test calls it (in initTestCase()) only to be guarded before it runs an event loop.
void install();

// The unexpected warnings since the last call (or the last check), which then no longer fail the test.
QStringList take();

// The next message matching the pattern is expected: it is passed on, and does not fail the test.
void expect(const QRegularExpression& pattern);
void expect(const QString& text);

// Messages matching the pattern are allowed, any number of them, for the rest of the running test function
// (the current row of a data-driven one, its cleanup included); allowed in initTestCase(), for every function.
void allow(const QRegularExpression& pattern);

// As QTest::ignoreMessage, which Qt Test's handler swallows, and expected by the guard as well.
void ignoreMessage(QtMsgType type, const char* text);

} // namespace WarningGuard
