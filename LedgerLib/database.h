#pragma once

// The base of every registration database, on a worker thread of its own. It writes the registrations
// the service relays, one at a time; what it cannot write goes to its own buffer (DatabaseBuffer, the
// file "buff<name>.db3"). After every successful connection it takes the buffered registrations back in
// chunks, oldest first: it writes a chunk, makes the writes durable, has the buffer forget them in one
// go and asks for the next, until the buffer has none or a write fails. The first chunk after a connection
// may hold registrations that were written before a kill or a lost connection: each of them that the
// kind finds already held is forgotten without being written again. A failed connection attempt or
// write closes the connection and tries again 10 s later, with never more than one attempt pending.
//
// Kinds implement the connection and the write of one registration; the answers to the client queries
// that only the time-and-attendance kind implements default to "Not implemented." here.

#include "ledgerlib_global.h"
#include "registrationlist.h"

#include <backgroundthread.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <memory>

class DatabaseBuffer;
class DeliveryMark;
class QSqlDatabase;
class QTimer;

class LEDGERLIB_EXPORT Database : public BackgroundThread
{
    Q_OBJECT
    Q_PROPERTY(bool defaultDB READ defaultDB WRITE setDefaultDB NOTIFY defaultDBChanged)

public:
    // The value of [Database<n>] Type and of the type that clients are shown.
    enum DatabaseType { Tavo = 0, User = 1, Sqlite = 2, TavoOld = 3 };
    Q_ENUM(DatabaseType)

    // The delay between a failed connection attempt or write and the next attempt.
    static constexpr int ReconnectMs = 10000;

    // Reads [Database<idx>] Name (default "Database<idx>") and Database. The buffer and the connection are
    // made on the worker thread; the kind's constructor makes nothing that belongs to a thread.
    Database(uint idx, bool defaultDB);
    // Drops the connection handle and its name, then ends and deletes the buffer, which commits what it
    // holds. An owner on another thread calls stop() first.
    ~Database() override;

    virtual DatabaseType type() const = 0;

    QString name() const { return m_name; }
    bool defaultDB() const { return m_defaultDB; }
    void setDefaultDB(bool defaultDB);

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigBufferWrite(RegistrationList regList);
    void sigBufferWrite(Registration reg);
    void sigBufferDelete(RegistrationList regList);
    void sigBufferDelete(Registration reg);
    void sigBufferReguest();
    // The chunk up to that row ID is written, durable and forgotten by the buffer: the next one, please.
    void sigBufferNext(qint64 after);
    // That many rows were deleted from the buffer's file by this database, in the transaction that wrote them.
    void sigBufferTaken(int taken);
    void sigEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName);
    void sigEmpData(
        QUuid clientUuid, QByteArray img, Registration reg, QString id, QString lastName, QString firstName);
    void sigEmpDataRequest(QUuid clientUuid, Registration reg);
    void sigDbDetailsResponse(
        QUuid clientUuid, int dbindex, int dbtype, QString dbname, QString dbdetails, int buffered);
    void sigBufferCountRequest(QUuid clientUuid);
    void sigBufferCountChange(int dbindex, int count);
    void _sigReconnect();
    void sigDbEmployeesResponse(QUuid clientUuid, int dbindex, QString lastName, QString firstName, QString mediaId);
    void sigDbEmployesResponseBegin(QUuid clientUuid, int dbindex);
    void sigDbEmployesResponseEnd(QUuid clientUuid, int dbindex);
    void sigDbActivitiesResponse(QUuid clientUuid, int dbindex, QString actId, QString actDesc);
    void sigDbActivitiesResponseBegin(QUuid clientUuid, int dbindex);
    void sigDbActivitiesResponseEnd(QUuid clientUuid, int dbindex);
    void defaultDBChanged();
    void dbLoginResponse(bool succ, QUuid clientUuid);
    void dbPresenceResponseBegin(QUuid clientUuid);
    void dbPresenceResponse(QUuid clientUuid, QString idEmp, QString lastName, QString firstName, QDateTime lastActDT,
        bool old, QString lastActDesc, QString department, QByteArray picture, QString presence, int actColor);
    void dbPresenceResponseEnd(QUuid clienUuid);
    void dbCalendarListResponseBegin(QUuid clientUuid);
    void dbCalendarListResponse(QUuid clientUuid, int calID, QString calName);
    void dbCalendarListResponseEnd(QUuid clientUuid);
    void dbWorkDayListResponseBegin(QUuid clientUuid);
    void dbWorkDayListResponse(QUuid clientUuid, int workDayID, QString workDayName);
    void dbWorkDayListResponseEnd(QUuid clientUuid);
    void dbCalendarSetResponse(QUuid clientUuid, bool succ, QString err);
    void dbWorkDaySetResponse(QUuid clientUuid, bool succ, QString err);
    void dbCalEmpHistResponseBegin(QUuid clienUuid);
    void dbCalEmpHistResponse(QUuid clienUuid, QString calName, int calColor, QDateTime validBegin, QDateTime validEnd);
    void dbCalEmpHistResponseEnd(QUuid clienUuid);
    void dbExceptionEmpHistResponseBegin(QUuid clientUuid);
    void dbExceptionEmpHistResponse(QUuid clienUuid, QString dayName, int dayColor, QDateTime validDay);
    void dbExceptionEmpHistResponseEnd(QUuid clientUuid);
    void dbRestaurantStatus(bool accepted, QString actID, QString act, QDateTime dt, int countDay, int countDayEmp);
    void dbConnParamsResponse(QUuid clientUuid, QString connString, QString userName, QString pass);
    void dbStatus(bool ok);
    void dbReservationsResponse(QUuid clientUuid, QStringList lastNames, QStringList firstNames);
    // Every registration numbered up to seq in the service's registration store is durable here or in the
    // buffer; the store may forget it for this database.
    void sigDelivered(QString name, qint64 seq);

