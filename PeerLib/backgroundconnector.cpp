#include "backgroundconnector.h"

#include "clientobject.h"

#include <logtext.h>

#include <QTimer>
#include <QUrl>

BackgroundConnector::BackgroundConnector(
    const QString& host, unsigned short port, QObject* parent, const QString& password, int periodMs)
    : BackgroundThread(parent != nullptr)
    , m_host(host)
    , m_port(port)
    , m_password(password)
    , m_periodMs(periodMs)
{
}

BackgroundConnector::~BackgroundConnector() = default;

void BackgroundConnector::postConstruct()
{
    Journal::connectToLog(this);
    QObject::connect(this, &BackgroundConnector::connectionAvailable, this, &QObject::deleteLater);
    m_client = new ClientObject(this);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Scheduling connection probe."));
    schedule();
}

void BackgroundConnector::schedule()
{
    // A coarse timer may fire up to 5 % early; an attempt must not come before the full period.
    QTimer::singleShot(m_periodMs, Qt::PreciseTimer, this, &BackgroundConnector::onConnectionTimer);
}

void BackgroundConnector::onConnectionTimer()
{
    // The log shows the URL without credentials; the link gets the password in the URL's user information.
    const QString shown = QStringLiteral("tcp://%1:%2/NorviService").arg(m_host).arg(m_port);
    QUrl url(shown);
    url.setPassword(m_password);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connection probe to ") + shown);
    if (m_client->connect(url.toString()).isError()) {
        LOG_WRITE(LogError, QString(), QStringLiteral("Connection probe to ") + shown + QStringLiteral(" failed."));
        schedule();
        return;
    }
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Connection probe to ") + shown + QStringLiteral(" succeeded."));
    m_client->disconnect();
    emit connectionAvailable();
}
