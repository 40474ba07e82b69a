/*
 * Turns live registrations into stored pictures, taken from one network camera or joined from a
 * set of cameras. A registration that matches the configured terminal and activity starts a
 * download after the configured delay or, for a set, sends one request per member, whose pictures
 * come back through onImage and are joined side by side. Both ways end in writeFile, which
 * announces the picture, stores it as a file and hands a live picture that could not be stored to
 * the database buffer. A stored picture in turn asks the buffer for what is waiting there. The
 * tables of running downloads and incomplete sets are used without a lock, so their slots must
 * stay on the worker's thread.
 */
#include "camera.h"

#include "databasebuffercamera.h"
#include "logtext.h"
#include "settingsini.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <climits>

namespace {

// A set saves what it has collected when no member picture has come for this long.
constexpr int setTimeoutMs = 5000;
// A camera that stops sending for this long has hung: the download ends as an error.
constexpr int transferTimeoutMs = 15000;
// No snapshot is near this size; a larger body is not a picture and is not held in memory.
constexpr qint64 maxPictureSize = qint64(32) << 20;

// A reserved character in a user name or password would otherwise split the query: "a&b" becomes
// "a%26b" and stays one value.
QString percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Takes a container of int with begin() and end(), whatever its own order. For the members of a
// set this order also decides which picture stands on the left.
template<typename T> QVector<int> ascending(const T& numbers)
{
    QVector<int> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The object lives in the worker from now on, as a child of the worker object, so that it follows the
// worker's stop() back to the owner's thread.
void adopt(QObject* child, QObject* worker)
{
    // The order matters: Qt does not move an object that has a parent, and does not accept a
    // parent that lives in another thread. For the same reason the objects passed in are created
    // without a parent.
    child->moveToThread(worker->thread());
    child->setParent(worker);
}

} // namespace

Camera::Camera(int idx)
    : BackgroundThread(true)
    , m_index(idx)
    , m_networkAccess(new QNetworkAccessManager)
    , m_buffer(new DatabaseBufferCamera(QStringLiteral("Camera%1").arg(idx)))
    , m_setTimer(new QTimer)
{
    Journal::connectToLog(this);
    SettingsIniOpen();
    SettingsIni* settings = SettingsIniInstance();

    // Read ahead of the log lines below, because fmtOutput() puts the name in front of each of
    // them.
    m_name = settings->valueCameraName(idx);
    m_terminalActivities = settings->valueCameraTermAct(idx);
    for (auto it = m_terminalActivities.cbegin(); it != m_terminalActivities.cend(); ++it) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Terminal idx %1").arg(it.key()));
        for (int code : ascending(it.value()))
            LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Act %1").arg(code));
    }

    m_cameraFolder = settings->valueCamerasFolder();
    // Resolved once, so a later change of the current directory does not move the picture folder.
    m_absCameraFolder = QDir::cleanPath(QDir::current().absoluteFilePath(m_cameraFolder));
    m_gv = settings->valueCameraGV(idx);
    m_members = ascending(settings->valueCameraCameras(idx));
    // A list with no member or a single one leaves this an ordinary camera that downloads with its
    // own settings.
    m_multi = m_members.size() > 1;
    if (m_multi)
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("This is a multicam camera."));
    else
        readSingleCameraSettings();

    adopt(m_networkAccess, this);
    connect(m_networkAccess, &QNetworkAccessManager::authenticationRequired, this, &Camera::authenticationRequired);
    connect(m_networkAccess, &QNetworkAccessManager::finished, this, &Camera::replyFinished);

    adopt(m_setTimer, this);
    m_setTimer->setTimerType(Qt::PreciseTimer);
    m_setTimer->setInterval(setTimeoutMs);
    connect(m_setTimer, &QTimer::timeout, this, &Camera::cleanupTimeout);

    // The buffer works on a thread of its own; pictures left from an earlier run are stored first.
    connect(this, &Camera::sigBufferReguest, m_buffer, qOverload<>(&DatabaseBufferCamera::onBufferRequest));
    connect(
        this, &Camera::sigBufferWrite, m_buffer, qOverload<Registration, QByteArray>(&DatabaseBufferCamera::onNewReg));
    connect(this, &Camera::sigBufferDelete, m_buffer, qOverload<Registration>(&DatabaseBufferCamera::onDeleteReg));
    connect(m_buffer, qOverload<Registration, QByteArray>(&DatabaseBufferCamera::sigBufferResponse), this,
        &Camera::onBufferResponse);
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Asking buffer database for registrations."));
    // Comes after the connection to onBufferResponse, since an answer sent before it would be
    // lost.
    emit sigBufferReguest();
}

