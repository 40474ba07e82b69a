/*
 * Both options end in one helper that opens the settings store, writes the value, syncs and closes
 * the store again, then turns the result into exit code 0 or 1. Setting reads the password first
 * and refuses an empty one before the store is opened. Clearing stores an empty value under the
 * same key.
 */
#include "accesspasswordoption.h"

#include "accesspassword.h"
#include "settingsini.h"

#include <QTextStream>

#include <termios.h>
#include <unistd.h>

namespace {

const QString accessPasswordKey = QStringLiteral("AccessPassword");

// Reads one line; on a terminal it asks for it and keeps it from showing.
QString readPassword(QTextStream& in)
{
    QTextStream err(stderr);
    termios saved = {};
    // The prompt and the echo change need a terminal whose settings were read, since those are put
    // back afterwards; piped input skips both.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        err << "Access password: " << Qt::flush;
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    const QString line = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the line is ended here.
        err << Qt::endl;
    }
    return line;
}

int writeSetting(const QString& value, const char* done)
{
    SettingsIniOpen();
    SettingsIni* settings = SettingsIniInstance();
    settings->setValueService(accessPasswordKey, value);
    const bool saved = settings->sync();
    // Fetched before the store closes, because the failure message needs it afterwards.
    const QString file = settings->fileName();
    SettingsIniClose();
    if (!saved) {
        QTextStream(stderr) << "Cannot write " << file << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << done << Qt::endl;
    return 0;
}

} // namespace

int setAccessPassword(QTextStream& in)
{
    const QString password = readPassword(in);
    // Input that ends without a line reads as empty too.
    if (password.isEmpty()) {
        QTextStream(stderr) << "An empty access password is refused; --clear-access-password removes it." << Qt::endl;
        return 1;
    }
    return writeSetting(AccessPassword::makeHash(password), "Access password set.");
}

int clearAccessPassword()
{
    return writeSetting(QString(), "Access password cleared: every client is admitted.");
}
