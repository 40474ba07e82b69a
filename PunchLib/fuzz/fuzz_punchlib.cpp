// Arbitrary bytes into the registration parser and the stream readers. The first byte chooses the reader;
// whatever was read is then written out in every form, so that the writers see the readers' results.

#include "registrationlist.h"

#include <QDataStream>
#include <QDebug>
#include <QTextStream>

namespace {

template<typename T> void writeEveryForm(const T& value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    QDebug(&text) << value;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
}

template<typename T> void readFromStream(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    T value;
    in >> value;
    writeEveryForm(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 4) {
    case 0: {
        Registration reg(QString::fromLatin1(rest), -1);
        writeEveryForm(reg);
        reg.makeRawVexa28x();
        reg.parse(reg.raw());
        break;
    }
    case 1:
        writeEveryForm(RegistrationList(QString::fromLatin1(rest).split(QLatin1Char('\r')), true, 0));
        break;
    case 2:
        readFromStream<Registration>(rest);
        break;
    default:
        readFromStream<RegistrationList>(rest);
        break;
    }
    return 0;
}
