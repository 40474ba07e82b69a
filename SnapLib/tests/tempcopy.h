#pragma once

// A test program that needs the default paths beside itself (its INI, buff<name>.db3) runs from a copy
// in a temporary folder: started from the build tree, it copies itself there, runs the copy with the same
// arguments and ends with the copy's exit code.
//
//     NORVI_TEST_MAIN_IN_COPY(tst_Camera)

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace TempCopy {

inline const char* marker()
{
    return "NORVI_TEST_IN_COPY";
}

inline int runCopy(const QCoreApplication& app)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy)) {
        qCritical("cannot copy the test program into a temporary folder");
        return 1;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker()), QStringLiteral("1"));
    // The copy no longer sits beside the libraries.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QCoreApplication::applicationDirPath());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(copy, app.arguments().mid(1));
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}

} // namespace TempCopy

#define NORVI_TEST_MAIN_IN_COPY(TestObject)                                                                            \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        if (qEnvironmentVariableIsEmpty(TempCopy::marker()))                                                           \
            return TempCopy::runCopy(app);                                                                             \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