Camera::~Camera()
{
    // The worker has to end first, so that no slot runs while the members below are taken apart.
    stop();
    // Downloads still running are aborted with the network access; none of them is finished here.
    m_networkAccess->disconnect(this);
    // Deleting the buffer commits what it was given.
    m_buffer->stop();
    // The buffer was never given a parent, so it is deleted by hand, after its own thread has been
    // stopped.
    delete m_buffer;
}

// Called only for a camera that is not a set: a set asks its members for pictures and needs no
// image URL of its own.
void Camera::readSingleCameraSettings()
{
    SettingsIni* settings = SettingsIniInstance();
    m_host = settings->valueCameraHost(m_index);
    m_port = settings->valueCameraPort(m_index);
    m_userName = settings->valueCameraUsername(m_index);
    m_password = settings->valueCameraPassword(m_index);
    m_imagePath = settings->valueCameraImageURL(m_index);
    m_delay = settings->valueCameraDelay(m_index);

    const QString origin = QStringLiteral("http://%1:%2/").arg(m_host).arg(m_port);
    if (m_gv) {
        // A GeoVision camera takes its credentials in the query, so they are percent-encoded there.
        m_url = QUrl(origin + QStringLiteral("GetImage.cgi"));
        QUrlQuery query;
        query.setQueryItems({{QStringLiteral("username"), percentEncoded(m_userName)},
            {QStringLiteral("password"), percentEncoded(m_password)},
            {QStringLiteral("channel"), QStringLiteral("1")}});
        m_url.setQuery(query);
    } else {
        // The origin already ends in a slash, so the configured path is appended without one:
        // "img.jpg" gives ":80/img.jpg" on port 80.
        m_url = QUrl(origin + m_imagePath);
    }
    // A query may hold credentials: no log line shows it.
    LOG_WRITE(
        LogInfo, fmtOutput(), QStringLiteral("Image URL ") + m_url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

QString Camera::fmtOutput() const
{
    return QStringLiteral("[%1] ").arg(m_name);
}

QString Camera::regText(const Registration& reg) const
{
    QString text;
    QTextStream stream(&text);
    stream << reg;
    stream.flush();
    return text;
}

// Single registrations start no download; only the lists given to onNewRegs do.
void Camera::onNewReg(Registration reg)
{
    LOG_WRITE(LogDebug, fmtOutput(), QStringLiteral("Ignoring registration %1 (%2)").arg(reg.raw(), regText(reg)));
}

// Blocks are passed over, and of a live list only the first registration is looked at. A single
// camera downloads by itself; a set sends one request per member with the same registration, which
// later serves as the key that brings the pictures together in onImage.
void Camera::onNewRegs(RegistrationList regList)
{
    if (regList.block()) {
        LOG_WRITE(LogDebug, fmtOutput(), QStringLiteral("Ignoring block of %1 registrations.").arg(regList.count()));
        return;
    }
    if (regList.count() == 0)
        return;
    const Registration reg = regList.at(0);
    const int termIdx = regList.termIdx();
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral("Live registration: %1 (%2) from Terminal idx %3").arg(reg.raw(), regText(reg)).arg(termIdx));
    if (!triggers(reg, termIdx))
        return;
    if (!m_multi) {
        scheduleDownload(reg, false);
        return;
    }
    for (int member : m_members) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Requesting image from camera idx %1").arg(member));
        emit sigGetImage(member, reg);
    }
}

