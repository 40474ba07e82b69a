#pragma once

// The USB event object, published beside the service object: one RPC event, the tag text that a USB tag
// reader that no terminal owns reads in keyboard mode, sent to every client of the object. Making the first
// one makes the USB reader enumerator (after ManagerInstance(), from one thread at a time). The access
// password admits its clients as it does the service object's; the manager's readiness does not matter.

#include "rpcfacadelib_global.h"

#include <serviceproxy.h>

class RPCFACADELIB_EXPORT ServiceObjectVexa28xEvent : public QtRpc::ServiceProxy
{
    Q_OBJECT

public:
    explicit ServiceObjectVexa28xEvent(QObject* parent = nullptr);
    ~ServiceObjectVexa28xEvent() override;

    QtRpc::ReturnValue auth(QString user, QString password) override;
    void disconnected(const QString& reason) override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    Event sigNewReg(QString mediaId);
};
