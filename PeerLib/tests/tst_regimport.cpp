// Registration import from a file through a client of the contract service, which answers the import as
// the service does: one request per line, true when the line's third field is a valid registration.

#include "surfacesamples.h"
#include "warningguard.h"

#include "clientobject.h"
#include "contractserver.h"
#include "regimport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using QtRpc::ReturnValue;

// Each test compares the whole sequence of the importer's signals with an expected list. That way
// a missing, repeated or misplaced signal fails, which separate counters would not show.
class tst_RegImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WarningGuard::install(); }
    void init();
    void cleanup();

    void importsFile_data();
    void importsFile();
    void unopenableFileDoesNothing();
    void stopWithLineOut();
    void stopQueuedFromProgress();
    void timersRunBetweenLines();
    void linkDropEndsOnce();
    void errorAnswerEndsOnce();
    void unconnectedClientEndsAtOnce();

private:
    QString writeFile(const QByteArray& content);
    QStringList sentLines() const;
    void record(RegImport* importer);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ContractServer> m_server;
    std::unique_ptr<ClientObject> m_client;
    std::unique_ptr<RegImport> m_import;
    // The importer's signals as text, in the order emitted, for example "Progress(2,1,1)".
    QStringList m_signals;
};

void tst_RegImport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<ContractServer>();
    // Makes the server ask for lines and judge them as described at the top. Tests that need other
    // behaviour replace the reaction to newRegImportResponse(QString).
    m_server->addImportPull();
    m_client = std::make_unique<ClientObject>();
    QVERIFY(!m_client->connect(m_server->url()).isError());
    m_import = std::make_unique<RegImport>(m_client.get());
    // Emptied before the new importer is connected, as the list is shared by all tests of this
    // object.
    m_signals.clear();
    record(m_import.get());
}

void tst_RegImport::cleanup()
{
    // The importer was given a plain pointer to the client, so it has to go before the client
    // does.
    m_import.reset();
    m_client.reset();
    m_server.reset();
    QCOMPARE(WarningGuard::take(), QStringList());
}

