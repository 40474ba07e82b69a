#include "ledgerlibinitializer.h"

#include "registrationinbox.h"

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
    // Under the names the store's slots and signals spell them, and qualified as a caller's Q_ARG does.
    qRegisterMetaType<RegistrationInbox::HandedRow>("RegistrationInbox::HandedRow");
    qRegisterMetaType<RegistrationInbox::HandedRow>("HandedRow");
    qRegisterMetaType<QVector<RegistrationInbox::HandedRow>>("QVector<RegistrationInbox::HandedRow>");
    qRegisterMetaType<QVector<RegistrationInbox::HandedRow>>("QVector<HandedRow>");
    initialized = true;
}