// Looks up the terminal first, then the activity code in that terminal's own set, so the same code
// can trigger for one terminal and not for another. Code 15 needs a second match: with a media ID
// ending in "2a" the digits are "2A", the number is 42, and both 15 and 42 must be configured for
// the terminal.
bool Camera::triggers(const Registration& reg, int termIdx)
{
    const auto activities = m_terminalActivities.constFind(termIdx);
    if (activities == m_terminalActivities.cend()) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Terminal idx %1 not found in settings.").arg(termIdx));
        return false;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Terminal idx %1 found in settings.").arg(termIdx));

    const int code = reg.code();
    if (!activities->contains(code)) {
        LOG_WRITE(LogInfo, fmtOutput(),
            QStringLiteral("HW act ID %1 not found in settings for Terminal idx %2.").arg(code).arg(termIdx));
        return false;
    }
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral("HW act ID %1 found in settings for Terminal idx %2.").arg(code).arg(termIdx));
    if (code != 15)
        return true;

    // A non-ID event carries its own number in the last two digits of the media ID; both it and 15 must be
    // configured.
    const QString digits = reg.media().right(2).toUpper();
    bool isHex = false;
    const int nonId = digits.toInt(&isHex, 16);
    // toInt() returns 0 for an empty or non-hex text, so isHex has to be tested too, or such a
    // media ID would pass wherever 0 is configured.
    if (!isHex || !activities->contains(nonId)) {
        LOG_WRITE(LogInfo, fmtOutput(),
            QStringLiteral("Non-ID act ID %1 (0x%2) not  found in settings for Terminal idx %3.")
                .arg(nonId)
                .arg(digits)
                .arg(termIdx));
        return false;
    }
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral("Non-ID act ID %1 (0x%2) found in settings for Terminal idx %3.")
            .arg(nonId)
            .arg(digits)
            .arg(termIdx));
    return true;
}

// A request names one camera by index, and a camera with another index ignores it. The flag passed
// on makes replyFinished send the picture out with sigImage and not store it here.
void Camera::getImage(int idxCam, Registration reg)
{
    if (idxCam != m_index) {
        LOG_WRITE(
            LogDebug, fmtOutput(), QStringLiteral("Ignoring multicam image request for camera idx %1").arg(idxCam));
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Accepting multicam image request for camera idx %1").arg(idxCam));
    scheduleDownload(reg, true);
}

// Each call has a timer of its own, so several registrations can wait at the same time without
// replacing one another. With a delay of 0 the request still starts from the event loop, not
// inside the caller.
void Camera::scheduleDownload(const Registration& reg, bool forSet)
{
    if (m_delay > 0)
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Delaying image download for %1 ms.").arg(m_delay));
    // A child of the camera, so that a pending delay follows the camera's stop().
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer, reg, forSet] {
        timer->deleteLater();
        makeNetworkRequest(reg, m_delay > 0, forSet);
    });
    // A delay above INT_MAX would turn negative as an int, so it is capped: 3000000000 ms becomes
    // 2147483647 ms, a little under 25 days.
    timer->start(int(std::min<uint>(m_delay, INT_MAX)));
}

void Camera::makeNetworkRequest(Registration reg, bool delayed, bool forSet)
{
    QNetworkReply* reply = m_networkAccess->get(QNetworkRequest(m_url));
    // The registration and the purpose of the download are kept under the reply pointer, which is
    // how abortDownload and replyFinished find them again.
    m_pendingDownloads.insert(reply, Download {reg, forSet, Abort::None});
    // Restarted by every chunk that arrives.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setTimerType(Qt::PreciseTimer);
    silence->setInterval(transferTimeoutMs);
    connect(silence, &QTimer::timeout, this, [this, reply] { abortDownload(reply, Abort::TimedOut); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, silence](qint64 received, qint64 total) {
        silence->start();
        // total is -1 while the length is unknown, and then the bytes received decide. When the
        // camera announces its length, a body above 33554432 bytes is dropped at the first
        // progress report; one of exactly that size is still accepted.
        if (std::max(received, total) > maxPictureSize)
            abortDownload(reply, Abort::TooLarge);
    });
    // Started before the first chunk as well, so that a camera that never answers also times out.
    silence->start();
    LOG_WRITE(LogInfo, fmtOutput(),
        QStringLiteral("Image download started") + (delayed ? QStringLiteral(" (delayed).") : QStringLiteral(".")));
}

