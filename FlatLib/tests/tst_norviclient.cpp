// The C client API as a C program sees it: the C program flatclient runs the steps of a case against the
// contract service, which sends the case's events once the program waits for them; its transcript of handler
// calls and the calls that the service recorded are compared with the case's.

#include "warningguard.h"

#include "contractserver.h"
#include "daytype.h"
#include "registrationlist.h"
#include "status.h"
#include "testbasics.h"
#include "weektype.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// One event for the service to emit, named by its signature with the values in the order of its
// parameters. run() sends a row's list front to back in one go at the program's first wait or
// sleep, so a row whose steps have neither gets nothing sent.
struct Send
{
    QByteArray signature; // "close" closes the service's port and ends every link
    QVariantList values;
};
using Sends = QVector<Send>;

// The path is compiled in as FLATCLIENT_PATH. The same binary serves as the symbol lookup in
// exportsAreTheApi() and as the client in run().
const QString program = QStringLiteral(FLATCLIENT_PATH);

// Renders one recorded argument in the spelling used by the expected call lists. The two value
// types need their own branches, because they are user types that QVariant cannot turn into text
// by itself.
QString describe(const QVariant& value)
{
    // An invalid time becomes two dashes, so a span without times prints as two dashes, the
    // separator and two more. That is how the expected text "DayType(255, -----, -----)" comes
    // about.
    const auto time = [](const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("hh:mm")) : "--"; };
    if (value.userType() == qMetaTypeId<DayType>()) {
        const DayType dt = value.value<DayType>();
        // The id fills %1 first; the overload with four strings then fills %2 to %5 in a single
        // pass.
        return QStringLiteral("DayType(%1, %2-%3, %4-%5)")
            .arg(dt.id())
            .arg(time(dt.from().from()), time(dt.from().to()), time(dt.to().from()), time(dt.to().to()));
    }
    if (value.userType() == qMetaTypeId<WeekType>()) {
        const WeekType wt = value.value<WeekType>();
        QStringList days;
        // The seven day type ids are indexed from 0 to 6 and joined with blanks, as in
        // "WeekType(9, 1 2 3 4 5 6 7)".
        for (int i = 0; i < 7; ++i)
            days << QString::number(wt.dayType(i));
        return QStringLiteral("WeekType(%1, %2)").arg(wt.id()).arg(days.join(QLatin1Char(' ')));
    }
    if (value.userType() == QMetaType::QString) {
        QString text;
        for (const QChar c : value.toString())
            text += c.unicode() < 0x7f ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    // Booleans come out as true or false and unsigned numbers in decimal, which is why an argument
    // given as -1 is expected as 4294967295.
    return value.toString();
}

// Gives one line per recorded call, in the order of the list: the connection number, the signature
// and the arguments, as in "1: idtElemDel(QString,uint) ..." for a call on the first link.
QStringList describe(const QVector<ContractCall>& calls)
{
    QStringList lines;
    for (const ContractCall& call : calls) {
        QStringList arguments;
        for (const QVariant& value : call.arguments)
            arguments << describe(value);
        // The signature and the joined arguments go in together through one call, so a percent
        // sign inside an argument is not taken for a place marker. Trimming removes the blank that
        // a call without arguments would leave at its end, giving "1: status()".
        lines << QStringLiteral("%1: %2 %3")
                     .arg(call.connection)
                     .arg(QString::fromLatin1(call.signature), arguments.join(QStringLiteral(", ")))
                     .trimmed();
    }
    return lines;
}

// The service's side of the five uploads: each job asks for its first item at once, each item that is not the
// last for the next one, and the last item ends the job.
void addUploadPulls(ContractLedger& ledger)
{
    // Ties together the three signatures of one upload: the call that starts it, the call that
    // brings an item, and the event that asks for an item.
    struct Upload
    {
        QByteArray job, answer, request;
        // Zero-based position of the flag that marks the last item. In
        // newIdElemResponse(QString,uint,bool,bool) it is 3, the second bool; the bool at 2
        // belongs to the item itself.
        int lastArgument;
    };
    const Upload uploads[] = {
        {"idtElemSetAll(bool)", "newIdElemResponse(QString,uint,bool,bool)", "sigNewIdElemRequest()", 3},
        {"idtDayTypeSetAll()", "newDayTypeResponse(DayType,bool)", "sigNewDayTypeRequest()", 1},
        {"idtWeekTypeSetAll()", "newWeekTypeResponse(WeekType,bool)", "sigNewWeekTypeRequest()", 1},
        {"eepromWriteAll(bool)", "newEepromValueResponse(uint,uint,bool)", "sigNewEepromValueRequest()", 2},
        {"auxEepromWriteAll()", "newAuxEepromValueResponse(uint,uint,uint,bool,bool)", "sigNewAuxEepromValueRequest()",
            4},
    };
    for (const Upload& upload : uploads) {
        // The reactions are stored in the ledger and run after this function has returned, so they
        // capture copies and not references into the local table.
        const QByteArray request = upload.request;
        const int last = upload.lastArgument;
        // Starting the job emits the first request from within the call itself, before the call
        // returns its true.
        ledger.setReaction(upload.job, [request](ContractService* service, const QVariantList&) {
            service->emitEvent(request, {});
            return QtRpc::ReturnValue(true);
        });
        ledger.setReaction(upload.answer, [request, last](ContractService* service, const QVariantList& args) {
            // The finish event carries false and "OK", which the program prints as
            // cmd_script_finish(0, "OK"). A list too short for the index gives an invalid value,
            // which reads as false and so asks for another item.
            if (args.value(last).toBool())
                service->emitEvent("sigCmdScriptFinished(bool,QString)", {false, QStringLiteral("OK")});
            else
                service->emitEvent(request, {});
            return QtRpc::ReturnValue(true);
        });
    }
}

