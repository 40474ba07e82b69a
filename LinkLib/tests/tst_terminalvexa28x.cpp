// The USB reader terminal fed through queued relays, as the manager feeds it from the USB reader library:
// the user-area request at start-up and the answer with the terminal's settings of that moment, presence
// through the last-ping result, registrations that pass while off-line, and silence for other readers.

#include "linkfixture.h"
#include "terminalvexa28x.h"

// The manager's side: the USB reader library's notices go out as its signals, the terminal's requests come
// in at its slots; every connection queued, as across the manager's threads.
class ReaderRelay : public QObject
{
    Q_OBJECT
public:
    // Relay and terminal share the test's thread, where a default connection would call the slot
    // directly. Queued ones run only when the event loop does, so a test has to wait after each
    // emit, and notices to the terminal are handled in the order they were emitted.
    explicit ReaderRelay(Terminal* terminal)
    {
        connect(this, &ReaderRelay::sigUAResponse, terminal, &Terminal::onUAResponse, Qt::QueuedConnection);
        connect(this, &ReaderRelay::sigRemoveDevice, terminal, &Terminal::onRemoveDevice, Qt::QueuedConnection);
        connect(this, &ReaderRelay::sigNewReg, terminal, &Terminal::onNewReg, Qt::QueuedConnection);
        connect(terminal, &Terminal::sigUARequest, this, &ReaderRelay::onUARequest, Qt::QueuedConnection);
        connect(terminal, &Terminal::sigTermIdx, this, &ReaderRelay::onTermIdx, Qt::QueuedConnection);
    }

    // Each request adds an entry, duplicates included, so comparing the whole list also catches a
    // request sent twice.
    QStringList uaRequests;
    QList<QPair<QString, int>> owners;

signals:
    void sigUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);
    void sigRemoveDevice(QString serial);
    void sigNewReg(QString serial, RegistrationList regs);

private slots:
    void onUARequest(const QString& serial) { uaRequests << serial; }
    void onTermIdx(const QString& serial, int idx) { owners << qMakePair(serial, idx); }
};

// What the terminal emits, in order.
class Emitted
{
public:
    // These connections are direct, since the terminal is both sender and context, so the trace
    // keeps the exact order of emission. Create the recorder before the event loop first runs, or
    // the start-up's signals are missed.
    explicit Emitted(Terminal* terminal)
    {
        QObject::connect(terminal, &Terminal::sigUAResponse, terminal,
            [this](QString serial, QString name, bool useDB, bool useKB, int mediaLen, int beeps, int id, int ec) {
                // The first call fills %1 and %2 together, and each later one the lowest marker
                // left. Flags come out as 1 or 0: serial A1B2, name Reader, true, false, 8, 3, 7,
                // 9 gives "ua A1B2 Reader 1 0 8 3 7 9".
                m_trace << QStringLiteral("ua %1 %2 %3 %4 %5 %6 %7 %8")
                               .arg(serial, name)
                               .arg(useDB)
                               .arg(useKB)
                               .arg(mediaLen)
                               .arg(beeps)
                               .arg(id)
                               .arg(ec);
            });
        QObject::connect(terminal, &Terminal::sigLastPing, terminal,
            [this](bool present) { m_trace << QStringLiteral("lastPing %1").arg(present); });
        QObject::connect(terminal, &Terminal::sigRegs, terminal,
            [this](const RegistrationList& regs) { m_trace << QStringLiteral("regs ") + rawOf(regs); });
        QObject::connect(terminal, &Terminal::sigRegsDispatch, terminal,
            [this](const RegistrationList& regs) { m_trace << QStringLiteral("dispatch ") + rawOf(regs); });
        // No test expects this entry or "working"; they are recorded so that a stray signal
        // lengthens the trace and breaks the exact comparisons.
        QObject::connect(terminal, &Terminal::sigStatus, terminal, [this] { m_trace << QStringLiteral("status"); });
        QObject::connect(
            terminal, &Terminal::sigTermWorking, terminal, [this] { m_trace << QStringLiteral("working"); });
        // Kept apart from the trace, so the tests do not fix where the registration log line falls
        // among the other signals.
        QObject::connect(terminal, &Terminal::sigLogRegWrite, terminal,
            [this](int level, const QString& line) { m_regLog << QStringLiteral("%1 %2").arg(level).arg(line); });
    }

    QStringList trace() const { return m_trace; }
    QStringList regLog() const { return m_regLog; }

private:
    // Joins the raw texts with commas, so a list of two or more would show up in the trace. An
    // empty list gives an empty string.
    static QString rawOf(const RegistrationList& regs)
    {
        QStringList raws;
        for (const Registration& reg : regs.list())
            raws << reg.raw();
        return raws.join(QLatin1Char(','));
    }
    QStringList m_trace;
    QStringList m_regLog;
};

