/*
 * Ties the service's life to its standard input, so that the parent process ends it by closing the
 * pipe.
 */
#include "hubtest.h"

#include "globalobject.h"
#include "manager.h"
#include "settingsini.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace HubTest {

int serve(QCoreApplication& app)
{
    SettingsIniOpen();
    LogOpen(nullptr);
    standAlone = true;
    Manager* manager = ManagerInstance();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // End of file gives 0; the notifier goes off because a closed pipe stays readable.
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    app.exec();
    manager->shutdown();
    LogClose();
    SettingsIniClose();
    return 0;
}

} // namespace HubTest
