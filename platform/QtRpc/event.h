#pragma once

namespace QtRpc {

// The result type that marks a signal as an RPC event: a proxy's or a service's signal declared
// "Event sigName(...)" travels to the peer, a signal returning void stays local.
struct Event
{
};

} // namespace QtRpc

using Event = QtRpc::Event;
