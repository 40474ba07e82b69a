#pragma once

// One configured IP camera ([Camera<n>]). For the first registration of every live batch whose terminal
// and activity the camera is set up for, it fetches a JPEG snapshot over HTTP (after its delay),
// broadcasts it and stores it as <folder>/<yyyy-MM-dd>/<yyyyMMdd>-<HHmmss>-<media>.jpg. A picture it
// cannot store waits in the camera's picture buffer (buffCamera<n>.db3) until the next picture is stored.
//
// A camera whose Cameras setting lists two or more cameras is a multi-camera set: it asks its members
// for their pictures of the registration (sigGetImage), collects what they send back (sigImage), and
// joins them left to right, in ascending camera index, into one picture that it stores as its own.
// Requests and pictures between cameras travel through the owner, which relays both signals from every
// camera to every camera.

#include "snaplib_global.h"

#include "registration.h"
#include "registrationlist.h"

#include <backgroundthread.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVector>

class DatabaseBufferCamera;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class SNAPLIB_EXPORT Camera : public BackgroundThread
{
    Q_OBJECT

public:
    explicit Camera(int idx);
    // Ends the worker, then stops and deletes the picture buffer, which commits its rows.
    ~Camera() override;

signals:
    void sigLogWrite(int level, QString msg, quintptr threadId, void* sender);
    void sigBufferReguest();
    void sigBufferWrite(Registration reg, QByteArray image);
    void sigBufferDelete(Registration reg);
    void sigGetImage(int idxCam, Registration reg);
    void sigImage(int idxCam, QByteArray imgData, Registration reg);
    void sigImageAvailable(int idxCam, QByteArray imgData, Registration reg);

public slots:
    void authenticationRequired(QNetworkReply* reply, QAuthenticator* auth);
    void replyFinished(QNetworkReply* reply);
    void onNewReg(Registration reg);
    void onNewRegs(RegistrationList regList);
    void onBufferResponse(Registration reg, QByteArray image);
    void getImage(int idxCam, Registration reg);
    void onImage(int idxCam, QByteArray imgData, Registration reg);
    void joinImages(QString reg, bool bRemove = true);
    void joinImages(Registration reg, bool bRemove = true);
    void cleanupTimeout();

protected:
    QString fmtOutput() const;
    void writeFile(Registration reg, QByteArray image);

private slots:
    // The purpose travels with the download: a picture fetched for a set goes to the set, never to disk.
    void makeNetworkRequest(Registration reg, bool delayed = false, bool forSet = false);

private:
    // Why the camera ended a download itself.
    enum class Abort { None, TooLarge, TimedOut };
    struct Download
    {
        Registration reg;
        bool forSet = false;
        Abort abort = Abort::None;
    };

    void readSingleCameraSettings();
    // Fetches after the delay; a delay of 0 still goes through the event loop.
    void scheduleDownload(const Registration& reg, bool forSet);
    // Whether the batch's first registration is one this camera is set up to photograph (logs why not).
    bool triggers(const Registration& reg, int termIdx);
    void abortDownload(QNetworkReply* reply, Abort reason);
    // The reply's error text with the query of the request URL left out: a GV query carries the password.
    QString errorText(QNetworkReply* reply, const Download& download) const;
    // The stored picture's path, or empty when the registration cannot name a file (no valid date, or a
    // media ID that is not hex digits).
    QString picturePath(const Registration& reg) const;
    // Stores the picture at its path; false (logged) when a folder or the file cannot be written.
    bool storeFile(const QString& path, const QByteArray& image);
    QString regText(const Registration& reg) const;

    QString m_name;
    int m_index = 0;
    QString m_host;
    uint m_port = 0;
    QString m_userName;
    QString m_password;
    QString m_imagePath;
    QUrl m_url;
    bool m_multi = false;
    QVector<int> m_members; // the member set in ascending index
    uint m_delay = 0;
    QMap<QString, QMap<int, QByteArray>> m_imageSets;
    QNetworkAccessManager* m_networkAccess = nullptr;
    QString m_cameraFolder;
    QString m_absCameraFolder;
    bool m_gv = false;
    QHash<QNetworkReply*, Download> m_pendingDownloads;
    QMap<int, QSet<int>> m_terminalActivities;
    DatabaseBufferCamera* m_buffer = nullptr;
    QTimer* m_setTimer = nullptr;
};
