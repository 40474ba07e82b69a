#include "ledgerlibinitializer.h"

#include <QMetaObject>
#include <QMetaType>

#include <mutex>

bool LedgerLibInitializer::initialized = false;

void LedgerLibInitializer::init()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    if (initialized)
        return;
    QMetaType::registerNormalizedTypedef(QMetaObject::normalizedType("QString"), QMetaType::QString);
    initialized = true;
}
