#pragma once

// A test program that needs the default paths beside itself (its INI file, log/, buffers) runs in a copy
// of itself in a temporary folder of its own, its working directory: started from the build tree, it runs
// the copy and ends with the copy's exit code. The copy dies with it, and the copy's own programs with the
// copy.
//
//     NORVI_TEST_MAIN_IN_COPY(tst_Camera)

#include "processkit_global.h"

#include <QStringList>

namespace TestCopy {

// Whether this process is the copy.
PROCESSKIT_EXPORT bool isCopy();

// Runs the program (QCoreApplication's) in a new copy with the arguments, its output forwarded; the copy's
// exit code, 1 when it did not run or did not end normally.
PROCESSKIT_EXPORT int run(const QStringList& arguments);

} // namespace TestCopy

#define NORVI_TEST_MAIN_IN_COPY(TestObject)                                                                            \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (!TestCopy::isCopy())                                                                                       \
            return TestCopy::run(app.arguments().mid(1));                                                              \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