// Builds a registration on a fixed date and minute. Only the second varies, so that each expected
// line can be told from its neighbours by its time.
Registration registration(const QString& media, int second, int code, uint id)
{
    Registration reg;
    reg.setMedia(media);
    // UTC keeps the clock reading independent of the zone of the machine that runs the test:
    // second 1 is expected as "2025-10-15 08:30:01".
    reg.setDatetime(QDateTime(QDate(2025, 10, 15), QTime(8, 30, second), Qt::UTC));
    // The code is narrowed to eight bits, so it has to lie within 0 to 255; 0x1A is printed as 26
    // and 0x80 as 128.
    reg.setCode(quint8(code));
    reg.setId(id);
    return reg;
}

// Packs registrations into one event value. The block flag belongs to the whole batch, yet it
// shows up in every handler call: the expected lines end in 1 for a batch with block false and in
// 0 for one with block true.
QVariant batch(const QVector<Registration>& regs, bool block)
{
    RegistrationList list;
    for (const Registration& reg : regs)
        list.append(reg);
    list.setBlock(block);
    return QVariant::fromValue(list);
}

// The fields get values that differ from one another, so that two swapped arguments would show in
// the transcript. The matching line is the first of eventLines: 0xA5 appears there as 165, day 3
// also as "Wednesday" and language 2 also as "Ellinika".
QVariant sampleStatus()
{
    Status st;
    st.setVersion(QStringLiteral("0873A"));
    st.setDateTime(QDateTime(QDate(2025, 10, 15), QTime(8, 30, 45), Qt::UTC));
    st.setDow(3);
    st.setBuffer(65535);
    st.setReset(12);
    st.setFatal(1);
    st.setDip(0xA5);
    st.setLang(2);
    return QVariant::fromValue(st);
}

// Cuts at blanks and drops empty pieces, so a trailing blank in a row's steps does no harm. It
// also means that no argument of a step can be empty or contain a blank; the steps write NULL
// where a null text is meant.
QStringList split(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// What a successful connect to terminal index prints, in the handle's thread.
QStringList connectLines(int index, const QString& thread = QStringLiteral("main"))
{
    // The handler lines stand between the two lines of the step because both handlers run before
    // the connect call returns. The success notice arrives through the error handler with code 0.
    // The 7 is the context given to create, and @port stays in the text until transcripts() fills
    // it in.
    return {QStringLiteral("> connect 127.0.0.1 @port %1").arg(index),
        QStringLiteral("connected() ctx=7 %1").arg(thread),
        QStringLiteral("error(0, \"Connected to tcp://127.0.0.1:@port/NorviService\") ctx=7 %1").arg(thread),
        QStringLiteral("< connect")};
}

// The calls that the service records for an accepted connect: the number of terminals is asked for
// before the index is set. The connection number counts the links of one run, so a second connect
// in the same row passes 2.
QStringList connectCalls(int index, int connection = 1)
{
    return {QStringLiteral("%1: termCount()").arg(connection),
        QStringLiteral("%1: setIndex(uint) %2").arg(connection).arg(index)};
}

// The 27 commands with arguments that show how each is passed on, and the call the service records for each.
const QVector<QPair<QString, QString>>& commandCases()
{
    // The first text of a pair is both the step and its expected echo; the second is the recorded
    // call in the form that describe() gives. The odd arguments are deliberate: the bytes C3 A9
    // arrive as one é, the invalid byte FF as U+FFFD, -1 as 4294967295, any non-zero flag such as
    // 2 or 7 as true, and NULL as an empty text.
    static const QVector<QPair<QString, QString>> cases = {
        {"status", "status()"},
        {"set_time", "time()"},
        {"idt_count", "idtCount()"},
        {"idt_clear", "idtClear()"},
        {"idt_reset", "idtReset()"},
        {"idt_elem_get", "idtElemGet()"},
        {"idt_elem_get_all", "idtElemGetAll()"},
        {"idt_elem_add caf\\xC3\\xA9 5", "idtElemAdd(QString,uint) \"caf\\u00e9\", 5"},
        {"idt_elem_del bad\\xFFtext -1", "idtElemDel(QString,uint) \"bad\\ufffdtext\", 4294967295"},
        {"idt_elem_set_all 2", "idtElemSetAll(bool) true"},
        {"idt_day_type_get", "idtDayTypeGet()"},
        {"idt_day_type_get_all", "idtDayTypeGetAll()"},
        {"idt_day_type_set_all", "idtDayTypeSetAll()"},
        {"idt_week_type_get", "idtWeekTypeGet()"},
        {"idt_week_type_get_all", "idtWeekTypeGetAll()"},
        {"idt_week_type_set_all", "idtWeekTypeSetAll()"},
        {"eeprom_read_all 16 -1", "eepromReadAll(uint,uint,bool) 16, 4294967295, false"},
        {"eeprom_read_all_hex 1F zz", "eepromReadAll(QString,QString,bool) \"1F\", \"zz\", false"},
        {"eeprom_write_all", "eepromWriteAll(bool) false"},
        {"aux_eeprom_read_all 5 0 255 7", "auxEepromReadAll(uint,uint,uint,bool) 5, 0, 255, true"},
        {"aux_eeprom_read_all_2 5 512", "auxEepromReadAll(uint,uint) 5, 512"},
        {"aux_eeprom_read_all_hex 05 NULL 0x1ff 0",
            "auxEepromReadAll(QString,QString,QString,bool) \"05\", \"\", \"0x1ff\", false"},
        {"aux_eeprom_read_all_hex_2 0A 200", "auxEepromReadAll(QString,QString) \"0A\", \"200\""},
        {"aux_eeprom_write_all", "auxEepromWriteAll()"},
        {"aux_reboot 9", "auxReboot(uint) 9"},
        {"direct_command 3", "directCommand(uint) 3"},
        {"cmd_script_cancel", "scriptCancel()"},
    };
    return cases;
}

} // namespace

