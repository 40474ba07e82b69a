#pragma once

// One web page's connection to the service: an ordinary RPC client of this very service over the loopback
// interface, with its own identity and selected terminal, that turns the page's JSON requests into RPC calls
// and the selected terminal's registrations, status and busy state into JSON messages.
//
// The page's URL may carry the service's access password as the query item "password"; it goes on as the
// password of the RPC link, so the service's own admission is the one check, and a refused page is closed
// with 1008.

#include "hublib_global.h"

#include "registrationlist.h"
#include "status.h"

#include <QObject>
#include <QString>

class ClientObject;
class QJsonObject;
class QWebSocket;

class HUBLIB_AUTOTEST_EXPORT WebClient : public QObject
{
    Q_OBJECT

public:
    // Connects to the service before it returns; the socket goes when its connection ends, and this object
    // with it.
    WebClient(QWebSocket* socket, QObject* parent);
    ~WebClient() override;

    // "a.b.c.d" for a peer with an IPv4 form (also one mapped into IPv6), "0.0.0.0" for any other.
    static QString peerText(const QWebSocket* socket);

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);

public slots:
    void onTextMessageReceived(QString msg);
    void onStatus(Status status);
    void onTermWorking(bool bWorking);
    void onRegs(RegistrationList regList);

private:
    void connectToService();
    void onSocketDisconnected();
    void sendJSON(const QJsonObject& object);
    QString prefix() const;

    QWebSocket* m_socket;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    ClientObject* m_client = nullptr;
    QString m_url;
    QString m_uuid;
};
