/*
 * Builds repeatable argument values for the methods of the RPC surface and takes values apart for
 * comparison. samplesFor() sends each parameter of a method through sampleOf(), invoke() hands
 * such a list to the method through Qt's meta-object call, and fieldsOf() turns records into lists
 * of what their accessors return. A parameter type without a branch in sampleOf() ends the
 * process; a new record type also needs a branch in fieldsOf(), or it stays one opaque value.
 */
#include "surfacesamples.h"

#include "daytype.h"
#include "registrationlist.h"
#include "status.h"
#include "weektype.h"

#include <basislib.h>
#include <returnvalue.h>

// 15.10.2025 08:30:45, code 1A, media 11223344, terminal 5.
QString validRegistrationLine()
{
    const QString body = QStringLiteral("25101508304501A000044332211000005");
    // toUpper() binds to the check digits alone, and the zero fill keeps them two wide: a checksum
    // of 10 is appended as 0A.
    return body + QStringLiteral("%1").arg(crc8all(body), 2, 16, QLatin1Char('0')).toUpper();
}

namespace {

// The salt changes the row id alone, 1000 for salt 0 and 1001 for salt 1; the raw line stays the
// same.
Registration sampleRegistration(int salt)
{
    Registration reg(validRegistrationLine(), 1000 + salt);
    return reg;
}

RegistrationList sampleList(int salt)
{
    RegistrationList list;
    list.append(sampleRegistration(salt));
    list.append(Registration(QStringLiteral("not a registration"), -1));
    list.setTotal(2); // the stream form carries the count, and the reader takes it as the total
    list.setBlock(true);
    list.setTermIdx(5 + salt);
    return list;
}

Status sampleStatus(int salt)
{
    Status status;
    status.setVersion(QStringLiteral("0873A"));
    status.setDateTime(QDateTime(QDate(2025, 10, 15), QTime(8, 30, 45), Qt::UTC));
    // 15 October 2025 is a Wednesday, day 3 counted from Monday.
    status.setDow(3);
    status.setBuffer(quint16(200 + salt));
    status.setReset(12);
    status.setFatal(1);
    status.setDip(0xA5);
    status.setSerial(0xDEADBEEF);
    status.setLang(2);
    return status;
}

QVariantList fieldsOfRegistration(const Registration& r)
{
    return {r.rowid(), r.ok(), r.manual(), r.logAct(), r.raw(), r.datetime(), r.code(), r.media(), r.id()};
}

} // namespace

QVariant sampleOf(int type, int salt)
{
    switch (type) {
    case QMetaType::Bool:
        return salt % 2 == 0;
    case QMetaType::Int:
        return -1000 - salt;
    case QMetaType::UInt:
        // Above the largest int (2147483647), so a value that passed through a signed type would
        // show; the 64-bit samples likewise do not fit in 32 bits.
        return uint(3000000000u + uint(salt));
    case QMetaType::LongLong:
        return qint64(-5000000000LL - salt);
    case QMetaType::ULongLong:
        return qulonglong(0xFEDCBA9876543210ULL + uint(salt));
    case QMetaType::QString:
        return QStringLiteral("text %1 \u00e4\u0161 \"/\\").arg(salt);
    case QMetaType::QByteArray:
        // The explicit length keeps the leading zero byte, at which a plain C string would end.
        return QByteArray("\x00\xff\r\n", 4) + QByteArray::number(salt);
    case QMetaType::QDateTime:
        return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123 + salt), Qt::UTC);
    case QMetaType::QStringList:
        return QStringList {QStringLiteral("Horvat %1").arg(salt), QString(), QStringLiteral("\u0160ari\u0107")};
    default:
        break;
    }
    // Ids of declared types are assigned at run time, so they cannot be case labels.
    if (type == qMetaTypeId<Registration>())
        return QVariant::fromValue(sampleRegistration(salt));
    if (type == qMetaTypeId<RegistrationList>())
        return QVariant::fromValue(sampleList(salt));
    if (type == qMetaTypeId<Status>())
        return QVariant::fromValue(sampleStatus(salt));
    if (type == qMetaTypeId<DayType>())
        return QVariant::fromValue(DayType(quint8(7 + salt), DayTypeSpan(7, 30, 12, 0), DayTypeSpan(12, 30, 15, 45)));
    if (type == qMetaTypeId<WeekType>())
        return QVariant::fromValue(WeekType(quint8(9 + salt), 1, 2, 3, 4, 5, 6, 7));
    qFatal("no sample for the type %s", QMetaType::typeName(type));
    return {};
}

QVariantList samplesFor(const QMetaMethod& method)
{
    QVariantList values;
    // The position is the salt, so two strings side by side get "text 0" and "text 1" and a swap
    // of them shows.
    for (int i = 0; i < method.parameterCount(); ++i)
        values << sampleOf(method.parameterType(i), i);
    return values;
}

QVariantList fieldsOf(const QVariant& value)
{
    const int type = value.userType();
    if (type == qMetaTypeId<Registration>())
        return fieldsOfRegistration(value.value<Registration>());
    if (type == qMetaTypeId<RegistrationList>()) {
        const RegistrationList list = value.value<RegistrationList>();
        QVariantList fields {list.count(), list.total(), list.block(), list.termIdx()};
        // The registrations are flattened into the same list: 4 list fields and 9 for each entry,
        // 22 for sampleList().
        for (const Registration& reg : list.list())
            fields << fieldsOfRegistration(reg);
        return fields;
    }
    if (type == qMetaTypeId<Status>()) {
        const Status s = value.value<Status>();
        return {s.ok(), s.version(), s.datetime(), s.dow(), s.buffer(), s.reset(), s.fatal(), s.dip(), s.serial(),
            s.lang()};
    }
    if (type == qMetaTypeId<DayType>()) {
        const DayType d = value.value<DayType>();
        return {d.id(), d.from().from(), d.from().to(), d.to().from(), d.to().to()};
    }
    if (type == qMetaTypeId<WeekType>()) {
        const WeekType w = value.value<WeekType>();
        return {w.id(), w.dayTypes()};
    }
    return {value};
}

QVariantList fieldsOf(const QVariantList& values)
{
    QVariantList fields;
    for (const QVariant& value : values)
        fields << QVariant(fieldsOf(value));
    return fields;
}

QVariant invoke(QObject* object, const QMetaMethod& method, const QVariantList& values)
{
    QVariantList arguments = values;
    QVector<void*> argv;
    const int resultType = QMetaType::type(method.typeName());
    QVariant result;
    if (resultType != QMetaType::UnknownType && resultType != QMetaType::Void)
        result = QVariant(resultType, nullptr);
    // Slot 0 takes the return value, and the arguments follow in declaration order. It is null for
    // void or an unregistered return type, and the caller then gets an invalid QVariant.
    argv << (result.isValid() ? result.data() : nullptr);
    for (QVariant& argument : arguments)
        argv << argument.data();
    // This call checks neither count nor types, so the values must match the method's parameters
    // exactly.
    QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv.data());
    return result;
}
