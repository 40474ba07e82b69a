/*
 * Turns typed reads and writes into QSettings entries. A typed accessor calls its group's
 * accessor, which calls the value() or setValue() overload that takes a group, and that one locks,
 * enters the group and reaches the store. The macros before the include of settingskeys.def
 * generate the plain accessors from its rows; the functions after it are written by hand and add
 * limits, fallbacks and number lists. Accessors that combine several keys take the recursive mutex
 * first, so that no other thread writes between their steps. Saving happens in sync() or in the
 * posted update event, and both then check for a failed write.
 */
#include "settings.h"

#include <QEvent>
#include <QStringList>

#include <set>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The conversions never check success: text under a number key reads 0, not the default.
template<typename T> T fromVariant(const QVariant& value);
// A negative number in the file does not parse as unsigned and reads 0.
template<> uint fromVariant<uint>(const QVariant& value)
{
    return value.toUInt();
}
template<> int fromVariant<int>(const QVariant& value)
{
    return value.toInt();
}
// For text, QVariant takes only an empty string, "0" and "false" as false, so "no" reads true.
template<> bool fromVariant<bool>(const QVariant& value)
{
    return value.toBool();
}
// An unquoted comma in an INI value makes QSettings return a string list, and toString() of a list
// with several entries is empty.
template<> QString fromVariant<QString>(const QVariant& value)
{
    return value.toString();
}

// A number list is stored as a string list with one base-10 entry per number, in the container's order.
template<typename Container> QVariant toNumberList(const Container& numbers)
{
    // Strings, not a list of int: QSettings writes a string list to an INI file as plain
    // comma-separated text, which can be edited by hand, and other list types in an encoded form.
    QStringList entries;
    for (const auto number : numbers)
        entries << QString::number(number);
    return entries;
}

// The entries of a stored number list, repeated entries dropped (the first stays); an absent key has none.
QStringList numberListEntries(const QVariant& stored)
{
    // A value without a comma arrives as a single string and becomes a list of one entry. An empty
    // value becomes one empty entry, which the number parsers then skip.
    QStringList entries = stored.toStringList();
    // Entries are compared as text, so "7" and "07" both stay.
    entries.removeDuplicates();
    return entries;
}

// The entries that parse as signed base-10 numbers, in stored order; the others are skipped.
QList<int> toIntList(const QVariant& stored)
{
    QList<int> numbers;
    for (const QString& entry : numberListEntries(stored)) {
        bool ok = false;
        // A failed conversion also returns 0, so ok is what tells a stored 0 from text: "3, x, -4"
        // gives 3 and -4.
        const int number = entry.toInt(&ok, 10);
        if (ok)
            numbers << number;
    }
    return numbers;
}

// The set also merges entries that differ as text but not as numbers, such as "7" and "07".
QSet<int> toIntSet(const QVariant& stored)
{
    const QList<int> numbers = toIntList(stored);
    return QSet<int>(numbers.begin(), numbers.end());
}

} // namespace

Settings::Settings(const QString& organization, const QString& application, QObject* parent)
    : QSettings(organization, application, parent)
{
}

Settings::Settings(const QString& fileName, Format format, QObject* parent)
    : QSettings(fileName, format, parent)
{
}

Settings::Settings(Format format, Scope scope, const QString& organization, const QString& application, QObject* parent)
    : QSettings(format, scope, organization, application, parent)
{
}

Settings::Settings(Scope scope, const QString& organization, const QString& application, QObject* parent)
    : QSettings(scope, organization, application, parent)
{
}

// The sync has to run in this body: once it ends, m_mutex is gone and the base destructor can no
// longer report a failed write.
Settings::~Settings()
{
    // QSettings' own destructor would write the last changes back without a word.
    sync();
}

QString Settings::defaultCredential()
{
    return QStringLiteral("plumbeto");
}

