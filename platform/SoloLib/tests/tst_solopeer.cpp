// Two peers of one id in one process, and a peer in a child process that is killed.

#include "solopeer.h"
#include "warningguard.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

// Each test function has an id of its own, so that no two of them, nor a console of this user, meet.
QString freshId()
{
    return QStringLiteral("tst_solopeer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray header(quint32 length)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << length;
    return bytes;
}

} // namespace

class tst_SoloPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void cleanup() { QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings"); }

    void secondPeerHandsOver_data();
    void secondPeerHandsOver();
    void otherIdRunsAlone();
    void badPeerIsDropped_data();
    void badPeerIsDropped();
    void killedPrimaryIsTakenOver();
};

void tst_SoloPeer::secondPeerHandsOver_data()
{
    QTest::addColumn<QString>("message");
    QTest::addRow("empty") << QString();
    QTest::addRow("text") << QStringLiteral("raise šđč");
    QTest::addRow("largest") << QString(int(SoloPeer::maxMessageBytes), QLatin1Char('x'));
}

void tst_SoloPeer::secondPeerHandsOver()
{
    QFETCH(QString, message);
    const QString id = freshId();
    SoloPeer first(id);
    QVERIFY(!first.isRunning());
    QSignalSpy received(&first, &SoloPeer::messageReceived);
    {
        SoloPeer second(id);
        QVERIFY(second.isRunning());
        QVERIFY(second.sendMessage(message, 5000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toString(), message);
    // The message arrives once, even after its connection has closed.
    QTest::qWait(200);
    QCOMPARE(received.count(), 1);
}

void tst_SoloPeer::otherIdRunsAlone()
{
    SoloPeer first(freshId());
    SoloPeer other(freshId());
    QVERIFY(!first.isRunning());
    QVERIFY(!other.isRunning());
}

void tst_SoloPeer::badPeerIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("over 64 KiB") << header(SoloPeer::maxMessageBytes + 1) + QByteArray(16, 'x');
    QTest::addRow("unfinished") << header(10) + QByteArray("abc");
    QTest::addRow("half a header") << QByteArray(2, '\0');
}

void tst_SoloPeer::badPeerIsDropped()
{
    QFETCH(QByteArray, bytes);
    const QString id = freshId();
    SoloPeer first(id);
    QSignalSpy received(&first, &SoloPeer::messageReceived);
    QLocalSocket bad;
    bad.connectToServer(SoloPeer::serverName(id));
    QVERIFY(bad.waitForConnected(5000));
    bad.write(bytes);
    QVERIFY(bad.waitForBytesWritten(5000));
    QSignalSpy dropped(&bad, &QLocalSocket::disconnected);
    QVERIFY(dropped.wait(SoloPeer::messageTimeoutMs + 10000));
    QCOMPARE(received.count(), 0);
    // The first peer still serves the next one.
    QVERIFY(SoloPeer(id).sendMessage(QStringLiteral("after"), 5000));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("after"));
}

void tst_SoloPeer::killedPrimaryIsTakenOver()
{
    const QString id = freshId();
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/solo-peer-child"), {id});
    QVERIFY(child.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 10000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("primary"));
    {
        SoloPeer second(id);
        QVERIFY(second.isRunning());
        QVERIFY(second.sendMessage(QString(), 5000));
    }
    child.kill();
    QVERIFY(child.waitForFinished(5000));

    // The dead holder's lock and socket are left behind; the next start takes both over.
    SoloPeer next(id);
    QVERIFY(!next.isRunning());
    QSignalSpy received(&next, &SoloPeer::messageReceived);
    QVERIFY(SoloPeer(id).sendMessage(QStringLiteral("again"), 5000));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
}

QTEST_GUILESS_MAIN(tst_SoloPeer)
#include "tst_solopeer.moc"
