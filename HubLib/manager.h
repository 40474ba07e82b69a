#pragma once

// The hub of the service: one Manager per process, made by the first ManagerInstance(). It reads the
// service's INI file and builds the cameras, databases and terminals it names, wires each of them to
// itself, and relays between them and the clients' service objects: registrations flow from the terminals
// through the manager's signals to the databases and cameras, and every request of a client reaches its
// database, camera or reader through a signal of the manager.
//
// The manager lives in the thread of the first ManagerInstance() (the host's main thread), beside the RPC
// server and its service objects, so terminals(), databases() and camEnabled() are read in that thread;
// ready() may be read from any thread. The terminals' relays are queued, also for terminals of the
// manager's own thread: a registration reaches the databases and cameras one event-loop turn after the
// terminal acknowledged it, never inside the terminal's own handling.

#include "hublib_global.h"

#include "registration.h"
#include "registrationlist.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>

struct ListCap;

class Camera;
class CleanupPicFolder;
class Database;
class ClientBuffer;
class GlobalObject;
class RemoteService;
class RegistrationInbox;
class Terminal;
class WebServer;

class HUBLIB_EXPORT Manager : public QObject
{
    Q_OBJECT

public:
    explicit Manager(QObject* parent = nullptr);
    // Ends the WebSocket bridge and the picture clean-up; terminals, databases and cameras are left to shutdown().
    ~Manager() override;

    // Set by a plain program's restart: the host starts the program again once its event loop has ended.
    static bool restartService;
    // True once the configuration is loaded, whatever it held.
    static bool ready();

    // Every terminal in the order it was adopted; RPC terminal index i is element i - 1.
    const QList<Terminal*>& terminals() const { return m_terminals; }
    const QList<Database*>& databases() const { return m_databases; }
    bool camEnabled() const { return !m_cameras.isEmpty(); }
    bool hasWebBridge() const { return m_webServer != nullptr; }

    // Why a remote client ID may not be registered, or empty when it may. The ID names the client's buffer
    // file beside the program: letters, digits, '_' and '-' only, 1 to 64 of them, and never the name of a
    // database's or a camera's own buffer.
    QString clientIdRefusal(const QString& id) const;
    // True while the buffer of the remote client collects the terminals' registrations: the client is away
    // (or has not yet registered since the start), and what reaches it live is a second copy.
    bool clientBuffering(const QString& id) const { return m_bufferFeeds.contains(id); }
    // True while a taking service that acknowledges what it takes has its delivery open for the ID.
    bool clientDelivering(const QString& id) const { return m_delivering.contains(id); }
    // The registration store, made with the configuration; remote services store what they take there.
    RegistrationInbox* inbox() const { return m_inbox; }