QVariant Settings::value(const QString& group, const QString& key, const QVariant& defaultValue)
{
    const Lock locked(m_mutex);
    // beginGroup() nests inside whatever group is open, so the result is the intended group only
    // when no other group is open on this object. endGroup() must follow on the same path.
    beginGroup(group);
    const QVariant result = QSettings::value(key, defaultValue);
    endGroup();
    return result;
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue)
{
    const Lock locked(m_mutex);
    return QSettings::value(key, defaultValue);
}

// Changes only the store in memory and makes QSettings post an update request; the file is written
// when that event arrives or sync() is called.
void Settings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    const Lock locked(m_mutex);
    beginGroup(group);
    QSettings::setValue(key, value);
    endGroup();
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    const Lock locked(m_mutex);
    QSettings::setValue(key, value);
}

bool Settings::sync()
{
    const Lock locked(m_mutex);
    QSettings::sync();
    reportUnsaved();
    // Only refused access counts as not saved. A format error still returns true.
    return status() != AccessError;
}

// Both callers hold m_mutex, so the status read here belongs to the write that has just finished.
void Settings::reportUnsaved()
{
    // A format error comes from reading the file; writing replaces it. A store without a file said so when it
    // was made.
    if (status() != AccessError || fileName().isEmpty())
        return;
    // The path is part of the text that warnOnce() compares, so each file that cannot be written
    // gets its own warning.
    warnOnce(
        QStringLiteral("Settings cannot be saved to %1 (no write access): the changes hold only until the program ends")
            .arg(fileName()));
}

void Settings::warnOnce(const QString& text)
{
    // Shared by all instances in the process, whose own m_mutex objects do not exclude one
    // another; hence the separate mutex.
    static std::mutex mutex;
    static std::set<QString> reported;
    {
        // Held only for the lookup. The message handler runs unlocked, because one that came back
        // into warnOnce() would deadlock on this non-recursive mutex.
        const std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(text).second)
            return;
    }
    // The text is passed as an argument, as a percent sign in a path would otherwise be taken as a
    // format.
    qWarning("%s", qPrintable(text));
}

bool Settings::event(QEvent* event)
{
    // QSettings writes its pending changes back when its posted update request arrives in the owner
    // thread; that write-back must not interleave with an accessor in another thread. The lock is taken
    // before the event is even read: the request was posted by an accessor holding it. Any other event
    // (a deferred delete among them) runs unlocked, as the object may not outlive it.
    std::unique_lock<std::recursive_mutex> locked(m_mutex);
    if (event->type() != QEvent::UpdateRequest) {
        locked.unlock();
        return QSettings::event(event);
    }
    // The event result does not say whether the write worked, so the status is checked afterwards,
    // still under the lock.
    const bool result = QSettings::event(event);
    reportUnsaved();
    return result;
}

// Word becomes part of the method name and group is the INI section: the Console row yields
// valueConsole(key, defaultValue). The group must be a string literal, as QStringLiteral accepts
// nothing else.
#define PREFS_GROUP_READONLY(Word, group)                                                                              \
    QVariant Settings::value##Word(const QString& key, const QVariant& defaultValue)                                   \
    {                                                                                                                  \
        return value(QStringLiteral(group), key, defaultValue);                                                        \
    }
// Adds the setter to the read-only form, so a group declared read-only has no setter and a write
// through it does not compile.
#define PREFS_GROUP(Word, group)                                                                                       \
    PREFS_GROUP_READONLY(Word, group)                                                                                  \
    void Settings::setValue##Word(const QString& key, const QVariant& value)                                           \
    {                                                                                                                  \
        setValue(QStringLiteral(group), key, value);                                                                   \
    }
// The index replaces %1 in the pattern: "Camera%1" with 2 opens [Camera2]. It is not
// range-checked; an unused index simply names a group without keys, and reads from it give the
// default.
#define PREFS_INDEXED_GROUP(Word, Index, pattern)                                                                      \
    QVariant Settings::value##Word(Index index, const QString& key, const QVariant& defaultValue)                      \
    {                                                                                                                  \
        return value(QStringLiteral(pattern).arg(index), key, defaultValue);                                           \
    }                                                                                                                  \
    void Settings::setValue##Word(Index index, const QString& key, const QVariant& value)                              \
    {                                                                                                                  \
        setValue(QStringLiteral(pattern).arg(index), key, value);                                                      \
    }
