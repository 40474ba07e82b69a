#include "punchlibinitializer.h"

#include "registrationlist.h"

#include <QDataStream>

std::atomic<bool> PunchLibInitializer::initialized {false};

namespace {

void registerAtLoad()
{
    qRegisterMetaTypeStreamOperators<Registration>("Registration");
    qRegisterMetaTypeStreamOperators<RegistrationList>("RegistrationList");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerAtLoad)

// Several client objects may call this from their own threads; registering a name twice only makes it an
// alias of the same type.
void PunchLibInitializer::init()
{
    if (initialized)
        return;
    qRegisterMetaType<RegistrationList>("RegistrationList");
    qRegisterMetaType<Registration>("Registration");
    initialized = true;
}