    // Called once by the host after its event loop has ended, before it exits or starts again: ends the
    // WebSocket bridge, closes the links to remote services (each takes what its remote terminals still
    // bring) and the configured terminals, so nothing more is acknowledged, buffers for every
    // remote client from then on, hands on the registrations still queued to the manager, then ends the
    // databases, cameras and client buffers, which commit what they hold. Remote clients that register or go
    // away afterwards change nothing.
    void shutdown();

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* ptr);
    void sigRegs(RegistrationList regList);
    // A terminal's batch, as it left the terminal, emitted just before sigRegs relays it: a connection
    // that delivers live to a remote client ID takes it from here, directly, so that the batch reaches that
    // ID's buffer or the connection and never both or neither.
    void sigTermRegs(const Terminal* term, RegistrationList regList);
    void sigRegsDispatch(RegistrationList regList);
    void sigReg(Registration reg);
    void sigBufferResponseClient(RegistrationList regList, QString clientRemoteID);
    void sigStopBuffering(QString clientRemoteID);
    void sigBufferRequest(QString clientRemoteID);
    void sigBufferEmptyClient(QString clientRemoteID);
    void sigDeleteClientBufferReg(QString clientRemoteID, qint64 id);
    void sigOpenDelivery(QString clientRemoteID, int window);
    void sigCloseDelivery(QString clientRemoteID);
    void sigAckClientRows(QString clientRemoteID, qint64 rowid);
    void sigClientRows(RegistrationList rows, QString clientRemoteID);
    void sigBufferForgottenClient(QString clientRemoteID, qint64 rowid);
    void sigRemoteTermDisconnected(QString uuid);
    void sigTermAdded(uint i);
    void sigNewRegImportRequest(QUuid clientUuid, bool valid);
    void sigGetImage(int idxCam, Registration reg);
    void sigImage(int idxCam, QByteArray imgData, Registration reg);
    void sigImageAvailable(int idxCam, QByteArray imgData, Registration reg);
    void sigEmpData(QByteArray img, Registration reg, QString id, QString lastName, QString firstName);
    void sigEmpData(
        QUuid clientUuid, QByteArray img, Registration reg, QString id, QString lastName, QString firstName);
    void sigEmpDataTest();
    void sigEmpDataRequest(QUuid clientUuid, Registration reg);
    void sigImageResponseCam(QUuid clientUuid, Registration reg, QByteArray img);
    void sigDbDetailsResponse(
        QUuid clientUuid, int dbindex, int dbtype, QString dbname, QString dbdetails, int buffered);
    void sigDbDetailsRequest(QUuid clientUuid);
    void sigBufferCountChange(int dbindex, int count);
    void sigDbEmployeesRequest(QUuid clientUuid, int dbindex);
    void sigDbEmployeesResponse(QUuid clientUuid, int dbindex, QString lastName, QString firstName, QString mediaId);
    void sigDbEmployesResponseBegin(QUuid clientUuid, int dbindex);
    void sigDbEmployesResponseEnd(QUuid clientUuid, int dbindex);
    void sigDbActivitiesRequest(QUuid clientUuid, int dbindex);
    void sigDbActivitiesResponse(QUuid clientUuid, int dbindex, QString actId, QString actDesc);
    void sigDbActivitiesResponseBegin(QUuid clientUuid, int dbindex);
    void sigDbActivitiesResponseEnd(QUuid clientUuid, int dbindex);
    void sigRegManual(int dbindex, QString mediaId, QString actId);
    void sigUARequest(QString serial);
    void sigUAResponse(
        QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id, int ec);
    void sigRemoveDevice(QString serial);
    void sigNewReg(QString serial, RegistrationList regList);
    void sigTermIdx(QString serial, int idx);
    void sigUARequestAll(QUuid clientUuid);
    void sigUAResponseAll(QUuid clientUuid, QString serial, QString name);

    void dbLoginRequest(QString userName, QString password, QUuid clientUuid);
    void dbLoginResponse(bool succ, QUuid clientUuid);
    void dbPresenceRequest(QUuid clientUuid, QString userName, QDateTime dt = QDateTime::currentDateTime());
    void dbPresenceResponseBegin(QUuid clientUuid);
    void dbPresenceResponse(QUuid clientUuid, QString idEmp, QString lastName, QString firstName, QDateTime lastActDT,
        bool old, QString lastActDesc, QString department, QByteArray picture, QString presence, int actColor);
    void dbPresenceResponseEnd(QUuid clienUuid);
    void dbCalendarListRequest(QUuid clientUuid);
    void dbCalendarListResponseBegin(QUuid clientUuid);
    void dbCalendarListResponse(QUuid clientUuid, int calID, QString calName);
    void dbCalendarListResponseEnd(QUuid clientUuid);
    void dbWorkDayListRequest(QUuid clientUuid);
    void dbWorkDayListResponseBegin(QUuid clientUuid);
    void dbWorkDayListResponse(QUuid clientUuid, int workDayID, QString workDayName);
    void dbWorkDayListResponseEnd(QUuid clientUuid);
    void dbCalendarSetRequest(QUuid clientUuid, int calID, QString empID, QDateTime validFrom);
    void dbCalendarSetResponse(QUuid clientUuid, bool succ, QString err);
    void dbWorkDaySetRequest(QUuid clientUuid, int workDayID, QString empID, QDateTime validFrom);
    void dbWorkDaySetResponse(QUuid clientUuid, bool succ, QString err);
    void dbCalEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void dbCalEmpHistResponseBegin(QUuid clienUuid);
    void dbCalEmpHistResponse(QUuid clienUuid, QString calName, int calColor, QDateTime validBegin, QDateTime validEnd);
    void dbCalEmpHistResponseEnd(QUuid clienUuid);
    void dbExceptionEmpHistRequest(QUuid clientUuid, QString empID, int month, int year);
    void dbExceptionEmpHistResponseBegin(QUuid clienUuid);
    void dbExceptionEmpHistResponse(QUuid clienUuid, QString dayName, int dayColor, QDateTime validDay);
    void dbExceptionEmpHistResponseEnd(QUuid clienUuid);
    void dbRestaurantStatus(bool accepted, QString actID, QString act, QDateTime dt, int countDay, int countDayEmp);
    void dbConnParamsRequest(QUuid clientUuid);
    void dbConnParamsResponse(QUuid clientUuid, QString connString, QString userName, QString pass);
    void dbStatus(bool ok);
    void dbReservationsRequest(QUuid clientUuid);
    void dbReservationsResponse(QUuid clientUuid, QStringList lastNames, QStringList firstNames);

