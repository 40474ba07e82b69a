#pragma once

// A terminal of another service of the same kind, driven over an RPC link of its own. It has no byte
// device and runs no command: it selects the terminal by its index at the other service, relays the
// status, ping, download, pack, clock and on-line operations as RPC calls, and passes the other service's
// events for that terminal on as its own signals. It connects by itself, retrying every 5000 ms; once
// connected, a lost link ends it (sigRemoteTermDisconnected) and its owner deletes it with deleteLater().
//
// A remote service gives it the user and password of its URL before it starts: the user tells the other
// service which remote client the terminal's link belongs to, the password opens a protected service. It
// reports sigSelected once the other service has selected its terminal for it.
//
// Its client calls block the thread it lives in, so it must not live in the other service's thread. The
// name, type, host and port it learns on connection are read by other threads through the guarded getters.

#include "terminal.h"

#include <atomic>

class ClientObject;

class LINKLIB_EXPORT TerminalRemote : public Terminal
{
    Q_OBJECT
public:
    // idx is the terminal's index at the other service.
    TerminalRemote(QString host, quint16 port, uint idx, QObject* parent);
    ~TerminalRemote() override;

    // The user and password of the URL, taken before the terminal starts (in its thread, before its event
    // loop runs its start-up). The password never reaches a log line.
    void setCredentials(const QString& user, const QString& password);
    // The name the other service lists the terminal under, taken before the terminal starts: clients that
    // learn of the terminal at once see its name, not an empty one until its own link has selected it.
    using Terminal::setTermName;
    // The keep-alive of the terminal's link, taken before the terminal starts like the credentials.
    void setKeepAlive(int pingMs, int deadMs);
    // Set by a remote service that takes the other service's registrations through acknowledged delivery:
    // the terminal's registrations then only show what happens there. Any thread.
    void setDisplayOnly(bool on) { m_displayOnly = on; }
    bool displayOnly() const { return m_displayOnly; }

    TerminalType type() const override;
    QString host() const override;
    QString port() const override;
    uint portInt() const override;
    QIODevice* device() override;

public slots:
    void connectToService();

    void status(QUuid clientUuid) override;
    void ping() override;
    void send() override;
    void pack() override;
    void time() override;
    void lastPing() override;
    void ignoreRegs() override;
    void ignoreRegs(bool val) override;

    void onDisconnected();
    void onNewRegs(RegistrationList regList);
    void onStatus(Status status);
    void onTermWorking(bool val);
    void onLastPing(bool val);
    void onIgnoreRegs(bool val);
    void onPingFailed();
    void onPingSucceeded();
    void onTimeout();
    void onFail(QString val);

signals:
    void sigRemoteTermDisconnected(Terminal* term);
    // The other service selected the terminal for this link: its events flow from now on.
    void sigSelected(Terminal* term);

protected:
    QString fmtOutput() const override;
    using Terminal::fmtOutput;

protected slots:
    void postConstruct() override;

private:
    void relayEvents();
    // The URL and the index, as the log shows the terminal: "tcp://host:port/NorviService@idx".
    QString address() const;
    QString flag(bool val) const { return val ? QStringLiteral("1") : QStringLiteral("0"); }

    ClientObject* const m_client;
    const QString m_url;
    QString m_user;
    QString m_password;
    QString m_host;
    quint16 m_port = 0;
    QString m_portText;
    int m_type = TypeUnknown;
    bool m_connected = false;
    std::atomic<bool> m_displayOnly {false};
    int m_pingMs = 0;
    int m_deadMs = 0;
};
