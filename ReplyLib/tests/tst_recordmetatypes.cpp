/*
 * Checks that the record types are known to Qt's type system by name once the libraries are
 * loaded, and that values survive the uses that depend on it. The ids are captured during static
 * initialisation and later compared with those of the C++ types, before and after concurrent calls
 * to the initialisers. The second test sends a value to a Receiver in another thread by type name,
 * then passes it through a data stream inside a QVariant, and compares the saved bytes.
 */
#include "daytype.h"
#include "punchlibinitializer.h"
#include "registrationlist.h"
#include "replylibinitializer.h"
#include "statusqml.h"
#include "weektype.h"

#include <QDataStream>
#include <QMutex>
#include <QTest>
#include <QThread>

namespace {

// The order must match the ids list in initializersKeepTheTypes(), which is compared index by
// index.
const QList<QByteArray> names {
    "Registration", "RegistrationList", "Status", "StatusQml", "DayTypeSpan", "DayType", "WeekType"};

// The ids behind the names as the libraries registered them when they were loaded, taken before the test touches
// any of the types.
QMap<QByteArray, int> idsAtLoad()
{
    QMap<QByteArray, int> ids;
    for (const QByteArray& name : names)
        ids.insert(name, QMetaType::type(name));
    return ids;
}
// Runs before main(). It must stay below names, since globals in one source file are initialised
// in the order of their definition.
const QMap<QByteArray, int> loaded = idsAtLoad();

QByteArray valueBytes(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Writes the bare value through the type's registered stream operators, without the type name
    // that a streamed QVariant carries.
    QMetaType::save(out, value.userType(), value.constData());
    return bytes;
}

} // namespace

// Lives in a worker thread and keeps what reaches its slots through queued invocations by type name.
class Receiver : public QObject
{
    Q_OBJECT

public:
    QVariant received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

public slots:
    // The overloads are told apart by the type name given to invokeMethod(), so the parameter type
    // must be spelled as it is registered.
    void take(const Registration& value) { keep(QVariant::fromValue(value)); }
    void take(const RegistrationList& value) { keep(QVariant::fromValue(value)); }
    void take(const Status& value) { keep(QVariant::fromValue(value)); }
    void take(const StatusQml& value) { keep(QVariant::fromValue(value)); }
    void take(const DayTypeSpan& value) { keep(QVariant::fromValue(value)); }
    void take(const DayType& value) { keep(QVariant::fromValue(value)); }
    void take(const WeekType& value) { keep(QVariant::fromValue(value)); }

private:
    void keep(const QVariant& value)
    {
        QMutexLocker lock(&m_mutex);
        m_received = value;
    }

    // Guards m_received, which the worker thread writes while the test thread polls it; mutable
    // because received() is const.
    mutable QMutex m_mutex;
    QVariant m_received;
};

class TestRecordMetaTypes : public QObject
{
    Q_OBJECT

private slots:
    void initializersKeepTheTypes();
    void crossesThreadsAndStreams_data();
    void crossesThreadsAndStreams();
};

void TestRecordMetaTypes::initializersKeepTheTypes()
{
    // qMetaTypeId() registers a type that is still missing, so this list alone would prove
    // nothing; the names looked up at load do.
    const QList<int> ids {qMetaTypeId<Registration>(), qMetaTypeId<RegistrationList>(), qMetaTypeId<Status>(),
        qMetaTypeId<StatusQml>(), qMetaTypeId<DayTypeSpan>(), qMetaTypeId<DayType>(), qMetaTypeId<WeekType>()};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(loaded.value(names.at(i)), ids.at(i));

    // Client objects in several threads call the initialisers at once.
    QVector<QThread*> threads;
    for (int i = 0; i < 4; ++i) {
        threads.append(QThread::create([] {
            PunchLibInitializer::init();
            ReplyLibInitializer::init();
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // QThread::create() leaves ownership with the caller, and the thread must have finished
        // before it is deleted.
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QVERIFY(PunchLibInitializer::initialized);
    QVERIFY(ReplyLibInitializer::initialized);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(QMetaType::type(names.at(i)), ids.at(i));
}

void TestRecordMetaTypes::crossesThreadsAndStreams_data()
{
    QTest::addColumn<QVariant>("value");
    Registration manual(QStringLiteral("0012AB34"), QStringLiteral("Break"));
    manual.setRowid(99);
    QTest::addRow("Registration") << QVariant::fromValue(manual);
    RegistrationList regs(QStringList {QStringLiteral("25101508304501A000044332211000005")}, true, 3);
    regs.append(manual);
    QTest::addRow("RegistrationList") << QVariant::fromValue(regs);
    const Status status({"V 0873A", "T 15.10.25308:30:45", "S 5", "R 12", "F 0", "D 193"});
    QTest::addRow("Status") << QVariant::fromValue(status);
    QTest::addRow("StatusQml") << QVariant::fromValue(StatusQml(status));
    QTest::addRow("DayTypeSpan") << QVariant::fromValue(DayTypeSpan(8, 30, 12, 0));
    QTest::addRow("DayType") << QVariant::fromValue(DayType(3, DayTypeSpan(8, 30, 12, 0), DayTypeSpan(13, 0, 16, 0)));
    QTest::addRow("WeekType") << QVariant::fromValue(WeekType(2, 1, 2, 3, 4, 5, 6, 200));
}

void TestRecordMetaTypes::crossesThreadsAndStreams()
{
    QFETCH(QVariant, value);
    // The row tag doubles as the type name for the queued call, so a row must be named exactly
    // after its type.
    const QByteArray name = QTest::currentDataTag();

    QThread thread;
    Receiver receiver;
    receiver.moveToThread(&thread);
    thread.start();
    // A queued call copies the argument by its type name before it returns, so it fails if the
    // name is unknown.
    QVERIFY(QMetaObject::invokeMethod(
        &receiver, "take", Qt::QueuedConnection, QGenericArgument(name.constData(), value.constData())));
    QTRY_VERIFY(receiver.received().isValid());
    thread.quit();
    QVERIFY(thread.wait());
    QCOMPARE(QByteArray(receiver.received().typeName()), name);
    // Equal bytes stand in for equality; for Status and StatusQml they leave out ok.
    QCOMPARE(valueBytes(receiver.received()), valueBytes(value));

    // Inside a QVariant the value travels with its type name and the stream operators registered at load.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    QCOMPARE(out.status(), QDataStream::Ok);
    QDataStream in(bytes);
    QVariant read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(QByteArray(read.typeName()), name);
    QCOMPARE(valueBytes(read), valueBytes(value));
}

QTEST_GUILESS_MAIN(TestRecordMetaTypes)
#include "tst_recordmetatypes.moc"