// The declaration has to stand at global scope, outside the unnamed namespace, and ahead of the
// addColumn<Sends>() and QFETCH that store the list in a QVariant.
Q_DECLARE_METATYPE(Sends)

class tst_NorviClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each data row as well as after each plain test, so a warning is
    // charged to the row that caused it.
    void cleanup();

    void exportsAreTheApi();
    void transcripts_data();
    void transcripts();

private:
    // Hands the transcript back through a pointer because the QVERIFY and QCOMPARE macros leave a
    // function with a plain return, which requires it to return void. When a check fails, the
    // transcript is left unset.
    void run(ContractServer& server, const QStringList& args, const Sends& sends, const QString& password,
        QStringList* transcript);
};

void tst_NorviClient::initTestCase()
{
    WarningGuard::install();
}

void tst_NorviClient::cleanup()
{
    // Takes what the guard has gathered and expects an empty list, so an otherwise passing row
    // still fails on a warning.
    QCOMPARE(WarningGuard::take(), QStringList());
}

// Checks the exported names from two sides. The program reports that it could look up all 55 of
// its names, and nm shows that the library defines exactly 55; together they rule out both a
// missing and an extra symbol.
void tst_NorviClient::exportsAreTheApi()
{
    QProcess nm;
    // Needs nm in the search path. If it cannot be started, waiting for it returns false and the
    // test fails there. Only defined dynamic symbols are listed, so what the library imports from
    // others does not count.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), FLATLIB_PATH});
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList names;
    for (const QString& line : QString::fromLatin1(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // A line of nm ends in the symbol's name, after its address and type letter, so the last
        // piece is taken. Blank lines are skipped first, since last() must not be called on an
        // empty list.
        if (!line.trimmed().isEmpty())
            names << split(line).last();
    }

    QProcess lookup;
    lookup.start(program, {QStringLiteral("dlsym"), FLATLIB_PATH});
    QVERIFY(lookup.waitForFinished(30000));
    QCOMPARE(QString::fromLatin1(lookup.readAllStandardOutput()), QStringLiteral("found 55 of 55\n"));
    QCOMPARE(lookup.readAllStandardError(), QByteArray());

    // The program looks up the API's own names; the library defines those and nothing else.
    QCOMPARE(names.size(), 55);
    // Names may start with client_ or test_client_; a mangled C++ name would not match the
    // pattern.
    for (const QString& name : qAsConst(names))
        QVERIFY2(
            QRegularExpression(QStringLiteral("^(test_)?client_[a-z0-9_]+$")).match(name).hasMatch(), qPrintable(name));
}

// Runs the program once with the given steps, feeds it the events at the right moment and returns
// its output as lines. It checks that the program ended normally and quietly, and leaves comparing
// the transcript to transcripts().
void tst_NorviClient::run(ContractServer& server, const QStringList& args, const Sends& sends, const QString& password,
    QStringList* transcript)
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A password set in the environment of whoever runs the tests would otherwise reach the
    // program in rows that are meant to have none.
    env.remove(QStringLiteral("NORVI_ACCESS_PASSWORD"));
    if (!password.isEmpty())
        env.insert(QStringLiteral("NORVI_ACCESS_PASSWORD"), password);
    // The environment counts only when it is set before the start.
    client.setProcessEnvironment(env);
    client.start(program, args);
    QVERIFY2(client.waitForStarted(30000), qPrintable(client.errorString()));

    // The events go out once the program waits for them, so that it is connected and its steps before are done.
    QByteArray out;
    // Makes the events go out once, although the accumulated output keeps matching on every later
    // turn of the loop.
    bool sent = false;
    // Two minutes cover the whole conversation, so a program that hangs cannot hold up the test
    // run for ever.
    const QDeadlineTimer deadline(120000);
    while (client.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // The wait is kept to 50 ms so that the deadline and the state of the process are looked
        // at regularly even when the program prints nothing.
        client.waitForReadyRead(50);
        out += client.readAllStandardOutput();
        // Looks for the echo at the start of a line: at the very beginning of the output or right
        // after a newline. The search covers everything read so far, so an echo that was split
        // over two reads is found once its rest has arrived.
        if (!sent
            && (out.startsWith("> wait") || out.startsWith("> sleep") || out.contains("\n> wait")
                || out.contains("\n> sleep"))) {
            sent = true;
            // The events follow each other without waiting for the program's reaction, so their
            // order in the list is the order expected in the transcript.
            for (const Send& send : sends) {
                // An emit that returns 0 fails the row here, with the signature as the message,
                // and not later as a puzzling gap in the transcript.
                if (send.signature == "close")
                    server.close();
                else
                    QVERIFY2(server.emitEvent(send.signature, send.values) > 0, send.signature.constData());
            }
        }
    }
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended. A program still running after the deadline gets another 30 seconds before the
    // row fails.
    QVERIFY(client.state() == QProcess::NotRunning || client.waitForFinished(30000));
    // Collects what was written between the last read in the loop and the end of the process.
    out += client.readAllStandardOutput();
    const QByteArray err = client.readAllStandardError();
    // Anything on the error channel fails the row and becomes its message. It comes before the
    // exit code check, since the text says more than the number.
    QVERIFY2(err.isEmpty(), err.constData());
    // A crash has to be ruled out first, because the exit code means something only after a normal
    // exit.
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    *transcript = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each row gives the steps for the program, the events for the service, the expected transcript
// and the expected calls. In a transcript, "> " echoes a step and the other lines come from
// handlers, except for "< connect", which marks the return of that call. The ports are not known
// yet when the rows are built, so @port and @closed stand in for them.
void tst_NorviClient::transcripts_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<Sends>("sends");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("password"); // the service's and the program's; "wrong" gives the program another

    // Ends in a blank so that further steps can be appended directly.
    const QString connect1 = QStringLiteral("create 7 connect 127.0.0.1 @port 1 ");
    const QStringList created {QStringLiteral("> create 7")};
    const QStringList connected1 = created + connectLines(1);

    // The status step after the failed connect shows that a command on a handle without a link is
    // harmless: it is echoed, but no call is recorded.
    QTest::addRow("closed port") << "create 7 connect 127.0.0.1 @closed 1 status destroy" << Sends()
                                 << created
            + QStringList {"> connect 127.0.0.1 @closed 1",
                "error(1, \"Failed to connect to tcp://127.0.0.1:@closed/NorviService\") ctx=7 main", "< connect",
                "> status", "> destroy"}
                                 << QStringList() << QString();
    // Each bad port is reported through the error handler within its own connect call, and the
    // same handle can try again straight away. The message prints the port as unsigned, so -1
    // reads 4294967295.
    QTest::addRow("port outside 1-65535")
        << "create 7 connect 127.0.0.1 70000 1 connect 127.0.0.1 -1 1 connect 127.0.0.1 0 1" << Sends()
        << created
            + QStringList {"> connect 127.0.0.1 70000 1",
                "error(1, \"Failed to connect to tcp://127.0.0.1:70000/NorviService\") ctx=7 main", "< connect",
                "> connect 127.0.0.1 -1 1",
                "error(1, \"Failed to connect to tcp://127.0.0.1:4294967295/NorviService\") ctx=7 main", "< connect",
                "> connect 127.0.0.1 0 1",
                "error(1, \"Failed to connect to tcp://127.0.0.1:0/NorviService\") ctx=7 main", "< connect"}
        << QStringList() << QString();
    // The service has two terminals. After a refused index the link is closed: the status call goes nowhere.
    for (int index : {0, 3}) {
        // The refusal comes after the terminal count is known and before the index is sent, so
        // termCount() is the single call recorded.
        QTest::addRow("terminal index %d", index)
            << QStringLiteral("create 7 connect 127.0.0.1 @port %1 status").arg(index) << Sends()
            << created
                + QStringList {QStringLiteral("> connect 127.0.0.1 @port %1").arg(index),
                    "error(1, \"Invalid terminal index\") ctx=7 main", "< connect", "> status"}
            << QStringList {"1: termCount()"} << QString();
    }
    // The highest index accepted with two terminals, the counterpart to the refused 3 above.
    QTest::addRow("terminal index 2") << "create 7 connect 127.0.0.1 @port 2" << Sends() << created + connectLines(2)
                                      << connectCalls(2) << QString();
    // The password contains characters with a meaning in a URL, and %41 would turn into A if it
    // were decoded once too often. The service has to see it exactly as written here.
    QTest::addRow("access password") << connect1.trimmed() << Sends() << connected1 << connectCalls(1)
                                     << QStringLiteral("s3cret:@/%41");
    // The program reports a rejected password with the same message as an unreachable service, and
    // no call gets as far as the record.
    QTest::addRow("wrong access password") << connect1.trimmed() << Sends()
                                           << created
            + QStringList {"> connect 127.0.0.1 @port 1",
                "error(1, \"Failed to connect to tcp://127.0.0.1:@port/NorviService\") ctx=7 main", "< connect"}
                                           << QStringList() << QStringLiteral("wrong");

    // Commands: each records its call as given once connected, nothing before.
    QString commands;
    QStringList commandEchoes, commandCalls;
    // Strings all commands into one run and builds the echoes and the calls alongside, so a new
    // pair in commandCases() is covered by both rows below without further changes.
    for (const auto& command : commandCases()) {
        commands += command.first + QLatin1Char(' ');
        commandEchoes << QStringLiteral("> ") + command.first;
        commandCalls << QStringLiteral("1: ") + command.second;
    }
    // The echoes are the same as in the next row; the empty call list is the point.
    QTest::addRow("commands before connect")
        << "create 7 " + commands << Sends() << created + commandEchoes << QStringList() << QString();
    QTest::addRow("commands") << connect1 + commands << Sends() << connected1 + commandEchoes
                              << connectCalls(1) + commandCalls << QString();

    // Events: every one of them reaches its handler with its arguments in order, texts as Latin-1.
    const Sends events {
        {"sigStatus(Status)", {sampleStatus()}},
        {"sigFail(QString)", {QStringLiteral("Fehler \u00e9 \u0160")}},
        {"sigTimeout()", {}},
        {"sigPingFailed()", {}}, // no handler of the API takes it
        {"sigIdTableCount(uint)", {42u}},
        {"sigTermWorking(bool)", {true}},
        {"sigTermWorking(bool)", {false}},
        {"sigIdElem(uint,QString,uint)", {3u, QStringLiteral("\u00e90102"), 0x81u}},
        {"sigDayType(DayType)",
            {QVariant::fromValue(DayType(7, DayTypeSpan(7, 30, 12, 0), DayTypeSpan(12, 30, 15, 45)))}},
        {"sigWeekType(WeekType)", {QVariant::fromValue(WeekType(9, 1, 2, 3, 4, 5, 6, 7))}},
        {"sigEepromRead(uint,uint,QString,QString)", {31u, 255u, QStringLiteral("1F"), QStringLiteral("FF")}},
        {"sigAuxEepromRead(uint,uint,uint,QString,QString,QString)",
            {5u, 300u, 7u, QStringLiteral("05"), QStringLiteral("012C"), QStringLiteral("07")}},
        {"sigCmdScriptStart()", {}},
        {"sigCmdScriptCmdRetry(QString,uint,uint)", {QStringLiteral("No answer"), 1u, 3u}},
        {"sigCmdScriptCmdFail(QString)", {QStringLiteral("Bad check byte")}},
        {"sigCmdScriptCmdTimeout()", {}},
        {"sigCmdScriptFinished(bool,QString)", {true, QStringLiteral("Retry count exceeded")}},
        {"sigRegs(RegistrationList)",
            {batch({registration("00A1B2C3", 1, 0x1A, 5), registration("\u00e9D", 2, 0x80, 4000000000u)}, false)}},
        {"sigRegs(RegistrationList)", {batch({registration("000000AF", 3, 0xAF, 6)}, true)}},
    };
    // Sent and printed lines do not pair up one to one: sigPingFailed() prints nothing, while the
    // first batch prints two lines. Four different signals end in the error handler with code 1.
    // U+0160 does not exist in Latin-1 and becomes a question mark, while U+00E9 is the byte E9.
    const QStringList eventLines {
        "status(\"0873A\", \"2025-10-15 08:30:45\", 65535, 12, 1, 165, 3, \"Wednesday\", 2, \"Ellinika\") ctx=7 main",
        "error(1, \"Fehler \\xE9 ?\") ctx=7 main",
        "error(1, \"Timeout\") ctx=7 main",
        "idt_count(42) ctx=7 main",
        "busy(1) ctx=7 main",
        "busy(0) ctx=7 main",
        "idt_elem_get(3, \"\\xE90102\", 129) ctx=7 main",
        "idt_day_type_get(7, 7, 30, 12, 0, 12, 30, 15, 45) ctx=7 main",
        "idt_week_type_get(9, 1, 2, 3, 4, 5, 6, 7) ctx=7 main",
        "eeprom_read(31, 255, \"1F\", \"FF\") ctx=7 main",
        "aux_eeprom_read(5, 300, 7, \"05\", \"012C\", \"07\") ctx=7 main",
        "cmd_script_start() ctx=7 main",
        "cmd_script_cmd_retry(\"No answer\", 1, 3) ctx=7 main",
        "error(1, \"Bad check byte\") ctx=7 main",
        "error(1, \"Timeout\") ctx=7 main",
        "cmd_script_finish(1, \"Retry count exceeded\") ctx=7 main",
        "registration(\"00A1B2C3\", \"2025-10-15 08:30:01\", 26, 5, 1) ctx=7 main",
        "registration(\"\\xE9D\", \"2025-10-15 08:30:02\", 128, 4000000000, 1) ctx=7 main",
        "registration(\"000000AF\", \"2025-10-15 08:30:03\", 175, 6, 0) ctx=7 main",
    };
    // The third registration is the very last thing sent, so once it has been counted the earlier
    // events have had their turn too.
    QTest::addRow("events") << connect1 + "wait registration 3" << events
                            << connected1 + QStringList {"> wait registration 3"} + eventLines << connectCalls(1)
                            << QString();
    // The busy event is sent last and still has its handler. Its arrival shows that the three
    // events before it were passed over without a line, and the sleep leaves time for a late one
    // to show up.
    QTest::addRow("events without handlers")
        << connect1 + "unset status unset error unset registration wait busy 1 sleep 200"
        << Sends {events[0], events[1], events.last(), {"sigTermWorking(bool)", {true}}}
        << connected1
            + QStringList {"> unset status", "> unset error", "> unset registration", "> wait busy 1",
                "busy(1) ctx=7 main", "> sleep 200"}
        << connectCalls(1) << QString();
    // A second connect closes the first link inside the call, and events still reach a handler once.
    QTest::addRow("connect again") << connect1 + "connect 127.0.0.1 @port 2 wait busy 1 sleep 200"
                                   << Sends {{"sigTermWorking(bool)", {true}}}
                                   << connected1
            + QStringList {"> connect 127.0.0.1 @port 2", "disconnected() ctx=7 main"} + connectLines(2).mid(1)
            + QStringList {"> wait busy 1", "busy(1) ctx=7 main", "> sleep 200"}
                                   << connectCalls(1) + connectCalls(2, 2) << QString();

    // Pulls: the outs as preset, then the answers as written; a text buffer rewritten for each answer.
    const QString presetIdElem = QStringLiteral("new_id_elem_response(NULL, -1, 0, 1) ctx=7 main");
    // Nine numbers are preset to -1: the id, then hour and minute for the start and end of both
    // spans. The final 1 is the last-item flag, so a handler that leaves everything alone ends the
    // upload.
    const QString presetDayType
        = QStringLiteral("new_day_type_response(-1, -1, -1, -1, -1, -1, -1, -1, -1, 1) ctx=7 main");
    // Eight numbers here: the id and one day type for each of the seven days.
    const QString presetWeekType
        = QStringLiteral("new_week_type_response(-1, -1, -1, -1, -1, -1, -1, -1, 1) ctx=7 main");
    const QString presetEeprom = QStringLiteral("new_eeprom_value_response(-1, -1, 1) ctx=7 main");
    // Both flags have presets of their own: 0 for the one that belongs to the value and 1 for the
    // last item.
    const QString presetAux = QStringLiteral("new_aux_eeprom_value_response(-1, -1, -1, 0, 1) ctx=7 main");
    // The line that the finish event from addUploadPulls() produces; each upload must end with it
    // before the next one starts.
    const QString finished = QStringLiteral("cmd_script_finish(0, \"OK\") ctx=7 main");
    // The answers are laid down first and used up in order, each kind for its own handler. Numbers
    // too large for a byte are cut to their low eight bits: day type 264 arrives as 8 and the last
    // day 263 as 7. For the eeprom values, -1 arrives as 4294967295, 0x100 as 256 and the flag 7
    // as true. The waits count the finishes of the whole run, hence 1 to 5.
    QTest::addRow("pulls") << connect1
            + "answer id_elem 0102030405060708 1 0 0 answer id_elem caf\\xC3\\xA9 2 1 1 "
              "answer day_type 7 7 30 12 0 12 30 15 45 0 answer day_type 264 6 0 14 0 0 0 0 0 1 "
              "answer week_type 9 1 2 3 4 5 6 263 1 "
              "answer eeprom 31 255 0 answer eeprom -1 0x100 7 "
              "answer aux_eeprom 5 300 7 1 1 "
              "idt_elem_set_all 0 wait cmd_script_finish 1 idt_day_type_set_all wait cmd_script_finish 2 "
              "idt_week_type_set_all wait cmd_script_finish 3 eeprom_write_all wait cmd_script_finish 4 "
              "aux_eeprom_write_all wait cmd_script_finish 5"
                           << Sends()
                           << connected1
            + QStringList {"> idt_elem_set_all 0", "> wait cmd_script_finish 1", presetIdElem, presetIdElem, finished,
                "> idt_day_type_set_all", "> wait cmd_script_finish 2", presetDayType, presetDayType, finished,
                "> idt_week_type_set_all", "> wait cmd_script_finish 3", presetWeekType, finished, "> eeprom_write_all",
                "> wait cmd_script_finish 4", presetEeprom, presetEeprom, finished, "> aux_eeprom_write_all",
                "> wait cmd_script_finish 5", presetAux, finished}
                           << connectCalls(1)
            + QStringList {"1: idtElemSetAll(bool) false",
                "1: newIdElemResponse(QString,uint,bool,bool) \"0102030405060708\", 1, false, false",
                "1: newIdElemResponse(QString,uint,bool,bool) \"caf\\u00e9\", 2, true, true", "1: idtDayTypeSetAll()",
                "1: newDayTypeResponse(DayType,bool) DayType(7, 07:30-12:00, 12:30-15:45), false",
                "1: newDayTypeResponse(DayType,bool) DayType(8, 06:00-14:00, 00:00-00:00), true",
                "1: idtWeekTypeSetAll()", "1: newWeekTypeResponse(WeekType,bool) WeekType(9, 1 2 3 4 5 6 7), true",
                "1: eepromWriteAll(bool) false", "1: newEepromValueResponse(uint,uint,bool) 31, 255, false",
                "1: newEepromValueResponse(uint,uint,bool) 4294967295, 256, true", "1: auxEepromWriteAll()",
                "1: newAuxEepromValueResponse(uint,uint,uint,bool,bool) 5, 300, 7, true, true"}
                           << QString();
    // A handler that writes nothing sends the preset values once, which the service can refuse.
    QTest::addRow("pulls left unwritten") << connect1
            + "answer id_elem none answer day_type none answer week_type none answer eeprom none "
              "answer aux_eeprom none "
              "idt_elem_set_all 1 wait cmd_script_finish 1 idt_day_type_set_all wait cmd_script_finish 2 "
              "idt_week_type_set_all wait cmd_script_finish 3 eeprom_write_all wait cmd_script_finish 4 "
              "aux_eeprom_write_all wait cmd_script_finish 5"
                                          << Sends()
                                          << connected1
            + QStringList {"> idt_elem_set_all 1", "> wait cmd_script_finish 1", presetIdElem, finished,
                "> idt_day_type_set_all", "> wait cmd_script_finish 2", presetDayType, finished,
                "> idt_week_type_set_all", "> wait cmd_script_finish 3", presetWeekType, finished, "> eeprom_write_all",
                "> wait cmd_script_finish 4", presetEeprom, finished, "> aux_eeprom_write_all",
                "> wait cmd_script_finish 5", presetAux, finished}
                                          << connectCalls(1)
            + QStringList {"1: idtElemSetAll(bool) true",
                "1: newIdElemResponse(QString,uint,bool,bool) \"\", 4294967295, false, true", "1: idtDayTypeSetAll()",
                "1: newDayTypeResponse(DayType,bool) DayType(255, -----, -----), true", "1: idtWeekTypeSetAll()",
                "1: newWeekTypeResponse(WeekType,bool) WeekType(255, 255 255 255 255 255 255 255), true",
                "1: eepromWriteAll(bool) false",
                "1: newEepromValueResponse(uint,uint,bool) 4294967295, 4294967295, true", "1: auxEepromWriteAll()",
                "1: newAuxEepromValueResponse(uint,uint,uint,bool,bool) 4294967295, 4294967295, 4294967295, false, "
                "true"} << QString();
    // With the pull handlers unset, the five jobs are still recorded, but the service's requests
    // get no answer. No finish line can follow either, because the service sends one only after a
    // last item. The sleep gives the requests time to arrive.
    QTest::addRow("pulls without handlers") << connect1
            + "unset new_id_elem_response unset new_day_type_response unset new_week_type_response "
              "unset new_eeprom_value_response unset new_aux_eeprom_value_response idt_elem_set_all 0 "
              "idt_day_type_set_all idt_week_type_set_all eeprom_write_all aux_eeprom_write_all sleep 500"
                                            << Sends()
                                            << connected1
            + QStringList {"> unset new_id_elem_response", "> unset new_day_type_response",
                "> unset new_week_type_response", "> unset new_eeprom_value_response",
                "> unset new_aux_eeprom_value_response", "> idt_elem_set_all 0", "> idt_day_type_set_all",
                "> idt_week_type_set_all", "> eeprom_write_all", "> aux_eeprom_write_all", "> sleep 500"}
                                            << connectCalls(1)
            + QStringList {"1: idtElemSetAll(bool) false", "1: idtDayTypeSetAll()", "1: idtWeekTypeSetAll()",
                "1: eepromWriteAll(bool) false", "1: auxEepromWriteAll()"}
                                            << QString();

    // Destroying the handle from its own handlers: no further handler call, no answer, nothing left behind.
    const QVariant three = batch(
        {registration("00000001", 1, 1, 1), registration("00000002", 2, 2, 2), registration("00000003", 3, 3, 3)},
        false);
    // The destroy is arranged ahead of the connect so that it is in place when the service closes.
    // The sleep afterwards keeps the loop running, so that a late call into the destroyed handle
    // would be noticed.
    QTest::addRow("destroy in disconnected")
        << "on disconnected 1 destroy " + connect1 + "wait disconnected 1 sleep 200" << Sends {{"close", {}}}
        << connected1
            + QStringList {"> wait disconnected 1", "disconnected() ctx=7 main", "destroyed in disconnected",
                "> sleep 200"}
        << connectCalls(1) << QString();
    // The three registrations come in one event, so the handle disappears while the rest of its
    // batch is still to be handed out. The second and third must not be printed.
    QTest::addRow("destroy in the first of three registrations") << "on registration 1 destroy " + connect1
            + "wait registration 1 sleep 300" << Sends {{"sigRegs(RegistrationList)", {three}}}
                                                                 << connected1
            + QStringList {"> wait registration 1",
                "registration(\"00000001\", \"2025-10-15 08:30:01\", 1, 1, 1) ctx=7 main", "destroyed in registration",
                "> sleep 300"} << connectCalls(1) << QString();
    // An answer is laid down, yet no newIdElemResponse call is expected: once the handler has
    // destroyed the handle, there is nothing left to send it through.
    QTest::addRow("destroy in a pull") << "on new_id_elem_response 1 destroy answer id_elem 0102030405060708 1 0 1 "
            + connect1 + "idt_elem_set_all 0 wait new_id_elem_response 1 sleep 300"
                                       << Sends()
                                       << connected1
            + QStringList {"> idt_elem_set_all 0", "> wait new_id_elem_response 1", presetIdElem,
                "destroyed in new_id_elem_response", "> sleep 300"}
                                       << connectCalls(1) + QStringList {"1: idtElemSetAll(bool) false"} << QString();

    // Threads: a handle made in a second thread hears everything there; another thread's calls do nothing.
    QTest::addRow("second thread") << "thread on registration 1 destroy " + connect1
            + "status wait registration 1 sleep 300"
                                   << Sends {{"sigTermWorking(bool)", {true}}, {"sigRegs(RegistrationList)", {three}}}
                                   << QStringList {"> thread", "> create 7"} + connectLines(1, QStringLiteral("second"))
            + QStringList {"> status", "> wait registration 1", "busy(1) ctx=7 second",
                "registration(\"00000001\", \"2025-10-15 08:30:01\", 1, 1, 1) ctx=7 second",
                "destroyed in registration", "> sleep 300"}
                                   << connectCalls(1) + QStringList {"1: status()"} << QString();
    // The two foreign commands leave no call behind. The idtCount() recorded at the end shows that
    // the foreign destroy did not take the handle away from its own thread.
    QTest::addRow("calls from another thread")
        << connect1 + "foreign status foreign idt_elem_add 0102030405060708 1 foreign destroy idt_count" << Sends()
        << connected1 + QStringList {"> foreign status", "> foreign idt_elem_add", "> foreign destroy", "> idt_count"}
        << connectCalls(1) + QStringList {"1: idtCount()"} << QString();
    QTest::addRow("null handle") << "nullhandle" << Sends() << QStringList {"> nullhandle"} << QStringList()
                                 << QString();

    // Handles that are not live handles of their kind are ignored as NULL is: nothing is called, the program runs on.
    QTest::addRow("dead handles") << connect1 + "destroy deadhandles" << Sends()
                                  << connected1 + QStringList {"> destroy", "> deadhandles"} << connectCalls(1)
                                  << QString();
    // The dead handle is tried twice, right after the wait and again when the loop has run for
    // another 300 ms, so that deletion put off until later is covered as well.
    QTest::addRow("dead handles after a destroy in a handler")
        << "on registration 1 destroy " + connect1 + "wait registration 1 deadhandles sleep 300 deadhandles"
        << Sends {{"sigRegs(RegistrationList)", {three}}}
        << connected1
            + QStringList {"> wait registration 1",
                "registration(\"00000001\", \"2025-10-15 08:30:01\", 1, 1, 1) ctx=7 main", "destroyed in registration",
                "> deadhandles", "> sleep 300", "> deadhandles"}
        << connectCalls(1) << QString();
    // The status call at the end has to arrive, which shows that mixing up the handles left the
    // live one working.
    QTest::addRow("crossed handles") << connect1 + "crossedhandles status" << Sends()
                                     << connected1 + QStringList {"> crossedhandles", "> status"}
                                     << connectCalls(1) + QStringList {"1: status()"} << QString();
}

