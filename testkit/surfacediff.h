#pragma once

// Compares what a client proxy class and a service class exchange, as the RPC layer sees them: the
// functions the client sends against the public slots the service answers, and the events the service
// sends against the ones the client receives. A function the service lacks is refused at the call; an
// event the client lacks is dropped without a word. One line per difference, none when they agree.

#include "contractservice_global.h"

#include <QStringList>

struct QMetaObject;

CONTRACTSERVICE_EXPORT QStringList surfaceDifferences(const QMetaObject* client, const QMetaObject* service);
