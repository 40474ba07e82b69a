// A small program that uses the logs as the service does, for tests that need the default paths beside
// a program: it opens the main log (at the path given as its first argument, or the default one) and the
// registration log, sends a few lines, and closes both once the main log has written its last line.
// With the second argument "qt-messages" it also raises a Qt warning before the log opens and one of the RPC
// layer's after.

#include "logger.h"
#include "loggerregs.h"

#include <clientproxy.h>

#include <QCoreApplication>
#include <QUrl>

class Probe : public QObject
{
    Q_OBJECT

public:
    void run()
    {
        for (int i = 0; i < 5; ++i)
            LOG_WRITE(LogInfo, QString(), QStringLiteral("line %1").arg(i));
        emit sigLogRegWrite(LogFatal, QStringLiteral("registration"), Journal::currentThreadId());
        LOG_WRITE(LogFatal, QString(), QStringLiteral("done"));
    }

signals:
    void sigLogWrite(int level, QString text, quintptr threadId, void* sender);
    void sigLogRegWrite(int level, QString text, quintptr threadId);
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray path = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool qtMessages = argc > 2 && qstrcmp(argv[2], "qt-messages") == 0;
    if (qtMessages)
        qWarning("a warning before the log");
    LogOpen(path.isEmpty() ? nullptr : path.constData());
    LogRegsOpen(nullptr);
    if (qtMessages) {
        // The proxy refuses a receiver without the slot it names, and says so in its logging category.
        QtRpc::ClientProxy proxy;
        proxy.connect(QUrl(QStringLiteral("tcp://127.0.0.1:9/NorviService")), &app, SLOT(quit()));
    }

    Probe probe;
    Journal::connectToLog(&probe);
    QObject::connect(
        &probe, SIGNAL(sigLogRegWrite(int, QString, quintptr)), LogRegsInstance(), SLOT(write(int, QString, quintptr)));
    QObject::connect(LogInstance(), &Logger::sigLog, &app,
        [](const QDateTime&, qulonglong, qulonglong, const QString&, const QString& message) {
            if (message.startsWith(QLatin1String("done")))
                QCoreApplication::quit();
        });
    probe.run();
    const int result = app.exec();
    LogRegsClose();
    LogClose();
    return result;
}

#include "logprobe.moc"