namespace {

const QString serial = QStringLiteral("A1B2");
// Log lines of this terminal start with the configured name and serial number, so this text has to
// change together with the Name and SerialNum in readerKeys.
const QString prefix = QStringLiteral("[USB1 (Vexa-284 A1B2)]");

// One read of the reader, as the USB reader library hands it on: a list of one registration.
RegistrationList oneRead()
{
    // This object only serves to compose the raw text. The list gets a second registration built
    // from that text, so its fields come from the raw form and not from the setters. Code 1 and ID
    // 2 differ so that a swap would show, and ID 2 also differs from the terminal's own setting of
    // 7.
    Registration reg;
    reg.setDatetime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    reg.setCode(1);
    reg.setMedia(QStringLiteral("AB12CD34"));
    reg.setId(2);
    reg.makeRawVexa28x();
    RegistrationList list;
    list.append(Registration(reg.raw(), -1));
    return list;
}

// Keys in more are inserted last, so they replace a default of the same name or add a new one, as
// OnLine does in the off-line test.
QVariantMap readerKeys(const QVariantMap& more = {})
{
    QVariantMap keys {{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("USB1")},
        {QStringLiteral("SerialNum"), serial}, {QStringLiteral("BeepCount"), 3}, {QStringLiteral("ID"), 7},
        {QStringLiteral("EC"), 9}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        keys.insert(it.key(), it.value());
    return keys;
}

} // namespace

class tst_TerminalVexa28x : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WarningGuard::install(); }
    // The terminal is a local of the test function and is already destroyed here, so the settings
    // stay open for its whole life.
    void cleanup()
    {
        closeIni();
        QVERIFY2(WarningGuard::take().isEmpty(), "unexpected Qt warnings");
    }

    void userAreaAnsweredWithTheSettingsOfTheMoment();
    void registrationPassesWhileOffLine();
    void otherReadersAndRequestsChangeNothing();
};

// Sends two reports with the settings changed in between. Both traces are compared in full, which
// shows which fields pass through unchanged and which the terminal replaces.
void tst_TerminalVexa28x::userAreaAnsweredWithTheSettingsOfTheMoment()
{
    openIni(1, readerKeys());
    TerminalVexa28x terminal(1, nullptr);
    LogRecorder log(&terminal);
    ReaderRelay relay(&terminal);
    Emitted emitted(&terminal);

    // The wait runs the event loop, which the queued relay needs to deliver the request. The list
    // must hold exactly one entry, with the configured serial number.
    QTRY_COMPARE(relay.uaRequests, QStringList {serial});
    QCOMPARE(terminal.type(), Terminal::TypeVexa28x);
    QCOMPARE(terminal.device(), nullptr);

    // The reader reports its own beep count, ID and EC; the terminal's settings replace them.
    emit relay.sigUAResponse(serial, QStringLiteral("Reader"), true, false, 8, 1, 0, 0);
    // Waits for both entries before comparing them. The flags 1 and 0 and the media length 8 pass
    // through, while the reported 1, 0, 0 become the configured 3, 7, 9; the presence notice
    // follows the answer.
    QTRY_COMPARE(emitted.trace().size(), 2);
    QCOMPARE(
        emitted.trace(), (QStringList {QStringLiteral("ua A1B2 Reader 1 0 8 3 7 9"), QStringLiteral("lastPing 1")}));
    // The answer also announces which terminal index the reader belongs to, here index 1. It comes
    // back over a queued connection, hence another wait.
    QTRY_COMPARE(relay.owners, (QList<QPair<QString, int>> {{serial, 1}}));
    QCOMPARE(log.count(prefix + QStringLiteral(" UA response.")), 1);
    QCOMPARE(log.level(prefix + QStringLiteral(" UA response.")), int(LogInfo));

    // Changed settings count from the next report on.
    SettingsIniInstance()->setValueTerminal(1, QStringLiteral("BeepCount"), 5);
    SettingsIniInstance()->setValueTerminal(1, QStringLiteral("ID"), 11);
    // Zero is a valid setting: the reader reports 2 here, and the answer must carry 0, not the
    // reported value.
    SettingsIniInstance()->setValueTerminal(1, QStringLiteral("EC"), 0);
    emit relay.sigUAResponse(serial, QStringLiteral("Reader"), false, true, 10, 2, 2, 2);
    // Emitted without waiting for the answer above. The queue keeps the order, so the trace grows
    // from two entries to five: the answer, present, then absent.
    emit relay.sigRemoveDevice(serial);
    QTRY_COMPARE(emitted.trace().size(), 5);
    QCOMPARE(emitted.trace().mid(2),
        (QStringList {QStringLiteral("ua A1B2 Reader 0 1 10 5 11 0"), QStringLiteral("lastPing 1"),
            QStringLiteral("lastPing 0")}));

    terminal.UARequest();
    QTRY_COMPARE(relay.uaRequests, (QStringList {serial, serial}));
    // No device of its own: nothing is opened, pinged or timed.
    QCOMPARE(log.count(prefix + QStringLiteral(" postConstruct")), 1);
    QCOMPARE(log.count(prefix + QStringLiteral(" opened")), 0);
    QCOMPARE(log.count(prefix + QStringLiteral(" Unconditional first time ping.")), 0);
}