// The default travels as a QVariant of the same Type and passes through the same conversion as a
// stored value. It applies only when the key is absent. Each Type used in the table needs a
// fromVariant specialization above, because the general template has no body.
#define PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default)                                                        \
    Type Settings::value##Word##Name(Arg defaultValue)                                                                 \
    {                                                                                                                  \
        return fromVariant<Type>(value##Word(QStringLiteral(key), QVariant::fromValue<Type>(defaultValue)));           \
    }
// Arg is the parameter type and Type the stored one; naming Type in fromValue keeps the variant's
// type independent of how the argument is passed.
#define PREFS_KEY(Word, Name, key, Type, Arg, Default)                                                                 \
    PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default)                                                            \
    void Settings::setValue##Word##Name(Arg value)                                                                     \
    {                                                                                                                  \
        setValue##Word(QStringLiteral(key), QVariant::fromValue<Type>(value));                                         \
    }
// Same conversions as the unindexed form, with the index handed on to the group accessor.
#define PREFS_INDEXED_KEY(Word, Index, Name, key, Type, Arg, Default)                                                  \
    Type Settings::value##Word##Name(Index index, Arg defaultValue)                                                    \
    {                                                                                                                  \
        return fromVariant<Type>(value##Word(index, QStringLiteral(key), QVariant::fromValue<Type>(defaultValue)));    \
    }                                                                                                                  \
    void Settings::setValue##Word##Name(Index index, Arg value)                                                        \
    {                                                                                                                  \
        setValue##Word(index, QStringLiteral(key), QVariant::fromValue<Type>(value));                                  \
    }
// The rectangle is stored as a QRect variant. Text that is not a rectangle gives a null QRect, not
// the built-in one, which serves only an absent key.
#define PREFS_RECT_KEY(Word, Name, key, left, top, width, height)                                                      \
    QRect Settings::value##Word##Name()                                                                                \
    {                                                                                                                  \
        return value##Word(QStringLiteral(key), QRect(left, top, width, height)).toRect();                             \
    }                                                                                                                  \
    void Settings::setValue##Word##Name(QRect rect)                                                                    \
    {                                                                                                                  \
        setValue##Word(QStringLiteral(key), rect);                                                                     \
    }
#include "settingskeys.def"

// The name goes into the key unchanged, so "Gate" uses WindowPos_Gate, and the setter must be
// given the same spelling.
QRect Settings::valueConsoleWindowPos(QString name)
{
    return valueConsole(QStringLiteral("WindowPos_%1").arg(name), QRect(40, 40, 800, 500)).toRect();
}

void Settings::setValueConsoleWindowPos(QString name, QRect rect)
{
    setValueConsole(QStringLiteral("WindowPos_%1").arg(name), rect);
}

// Only the upper end is limited: 9 reads as 4, while 0 and negative numbers pass through to the
// caller. The limit covers defaultValue too.
int Settings::valueConsoleImageRows(int defaultValue)
{
    return qMin(valueConsole(QStringLiteral("ImageRows"), defaultValue).toInt(), 4);
}

// Stored as given; the limit is applied on reading.
void Settings::setValueConsoleImageRows(int rows)
{
    setValueConsole(QStringLiteral("ImageRows"), rows);
}

// As for the rows, with 5 as the upper limit and no lower one.
int Settings::valueConsoleImageColumns(int defaultValue)
{
    return qMin(valueConsole(QStringLiteral("ImageColumns"), defaultValue).toInt(), 5);
}

void Settings::setValueConsoleImageColumns(int columns)
{
    setValueConsole(QStringLiteral("ImageColumns"), columns);
}

// Text converts to 0 and so takes the same path as a stored 0. The default itself is not checked:
// a caller passing 0 can get 0 back.
int Settings::valueServiceMaxClientsPerAddress(int defaultValue)
{
    const int clients = valueService(QStringLiteral("MaxClientsPerAddress"), defaultValue).toInt();
    return clients > 0 ? clients : defaultValue;
}

int Settings::valueConsoleAdminLock(int defaultValue)
{
    const int minutes = valueConsole(QStringLiteral("AdminLock"), defaultValue).toInt();
    return minutes > 0 ? minutes : defaultValue;
}

// The replacement is a fixed 30, whatever default a reader passes.
void Settings::setValueConsoleAdminLock(int minutes)
{
    setValueConsole(QStringLiteral("AdminLock"), minutes > 0 ? minutes : 30);
}

// There is no upper limit, so a caller can receive a number for which it has no language.
int Settings::valueConsoleLang(int defaultValue)
{
    return qMax(valueConsole(QStringLiteral("Lang"), defaultValue).toInt(), 0);
}

// A negative number is stored as it is and becomes 0 only on reading.
void Settings::setValueConsoleLang(int lang)
{
    setValueConsole(QStringLiteral("Lang"), lang);
}

QString Settings::valueTermDirCmdName(uint terminal, uint list, const QString& defaultValue)
{
    return valueTermDirCmd(terminal, QStringLiteral("Name%1").arg(list), defaultValue).toString();
}

void Settings::setValueTermDirCmdName(uint terminal, uint list, const QString& name)
{
    setValueTermDirCmd(terminal, QStringLiteral("Name%1").arg(list), name);
}

QByteArray Settings::valueTermDirCmdList(uint terminal, uint list)
{
    QByteArray commands;
    for (const QString& entry : numberListEntries(valueTermDirCmd(terminal, QStringLiteral("List%1").arg(list), {}))) {
        bool ok = false;
        // Text and negative numbers fail to parse and are skipped. Of the others only the low byte
        // is kept, so 300 gives 44.
        const uint number = entry.toUInt(&ok, 10);
        if (ok)
            commands.append(char(number & 0xFF));
    }
    return commands;
}

void Settings::setValueTermDirCmdList(uint terminal, uint list, const QByteArray& commands)
{
    QStringList entries;
    // char may be signed: without the quint8 cast, byte 200 would be written as -56, which the
    // reader's unsigned parse skips.
    for (const char command : commands)
        entries << QString::number(quint8(command));
    entries.removeDuplicates();
    setValueTermDirCmd(terminal, QStringLiteral("List%1").arg(list), entries);
}

QString Settings::valueTerminalName(int index, const QString& defaultValue)
{
    // Up to four keys make up one name, so the lock spans them all and the parts come from the
    // same state.
    const Lock locked(m_mutex);
    // A name of blanks is a name: only an empty text falls back.
    const QString name = valueTerminalRealName(index, defaultValue);
    if (!name.isEmpty())
        return name;
    // An absent type reads 0 and is therefore treated as serial, with the port text as the name.
    if (valueTerminalType(index, 0) == 0)
        return valueTerminalPort(index, QStringLiteral("UNKNOWN"));
    // With neither host nor port stored this gives "UNKNOWN:1001". The two-argument arg() fills
    // both places in one pass, so a "%2" inside the host is left alone.
    return QStringLiteral("%1:%2").arg(
        valueTerminalHost(index, QStringLiteral("UNKNOWN")), QString::number(valueTerminalPortInt(index, 1001)));
}

bool Settings::valueTerminalOnLine(int index, bool defaultValue)
{
    const Lock locked(m_mutex);
    const bool maintenance = valueServiceMaintenance(false);
    // The default is turned into 1 or 0 to match the stored form. The comparison below is exact,
    // so 2 is off-line, and so is text, which reads 0.
    const uint onLine
        = valueTerminal(index, QStringLiteral("OnLine"), QVariant::fromValue<uint>(defaultValue ? 1 : 0)).toUInt();
    return onLine == 1 && !maintenance;
}

// Maintenance goes into the stored value: true passed during maintenance stores 0, and the
// terminal stays off-line after maintenance ends until it is set again.
void Settings::setValueTerminalOnLine(int index, bool onLine)
{
    const Lock locked(m_mutex);
    const bool maintenance = valueServiceMaintenance(false);
    setValueTerminal(index, QStringLiteral("OnLine"), onLine && !maintenance ? 1 : 0);
}

int Settings::valueDatabasePort(int index, uint defaultValue)
{
    return valueDatabase(index, QStringLiteral("Port"), defaultValue).toInt();
}

void Settings::setValueDatabasePort(int index, uint port)
{
    setValueDatabase(index, QStringLiteral("Port"), port);
}

// Trimming comes after the default is applied, so a blank default also falls back: index 3 gives
// "Camera3".
QString Settings::valueCameraName(int index, const QString& defaultValue)
{
    const QString name = valueCamera(index, QStringLiteral("Name"), defaultValue).toString().trimmed();
    return name.isEmpty() ? QStringLiteral("Camera%1").arg(index) : name;
}

// Stored untrimmed; the reader trims.
void Settings::setValueCameraName(int index, const QString& name)
{
    setValueCamera(index, QStringLiteral("Name"), name);
}

uint Settings::valueCameraPort(int index, const uint& defaultValue)
{
    // Port and protocol are read under one lock so that the fallback port matches the protocol of
    // the same moment.
    const Lock locked(m_mutex);
    const uint port = valueCamera(index, QStringLiteral("Port"), defaultValue).toUInt();
    // An absent key with the default of 0, a stored 0 and text all reach the fallback. A non-zero
    // defaultValue is returned for an absent key before the protocol is looked at.
    if (port != 0)
        return port;
    // An absent protocol reads 0 and so gives 80. An unlisted protocol gives 0, which callers must
    // take as no port.
    switch (valueCameraProtocol(index, 0)) {
    case 0:
        return 80;
    case 1:
        return 21;
    default:
        return 0;
    }
}

void Settings::setValueCameraPort(int index, const uint& port)
{
    setValueCamera(index, QStringLiteral("Port"), port);
}

QSet<int> Settings::valueCameraCameras(int index)
{
    return toIntSet(valueCamera(index, QStringLiteral("Cameras"), {}));
}

// A QSet has no fixed order, so the same cameras may be written in a different order each time.
void Settings::setValueCameraCameras(int index, const QSet<int>& cameras)
{
    setValueCamera(index, QStringLiteral("Cameras"), toNumberList(cameras));
}

// The key stays, with an empty value. It reads back as one empty entry that is no number, hence as
// an empty set.
void Settings::clearValueCameraCameras(int index)
{
    setValueCamera(index, QStringLiteral("Cameras"), QString());
}

QMap<int, QSet<int>> Settings::valueCameraTermAct(int index)
{
    const Lock locked(m_mutex);
    QMap<int, QSet<int>> termAct;
    // Terminals decides which lists are read: with Terminals "1, 2", Terminal1 "5, 6" and
    // Terminal2 empty, the result is 1 with {5, 6}. A Terminal3 key would be ignored.
    for (const int terminal : toIntList(valueCamera(index, QStringLiteral("Terminals"), {}))) {
        const QSet<int> activities = toIntSet(valueCamera(index, QStringLiteral("Terminal%1").arg(terminal), {}));
        // A terminal without activity codes triggers nothing and is left out.
        if (!activities.isEmpty())
            termAct.insert(terminal, activities);
    }
    return termAct;
}

void Settings::setValueCameraTermAct(int index, const QMap<int, QSet<int>>& termAct)
{
    // Held over the whole write, so a reader in another thread does not find the new terminals
    // with their old codes.
    const Lock locked(m_mutex);
    // Lists of terminals no longer in the map stay in the store, but nothing reads them while
    // Terminals leaves them out.
    setValueCamera(index, QStringLiteral("Terminals"), toNumberList(termAct.keys()));
    for (auto it = termAct.cbegin(); it != termAct.cend(); ++it)
        setValueCamera(index, QStringLiteral("Terminal%1").arg(it.key()), toNumberList(it.value()));
}

// Emptying the index is enough to make valueCameraTermAct() return an empty map. The Terminal<k>
// lists remain and count again if Terminals names them later.
void Settings::clearValueCameraTermAct(int index)
{
    setValueCamera(index, QStringLiteral("Terminals"), QString());
}
