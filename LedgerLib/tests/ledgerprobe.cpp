// Keeps registrations as the service does, for the tests that kill it: it runs a buffer or a SQLite
// database beside itself and reports on standard output what has reached it.
//   ledgerprobe feed NAME COUNT   hands COUNT registrations to the buffer NAME; "fed" once it holds them
//   ledgerprobe steady NAME       hands the buffer NAME one registration every 50 ms; "stored N" as it holds N
//   ledgerprobe replay IDX        runs the SQLite database IDX of the INI beside it; "count N" as its buffer holds N

#include "databasebuffer.h"
#include "databasesqlite.h"
#include "journallibinitializer.h"
#include "ledgerlines.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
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
        auto* database = new DatabaseSqlite(uint(idx));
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
