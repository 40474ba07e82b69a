// The simulated camera answers HTTP/1.1 as a snapshot camera does; a plain TCP client plays the service,
// so these checks do not lean on the network access that the camera tests use.

#include "camerasim.h"

#include <QImage>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Answer
{
    QByteArray statusLine;
    // The status line and header lines as received, without the blank line that ends them.
    QByteArray head;
    QByteArray body;
};

// Takes one answer with its Content-Length body out of what arrived.
bool takeAnswer(QByteArray& pending, Answer* answer)
{
    // Until a whole answer has arrived, pending stays untouched, so the caller can append more
    // bytes and try again.
    const int end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = pending.left(end);
    // Lower-casing serves the search only and keeps every offset valid in head. The name with its
    // colon is 15 characters long, so "Content-Length: 42" leaves " 42", which trims to 42.
    // Without the header the body counts as empty.
    const int at = head.toLower().indexOf("content-length:");
    const int length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toInt();
    // The 4 is the blank line's "\r\n\r\n": with end at 80 and a length of 500, the answer is
    // complete at 584 bytes.
    if (pending.size() < end + 4 + length)
        return false;
    answer->statusLine = head.left(head.indexOf("\r\n"));
    answer->head = head;
    answer->body = pending.mid(end + 4, length);
    // Whatever follows belongs to the next answer and stays for the next call.
    pending.remove(0, end + 4 + length);
    return true;
}

// Waits for the next answer, running the event loop that the simulator shares with the test.
bool readAnswer(QTcpSocket& socket, QByteArray& pending, Answer* answer)
{
    return QTest::qWaitFor(
        [&] {
            pending += socket.readAll();
            return takeAnswer(pending, answer);
        },
        10000);
}

} // namespace

class tst_CameraSim : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void hangsAndDelays();
};

void tst_CameraSim::answers_data()
{
    QTest::addColumn<QString>("password"); // the camera's; empty: no authentication
    // The status the simulator is set to, not always the one it sends: the "challenge" row sets
    // 200 and expects 401.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("authorization"); // sent by the client
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("header");

    const QByteArray right = CameraSim::basicAuthorization(QStringLiteral("cam"), QStringLiteral("pw"));
    QTest::addRow("snapshot") << QString() << 200 << QByteArray() << QByteArray("HTTP/1.1 200 OK")
                              << QByteArray("Content-Type: image/jpeg");
    // A bare literal is stored as a QString, which suits the password column; the QByteArray
    // columns need the explicit type.
    QTest::addRow("challenge") << "pw" << 200 << QByteArray() << QByteArray("HTTP/1.1 401 Unauthorized")
                               << QByteArray("WWW-Authenticate: Basic realm=\"camera\"");
    QTest::addRow("wrong credentials") << "pw" << 200
                                       << CameraSim::basicAuthorization(QStringLiteral("cam"), QStringLiteral("no"))
                                       << QByteArray("HTTP/1.1 401 Unauthorized") << QByteArray("WWW-Authenticate:");
    QTest::addRow("right credentials") << "pw" << 200 << right << QByteArray("HTTP/1.1 200 OK")
                                       << QByteArray("Content-Type: image/jpeg");
    QTest::addRow("not found") << QString() << 404 << QByteArray() << QByteArray("HTTP/1.1 404 Not Found")
                               << QByteArray("Content-Type: text/plain");
    // With the right credentials the configured status gets through, where the rows without them
    // end in 401.
    QTest::addRow("server error after authentication")
        << "pw" << 500 << right << QByteArray("HTTP/1.1 500 Internal Server Error") << QByteArray("Content-Type:");
}

void tst_CameraSim::answers()
{
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, header);

    // Each data row gets a fresh simulator, so the counts checked at the end start from zero.
    CameraSim sim;
    sim.setPicture(QSize(32, 24), Qt::red);
    if (!password.isEmpty())
        sim.setCredentials(QStringLiteral("cam"), password);
    sim.setStatus(status);
    QTcpSocket socket;
    socket.connectToHost(sim.host(), sim.port());
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    // The blank line that ends the request is left off here, so that the Authorization header can
    // still be added.
    QByteArray request = "GET /jpg/image.jpg?x=1 HTTP/1.1\r\nHost: camera\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    // Two requests on one connection: the camera keeps it open between answers.
    socket.write(request + "\r\n" + request + "\r\n");

    // Kept outside the loop, because one read may bring the end of the first answer together with
    // the start of the second.
    QByteArray pending;
    for (int i = 0; i < 2; ++i) {
        Answer answer;
        QVERIFY(readAnswer(socket, pending, &answer));
        QCOMPARE(answer.statusLine, statusLine);
        QVERIFY2(answer.head.contains(header), answer.head.constData());
        if (statusLine.contains(" 200 "))
            QCOMPARE(QImage::fromData(answer.body).size(), QSize(32, 24));
    }
    // Refused requests are recorded too, so the count is 2 in every row.
    QCOMPARE(sim.requests().size(), 2);
    QCOMPARE(sim.requests().at(0).target, QByteArray("/jpg/image.jpg?x=1"));
    // Header names are looked up in lower case. In rows that send no Authorization, the missing
    // entry yields an empty value, equal to the empty column.
    QCOMPARE(sim.requests().at(0).headers.value("authorization"), authorization);
    // Only answers with the picture count as served: 2 in the 200 rows, 0 for 401, 404 and 500.
    QCOMPARE(sim.served(), statusLine.contains(" 200 ") ? 2 : 0);
}

void tst_CameraSim::hangsAndDelays()
{
    CameraSim sim;
    sim.setDelay(300);
    QTcpSocket socket;
    socket.connectToHost(sim.host(), sim.port());
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QElapsedTimer sent;
    // Started before the request is written, so that the measured time covers the whole delay.
    sent.start();
    socket.write("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    QByteArray pending;
    Answer answer;
    QVERIFY(readAnswer(socket, pending, &answer));
    QVERIFY(sent.elapsed() >= 300);
    QVERIFY(answer.head.contains("Connection: close"));
    // The client never closes this socket itself, so reaching this state shows that the simulator
    // ended the connection after its answer.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);

    sim.setDelay(0);
    sim.setHang(true);
    QTcpSocket silent;
    silent.connectToHost(sim.host(), sim.port());
    QTRY_COMPARE(silent.state(), QAbstractSocket::ConnectedState);
    silent.write("GET / HTTP/1.1\r\n\r\n");
    // The same simulator recorded the delayed request, hence 2. Waiting for the count first proves
    // that the request has arrived, so the silence watched next is not just a request still under
    // way.
    QTRY_COMPARE(sim.requests().size(), 2);
    // Silence can only be watched for a while.
    QVERIFY(!QTest::qWaitFor([&silent] { return silent.bytesAvailable() > 0; }, 1000));
}

QTEST_GUILESS_MAIN(tst_CameraSim)
#include "tst_camerasim.moc"