// Only the first reason counts: a reply that is no longer in the table, or is already being
// aborted, is left alone.
void Camera::abortDownload(QNetworkReply* reply, Abort reason)
{
    const auto download = m_pendingDownloads.find(reply);
    if (download == m_pendingDownloads.end() || download->abort != Abort::None)
        return;
    // Must be set before abort(), which makes the reply finish: replyFinished then copies the
    // reason and erases the entry, so the iterator must not be used after that call.
    download->abort = reason;
    reply->abort();
}

// The network access reads the credentials as soon as this slot returns, so the slot must be
// called directly and not through a queue. That holds because both objects live in the same
// thread.
void Camera::authenticationRequired(QNetworkReply*, QAuthenticator* auth)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Authenticating."));
    auth->setUser(m_userName);
    auth->setPassword(m_password);
}

void Camera::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const auto found = m_pendingDownloads.constFind(reply);
    if (found == m_pendingDownloads.cend())
        return;
    // Copied before the entry is erased, since the registration and the abort reason are still
    // needed below.
    const Download download = *found;
    m_pendingDownloads.erase(found);

    // A failed download is not repeated. If it was meant for a set, no sigImage goes out for it,
    // and the set has to be completed by its timeout.
    if (reply->error() != QNetworkReply::NoError) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral("Image download error: ") + errorText(reply, download));
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Image download completed."));
    const QByteArray body = reply->readAll();
    if (!download.forSet) {
        writeFile(download.reg, body);
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Sending multicam image."));
    emit sigImage(m_index, body, download.reg);
}

// An abort started here is explained by its own reason, as the reply would only report a cancelled
// operation. Other errors use Qt's text, which can quote the request URL, so the query and user
// info are cut out of it before it reaches the log.
QString Camera::errorText(QNetworkReply* reply, const Download& download) const
{
    switch (download.abort) {
    case Abort::TooLarge:
        return QStringLiteral("Picture larger than %1 bytes").arg(maxPictureSize);
    case Abort::TimedOut:
        return QStringLiteral("No data from the camera for %1 ms").arg(transferTimeoutMs);
    case Abort::None:
        break;
    }

    QString text = reply->errorString();
    const QUrl url = reply->url();
    const QString bare = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // Whole URLs are replaced before bare queries: with the query removed first, the full form
    // would no longer be found in the text. Several spellings are tried because the message may
    // hold the URL encoded or decoded.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        text.replace(form, bare);
    for (const QString& query :
        {url.query(QUrl::FullyEncoded), url.query(QUrl::PrettyDecoded), url.query(QUrl::FullyDecoded)})
        if (!query.isEmpty())
            text.replace(query, QString());
    return text;
}

// Returns an empty string when no file name can be formed, which writeFile takes as "can never be
// stored". The media ID becomes part of the name, so one holding a slash or a dot is refused.
// Equal date, time and media ID give the same path, and the later picture then replaces the
// earlier one.
QString Camera::picturePath(const Registration& reg) const
{
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!reg.datetime().isValid() || !hexDigits.match(reg.media()).hasMatch())
        return {};
    return QStringLiteral("%1/%2/%3-%4-%5.jpg")
        .arg(m_absCameraFolder, reg.dateStr(), reg.dateStrYMD(), reg.timeStrHMS(), reg.media());
}

