#include "solopeer.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {

constexpr int headerBytes = sizeof(quint32);
constexpr int connectRetryMs = 100;

// The key mixes the user id in, so that two users of one machine each have their own program.
QString keyOf(const QString& id)
{
    const QByteArray seed = id.toUtf8() + '-' + QByteArray::number(uint(::getuid()));
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(20));
}

} // namespace

SoloPeer::SoloPeer(const QString& id, QObject* parent)
    : QObject(parent)
    , m_name(serverName(id))
{
    m_lock = std::make_unique<QLockFile>(m_name + QStringLiteral(".lock"));
    // Stale means a dead holder only: a live program keeps its lock however long it runs.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // A folder that refuses the lock leaves the program unguarded rather than never starting.
        m_running = m_lock->error() == QLockFile::LockFailedError;
        return;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_name);
    QObject::connect(m_server, &QLocalServer::newConnection, this, &SoloPeer::onNewConnection);
    m_server->listen(m_name);
}

SoloPeer::~SoloPeer() = default;

bool SoloPeer::isRunning() const
{
    return m_running;
}

QString SoloPeer::runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::tempPath();
}

QString SoloPeer::serverName(const QString& id)
{
    return runtimeFolder() + QStringLiteral("/solo-") + keyOf(id);
}

bool SoloPeer::sendMessage(const QString& message, int timeout)
{
    const QByteArray text = message.toUtf8();
    if (quint32(text.size()) > maxMessageBytes)
        return false;
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_name);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(connectRetryMs);
    }
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << quint32(text.size());
    frame += text;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}

void SoloPeer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A peer that never finishes its message must not hold its connection for ever.
        QTimer::singleShot(messageTimeoutMs, socket, [socket] { socket->abort(); });
        readMessage(socket);
    }
}

void SoloPeer::readMessage(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < headerBytes)
        return;
    quint32 length = 0;
    QDataStream(socket->peek(headerBytes)) >> length;
    if (length > maxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerBytes + qint64(length))
        return;
    socket->skip(headerBytes);
    const QString message = QString::fromUtf8(socket->read(length));
    // One message per connection: the peer is done once it has been read.
    QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->disconnectFromServer();
    emit messageReceived(message);
}
