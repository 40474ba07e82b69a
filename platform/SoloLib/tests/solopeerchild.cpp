// A peer in a process of its own, for the tests that kill it: it prints "primary" or "running" once its peer
// is set up, then serves until it is killed.

#include "solopeer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SoloPeer peer(QString::fromLocal8Bit(argv[1]));
    QTextStream(stdout) << (peer.isRunning() ? "running" : "primary") << Qt::endl;
    return app.exec();
}
