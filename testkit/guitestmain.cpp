#include "guitestmain.h"

#include <QFile>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVI_LEAK_CHECKER
#endif
#endif
#ifdef NORVI_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

PrivateRuntimeDir::PrivateRuntimeDir()
{
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

std::unique_ptr<QApplication> makeTestApplication(int& argc, char** argv)
{
#ifdef NORVI_LEAK_CHECKER
    __lsan_disable();
#endif
    auto app = std::make_unique<QApplication>(argc, argv);
#ifdef NORVI_LEAK_CHECKER
    __lsan_enable();
#endif
    app->setAttribute(Qt::AA_Use96Dpi, true);
    return app;
}
