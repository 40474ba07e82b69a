#pragma once

#include "qtrpc_global.h"
#include "returnvalue.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <QVector>

namespace QtRpc {
namespace Wire {

// Every frame is a big-endian quint32 payload length followed by the payload. A payload begins with
// its kind; values are written with QDataStream at a fixed version, each typed by the parameter type
// the receiver's own declaration names, so a peer can never make the receiver build other types.
enum Kind : quint8 { Hello = 1, Welcome = 2, Call = 3, Result = 4, EventFrame = 5, Ping = 6, Pong = 7 };

constexpr quint32 Magic = 0x4E525043; // "NRPC"
constexpr quint16 Version = 1;
constexpr int MaxSignature = 512;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_5_15;

// Cuts complete frames off the bytes received so far. The bytes stay in the blocks they arrived in
// until a frame is complete, and only then is the frame copied out in one piece: a large frame that
// never completes thus holds no block larger than a delivery, and its memory goes back to use as
// soon as the connection drops it (a buffer that doubled towards the frame's size would leave its
// steps with the allocator).
class QTRPC_EXPORT FrameBuffer
{
public:
    enum Status { NeedMore, Ready, Oversized };

    explicit FrameBuffer(quint32 maxPayload = 0)
        : m_maxPayload(maxPayload)
    {
    }
    void setMaxPayload(quint32 maxPayload) { m_maxPayload = maxPayload; }
    void append(const QByteArray& bytes);
    // Ready: *payload holds the next frame's payload. Oversized: the announced length exceeds the
    // limit; the stream cannot be resynchronised, so the caller ends the link.
    Status next(QByteArray* payload);
    void clear();
    // Bytes received and kept: the frame being assembled, and frames not yet taken.
    qint64 held() const { return m_held; }

private:
    void peek(char* out, int n) const;
    QByteArray take(int n);

    QList<QByteArray> m_chunks; // as received; the first is read from m_pos on
    int m_pos = 0;
    qint64 m_available = 0; // bytes not yet taken
    qint64 m_held = 0; // sizes of the chunks
    quint32 m_maxPayload;
};

// The fixed part of a payload; the arguments of a Call or an Event follow it in the stream.
struct Header
{
    quint8 kind = 0;
    quint32 callId = 0; // Call, Result
    QByteArray signature; // Call, Event
    quint8 argc = 0; // Call, Event
    QString service; // Hello
    QString user; // Hello
    QString password; // Hello
    ReturnValue value; // Welcome, Result
};

QTRPC_EXPORT QDataStream& prepare(QDataStream& stream);
// Reads a payload's header. False when it is malformed: unknown kind, wrong magic or version,
// an over-long signature, a short read, or trailing bytes after a frame that carries no arguments.
QTRPC_EXPORT bool readHeader(QDataStream& in, Header* header);

QTRPC_EXPORT QByteArray helloFrame(const QString& service, const QString& user, const QString& password);
QTRPC_EXPORT QByteArray welcomeFrame(const ReturnValue& value);
QTRPC_EXPORT QByteArray resultFrame(quint32 callId, const ReturnValue& value);
QTRPC_EXPORT QByteArray emptyFrame(Kind kind);
// A Call (with callId) or an Event frame; false when an argument type cannot be streamed.
QTRPC_EXPORT bool callFrame(
    QByteArray* frame, quint32 callId, const QByteArray& signature, const QVector<int>& types, void* const* args);
QTRPC_EXPORT bool eventFrame(
    QByteArray* frame, const QByteArray& signature, const QVector<int>& types, void* const* args);

QTRPC_EXPORT bool saveValue(QDataStream& out, int type, const void* value);
QTRPC_EXPORT bool loadValue(QDataStream& in, int type, void* value);

// The decoded arguments of one call or event, laid out as a meta-call argument vector.
class QTRPC_EXPORT ArgList
{
public:
    ArgList() = default;
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    ~ArgList();

    // Reads one value per type; false on a short or corrupt value. The stream must then be at its end.
    bool load(QDataStream& in, const QVector<int>& types);
    void** argv(void* result);

private:
    QVector<int> m_types;
    QVector<void*> m_argv {nullptr};
};

} // namespace Wire
} // namespace QtRpc
