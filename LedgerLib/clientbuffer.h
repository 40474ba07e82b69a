#pragma once

// The buffer of a remote client that takes registrations by acknowledged delivery: it is fed every
// registration, whether the client is connected or not, and while a delivery is open it sends the client
// its rows, oldest first, at most a window of them unacknowledged at once, and each row only once it is
// committed. The client acknowledges cumulatively once its own store is durable; the buffer then deletes
// those rows, commits at once, tells the client they are forgotten and sends more.
//
// The buffer is a delivery target of the service's registration store while it is fed: the store keeps a
// registration until the buffer has committed it (sigDelivered). After a restart the store hands over again what it
// holds above the buffer's mark; setInDoubt() first names the numbers that may already be in the file, or may have been
// acknowledged and deleted before the store recorded the mark (the buffer keeps those numbers until then).
//
// A client that still uses the one-row hand-over of DatabaseBuffer is served by the same buffer.

#include "databasebuffer.h"

#include <memory>

class DeliveryWindow;

class LEDGERLIB_EXPORT ClientBuffer : public DatabaseBuffer
{
    Q_OBJECT

public:
    static constexpr int MaxWindow = 1024;
    // While a delivery is open, rows reach the client soon after they come: commits follow quickly.
    static constexpr int DeliveryQuietMs = 20;
    static constexpr int DeliveryLatestMs = 50;

    explicit ClientBuffer(const QString& clientID, int retryMs = RetryMs);
    ~ClientBuffer() override;

    // The buffer's name among the registration store's delivery targets: "client:" + clientID.
    static QString targetName(const QString& clientID);

signals:
    // Committed rows for the client, oldest first, each with its rowid() and seq() (-1 for a row without a
    // store number); the raw line is reg.raw().
    void sigClientRows(RegistrationList rows, QString clientID);
    // The rows acknowledged up to rowid are deleted, and the deletion is committed.
    void sigForgotten(QString clientID, qint64 rowid);
    // Every registration of the store numbered up to seq is committed in the buffer (for
    // RegistrationInbox::onDelivered).
    void sigDelivered(QString target, qint64 seq);
    // Everything the buffer was fed before releaseStoreTarget() is committed and reported delivered.
    void sigStoreTargetReleased(QString clientID);

public slots:
    // A new delivery session: what an earlier one left unacknowledged goes again, from the oldest row. The
    // window is kept within 1..MaxWindow; a request for another client's ID is only logged.
    void openDelivery(QString clientID, int window);
    void closeDelivery(QString clientID);
    // Cumulative: every row sent in this session up to rowid is durable at the client. An acknowledgement of
    // a row not sent, or acknowledged already, is refused with an ERROR line and changes nothing.
    void onAck(QString clientID, qint64 rowid);
    // From the registration store (RegistrationInbox::sigMarksRecorded): numbers up to seq will not be
    // handed over again, so the buffer no longer needs the numbers of acknowledged rows up to it.
    void onMarksRecorded(QString target, qint64 seq);
    // Before the store's replay: registrations numbered in (mark, upTo] may be in the file already (the
    // store's mark of the buffer was not yet recorded), and those found there are not stored again.
    void setInDoubt(qint64 mark, qint64 upTo);
    // The buffer is fed no more (a client of the one-row hand-over takes registrations live meanwhile): once
    // what it was fed is committed, the store need keep nothing for it (sigStoreTargetReleased).
    void releaseStoreTarget();

protected:
    bool upgradeSchema() override;
    void storeReg(const Registration& reg) override;
    void committed(bool everyWriteStored) override;

private:
    bool isOwnClient(const QString& clientID);
    bool isStored(qint64 seq);
    void sendRows();

    const QString m_clientID;
    const std::unique_ptr<DeliveryWindow> m_window;
    qint64 m_inDoubtAbove = -1;
    qint64 m_inDoubtUpTo = -1;
    // The highest store number received, and the highest reported committed.
    qint64 m_highestSeq = -1;
    qint64 m_deliveredSeq = -1;
    bool m_releasePending = false;
    // The rows acknowledged up to this rowid are deleted in the open transaction: forgotten once it commits.
    qint64 m_forgetUpTo = -1;
};
