#pragma once

// The main function of a widget test: as QTEST_MAIN, with a private XDG_RUNTIME_DIR (0700, removed at the
// end) set before the application starts, so that Qt has the folder it asks for and no other test shares
// the locks and sockets made there.

#include "guitestkit_global.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

class GUITESTKIT_EXPORT PrivateRuntimeDir
{
public:
    PrivateRuntimeDir();

private:
    QTemporaryDir m_dir;
};

#define NORVI_GUI_TEST_MAIN(TestObject)                                                                                \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        const PrivateRuntimeDir runtime;                                                                               \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
