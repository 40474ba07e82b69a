/*
 * Turns handshakes, calls, results and events into length-prefixed big-endian frames and reads
 * them back. On the way out a FrameWriter reserves the length, the frame functions stream their
 * fields behind the kind byte, and finish() fills the length in. On the way in, deliveries collect
 * in a FrameBuffer, next() hands out whole payloads, and readHeader() decodes one up to its
 * arguments. ArgList::load() then continues on the same stream, once the receiver has the argument
 * types. Writer and reader must keep the same field order, since nothing in a frame names its
 * fields.
 */
#include "wire.h"

#include <QIODevice>
#include <QStringList>
#include <QtEndian>

#include <basislib.h>

namespace QtRpc {
namespace Wire {

namespace {

// The length counts the payload without itself: an empty Ping frame is 5 bytes long and announces
// 1.
constexpr int LengthSize = 4;
// A last block below this size takes the next delivery too, whatever its size, so blocks can grow
// past it.
constexpr int SmallChunk = 64 * 1024;

// The only value types a result may carry; the reader refuses any other type id.
bool isResultType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

// Builds one frame: the length is patched in when the payload is complete.
class FrameWriter
{
public:
    explicit FrameWriter(Kind kind)
        : m_stream(&m_bytes, QIODevice::WriteOnly)
    {
        // Must precede the first write, as version and byte order shape all that follows.
        prepare(m_stream);
        m_stream << quint32(0) << quint8(kind);
    }
    QDataStream& stream() { return m_stream; }
    QByteArray finish()
    {
        qToBigEndian<quint32>(quint32(m_bytes.size() - LengthSize), m_bytes.data());
        return m_bytes;
    }

private:
    // Declared before m_stream, which is constructed on its address.
    QByteArray m_bytes;
    QDataStream m_stream;
};

// Writes error flag, number, text and type id, then the value. Type 0 means that no value follows,
// as for errors and empty results.
void writeReturnValue(QDataStream& out, const ReturnValue& value)
{
    const int type = value.isError() || !value.isValid() ? 0 : value.userType();
    if (type != 0 && !isResultType(type)) {
        // The caller gets an error in place of a value its reader would refuse. The recursion ends
        // after one step, because an error has type 0.
        writeReturnValue(
            out, ReturnValue(UnsupportedResult, QStringLiteral("Unsupported result type %1").arg(value.typeName())));
        return;
    }
    out << value.isError() << qint32(value.errNumber()) << value.errString() << quint32(type);
    if (type != 0)
        QMetaType::save(out, type, value.constData());
}

bool readReturnValue(QDataStream& in, ReturnValue* value)
{
    bool isError = false;
    qint32 errNumber = 0;
    QString errString;
    quint32 type = 0;
    in >> isError >> errNumber >> errString >> type;
    // Failed reads can leave zeros, which would pass for an empty result without error.
    if (in.status() != QDataStream::Ok)
        return false;
    if (isError) {
        *value = ReturnValue(errNumber, errString);
        // An error that announces a value as well is refused; the writer never sends one.
        return type == 0;
    }
    if (type == 0) {
        *value = ReturnValue(QVariant());
        return true;
    }
    if (!isResultType(int(type)))
        return false;
    // Creates a default value of the type for load() to fill in place.
    QVariant v(int(type), nullptr);
    if (!QMetaType::load(in, int(type), v.data()) || in.status() != QDataStream::Ok)
        return false;
    *value = ReturnValue(v);
    return true;
}

// Here args[i] belongs to types[i], with no slot for a result, unlike ArgList::argv(). Events
// ignore callId. On failure the caller's frame stays untouched.
bool argumentFrame(QByteArray* frame, Kind kind, quint32 callId, const QByteArray& signature, const QVector<int>& types,
    void* const* args)
{
    FrameWriter writer(kind);
    QDataStream& out = writer.stream();
    if (kind == Call)
        out << callId;
    // The count travels in one byte, so a signature can have at most 255 arguments.
    out << signature << quint8(types.size());
    for (int i = 0; i < types.size(); ++i) {
        if (!saveValue(out, types[i], args[i]))
            return false;
    }
    *frame = writer.finish();
    return true;
}

// A QStringList is read by hand: Qt's own reader reserves room for as many entries as the count
// read off the stream says, before it has read a single one.
bool loadStringList(QDataStream& in, QStringList* list)
{
    quint32 count = 0;
    in >> count;
    // Every entry takes at least its four length bytes.
    if (in.status() != QDataStream::Ok || count > quint64(in.device()->bytesAvailable()) / 4) {
        // Marks the stream too, for callers that look at its status. With 12 bytes left, a count
        // of 3 passes and 4 ends here.
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    list->clear();
    for (quint32 i = 0; i < count; ++i) {
        QString s;
        in >> s;
        if (in.status() != QDataStream::Ok)
            return false;
        list->append(s);
    }
    return true;
}

} // namespace

void FrameBuffer::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // m_available counts bytes not yet taken; m_held counts whole blocks, including the part of
    // the first one already read.
    m_available += bytes.size();
    // Small deliveries join the last block, so that a client sending a byte at a time costs no more
    // than its bytes.
    if (!m_chunks.isEmpty() && m_chunks.last().size() < SmallChunk) {
        m_held -= m_chunks.last().size();
        // This may be the first block, partly read; m_pos stays right because bytes join only at
        // the end.
        m_chunks.last().append(bytes);
        m_held += m_chunks.last().size();
        return;
    }
    m_chunks.append(bytes);
    m_held += bytes.size();
}

// NeedMore and Oversized consume nothing, so the call can be repeated. A 5-byte payload needs 9
// bytes available; with 8 the answer is NeedMore.
FrameBuffer::Status FrameBuffer::next(QByteArray* payload)
{
    if (m_available < LengthSize)
        return NeedMore;
    char head[LengthSize];
    peek(head, LengthSize);
    const quint32 length = qFromBigEndian<quint32>(head);
    // Tested before waiting for the payload, so four bytes are enough to refuse a frame.
    if (length > m_maxPayload)
        return Oversized;
    if (m_available - LengthSize < qint64(length))
        return NeedMore;
    take(LengthSize);
    *payload = take(int(length));
    return Ready;
}

void FrameBuffer::clear()
{
    m_chunks.clear();
    m_pos = 0;
    m_available = 0;
    m_held = 0;
}

void FrameBuffer::peek(char* out, int n) const
{
    // Only the first block has a read part. With 2 bytes left in it, a 4-byte peek takes those and
    // then 2 from the start of the next. The caller makes sure that n bytes are available.
    int pos = m_pos;
    for (const QByteArray& chunk : m_chunks) {
        const int part = qMin(n, chunk.size() - pos);
        memcpy(out, chunk.constData() + pos, size_t(part));
        out += part;
        n -= part;
        if (n == 0)
            return;
        pos = 0;
    }
}

QByteArray FrameBuffer::take(int n)
{
    m_available -= n;
    // A frame that came as one delivery is passed on as it is.
    if (n > 0 && m_pos == 0 && m_chunks.first().size() == n) {
        m_held -= n;
        return m_chunks.takeFirst();
    }
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        const QByteArray& first = m_chunks.first();
        const int part = qMin(n - out.size(), first.size() - m_pos);
        out.append(first.constData() + m_pos, part);
        m_pos += part;
        // Memory is given back only when a block is read to its end, so m_held can exceed
        // m_available until then.
        if (m_pos == first.size()) {
            m_held -= first.size();
            m_chunks.removeFirst();
            m_pos = 0;
        }
    }
    return out;
}

// Both ends must use these settings; the fixed version keeps the form of Qt types the same under
// different Qt releases.
QDataStream& prepare(QDataStream& stream)
{
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

// For calls and events the stream is left at the first argument; every other kind must end with
// its header. On false the header may be partly filled.
bool readHeader(QDataStream& in, Header* header)
{
    in >> header->kind;
    switch (header->kind) {
    case Hello: {
        quint32 magic = 0;
        quint16 version = 0;
        in >> magic >> version;
        if (magic != Magic || version != Version)
            return false;
        in >> header->service >> header->user >> header->password;
        break;
    }
    case Welcome:
        if (!readReturnValue(in, &header->value))
            return false;
        break;
    case Result:
        in >> header->callId;
        if (!readReturnValue(in, &header->value))
            return false;
        break;
    case Call:
        in >> header->callId;
        Q_FALLTHROUGH();
    case EventFrame: {
        // Same layout as a streamed QByteArray, which is how argumentFrame() writes the signature:
        // length, then bytes.
        quint32 length = 0;
        in >> length;
        // Read the signature only after its length is checked, so no large buffer is ever made for it.
        if (in.status() != QDataStream::Ok || length == 0 || length > quint32(MaxSignature))
            return false;
        header->signature.resize(int(length));
        if (in.readRawData(header->signature.data(), int(length)) != int(length))
            return false;
        in >> header->argc;
        return in.status() == QDataStream::Ok;
    }
    case Ping:
    case Pong:
        break;
    default:
        return false;
    }
    // Leftover bytes make the frame malformed, even when all fields were read.
    return in.status() == QDataStream::Ok && in.atEnd();
}

QByteArray helloFrame(const QString& service, const QString& user, const QString& password)
{
    FrameWriter writer(Hello);
    writer.stream() << Magic << Version << service << user << password;
    return writer.finish();
}

QByteArray welcomeFrame(const ReturnValue& value)
{
    FrameWriter writer(Welcome);
    writeReturnValue(writer.stream(), value);
    return writer.finish();
}

QByteArray resultFrame(quint32 callId, const ReturnValue& value)
{
    FrameWriter writer(Result);
    writer.stream() << callId;
    writeReturnValue(writer.stream(), value);
    return writer.finish();
}

QByteArray emptyFrame(Kind kind)
{
    return FrameWriter(kind).finish();
}

bool callFrame(
    QByteArray* frame, quint32 callId, const QByteArray& signature, const QVector<int>& types, void* const* args)
{
    return argumentFrame(frame, Call, callId, signature, types, args);
}

bool eventFrame(QByteArray* frame, const QByteArray& signature, const QVector<int>& types, void* const* args)
{
    return argumentFrame(frame, EventFrame, 0, signature, types, args);
}

// save() itself fails for a type without registered stream operators.
bool saveValue(QDataStream& out, int type, const void* value)
{
    return QMetaType::save(out, type, value) && out.status() == QDataStream::Ok;
}

bool loadValue(QDataStream& in, int type, void* value)
{
    if (type == QMetaType::QStringList)
        return loadStringList(in, static_cast<QStringList*>(value));
    // Qt's own reader takes any time-zone name from the peer (and looks it up as a file name); such a
    // value then crashes when it is written out again.
    if (type == QMetaType::QDateTime)
        return !readDateTime(in, *static_cast<QDateTime*>(value)).status();
    // load() can return true although the stream ran out, so the status counts as well.
    return QMetaType::load(in, type, value) && in.status() == QDataStream::Ok;
}

ArgList::~ArgList()
{
    // Slot 0 is the caller's result pointer and is not destroyed here; argument i sits in slot i +
    // 1.
    for (int i = 0; i < m_types.size(); ++i)
        QMetaType::destroy(m_types[i], m_argv[i + 1]);
}

bool ArgList::load(QDataStream& in, const QVector<int>& types)
{
    for (int type : types) {
        void* value = QMetaType::create(type);
        if (!value)
            return false;
        // Recorded before it is read, so the destructor also frees a value whose reading fails.
        m_types.append(type);
        m_argv.append(value);
        if (!loadValue(in, type, value))
            return false;
    }
    // Bytes beyond the last argument fail the load: two ints sent for echo(int) are refused.
    return in.atEnd();
}

// Result first, then the arguments, is the layout qt_metacall() expects. The argument pointers
// remain owned by this list.
void** ArgList::argv(void* result)
{
    m_argv[0] = result;
    return m_argv.data();
}

} // namespace Wire
} // namespace QtRpc
