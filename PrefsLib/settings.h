#pragma once

#include "prefslib_global.h"

#include <QByteArray>
#include <QMap>
#include <QRect>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <mutex>

// QSettings with typed accessors, one pair per configuration key, grouped as the INI file is.
//
// Several threads share the process-wide instance, and the current group is state of the QSettings
// object: each accessor therefore holds the instance's lock over its whole enter-group, read-or-write,
// leave-group sequence, and so does QSettings' own write-back. The lock is recursive because the
// readers with a fallback call other accessors; it is a pthread mutex so that ThreadSanitizer sees it.
class PREFSLIB_EXPORT Settings : public QSettings
{
    Q_OBJECT

public:
    explicit Settings(const QString& organization, const QString& application = QString(), QObject* parent = nullptr);
    Settings(const QString& fileName, Format format, QObject* parent = nullptr);
    Settings(Format format, Scope scope, const QString& organization, const QString& application = QString(),
        QObject* parent = nullptr);
    Settings(
        Scope scope, const QString& organization, const QString& application = QString(), QObject* parent = nullptr);
    ~Settings() override;

    // The credential a camera uses when its Username or Password is absent; the console also starts new
    // camera and database entries with it. It is a secret: nothing may log it.
    static QString defaultCredential();

    // Generic access: the group forms enter the group, read or write the key and leave the group;
    // the key forms work at the current level (the top of the file between two accessor calls).
    QVariant value(const QString& group, const QString& key, const QVariant& defaultValue);
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant());
    void setValue(const QString& group, const QString& key, const QVariant& value);
    void setValue(const QString& key, const QVariant& value);
    // Writes the changes back; false when they could not be saved (status() is then AccessError, and stays
    // so). A change that cannot be saved stays readable in this process (QSettings keeps it for every
    // instance on the file), so the failure is also reported as a Qt warning, once per file, whether it
    // happens here, in the write-back that QSettings posts itself, or when the object is destroyed.
    bool sync();

    // Group accessors and the plain typed accessors, from the table in settingskeys.def.
#define PREFS_GROUP_READONLY(Word, group) QVariant value##Word(const QString& key, const QVariant& defaultValue);
#define PREFS_GROUP(Word, group)                                                                                       \
    PREFS_GROUP_READONLY(Word, group)                                                                                  \
    void setValue##Word(const QString& key, const QVariant& value);
#define PREFS_INDEXED_GROUP(Word, Index, pattern)                                                                      \
    QVariant value##Word(Index index, const QString& key, const QVariant& defaultValue);                               \
    void setValue##Word(Index index, const QString& key, const QVariant& value);
#define PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default)                                                        \
    Type value##Word##Name(Arg defaultValue = Type(Default));
#define PREFS_KEY(Word, Name, key, Type, Arg, Default)                                                                 \
    PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default)                                                            \
    void setValue##Word##Name(Arg value);
#define PREFS_INDEXED_KEY(Word, Index, Name, key, Type, Arg, Default)                                                  \
    Type value##Word##Name(Index index, Arg defaultValue = Type(Default));                                             \
    void setValue##Word##Name(Index index, Arg value);
#define PREFS_RECT_KEY(Word, Name, key, left, top, width, height)                                                      \
    QRect value##Word##Name();                                                                                         \
    void setValue##Word##Name(QRect rect);
#include "settingskeys.def"

    // [Service] MaxClientsPerAddress: the clients one address may have admitted at once, over RPC and
    // through the web bridge each; 0, a negative number or text reads as the default.
    int valueServiceMaxClientsPerAddress(int defaultValue = 64);

    // [Console]: the geometry of a named window under "WindowPos_<name>" (built in: 40, 40, 800 x 500).
    QRect valueConsoleWindowPos(QString name);
    void setValueConsoleWindowPos(QString name, QRect rect);
    // The image grid is at most 4 rows by 5 columns; smaller values are kept.
    int valueConsoleImageRows(int defaultValue = 4);
    void setValueConsoleImageRows(int rows);
    int valueConsoleImageColumns(int defaultValue = 5);
    void setValueConsoleImageColumns(int columns);
    // A lock time of 0 or less reads as the default and is stored as 30 minutes.
    int valueConsoleAdminLock(int defaultValue = 30);
    void setValueConsoleAdminLock(int minutes);
    // A negative language reads as 0 (English).
    int valueConsoleLang(int defaultValue = 0);
    void setValueConsoleLang(int lang);

    // [DirCmdTerm<terminal>]: direct-command list k is "Name<k>" and "List<k>", one byte per command
    // index, each index at most once.
    QString valueTermDirCmdName(uint terminal, uint list, const QString& defaultValue = QStringLiteral("DirCmd"));
    void setValueTermDirCmdName(uint terminal, uint list, const QString& name);
    QByteArray valueTermDirCmdList(uint terminal, uint list);
    void setValueTermDirCmdList(uint terminal, uint list, const QByteArray& commands);

    // [Terminal<n>] Name with its fallback: the serial port of a serial terminal, "host:port" otherwise.
    QString valueTerminalName(int index, const QString& defaultValue = QString());
    // [Terminal<n>] OnLine, stored as 1 or 0: only 1 is on-line, and nothing is while [Service] Maintenance is set.
    bool valueTerminalOnLine(int index, bool defaultValue = true);
    void setValueTerminalOnLine(int index, bool onLine);

    // [Database<n>] Port is written unsigned and read signed.
    int valueDatabasePort(int index, uint defaultValue = 0);
    void setValueDatabasePort(int index, uint port);

    // [Camera<n>] Name, trimmed, or "Camera<n>" when blank; Port, or the protocol's port when 0.
    QString valueCameraName(int index, const QString& defaultValue = QString());
    void setValueCameraName(int index, const QString& name);
    uint valueCameraPort(int index, const uint& defaultValue = 0);
    void setValueCameraPort(int index, const uint& port);
    // The cameras whose pictures are joined with this one's, and the activity codes per terminal that
    // trigger a snapshot ("Terminals" lists the terminals, "Terminal<k>" the codes of terminal k).
    QSet<int> valueCameraCameras(int index);
    void setValueCameraCameras(int index, const QSet<int>& cameras);
    void clearValueCameraCameras(int index);
    QMap<int, QSet<int>> valueCameraTermAct(int index);
    void setValueCameraTermAct(int index, const QMap<int, QSet<int>>& termAct);
    void clearValueCameraTermAct(int index);

protected:
    bool event(QEvent* event) override;
    // PrefsLib lies below the log, so it reports through Qt's message handler, which the programs route where
    // they want; each text once, as every later use of the same file fails alike.
    static void warnOnce(const QString& text);

private:
    void reportUnsaved();

    std::recursive_mutex m_mutex;
};
