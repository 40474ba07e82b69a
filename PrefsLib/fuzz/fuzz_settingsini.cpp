// Arbitrary bytes as a hand-edited INI file, read through every reader. The input's lines become the values
// of every known key in turn (so that the readers' conversions, clamps and number lists see them), and the
// whole input follows as raw text.

#include "settingsini.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVector>

namespace {

// One entry to write: a group with its index already filled in, and a key inside it.
struct Key
{
    QByteArray group;
    QByteArray key;
};

// Goes through the table twice because a key row carries only the Word of its group: the first
// pass maps each Word to its group text, the second looks it up. With the passes reversed the keys
// would get empty groups.
QVector<Key> everyKey()
{
    QMap<QByteArray, QByteArray> groups;
    QVector<Key> keys;
#define PREFS_GROUP(Word, group) groups[#Word] = group;
#define PREFS_GROUP_READONLY(Word, group) groups[#Word] = group;
// readEverything asks for index 1, so a pattern such as Camera%1 has to become Camera1 for the
// values to be read.
#define PREFS_INDEXED_GROUP(Word, Index, pattern) groups[#Word] = QByteArray(pattern).replace("%1", "1");
#include "settingskeys.def"
#define PREFS_KEY(Word, Name, key, Type, Arg, Default) keys.append({groups[#Word], key});
#define PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default) keys.append({groups[#Word], key});
#define PREFS_INDEXED_KEY(Word, Index, Name, key, Type, Arg, Default) keys.append({groups[#Word], key});
#define PREFS_RECT_KEY(Word, Name, key, left, top, width, height) keys.append({groups[#Word], key});
#include "settingskeys.def"
    // Keys of accessors written by hand, which the table does not generate. The camera's Terminal1
    // and Terminal2 are read only when the line given to Terminals names 1 or 2.
    const QVector<Key> ownRules {
        {"Console", "WindowPos_Gate"},
        {"Console", "ImageRows"},
        {"Console", "ImageColumns"},
        {"Console", "AdminLock"},
        {"Console", "Lang"},
        {"DirCmdTerm1", "Name1"},
        {"DirCmdTerm1", "List1"},
        {"Terminal1", "OnLine"},
        {"Database1", "Port"},
        {"Camera1", "Name"},
        {"Camera1", "Port"},
        {"Camera1", "Cameras"},
        {"Camera1", "Terminals"},
        {"Camera1", "Terminal1"},
        {"Camera1", "Terminal2"},
    };
    return keys + ownRules;
}

void readEverything(Settings& s)
{
#define PREFS_KEY(Word, Name, key, Type, Arg, Default) s.value##Word##Name();
#define PREFS_KEY_READONLY(Word, Name, key, Type, Arg, Default) s.value##Word##Name();
#define PREFS_INDEXED_KEY(Word, Index, Name, key, Type, Arg, Default) s.value##Word##Name(1);
#define PREFS_RECT_KEY(Word, Name, key, left, top, width, height) s.value##Word##Name();
#include "settingskeys.def"
    s.valueConsoleWindowPos(QStringLiteral("Gate"));
    s.valueConsoleImageRows();
    s.valueConsoleImageColumns();
    s.valueConsoleAdminLock();
    s.valueConsoleLang();
    s.valueTermDirCmdName(1, 1);
    s.valueTermDirCmdList(1, 1);
    s.valueTerminalName(1);
    s.valueTerminalOnLine(1);
    s.valueDatabasePort(1);
    s.valueCameraName(1);
    s.valueCameraPort(1);
    s.valueCameraCameras(1);
    s.valueCameraTermAct(1);
}

QByteArray iniText(const QByteArray& input)
{
    static const QVector<Key> keys = everyKey();
    const QList<QByteArray> values = input.split('\n');
    QByteArray text;
    QByteArray group;
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i].group != group) {
            group = keys[i].group;
            text += '[' + group + "]\n";
        }
        text += keys[i].key + '=' + values[i % values.size()] + '\n';
    }
    // The raw input continues the last group written until it opens one of its own.
    return text + input;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static int files = 0;
    // A new name each time: QSettings keeps parsed files by name and checks only their size and time.
    const QString path = dir.filePath(QStringLiteral("prog%1.ini").arg(++files));
    {
        // The block closes and so flushes the file before the settings object opens it by name.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(iniText(QByteArray(reinterpret_cast<const char*>(data), int(size))));
    }
    {
        // Destroyed before the file is removed, as ~Settings() still syncs with it.
        SettingsIni settings(path);
        readEverything(settings);
    }
    QFile::remove(path);
    return 0;
}
