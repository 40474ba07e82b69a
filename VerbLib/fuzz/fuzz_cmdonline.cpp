// Arbitrary terminal bytes into the on-line listener (checking on or off, registrations taken or ignored,
// answered at once or after the store: every other block from within sigRegs, the rest after the next
// chunk, which the listener holds meanwhile) and into the status, time and direct commands after their handshake. The
// first byte chooses the receiver; the rest, cut at 0x1E, arrives as chunks.

#include "cmddirect.h"
#include "cmdharness.h"
#include "cmdonline.h"
#include "cmdstatus.h"
#include "cmdtime.h"
#include "wire.h"

#include <utility>

namespace {

using Factory = Cmd* (*)(QIODevice*);

const Factory factories[] = {
    [](QIODevice* d) -> Cmd* { return new CmdStatus(d, QUuid(), false, true, true, true); },
    [](QIODevice* d) -> Cmd* { return new CmdPing(d); },
    [](QIODevice* d) -> Cmd* { return new CmdTime(d); },
    [](QIODevice* d) -> Cmd* { return new CmdDirect(d, 7); },
};
constexpr int listenerChoices = 8; // checking on/off x registrations taken/ignored x answer after store

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    if (size == 0)
        return 0;
    const int choice = data[0] % (listenerChoices + int(std::size(factories)));
    QPointer<Cmd> cmd;
    int blocks = 0;
    bool owed = false;
    std::function<void()> afterChunk;
    if (choice < listenerChoices) {
        auto* listener = new CmdOnLine(&bench.device, choice & 1);
        listener->ignoreRegsChange(choice & 2);
        listener->setAnswerAfterStore(choice & 4);
        QObject::connect(listener, &CmdOnLine::sigRegs, listener, [&, listener] {
            if (++blocks % 2 != 0)
                listener->answerStored(blocks % 4 == 1);
            else
                owed = true;
        });
        afterChunk = [&, listener] {
            if (std::exchange(owed, false))
                listener->answerStored(true);
        };
        listener->onLineChange(true);
        cmd = listener;
    } else {
        cmd = factories[choice - listenerChoices](&bench.device);
        startNow(cmd);
        cmd->newData(QByteArray(1, Wire::ACK)); // the terminal's answer to SOH
    }
    feedChunks(bench, cmd, data, size, afterChunk);
    return 0;
}
