/*
 * Joins a widgets application to a SoloPeer, which is created as the application's child: queries
 * and outgoing messages go straight to the peer, and its incoming messages are re-emitted as the
 * application's own signal.
 */
#include "qtsingleapplication.h"

#include "solopeer.h"

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv)
    , m_peer(new SoloPeer(id, this))
{
    QObject::connect(m_peer, &SoloPeer::messageReceived, this, &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

bool QtSingleApplication::isRunning() const
{
    return m_peer->isRunning();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    return m_peer->sendMessage(message, timeout);
}
