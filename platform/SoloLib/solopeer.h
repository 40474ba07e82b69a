#pragma once

// One program per user session: the first peer of an id takes a lock file in the user's runtime folder and
// listens on a local socket beside it; a later peer of the same id finds the lock held by a live process and
// can hand a message to the first one. A lock left by a killed process is taken over (its PID no longer
// runs). Each message travels on a connection of its own as a 32-bit big-endian length and UTF-8 text.

#include "sololib_global.h"

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

class SOLOLIB_EXPORT SoloPeer : public QObject
{
    Q_OBJECT

public:
    // A message longer than this, or not complete within messageTimeoutMs of its connection, drops its peer.
    static constexpr quint32 maxMessageBytes = 64 * 1024;
    static constexpr int messageTimeoutMs = 5000;

    explicit SoloPeer(const QString& id, QObject* parent = nullptr);
    ~SoloPeer() override;

    // Another live process (or another peer in this one) of the same id and user holds the lock.
    bool isRunning() const;
    // Hands the message to the running peer, retrying the connection while that peer may still be starting.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, or the temporary folder without one.
    static QString runtimeFolder();
    // The socket's full path for an id, the same for every process of this user.
    static QString serverName(const QString& id);

signals:
    void messageReceived(const QString& message);

private:
    void onNewConnection();
    void readMessage(QLocalSocket* socket);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_name;
    bool m_running = false;
};
