// Arbitrary terminal replies into the commands whose replies carry their own lengths and frames: the AUX
// fetch (narrow and wide), the AUX transmit, the debug read-out and the device-73 status and download.
// The first byte chooses the command; the rest, cut at 0x1E, arrives as chunks after the handshake.

#include "cmdaux.h"
#include "cmddebug.h"
#include "cmdharness.h"
#include "cmdsendvexa73.h"
#include "cmdvexa73.h"
#include "wire.h"

namespace {

using Factory = Cmd* (*)(QIODevice*);

const Factory factories[] = {
    [](QIODevice* d) -> Cmd* { return new CmdAuxRx(d, 0x12, 0x3A, false); },
    [](QIODevice* d) -> Cmd* { return new CmdAuxRx(d, 0x05, 0x0120, true); },
    [](QIODevice* d) -> Cmd* { return new CmdAuxTx(d, 0x12, 0x3A, false, true, 0x1234); },
    [](QIODevice* d) -> Cmd* { return new CmdDebug(d, QUuid()); },
    [](QIODevice* d) -> Cmd* { return new CmdStatusVexa73(d, QUuid(), true, false); },
    [](QIODevice* d) -> Cmd* { return new CmdSendVexa73(d, true); },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    if (size == 0)
        return 0;
    const int choice = data[0] % int(std::size(factories));
    QPointer<Cmd> cmd = factories[choice](&bench.device);
    startNow(cmd);
    if (choice < 4)
        cmd->newData(QByteArray(1, Wire::ACK)); // the terminal's answer to SOH
    feedChunks(bench, cmd, data, size);
    return 0;
}