public slots:
    // A remote client's connection registered the ID: a new ID is added and written to the INI file
    // ([Service] RemoteClients, [RemoteClient<n>] RemoteID); a known one stops buffering and its buffer
    // hands over what it kept, one row at a time. A refused ID (clientIdRefusal) changes nothing.
    void registerClient(QString clientRemoteID);
    // The client's registering connection ended: its registrations are buffered from now on.
    void unregisterClient(QString clientRemoteID);
    // A taking service that acknowledges what it takes opened its delivery (the ID is registered as by
    // registerClient): from its first delivery on, the ID's buffer takes every registration, also while
    // the client is connected, and keeps each until the client acknowledged it; the registration store
    // keeps each until that buffer has committed it.
    void openClientDelivery(QString clientRemoteID, int window);
    // Every row delivered to the client up to that one is durable at the client.
    void onAckClientBufferRegs(QString clientRemoteID, qint64 rowid);
    // Relays between the client buffers and the service objects.
    void onBufferResponseClient(RegistrationList regList, QString clientRemoteID);
    void onBufferEmptyClient(QString clientRemoteID);
    void onCloseClientBuffer(QString clientRemoteID);
    // The client took the row over: its buffer deletes it and offers the next one.
    void onDeleteClientBufferReg(QString clientRemoteID, qint64 id);
    // Adopts a terminal: appends it, announces the new count and wires it (queued). A slot, so that a remote
    // service can hand its terminals over from its own thread.
    void TermAdd(Terminal* term);
    // A remote terminal whose link was lost: announced by its UUID text, removed from the list, deleted.
    void onRemoteTermDisconnected(Terminal* term);
    // One line of a client's registration import: its third blank-separated field is the raw registration.
    // Always answered with sigNewRegImportRequest(clientUuid, valid).
    void onRegImport(QUuid clientUuid, QString line);
    // The stored picture of a registration, answered with sigImageResponseCam (empty: no picture).
    void onImageRequestCam(QUuid clientUuid, Registration reg);
    // Keeps the INI text a client sent; the restart writes it.
    void onServiceConfigFile(QString str);