// With OnLine set to false, a read must still leave through both registration signals and reach
// the registration log.
void tst_TerminalVexa28x::registrationPassesWhileOffLine()
{
    openIni(1, readerKeys({{QStringLiteral("OnLine"), false}}));
    TerminalVexa28x terminal(1, nullptr);
    LogRecorder log(&terminal);
    ReaderRelay relay(&terminal);
    Emitted emitted(&terminal);
    // The request for the user area goes out off-line too, and its arrival marks the end of the
    // start-up.
    QTRY_COMPARE(relay.uaRequests.size(), 1);

    const RegistrationList read = oneRead();
    const Registration& reg = read.at(0);
    QVERIFY(reg.ok());
    emit relay.sigNewReg(serial, read);
    // The order matters: sigRegs comes first, then sigRegsDispatch, both with the raw text
    // unchanged.
    QTRY_COMPARE(emitted.trace().size(), 2);
    QCOMPARE(
        emitted.trace(), (QStringList {QStringLiteral("regs ") + reg.raw(), QStringLiteral("dispatch ") + reg.raw()}));
    // The line consists of the level, the raw text, the quoted readable form (date and time,
    // media, code, ID) and the terminal's name.
    QCOMPARE(emitted.regLog(),
        QStringList {QStringLiteral("1 ") + reg.raw() + QStringLiteral(" '2024-03-05 14:07:09 AB12CD34 1 2' USB1")});
    QCOMPARE(log.count(prefix + QStringLiteral(" Got registration '2024-03-05 14:07:09 AB12CD34 1 2'")), 1);
}

void tst_TerminalVexa28x::otherReadersAndRequestsChangeNothing()
{
    openIni(1, readerKeys());
    TerminalVexa28x terminal(1, nullptr);
    LogRecorder log(&terminal);
    ReaderRelay relay(&terminal);
    Emitted emitted(&terminal);
    QTRY_COMPARE(relay.uaRequests.size(), 1);
    // Start-up lines are already in the log, so only what follows this mark is examined.
    const int linesBefore = log.texts().size();

    const QString other = QStringLiteral("A1B3");
    emit relay.sigUAResponse(other, QStringLiteral("Other"), true, true, 8, 1, 0, 0);
    emit relay.sigRemoveDevice(other);
    emit relay.sigNewReg(other, oneRead());
    // The lower-case form a1b2 must be ignored like a foreign reader: serial numbers are compared
    // with regard to case.
    emit relay.sigNewReg(serial.toLower(), oneRead());
    // These are direct calls, so they run before the notices queued above. None of them may add to
    // the trace or the log.
    terminal.status(QUuid::createUuid());
    terminal.ping();
    terminal.lastPing();
    terminal.send();
    terminal.pack();
    terminal.time();
    // A notice without a registration is reported, and nothing leaves the terminal.
    emit relay.sigNewReg(serial, RegistrationList());
    // The relays are queued in order: once this removal is answered, every notice before it was handled.
    emit relay.sigRemoveDevice(serial);
    // An exact comparison: a single entry means that neither the foreign notices, the direct
    // requests nor the empty list emitted a traced signal.
    QTRY_COMPARE(emitted.trace(), QStringList {QStringLiteral("lastPing 0")});
    QCOMPARE(relay.owners.size(), 0);
    QCOMPARE(emitted.regLog(), QStringList());

    // One new line for the whole sequence: the warning about the empty list. Ignored notices and
    // requests, and the removal itself, log nothing.
    const QStringList lines = log.texts().mid(linesBefore);
    QCOMPARE(lines.size(), 1);
    // Compared only up to the opening bracket, because what follows it is not part of the message;
    // the level is looked up by the message without the bracket.
    QVERIFY2(
        lines.first().startsWith(prefix + QStringLiteral(" Registration notice without a registration ignored. [")),
        qPrintable(lines.first()));
    QCOMPARE(
        log.level(prefix + QStringLiteral(" Registration notice without a registration ignored.")), int(LogWarning));
}

NORVI_TEST_MAIN_IN_COPY(tst_TerminalVexa28x)
#include "tst_terminalvexa28x.moc"