// Runs one row against a service of its own, so calls, passwords and connection numbers start
// afresh each time. The ledger has to be set up before the program starts, since its first call
// already asks for the terminal count.
void tst_NorviClient::transcripts()
{
    QFETCH(QString, steps);
    QFETCH(Sends, sends);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, calls);
    QFETCH(QString, password);

    ContractServer server;
    QVERIFY(server.isListening());
    // Two terminals make 1 and 2 valid indexes and let the rows with 0 and 3 be refused.
    server.ledger().setAnswer("termCount()", 2);
    addUploadPulls(server.ledger());
    // For "wrong" the program gets "other" and the service "right", so that they disagree. Any
    // other text goes to both sides, and an empty one leaves both without a password.
    const QString programPassword = password == QLatin1String("wrong") ? QStringLiteral("other") : password;
    if (!password.isEmpty())
        server.ledger().setAccessPassword(password == QLatin1String("wrong") ? QStringLiteral("right") : password);

    const QString port = QString::number(server.port());
    // Kept as a local object for the whole function, so that it outlives the program's attempt to
    // connect and does not go away once its number has been read.
    const TestBasics::ReservedPort unserved; // nothing listens there
    const QString closed = QString::number(unserved.port());
    // Takes its text by value, because replace() changes the string in place.
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("@port"), port).replace(QLatin1String("@closed"), closed);
    };
    QStringList transcript;
    run(server, split(fill(steps)), sends, programPassword, &transcript);
    // A failed check in run() returns only from run(). Without this test, the comparisons below
    // would go on with an empty transcript and hide the real cause.
    if (QTest::currentTestFailed())
        return;

    // The expected lines get the same ports as the steps did, including those inside the error
    // messages.
    for (QString& line : expected)
        line = fill(line);
    QCOMPARE(transcript, expected);
    // The calls are compared after the transcript, so a row where both differ reports what the
    // program printed.
    QCOMPARE(describe(server.ledger().calls()), calls);
    // Holds for the wrong password too: the service must have seen "other" exactly once, which
    // shows that the password was sent and that the program did not try again.
    if (!programPassword.isEmpty())
        QCOMPARE(server.ledger().passwordsSeen(), QStringList {programPassword});
    // Every link the program opened has ended with it.
    QTRY_COMPARE_WITH_TIMEOUT(server.ledger().ended(), server.ledger().admitted(), 10000);
}

// Supplies a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_NorviClient)
#include "tst_norviclient.moc"
