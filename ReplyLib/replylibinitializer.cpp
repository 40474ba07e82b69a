#include "replylibinitializer.h"

#include "daytype.h"
#include "statusqml.h"
#include "weektype.h"

#include <QDataStream>

std::atomic<bool> ReplyLibInitializer::initialized {false};

namespace {

void registerAtLoad()
{
    qRegisterMetaTypeStreamOperators<Status>("Status");
    qRegisterMetaTypeStreamOperators<DayTypeSpan>("DayTypeSpan");
    qRegisterMetaTypeStreamOperators<DayType>("DayType");
    qRegisterMetaTypeStreamOperators<WeekType>("WeekType");
    qRegisterMetaTypeStreamOperators<StatusQml>("StatusQml");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerAtLoad)

// Several client objects may call this from their own threads; registering a name twice only makes it an
// alias of the same type.
void ReplyLibInitializer::init()
{
    if (initialized)
        return;
    qRegisterMetaType<Status>("Status");
    qRegisterMetaType<StatusQml>("StatusQml");
    qRegisterMetaType<DayTypeSpan>("DayTypeSpan");
    qRegisterMetaType<DayType>("DayType");
    qRegisterMetaType<WeekType>("WeekType");
    initialized = true;
}
