// Keeps registrations as the service does, for the tests that kill it: it runs a buffer or a database
// beside itself and reports on standard output what has reached it.
//   ledgerprobe feed NAME COUNT   hands COUNT registrations to the buffer NAME; "fed" once it holds them
//   ledgerprobe steady NAME       hands the buffer NAME one registration every 50 ms; "stored N" as it holds N
//   ledgerprobe replay IDX        runs the database IDX of the INI beside it, of the kind its Type names;
//                                 "count N" as its buffer holds N
//   ledgerprobe handed SOURCE     hands the registration store beside it a ticket every 5 ms as SOURCE:
//                                 ticket T holds lines 3T and 3T+1 (keys "seq:3T", "seq:3T+1") and the
//                                 unreadable row "row:3T+2"; "handed T" once stored. The tickets go on
//                                 after the highest the store has a record of.

#include "databasebuffer.h"
#include "databasesqlite.h"
#include "databasetavo.h"
#include "databasetavoold.h"
#include "databaseuser.h"
#include "journallibinitializer.h"
#include "ledgerlibinitializer.h"
#include "ledgerlines.h"
#include "registrationinbox.h"
#include "settingsread_p.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The database of the INI's group [Database<idx>], as the service makes it.
Database* makeDatabase(uint idx)
{
    switch (readSettings([idx](Settings& settings) { return settings.valueDatabaseType(int(idx)); })) {
    case Database::Tavo:
        return new DatabaseTavo(idx, true);
    case Database::User:
        return new DatabaseUser(idx);
    case Database::TavoOld:
        return new DatabaseTavoOld(idx);
    default:
        return new DatabaseSqlite(idx);
    }
}

} // namespace

class Feeder : public QObject
{
    Q_OBJECT

signals:
    void regs(RegistrationList regList);
    void handed(QObject* origin, quint64 ticket, QString source, RegistrationList list,
        QVector<RegistrationInbox::HandedRow> rows);
};

namespace {

// Hands over tickets until killed, from the one after the highest the store has a record of.
void handOver(QCoreApplication& app, Feeder& feeder, const QString& source)
{
    auto* inbox = new RegistrationInbox(RegistrationInbox::filePath(), {QStringLiteral("A")});
    inbox->recover();
    quint64 next = 0;
    for (const QString& key : inbox->handed(source).keys())
        next = qMax(next, key.section(QLatin1Char(':'), 1).toULongLong() / 3 + 1);
    QObject::connect(&feeder, &Feeder::handed, inbox, &RegistrationInbox::storeHanded);
    QObject::connect(
        inbox, &RegistrationInbox::sigHandedStored, &app, [](QObject*, quint64 ticket, RegistrationList, bool ok) {
            if (ok)
                report(QStringLiteral("handed %1").arg(ticket));
        });
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &app, [&feeder, source, next]() mutable {
        const int line = int(3 * next);
        const QVector<RegistrationInbox::HandedRow> rows {
            {QStringLiteral("seq:%1").arg(line), LedgerTest::rawLine(line), true},
            {QStringLiteral("seq:%1").arg(line + 1), LedgerTest::rawLine(line + 1), true},
            {QStringLiteral("row:%1").arg(line + 2), QStringLiteral("unreadable"), false}};
        emit feeder.handed(nullptr, next++, source, LedgerTest::regList(line, 2), rows);
    });
    timer->start(5);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    JournalLibInitializer::init();
    LedgerLibInitializer::init();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments.at(1);
    Feeder feeder;

    if (mode == QLatin1String("handed")) {
        handOver(app, feeder, arguments.at(2));
        return app.exec();
    }

    if (mode == QLatin1String("replay")) {
        const int idx = arguments.at(2).toInt();
        auto* database = makeDatabase(uint(idx));
        QObject::connect(database, &Database::sigBufferCountChange, &app,
            [](int, int count) { report(QStringLiteral("count %1").arg(count)); });
        return app.exec();
    }

    auto* buffer = new DatabaseBuffer(arguments.at(2));
    QObject::connect(&feeder, &Feeder::regs, buffer, &DatabaseBuffer::onNewRegs);
    if (mode == QLatin1String("feed")) {
        const int total = arguments.value(3).toInt();
        QObject::connect(buffer, &DatabaseBuffer::sigBufferCountChange, &app, [total](int count) {
            if (count == total)
                report(QStringLiteral("fed"));
        });
        for (int first = 0; first < total; first += 250)
            emit feeder.regs(LedgerTest::regList(first, qMin(250, total - first)));
    } else {
        QObject::connect(buffer, &DatabaseBuffer::sigBufferCountChange, &app,
            [](int count) { report(QStringLiteral("stored %1").arg(count)); });
        auto* timer = new QTimer(&app);
        QObject::connect(timer, &QTimer::timeout, &app,
            [&feeder, next = 0]() mutable { emit feeder.regs(LedgerTest::regList(next++, 1)); });
        timer->start(50);
    }
    return app.exec();
}

#include "ledgerprobe.moc"