public slots:
    virtual void onNewRegs(RegistrationList regList);
    virtual void onNewReg(Registration reg);
    virtual void onNewBufferedRegs(RegistrationList regList);
    virtual void empDataTest();
    virtual void dbDetails(QUuid clientUuid);
    virtual void dbEmployes(QUuid clientUuid, int dbindex);
    virtual void dbActivities(QUuid clientUuid, int dbindex);
    virtual void onRegManual(int dbindex, QString mediaId, QString actId);
    virtual void dbLoginRequest(QString userName, QString password, QUuid clientUuid);
    virtual void dbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt);
    void dbPresenceRequest(QUuid clientUuid, QString userName);
    virtual void dbCalendarListRequest(QUuid clientUuid);
    virtual void dbWorkDayListRequest(QUuid clientUuid);
    virtual void dbCalendarSetRequest(QUuid clientUuid, int calID, QString idEmp, QDateTime validFrom);
    virtual void dbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString idEmp, QDateTime day);
    virtual void dbCalEmpHistRequest(QUuid clientUuid, QString idEmp, int year, int month);
    virtual void dbExceptionEmpHistRequest(QUuid clientUuid, QString idEmp, int year, int month);
    virtual void dbConnParamsRequest(QUuid clientUuid);
    virtual void dbReservationsRequest(QUuid clientUuid);

    void onBufferCountChange(int cnt);
    void onBufferCountResponse(QUuid clientUuid, int buffcount);
    // Before anything from the store comes: the store's record of this database stands at mark, and it
    // numbered nothing past upTo. A registration numbered in between may have been made durable here
    // before the record caught up (the process was killed), so it is written only when not held already.
    void setInDoubt(qint64 mark, qint64 upTo);
    // The store has recorded the database's mark.
    virtual void onMarksRecorded(QString name, qint64 seq);

protected slots:
    // Connects unless connected; after a successful connection asks the buffer for what it holds.
    virtual void onSigConnect();
    // Closes the connection and schedules one connection attempt ReconnectMs later.
    virtual void onSigReconnect();

protected:
    // Makes the buffer and wires it, on the worker thread. Kinds that override it call it first.
    void postConstruct() override;

    // Opens the connection (made here, on the worker thread) and sets m_connected on success.
    virtual void connOpen() = 0;
    // Clears m_connected and closes the connection; the handle stays.
    virtual void connClose() = 0;
    // True when the registration is written, or when there is nothing to write.
    virtual bool writeReg(const Registration& reg, bool block) = 0;
    virtual void writeRegs(const RegistrationList& regList, bool buffered);
    virtual QString makeDbDetails() const = 0;
    // Makes what writeReg wrote durable before the buffer forgets it; false when that failed. Kinds whose
    // writes are durable as they return keep this default.
    virtual bool commitWrites();
    // Writes one registration of a chunk from the buffer, unless it may be held already and is. Kinds that
    // commit their writes and the buffer's file together also delete it from the buffer here.
    virtual bool writeBufferedReg(const Registration& reg, bool block, bool mayBeHeld);
    // alreadyHeld(), with a WARN line when it is.
    bool heldAlready(const Registration& reg);
    // Has the buffer forget the registrations of a chunk that were written and made durable.
    virtual void forgetBuffered(const RegistrationList& written);
    // Whether the connected database holds the registration already, asked on the database's thread for a
    // registration in doubt; kinds that cannot tell keep this default, false.
    virtual bool alreadyHeld(const Registration& reg);
    // Whether a registration's number says it may have been written before the process was killed.
    bool inDoubt(const Registration& reg) const;
    // How many registrations one chunk from the buffer holds at most: a kill in the middle of a chunk
    // leaves that many in doubt.
    virtual int replayChunk() const;
    // Kinds whose writes are durable only at their commit say so after each commit, and hand the live
    // registrations of a failed commit to the buffer through transactionLost().
    virtual bool writesWaitForCommit() const { return false; }
    void writesCommitted();
    void transactionLost(const RegistrationList& live);

    QString fmtDbName() const;

    QSqlDatabase* m_connection = nullptr;
    DatabaseBuffer* m_buffer = nullptr;
    QString m_name;
    bool m_connected = false;
    uint m_idx = 0;
    QString m_database;
    std::atomic<bool> m_defaultDB {false};

private:
    void notImplemented();
    void writeBuffered(const RegistrationList& regList);
    void writeLive(const RegistrationList& regList);
    void toBuffer(const Registration& reg);
    void onBufferWritesCommitted(quint64 writes);
    void reportDelivery();

    QTimer* m_reconnectTimer = nullptr;
    std::unique_ptr<DeliveryMark> m_delivery;
    qint64 m_reportedMark = 0;
    qint64 m_doubtAbove = 0;
    qint64 m_doubtUpTo = 0;
    // Writes sent to the buffer, counted as the buffer counts what it takes.
    quint64 m_bufferWrites = 0;
    // Set by each successful connection, cleared by the next chunk from the buffer: that chunk may hold
    // registrations the database already has.
    bool m_inDoubt = false;
};
