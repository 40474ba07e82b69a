// Arbitrary bytes into the status parser and every record's stream reader. The first byte chooses the reader;
// whatever was read is then written out again in each of its forms.

#include "daytype.h"
#include "statusqml.h"
#include "weektype.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

namespace {

template<typename T> void writeStream(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
}

// T needs text, debug and data stream operators; types used without the first two go straight to
// writeStream.
template<typename T> void writeEveryForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    QDebug(&text) << value;
    writeStream(value);
}

template<typename T> T readFromStream(const QByteArray& bytes)
{
    QDataStream in(bytes);
    // A fixed format version makes the same input decode alike whatever Qt version runs it.
    in.setVersion(QDataStream::Qt_5_15);
    T value;
    in >> value;
    // The stream's status is ignored on purpose of coverage: a value left half read by short input
    // must still be writable.
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no reader to choose, and size - 1 would wrap around.
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    // A first byte of 7 gives 1 and reads a Status; only remainder 5 reaches the default branch.
    switch (data[0] % 6) {
    case 0: {
        const Status status(QString::fromUtf8(rest).split(QLatin1Char('\r')));
        writeEveryForm(status);
        StatusQml wrapper(status);
        writeStream(wrapper);
        break;
    }
    case 1:
        writeEveryForm(readFromStream<Status>(rest));
        break;
    case 2:
        writeStream(readFromStream<StatusQml>(rest));
        break;
    case 3:
        writeStream(readFromStream<DayTypeSpan>(rest));
        break;
    case 4:
        writeEveryForm(readFromStream<DayType>(rest));
        break;
    default: {
        const WeekType weekType = readFromStream<WeekType>(rest);
        writeEveryForm(weekType);
        weekType.dayType(7);
        break;
    }
    }
    return 0;
}
