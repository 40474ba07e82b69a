#pragma once

// A ClientObject shaped for a QML front end: connecting and the terminal queries are slots that return
// plain values, an asynchronous connection reports through connected(), and the last terminal status is
// a property object whose address stays the same for the client's life.

#include "clientobject.h"
#include "peerlib_global.h"

#include <statusqml.h>

class PEERLIB_EXPORT ClientObjectQml : public ClientObject
{
    Q_OBJECT
    Q_PROPERTY(StatusQml* _status READ getStatus NOTIFY sigStatusChanged)

public:
    ClientObjectQml();
    ClientObjectQml(const ClientObjectQml& other);
    ClientObjectQml& operator=(const ClientObjectQml& other);
    ~ClientObjectQml() override;

    StatusQml* getStatus() { return &m_status; }

signals:
    void sigStatus(StatusQml* valStatus);
    void sigStatusChanged();
    void connected(bool succ, QString err);

public slots:
    bool connectToService(QString url);
    void connectToServiceAsync(QString url);
    void disconnectFromService();
    int termCount();
    QString termName();
    QString termName(uint idx);

protected slots:
    void onStatus(Status valStatus);
    void onConnectedToService(uint i, ReturnValue val);

private:
    void followStatus();

    StatusQml m_status;
};