QString tst_RegImport::writeFile(const QByteArray& content)
{
    // Opened without the Text flag, so line ends reach the file exactly as given. The name is the
    // same each time and a second call overwrites the first file.
    QFile file(m_dir->filePath(QStringLiteral("regs.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the import file");
    // The file is closed, and so flushed, when `file` leaves scope, before the caller can pass the
    // name to the importer.
    return file.fileName();
}

QStringList tst_RegImport::sentLines() const
{
    QStringList lines;
    // The ledger also holds the opening regImport() call, so it is filtered by signature.
    for (const ContractCall& call : m_server->ledger().calls()) {
        if (call.signature == "newRegImportResponse(QString)")
            lines << call.arguments.value(0).toString();
    }
    return lines;
}

void tst_RegImport::record(RegImport* importer)
{
    connect(importer, &RegImport::sigRegImportBegin, this, [this] { m_signals << QStringLiteral("Begin"); });
    connect(importer, &RegImport::sigImporting, this,
        [this](bool on) { m_signals << QStringLiteral("Importing(%1)").arg(on ? "true" : "false"); });
    // The three numbers are lines handled, lines accepted and lines refused. "Progress(3,2,1)"
    // means three lines, of which two were accepted and one was not.
    connect(importer, &RegImport::sigRegImportProgress, this,
        [this](int t, int s, int f) { m_signals << QStringLiteral("Progress(%1,%2,%3)").arg(t).arg(s).arg(f); });
    connect(importer, &RegImport::sigRegImportEnd, this,
        [this](int t, int s, int f) { m_signals << QStringLiteral("End(%1,%2,%3)").arg(t).arg(s).arg(f); });
}

void tst_RegImport::importsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines"); // as the service receives them
    QTest::addColumn<QStringList>("progress");

    const QByteArray raw = validRegistrationLine().toLatin1();
    // The service looks at the third field: "42", "7" and then the registration. "a b c" has three
    // fields too, but "c" is not a registration and is refused.
    const QByteArray valid = "42 7 " + raw;
    // One character over the limit, the shortest line that must not be sent.
    const QByteArray tooLong(RegImport::maxLineLength + 1, 'x');
    QTest::addRow("valid, refused, valid")
        << valid + "\na b c\n" + valid + '\n'
        << QStringList {valid, "a b c", valid} << QStringList {"Progress(1,1,0)", "Progress(2,1,1)", "Progress(3,2,1)"};
    // No line means no progress signal, and importsFile then expects the end with three zeros.
    QTest::addRow("empty file") << QByteArray() << QStringList() << QStringList();
    // The carriage return belongs to the line end and must not reach the service.
    QTest::addRow("CR LF") << valid + "\r\na b c\r\n"
                           << QStringList {valid, "a b c"} << QStringList {"Progress(1,1,0)", "Progress(2,1,1)"};
    // An empty line is still sent, and it counts as refused. The last line has no line end and
    // must be sent all the same.
    QTest::addRow("empty line") << "\n" + valid << QStringList {"", valid}
                                << QStringList {"Progress(1,0,1)", "Progress(2,1,1)"};
    // Two blanks give an empty second field: the registration is then the third field.
    QTest::addRow("double blank") << "7  " + raw + "\n7 " + raw + " x\n"
                                  << QStringList {"7  " + raw, "7 " + raw + " x"}
                                  << QStringList {"Progress(1,1,0)", "Progress(2,1,1)"};
    // The long line is skipped without being sent, so the service receives two lines. It still
    // counts as handled and refused, which takes the middle step from (1,1,0) to (2,1,1).
    QTest::addRow("line too long") << valid + '\n' + tooLong + '\n' + valid << QStringList {valid, valid}
                                   << QStringList {"Progress(1,1,0)", "Progress(2,1,1)", "Progress(3,2,1)"};
    // The rest of the line after the first piece read is a whole number of skipped pieces.
    QTest::addRow("very long line") << tooLong + QByteArray(2 * 64 * 1024, 'y') + "\n" + valid << QStringList {valid}
                                    << QStringList {"Progress(1,0,1)", "Progress(2,1,1)"};
    // Exactly at the limit, so it is sent. The service refuses it because it has no third field.
    QTest::addRow("longest line") << QByteArray(RegImport::maxLineLength, 'z')
                                  << QStringList {QString(RegImport::maxLineLength, QLatin1Char('z'))}
                                  << QStringList {"Progress(1,0,1)"};
}

void tst_RegImport::importsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, progress);

    m_import->import(writeFile(content));
    // Importing(false) is the last signal of an import, so the list is complete once it is there.
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));

    // The end repeats the numbers of the last progress: "Progress(3,2,1)" gives "End(3,2,1)". The
    // text is copied first, as replace() changes the string it is called on.
    const QString end
        = progress.isEmpty() ? QStringLiteral("End(0,0,0)") : QString(progress.last()).replace("Progress", "End");
    QCOMPARE(m_signals, (QStringList {"Begin", "Importing(true)"} + progress + QStringList {end, "Importing(false)"}));
    QCOMPARE(sentLines(), lines);
    QCOMPARE(m_server->ledger().calls().value(0).signature, QByteArray("regImport()"));
}

void tst_RegImport::unopenableFileDoesNothing()
{
    m_import->import(m_dir->filePath(QStringLiteral("missing.txt")));
    // A directory exists but cannot be read as a file, so it must be treated like the missing one.
    m_import->import(m_dir->path());
    QTest::qWait(100);
    // Not even an end is signalled, as the import never began.
    QCOMPARE(m_signals, QStringList());
    QCOMPARE(m_server->ledger().callCount(), 0);
}

void tst_RegImport::stopWithLineOut()
{
    // The service holds its answer to the first line until the test has called stop().
    m_server->ledger().setReaction(
        "newRegImportResponse(QString)", [](ContractService*, const QVariantList&) { return ReturnValue(true); });
    m_import->import(writeFile("1\n2\n3\n"));
    // Waits until the first line has reached the service, so that stop() falls between a line and
    // its answer.
    QTRY_COMPARE(sentLines(), QStringList {"1"});
    m_import->stop();
    QCOMPARE(m_server->emitEvent("sigNewRegImportRequest(bool)", {true}), 1);
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));
    QCOMPARE(
        m_signals, (QStringList {"Begin", "Importing(true)", "Progress(1,1,0)", "End(1,1,0)", "Importing(false)"}));
    QCOMPARE(sentLines(), QStringList {"1"});
}

namespace {

// Gives "1\n2\n3\n" for a count of 3. Such lines have no third field, so the service refuses each
// one.
QByteArray numberedLines(int count)
{
    QByteArray content;
    for (int i = 1; i <= count; ++i)
        content += QByteArray::number(i) + '\n';
    return content;
}

} // namespace

