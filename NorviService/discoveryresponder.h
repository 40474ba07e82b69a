#pragma once

// Answers the console's search for services on the local network: a UDP datagram to port 54321 that holds
// exactly "NorviService" gets "NorviService:" and the RPC port back to its sender. Anything else is
// dropped without a word, so that the port gives strangers nothing to work with.

#include <QObject>

class QUdpSocket;

class DiscoveryResponder : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 discoveryPort = 54321;

    explicit DiscoveryResponder(quint16 servicePort, QObject* parent = nullptr);

    // Shares the port with other services of the machine; false, with errorString(), when it cannot be bound.
    bool bind();
    QString errorString() const;

private:
    void onReadyRead();

    QUdpSocket* m_socket;
    const QByteArray m_answer;
};