// Serves live, joined and buffered pictures alike, told apart by the row ID. A stored picture
// leaves the buffer if it came from there; a live one that fails goes into it; one without a
// possible path is not kept at all.
void Camera::writeFile(Registration reg, QByteArray image)
{
    // Every client gets the picture, whether or not it can be stored.
    emit sigImageAvailable(m_index, image, reg);

    // A row ID of -1 marks a registration that has no row in the buffer database, as joinImages
    // sets it for a picture rebuilt from its key.
    const bool buffered = reg.rowid() != -1;
    const QString path = picturePath(reg);
    if (path.isEmpty()) {
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral(
                "No picture file for registration %1 (%2): its media ID is not hex digits or its date is not valid.")
                .arg(reg.raw(), regText(reg)));
        // Such a row could never be stored and would hold up the rows behind it.
        if (buffered) {
            LOG_WRITE(LogInfo, fmtOutput(),
                QStringLiteral("Deleting registration %1 (%2) from buffer database.").arg(reg.raw(), regText(reg)));
            // The delete goes out before the request, so that the buffer does not answer with the
            // same row again.
            emit sigBufferDelete(reg);
            emit sigBufferReguest();
        }
        return;
    }
    if (!storeFile(path, image)) {
        // A buffered picture that fails again stays in the buffer as it is.
        if (!buffered) {
            LOG_WRITE(LogInfo, fmtOutput(),
                QStringLiteral("Sending registration %1 (%2) to buffer database.").arg(reg.raw(), regText(reg)));
            emit sigBufferWrite(reg, image);
        }
        // No request is sent after a failure. Asking again at once could bring the same picture
        // back and repeat the failure without end; the next picture that is stored asks again.
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Image saved."));
    if (buffered) {
        LOG_WRITE(LogInfo, fmtOutput(),
            QStringLiteral("Deleting registration %1 (%2) from buffer database.").arg(reg.raw(), regText(reg)));
        emit sigBufferDelete(reg);
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Asking buffer database for registrations."));
    // The folder has just proved writable, so the buffer is asked for more. Its answer comes back
    // through onBufferResponse to writeFile, and the waiting pictures are worked off one after
    // another until a store fails or nothing is left.
    emit sigBufferReguest();
}

bool Camera::storeFile(const QString& path, const QByteArray& image)
{
    const QString dayFolder = QFileInfo(path).path();
    // mkpath() also succeeds for a folder that exists. Going in two steps makes the log name the
    // folder that failed.
    for (const QString& folder : {m_absCameraFolder, dayFolder}) {
        if (!QDir().mkpath(folder)) {
            LOG_WRITE(LogError, fmtOutput(), QStringLiteral("Unable to create folder ") + folder);
            return false;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOG_WRITE(LogError, fmtOutput(), QStringLiteral("Unable to create file ") + path);
        return false;
    }
    qint64 written = file.write(image);
    // write() may only fill QFile's own buffer, so a full disk can show up as late as the flush.
    // Setting -1 makes the size check below fail even when write() reported every byte.
    if (!file.flush())
        written = -1;
    if (written != image.size()) {
        LOG_WRITE(LogError, fmtOutput(),
            QStringLiteral("Unable to write file %1, size: %2, written: %3").arg(path).arg(image.size()).arg(written));
        return false;
    }
    return true;
}

// The registration comes with its row ID, by which writeFile knows that this picture must be
// deleted from the buffer once stored and not written to it again.
void Camera::onBufferResponse(Registration reg, QByteArray image)
{
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Buffered registration: %1 (%2)").arg(reg.raw(), regText(reg)));
    writeFile(reg, image);
}

// Collects the members' pictures per registration and joins them as soon as the last one is in.
// With three members, the first two pictures only wait; the third makes got equal expected and the
// set is joined and removed.
void Camera::onImage(int idxCam, QByteArray imgData, Registration reg)
{
    if (!m_multi) {
        LOG_WRITE(LogDebug, fmtOutput(), QStringLiteral("Ignoring multicam image."));
        return;
    }
    if (!m_members.contains(idxCam)) {
        LOG_WRITE(LogDebug, fmtOutput(), QStringLiteral("Ignoring multicam image from camera idx %1").arg(idxCam));
        return;
    }
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Accepting multicam image from camera idx %1").arg(idxCam));
    // One timer serves all sets, so a member picture for one registration also puts off the
    // timeout of the others.
    m_setTimer->stop();

    const QString key = reg.raw();
    auto set = m_imageSets.find(key);
    if (set == m_imageSets.end()) {
        LOG_WRITE(LogInfo, fmtOutput(),
            QStringLiteral("Storing image for new registration %1 from camera idx %2").arg(key).arg(idxCam));
        set = m_imageSets.insert(key, {});
    } else {
        LOG_WRITE(LogInfo, fmtOutput(),
            QStringLiteral("Appending image for existing registration %1 from camera idx %2").arg(key).arg(idxCam));
    }
    // A second picture from the same camera replaces the first, so the size counts different
    // cameras and not arrivals.
    set->insert(idxCam, imgData);

    const int got = set->size();
    const int expected = m_members.size();
    LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Got %1 image(s) from %2 cameras.").arg(got).arg(expected));
    if (got == expected) {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("All multicam images arrived. Joining images."));
        joinImages(reg, true);
    } else {
        LOG_WRITE(LogInfo, fmtOutput(), QStringLiteral("Waiting for %1 more image(s).").arg(expected - got));
    }
    // Restarted even after a complete set, because pictures for other registrations may still be
    // waiting.
    m_setTimer->start();
}

// Rebuilds the registration from the key alone. The row ID -1 makes writeFile treat the result as
// a live picture, which goes to the buffer if it cannot be stored.
void Camera::joinImages(QString reg, bool bRemove)
{
    joinImages(Registration(reg, -1), bRemove);
}

// Places the pictures left to right in ascending camera index, aligned at the top. Pictures of
// 640x480 and 800x600 give a canvas of 1440x600: the second starts at x = 640, and the 120 lines
// under the first stay black. A missing member leaves no gap, and a key without pictures writes
// nothing.
void Camera::joinImages(Registration reg, bool bRemove)
{
    const QString key = reg.raw();
    const QMap<int, QByteArray> pictures = m_imageSets.value(key);
    QVector<QImage> row;
    int width = 0;
    int height = 0;
    for (int member : m_members) {
        const auto picture = pictures.constFind(member);
        if (picture == pictures.cend())
            continue;
        // A body that is not a picture adds an empty image.
        const QImage image = QImage::fromData(*picture);
        row.append(image);
        width += image.width();
        height = std::max(height, image.height());
    }
    if (!row.isEmpty()) {
        QByteArray bytes;
        QImage canvas(width, height, QImage::Format_RGB16);
        // QImage is null for a width or height of 0, which happens when none of the bodies could
        // be decoded; there is nothing to paint on then.
        if (!canvas.isNull()) {
            canvas.fill(QColor(0, 0, 0, 255));
            QPainter painter(&canvas);
            int x = 0;
            for (const QImage& image : qAsConst(row)) {
                painter.drawImage(x, 0, image);
                x += image.width();
            }
            // The painter must let go of the canvas before the image is saved.
            painter.end();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The format is named because a buffer has no file extension to take it from.
            canvas.save(&buffer, "JPG");
        }
        writeFile(reg, bytes);
    }
    if (bRemove)
        m_imageSets.remove(key);
}

// Runs when no member picture has come for the whole interval, and saves each incomplete set with
// the pictures it has. A picture that arrives later for one of these registrations starts a new
// set.
void Camera::cleanupTimeout()
{
    m_setTimer->stop();
    for (const QString& key : m_imageSets.keys()) {
        if (m_imageSets.value(key).size() == m_members.size())
            continue;
        LOG_WRITE(LogWarning, fmtOutput(),
            QStringLiteral("Cleanup timeout. Saving incomplete image for registration ") + key);
        // The set is not removed here, as all of them are cleared together after the loop.
        joinImages(key, false);
    }
    m_imageSets.clear();
    m_setTimer->start();
}
