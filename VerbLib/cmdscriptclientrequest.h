#pragma once

// The base of the bulk uploads, which pull their items from the client one at a time: the script asks
// for the next item by a signal carrying the client's id, the client answers through a response slot of
// the subclass with the item and a last-item flag, the script writes the item with one command and asks
// again. A client that does not answer within 5000 ms cancels the job. A failed write is repeated with
// the same item without asking the client again.

#include "cmdscript.h"

class QTimer;

class VERBLIB_EXPORT CmdScriptClientRequest : public CmdScript
{
    Q_OBJECT
public:
    CmdScriptClientRequest(
        QUuid id, const QString& termName, QIODevice* device, unsigned int retryLimit, QObject* parent = nullptr);

protected:
    void step(bool advance) override;
    Cmd* nextCmd() override;

    // Emits the request for the next item; false when the next command needs no item (it starts at once).
    virtual bool emitRequestSignal() = 0;
    // The command for the next item, with placeholder values that the client's item replaces.
    virtual Cmd* createNextCmd() = 0;
    // The command for the item whose write failed, again with the values the client gave.
    virtual Cmd* createRetryCmd() = 0;

    // Whether a response answers an outstanding request; one that does not is logged and dropped.
    bool responseAwaited();
    // The client's item is in the current command: write it, or end the job with the reason why the item
    // cannot be sent.
    void clientResponseArrived(bool last, const QString& refusal = {});

protected slots:
    void onClientRequestTimeout();

private:
    bool lastItemWritten = false;
    bool requestOutstanding = false;
    QTimer* clientTimer = nullptr;
};
