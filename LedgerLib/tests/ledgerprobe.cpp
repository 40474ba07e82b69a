// Keeps registrations as the service does, for the tests that kill it: it runs a buffer or a database
// beside itself and reports on standard output what has reached it.
//   ledgerprobe feed NAME COUNT   hands COUNT registrations to the buffer NAME; "fed" once it holds them
//   ledgerprobe steady NAME       hands the buffer NAME one registration every 50 ms; "stored N" as it holds N
//   ledgerprobe replay IDX        runs the database IDX of the INI beside it, of the kind its Type names;
//                                 "count N" as its buffer holds N

#include "databasebuffer.h"
#include "databasesqlite.h"
#include "databasetavo.h"
#include "databasetavoold.h"
#include "databaseuser.h"
#include "journallibinitializer.h"
#include "ledgerlines.h"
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
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    JournalLibInitializer::init();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments.at(1);
    Feeder feeder;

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
