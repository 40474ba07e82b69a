/*
 * Checks that registrations and registration lists can travel as named meta-types. Loading the
 * library has to register the names, and calling the initializer must leave them on the same
 * types. The remaining test sends each value by type name to an object in another thread, then
 * passes it through a data stream inside a QVariant. Both results are compared with the original
 * as serialized bytes.
 */
#include "punchlibinitializer.h"
#include "registrationlist.h"

#include <QDataStream>
#include <QMutex>
#include <QTest>
#include <QThread>

namespace {

// The names as the library registers them when it is loaded, taken before the test touches any of the types.
const int loadedRegistration = QMetaType::type("Registration");
const int loadedRegistrationList = QMetaType::type("RegistrationList");

// The records have no equality operator, so two values are compared by what the stream operators
// registered for their type write.
QByteArray valueBytes(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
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
    void take(const Registration& value) { keep(QVariant::fromValue(value)); }
    void take(const RegistrationList& value) { keep(QVariant::fromValue(value)); }

private:
    // Both overloads store through here; the lock is needed because the worker thread writes while
    // the test thread polls received().
    void keep(const QVariant& value)
    {
        QMutexLocker lock(&m_mutex);
        m_received = value;
    }

    mutable QMutex m_mutex;
    QVariant m_received;
};

class TestPunchLibMetaTypes : public QObject
{
    Q_OBJECT

private slots:
    void registeredAtLoad();
    void initializerKeepsTheTypes();
    void crossesThreadsAndStreams_data();
    void crossesThreadsAndStreams();
};

void TestPunchLibMetaTypes::registeredAtLoad()
{
    QCOMPARE(loadedRegistration, qMetaTypeId<Registration>());
    QCOMPARE(loadedRegistrationList, qMetaTypeId<RegistrationList>());
}

void TestPunchLibMetaTypes::initializerKeepsTheTypes()
{
    PunchLibInitializer::init();
    PunchLibInitializer::init();
    QVERIFY(PunchLibInitializer::initialized);
    QCOMPARE(QMetaType::type("Registration"), qMetaTypeId<Registration>());
    QCOMPARE(QMetaType::type("RegistrationList"), qMetaTypeId<RegistrationList>());
}

void TestPunchLibMetaTypes::crossesThreadsAndStreams_data()
{
    QTest::addColumn<QVariant>("value");
    Registration manual(QStringLiteral("0012AB34"), QStringLiteral("Break"));
    manual.setRowid(99);
    QTest::addRow("Registration") << QVariant::fromValue(manual);
    // append() leaves total() at 1 while count() becomes 2; the stream form writes the count.
    RegistrationList regs(QStringList {QStringLiteral("25101508304501A000044332211000005")}, true, 3);
    regs.append(manual);
    QTest::addRow("RegistrationList") << QVariant::fromValue(regs);
}

void TestPunchLibMetaTypes::crossesThreadsAndStreams()
{
    QFETCH(QVariant, value);
    // The row's name doubles as the type name, so it must be spelled exactly as registered.
    const QByteArray name = QTest::currentDataTag();

    QThread thread;
    Receiver receiver;
    receiver.moveToThread(&thread);
    thread.start();
    // A queued call has to copy its argument, which it does through the type found under this
    // name.
    QVERIFY(QMetaObject::invokeMethod(
        &receiver, "take", Qt::QueuedConnection, QGenericArgument(name.constData(), value.constData())));
    QTRY_VERIFY(receiver.received().isValid());
    thread.quit();
    QVERIFY(thread.wait());
    QCOMPARE(QByteArray(receiver.received().typeName()), name);
    QCOMPARE(valueBytes(receiver.received()), valueBytes(value));

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Streaming a QVariant writes the type's name too, from which the reader finds the type and
    // its stream operators again.
    out << value;
    QCOMPARE(out.status(), QDataStream::Ok);
    QDataStream in(bytes);
    QVariant read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(QByteArray(read.typeName()), name);
    QCOMPARE(valueBytes(read), valueBytes(value));
}

QTEST_GUILESS_MAIN(TestPunchLibMetaTypes)
#include "tst_punchlibmetatypes.moc"
