// Feeds arbitrary bytes to the frame cutter and the payload readers, the way a peer's bytes reach them.
#include "wire_p.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

using namespace QtRpc::Wire;

namespace {

// The argument types that travel on the system's links.
const int argumentTypes[]
    = {QMetaType::Bool, QMetaType::Int, QMetaType::UInt, QMetaType::LongLong, QMetaType::ULongLong, QMetaType::QString,
        QMetaType::QByteArray, QMetaType::QDateTime, QMetaType::QStringList, QMetaType::QUuid};
constexpr int typeCount = int(sizeof(argumentTypes) / sizeof(argumentTypes[0]));

void readPayload(const QByteArray& payload)
{
    QDataStream in(payload);
    prepare(in);
    Header header;
    if (!readHeader(in, &header) || (header.kind != Call && header.kind != EventFrame))
        return;
    // The receiver's declaration decides the types; pick a declaration from the frame itself.
    QVector<int> types;
    for (int i = 0; i < header.argc % 11; ++i)
        types.append(argumentTypes[(header.argc + i * 7 + header.signature.size()) % typeCount]);
    ArgList args;
    args.load(in, types);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    FrameBuffer frames(1024 * 1024);
    // Two chunks, as a socket delivers them.
    const int cut = size > 0 ? int(data[0]) % (int(size) + 1) : 0;
    QByteArray payload;
    for (const QByteArray& chunk : {bytes.left(cut), bytes.mid(cut)}) {
        frames.append(chunk);
        while (frames.next(&payload) == FrameBuffer::Ready)
            readPayload(payload);
    }
    return 0;
}
