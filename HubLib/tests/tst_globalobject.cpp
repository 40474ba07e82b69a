// The service restart: the configuration text a client sent replaces the INI file whole (or, when the
// folder cannot be written, not at all), then a plain program ends its event loop for its host and a system
// service starts restart.sh with its name.

#include "hubtest.h"

#include "globalobject.h"
#include "manager.h"
#include "settingsini.h"

#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

class tst_GlobalObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void restartStandAlone();
    void restartUnwritable();
    void restartService_data();
    void restartService();

private:
    static QByteArray iniBytes();
    // Runs the restart from the event loop as a client's request does; the loop's exit code, 1 when the
    // loop was still running after the restart.
    static int restartInLoop();

    const QString m_newConfig = QStringLiteral("[Service]\nName=Kantina Süd\n\n[Terminals]\nCount=0\n");
};

void tst_GlobalObject::initTestCase()
{
    WarningGuard::install();
    QVERIFY(HubTest::writeIni(QStringLiteral("[Service]\nUseTavo=false\n")));
    SettingsIniOpen();
    ManagerInstance();
}

void tst_GlobalObject::cleanupTestCase()
{
    QCOMPARE(WarningGuard::take(), QStringList());
}

QByteArray tst_GlobalObject::iniBytes()
{
    QFile file(HubTest::iniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

int tst_GlobalObject::restartInLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, go, &GlobalObject::restart);
    QTimer::singleShot(2000, &loop, [&loop] { loop.exit(1); });
    return loop.exec();
}

void tst_GlobalObject::restartStandAlone()
{
    standAlone = true;
    // A change the store has not written yet goes to the old file: it must not reappear in the new one.
    SettingsIniInstance()->setValueServiceHost(QStringLiteral("pending.example"));
    ManagerInstance()->onServiceConfigFile(m_newConfig);

    QCOMPARE(restartInLoop(), 0);
    QVERIFY(Manager::restartService);
    QCOMPARE(appDirPath, QCoreApplication::applicationDirPath());
    QCOMPARE(appFileName, QCoreApplication::applicationName());
    QCOMPARE(iniBytes(), m_newConfig.toUtf8());
    SettingsIniInstance()->sync();
    QCOMPARE(iniBytes(), m_newConfig.toUtf8());
}

void tst_GlobalObject::restartUnwritable()
{
    standAlone = true;
    const QByteArray before = iniBytes();
    ManagerInstance()->onServiceConfigFile(m_newConfig);

    // The program's folder can be read but not written: as an unprivileged user when the test runs as root.
    const QString folder = QCoreApplication::applicationDirPath();
    const QFile::Permissions permissions = QFile::permissions(folder);
    const bool root = ::geteuid() == 0;
    QVERIFY(QFile::setPermissions(
        folder, root ? permissions | QFile::ReadOther | QFile::ExeOther : QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!root || ::seteuid(65534) == 0);
    go->restart();
    QVERIFY(!root || ::seteuid(0) == 0);
    QVERIFY(QFile::setPermissions(folder, permissions));

    QVERIFY(Manager::restartService);
    QCOMPARE(iniBytes(), before);
    // The settings store says once that it could not save.
    const QStringList warnings = WarningGuard::take();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QLatin1String("Settings cannot be saved")), qPrintable(warnings.first()));
    // The text is still pending: the next restart that can write applies it.
    go->restart();
    QCOMPARE(iniBytes(), m_newConfig.toUtf8());
}

void tst_GlobalObject::restartService_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("argument");

    QTest::addRow("named") << QStringLiteral("Kantina") << QString() << QStringLiteral("Kantina");
    QTest::addRow("unnamed") << QString() << QString() << QStringLiteral("NorviService");
    // No shell: the name is one argument whatever it holds.
    QTest::addRow("name with blanks") << QStringLiteral("A B;touch x") << QString() << QStringLiteral("A B;touch x");
    // The name of the service that runs now, not the one of the new text.
    QTest::addRow("with new text") << QStringLiteral("Kantina") << m_newConfig << QStringLiteral("Kantina");
}

void tst_GlobalObject::restartService()
{
    QFETCH(QString, name);
    QFETCH(QString, config);
    QFETCH(QString, argument);

    standAlone = false;
    const QString script = HubTest::besideProgram(QStringLiteral("restart.sh"));
    const QString record = HubTest::besideProgram(QStringLiteral("restart-args.txt"));
    QFile stub(script);
    QVERIFY(stub.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > restart-args.tmp && mv restart-args.tmp restart-args.txt\n");
    stub.close();
    QVERIFY(stub.setPermissions(stub.permissions() | QFile::ExeOwner));
    QFile::remove(record);

    QVERIFY(HubTest::writeIni(QStringLiteral("[Service]\nUseTavo=false\n")));
    SettingsIniInstance()->sync();
    if (name.isEmpty())
        SettingsIniInstance()->remove(QStringLiteral("Service/Name"));
    else
        SettingsIniInstance()->setValueServiceName(name);
    SettingsIniInstance()->sync();
    const QByteArray before = iniBytes();
    const QDateTime modified = QFileInfo(HubTest::iniPath()).lastModified();
    if (!config.isEmpty())
        ManagerInstance()->onServiceConfigFile(config);

    // The service goes on running: the loop ends by its own timer.
    QCOMPARE(restartInLoop(), 1);
    QVERIFY(!Manager::restartService);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(recorded.readAll()), QStringLiteral("1\n") + argument + QLatin1Char('\n'));
    if (config.isEmpty()) {
        QCOMPARE(iniBytes(), before);
        QCOMPARE(QFileInfo(HubTest::iniPath()).lastModified(), modified);
    } else {
        QCOMPARE(iniBytes(), config.toUtf8());
    }
}

HUB_TEST_MAIN(tst_GlobalObject)
#include "tst_globalobject.moc"
