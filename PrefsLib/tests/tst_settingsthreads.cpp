/*
 * Eight threads run a fixed cycle of eight kinds of call on one shared settings object and check
 * that each read gives back what the same thread wrote. Values carry the thread's number, so a
 * value from elsewhere is recognised by its text. Workers only count failures; the test function
 * judges the count once they have all been joined. It then looks at the values again through a
 * second object on the same path. The shared object is opened before the first test and closed
 * after the last, so it outlives the workers.
 */
#include "settingsini.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

// Several threads on the process-wide instance, each in groups of its own index, while the owner thread
// writes the changes back from its event loop and the workers force write-backs too. A call that ran in
// another thread's group would read or write that group's keys.
class TestSettingsThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void groupsStayApart();

private:
    void work(int thread);
    void fail(const QString& what);

    static constexpr int threadCount = 8;
    static constexpr int callsPerThread = 10000;

    QString m_iniPath;
    std::atomic<int> m_failures {0};
    QMutex m_firstFailureMutex;
    QString m_firstFailure;
};

void TestSettingsThreads::initTestCase()
{
    // A file left by an earlier run would supply old values, so it goes before the instance opens.
    m_iniPath = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    QFile::remove(m_iniPath);
    SettingsIniOpen();
    SettingsIniInstance()->setValue(QStringLiteral("Probe"), QStringLiteral("top"));
}

void TestSettingsThreads::cleanupTestCase()
{
    // Closing writes pending changes back, so removing the file first could let it reappear.
    SettingsIniClose();
    QFile::remove(m_iniPath);
}

void TestSettingsThreads::fail(const QString& what)
{
    // The increment returns the old count, so just one thread sees 0 and stores its text, while
    // later failures only add to the number.
    if (m_failures++ == 0) {
        QMutexLocker locked(&m_firstFailureMutex);
        m_firstFailure = what;
    }
}

void TestSettingsThreads::work(int thread)
{
    Settings* settings = SettingsIniInstance();
    // Thread 3, for example, owns index 103, host prefix "t3-" and port 1003.
    const int index = 100 + thread;
    const QString own = QStringLiteral("t%1-").arg(thread);
    settings->setValueTerminalType(index, 1);
    settings->setValueTerminalHost(index, own + QLatin1Char('0'));
    settings->setValueTerminalPortInt(index, 1000 + thread);

    for (int i = 0; i < callsPerThread; ++i) {
        switch (i % 8) {
        case 0:
            settings->setValueTerminalHost(index, own + QString::number(i));
            break;
        case 1:
            // The null fallback lacks the prefix, so a missing key fails as well as a foreign one.
            if (const QString host = settings->valueTerminalHost(index, QString()); !host.startsWith(own))
                fail(QStringLiteral("thread %1 read host %2").arg(thread).arg(host));
            break;
        case 2:
            // The name joins host and port: thread 3 at i = 18 expects "t3-16:1003", the host
            // having been set at i = 16.
            if (const QString name = settings->valueTerminalName(index, QString());
                !name.startsWith(own) || !name.endsWith(QStringLiteral(":%1").arg(1000 + thread)))
                fail(QStringLiteral("thread %1 read name %2").arg(thread).arg(name));
            break;
        case 3:
            settings->setValueTerminalOnLine(index, i % 16 == 3);
            // The fallback is the opposite of the value just written, so a lost key cannot pass.
            // The flag alternates: true at i = 3, false at i = 11.
            if (settings->valueTerminalOnLine(index, i % 16 != 3) != (i % 16 == 3))
                fail(QStringLiteral("thread %1 read a wrong on-line flag").arg(thread));
            break;
        case 4:
            // This key lies outside any group, so a group left set by another call would hide it.
            if (const QString top = settings->value(QStringLiteral("Probe")).toString(); top != QLatin1String("top"))
                fail(QStringLiteral("thread %1 read the top-level key as %2").arg(thread).arg(top));
            break;
        case 5: {
            const QMap<int, QSet<int>> termAct {{thread, {i}}};
            settings->setValueCameraTermAct(index, termAct);
            if (settings->valueCameraTermAct(index) != termAct)
                fail(QStringLiteral("thread %1 read another terminal map").arg(thread));
            break;
        }
        case 6: {
            // Thread 0 puts a zero byte first, so the list has to survive as binary data of length
            // 2.
            const QByteArray commands = QByteArray(1, char(thread)) + char(i % 7 + 10);
            settings->setValueTermDirCmdList(uint(index), 1, commands);
            if (settings->valueTermDirCmdList(uint(index), 1) != commands)
                fail(QStringLiteral("thread %1 read another command list").arg(thread));
            break;
        }
        default:
            // Now and then a write-back from this thread, beside the owner thread's.
            if (i % 1000 == 7)
                settings->sync();
            else if (settings->valueCameraName(index, QString()) != QStringLiteral("Camera%1").arg(index))
                fail(QStringLiteral("thread %1 read another camera name").arg(thread));
            break;
        }
    }
}

void TestSettingsThreads::groupsStayApart()
{
    std::atomic<int> finished {0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([this, thread, &finished] {
            work(thread);
            ++finished;
        });
    }
    // Waiting runs this thread's event loop, where QSettings writes the pending changes back.
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), threadCount, 240000);
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY2(m_failures == 0, qPrintable(QStringLiteral("%1 failures, first: %2").arg(m_failures).arg(m_firstFailure)));

    Settings* settings = SettingsIniInstance();
    // A group still open here would mean that some call did not restore the top level.
    QVERIFY(settings->group().isEmpty());
    settings->sync();
    SettingsIni fromFile(m_iniPath);
    for (int thread = 0; thread < threadCount; ++thread) {
        QVERIFY(fromFile.valueTerminalHost(100 + thread, QString()).startsWith(QStringLiteral("t%1-").arg(thread)));
        // The map was replaced on each round, so exactly one key, the thread's own, may remain.
        QCOMPARE(fromFile.valueCameraTermAct(100 + thread).keys(), QList<int> {thread});
    }
}

QTEST_GUILESS_MAIN(TestSettingsThreads)
#include "tst_settingsthreads.moc"