void tst_RegImport::stopQueuedFromProgress()
{
    // As a window does from its progress bar: the stop is queued to the importer's thread, and served there
    // before the next line goes out.
    connect(m_import.get(), &RegImport::sigRegImportProgress, this,
        [this] { QMetaObject::invokeMethod(m_import.get(), &RegImport::stop, Qt::QueuedConnection); });
    // Many lines, so that a stop served late would show as extra progress signals and extra lines
    // sent.
    m_import->import(writeFile(numberedLines(200)));
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));
    QCOMPARE(
        m_signals, (QStringList {"Begin", "Importing(true)", "Progress(1,0,1)", "End(1,0,1)", "Importing(false)"}));
    QCOMPARE(sentLines(), QStringList {"1"});
}

void tst_RegImport::timersRunBetweenLines()
{
    // A timer of the importer's thread, due as the import begins, fires before it ends: the thread's window
    // repaints and its other links are served while a long file goes out.
    bool fired = false;
    // No interval is set, so it is 0 and the timer is due as soon as the event loop gets a turn.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&fired] { fired = true; });
    // The empty qOverload picks the start() without an argument, since QTimer has several.
    connect(m_import.get(), &RegImport::sigRegImportBegin, &timer, qOverload<>(&QTimer::start));
    // Notes the flag at the moment the import ends. Reading it after the wait below would prove
    // nothing, as the timer could have fired later.
    connect(m_import.get(), &RegImport::sigRegImportEnd, this,
        [this, &fired] { m_signals << QStringLiteral("timer fired: %1").arg(fired ? "yes" : "no"); });
    m_import->import(writeFile(numberedLines(200)));
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));
    // A full run gives 205 entries: Begin, Importing(true), 200 progress signals, End, the timer
    // note and Importing(false). On failure just those from index 200 on are printed, which
    // include the note.
    QVERIFY2(m_signals.contains(QStringLiteral("timer fired: yes")), qPrintable(m_signals.mid(200).join(' ')));
    QCOMPARE(sentLines().size(), 200);
}

void tst_RegImport::linkDropEndsOnce()
{
    // The service takes the second line and never asks for the third.
    m_server->ledger().setReaction(
        "newRegImportResponse(QString)", [](ContractService* service, const QVariantList& args) {
            // The first line is refused, which asks for the next one. The second is accepted as a
            // call but gets no request, so the importer is left waiting.
            if (args.value(0).toString() == QLatin1String("1"))
                emit service->sigNewRegImportRequest(false);
            return ReturnValue(true);
        });
    m_import->import(writeFile("1\n2\n3\n"));
    // Both lines must be out before the service closes, so that the link drops during the wait.
    QTRY_COMPARE(sentLines(), (QStringList {"1", "2"}));
    m_server->close();
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));
    m_client->disconnect();
    QCoreApplication::processEvents();
    QCOMPARE(
        m_signals, (QStringList {"Begin", "Importing(true)", "Progress(1,0,1)", "End(1,0,1)", "Importing(false)"}));
}

void tst_RegImport::errorAnswerEndsOnce()
{
    m_server->ledger().setReaction(
        "newRegImportResponse(QString)", [](ContractService* service, const QVariantList& args) {
            if (args.value(0).toString() == QLatin1String("2"))
                return ReturnValue(QtRpc::BadArguments, QStringLiteral("Bad arguments"));
            emit service->sigNewRegImportRequest(true);
            return ReturnValue(true);
        });
    m_import->import(writeFile("1\n2\n3\n"));
    QTRY_VERIFY(m_signals.contains(QStringLiteral("Importing(false)")));
    QCOMPARE(
        m_signals, (QStringList {"Begin", "Importing(true)", "Progress(1,1,0)", "End(1,1,0)", "Importing(false)"}));
    QCOMPARE(sentLines(), (QStringList {"1", "2"}));
    m_client->disconnect();
    QCoreApplication::processEvents();
    // The link ends only now, after the import, and must add nothing to the five signals.
    QCOMPARE(m_signals.size(), 5);
}

void tst_RegImport::unconnectedClientEndsAtOnce()
{
    m_client->disconnect();
    m_import->import(writeFile("1\n"));
    // Checked before the event loop runs, so both signals come from within import(). There is no
    // Begin and no Importing(true), but the end is still reported, so a caller waiting for it is
    // released.
    QCOMPARE(m_signals, (QStringList {"End(0,0,0)", "Importing(false)"}));
    QCoreApplication::processEvents();
    QCOMPARE(m_signals.size(), 2);
}

QTEST_MAIN(tst_RegImport)
#include "tst_regimport.moc"
