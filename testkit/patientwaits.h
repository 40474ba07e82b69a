#pragma once

// Forced into every test's sources. Qt Test's plain QTRY_* macros give up after 5 s, which a loaded build
// machine (a sanitizer build beside others on two cores) can overrun while the code is right; a wait only
// lasts longer when it is about to fail, so every plain wait here takes 30 s.

#include <QtTest/qtestcase.h>

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), 30000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), 30000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, 30000)