protected:
    void LoadConfig();
    void LoadCameras();
    void LoadDatabases();
    void LoadTerminals();
    void LoadRemotes();
    // The remote clients of [Service] RemoteClients: each is away until it registers, so each buffers.
    void LoadRemoteClients();
    void DbAdd(Database* db);
    void CamAdd(Camera* cam);
    void RemoveAll();
    void RemoveTerminals();
    void RemoveDatabases();
    void RemoveCameras();
    // Adds a remote client ID without writing the INI file and starts buffering for it.
    void registerClientLoad(QString clientRemoteID);
    // Connects the client's buffer, made at its first call, to the terminals' registrations.
    void startBuffering(QString clientRemoteID);
    // Disconnects the client's buffer and asks it for its oldest row.
    void stopBuffering(QString clientRemoteID);

private:
    friend class GlobalObject;

    static std::atomic<bool> _ready;

    // The path of a registration's stored picture, or empty when its media ID could name no file inside
    // the picture folder.
    QString picturePath(const Registration& reg) const;
    // The count a loader takes: the setting's, or the cap when the setting is above it (with a warning).
    uint cappedCount(uint count, const ListCap& cap);
    // [Service] RemoteClients and every [RemoteClient<n>] RemoteID, written through at once.
    void persistClients();
    // Ends the client buffers after what was sent to them.
    void removeClientBuffers();
    // Ends the registration store after what the databases and buffers reported.
    void closeInbox();
    // A remote terminal's registrations, queued as every terminal's.
    void relayLists(Terminal* term, bool remote);
    // Deletes, in their own thread, the remote terminals removed since the last call.
    void deleteRetiredTerminals();
    // Reads the registration store and hands what it still holds to the databases and to the buffers of
    // delivered clients before any terminal is made, so that they take it ahead of every new block.
    void openInbox();
    // The ID's buffer keeps the store's registrations numbered above mark until it has committed them.
    void addStoreTarget(const QString& clientRemoteID, qint64 mark);
    // The buffer fed no more has committed what it was fed: unless fed again, the store keeps nothing for it.
    void onStoreTargetReleased(QString clientRemoteID);
    // A terminal's block is stored (or refused): the terminal answers its device.
    void onRegsStored(QObject* origin, quint64 ticket, qint64 firstSeq, bool ok);
    // What a remote service took is stored (or refused): it goes on to the databases, queued behind the
    // terminals' blocks numbered before it, and the remote service acknowledges it.
    void onHandedStored(QObject* origin, quint64 ticket, RegistrationList numbered, bool ok);
    // Hands a batch to the databases, cameras and fed client buffers.
    void relay(const RegistrationList& regList);

    QString m_serviceConfigFile;
    QList<Terminal*> m_terminals;
    QList<Terminal*> m_retiredTerminals; // removed, cut off, their deletion due
    QList<Database*> m_databases;
    RegistrationInbox* m_inbox = nullptr;
    QList<Camera*> m_cameras;
    // Kept for the shutdown only, which closes their links before anything else.
    QList<RemoteService*> m_remoteServices;
    QStringList m_clients; // the registered remote client IDs, each once, in registration order
    QMap<QString, ClientBuffer*> m_clientBuffers;
    QSet<QString> m_acknowledged; // IDs that opened an acknowledged delivery: their buffer is fed all the time
    QSet<QString> m_storeTargets; // IDs whose buffer is a target of the store
    QSet<QString> m_delivering; // IDs whose acknowledged delivery is open
    qint64 m_relayedSeq = 0; // the highest store number relayed so far
    QHash<QString, QMetaObject::Connection> m_bufferFeeds; // sigRegs to the buffer of each buffering client
    QHash<QString, qint64> m_offered; // the row last handed to each client since it registered
    bool m_shutDown = false;
    WebServer* m_webServer = nullptr; // the WebSocket bridge, made when [Service] UseWeb is on
    CleanupPicFolder* m_cleanupPicFolder = nullptr;
};

// The process's one manager, made by the first call in the calling thread.
HUBLIB_EXPORT Manager* ManagerInstance();
