// The service object's requests that go to the manager rather than to a terminal, between the manager and
// real RPC clients: database details to the asker, pictures asked for and live ones, the registration
// import into a SQLite database, the USB readers' answers, the service's INI file and its restart, and the
// search for device servers against a simulated one. Each test function is a process.

#include "servicesite.h"

#include "accesspassword.h"
#include "globalobject.h"
#include "ownnetwork.h"
#include "regimport.h"
#include "testbasics.h"
#include "tibbosim.h"

#include <odbcconfig.h>
#include <pgcluster.h>

#include <QElapsedTimer>
#include <QSignalSpy>

using QtRpc::ReturnValue;

namespace {

QString databaseGroups(int count)
{
    QString ini = QStringLiteral("[Databases]\nCount=%1\n\n").arg(count);
    for (int i = 1; i <= count; ++i)
        ini += QStringLiteral("[Database%1]\nType=2\nName=Local%1\nDatabase=%2\n\n")
                   .arg(i)
                   .arg(HubTest::besideProgram(QStringLiteral("regs%1.db3").arg(i)));
    return ini;
}

QString pictureFolder()
{
    return HubTest::besideProgram(QStringLiteral("Pic"));
}

// The device-server events of one client in the order they arrived, with the time of each.
class TibboEvents : public QObject
{
public:
    explicit TibboEvents(ClientObject* client)
    {
        m_clock.start();
        connect(client, &ClientObject::sigTibboSearchBegin, this, [this] { add(QStringLiteral("Begin")); });
        connect(client, &ClientObject::sigTibboSearchEnd, this, [this] { add(QStringLiteral("End")); });
        connect(client, &ClientObject::sigTibboSearchResult, this,
            [this](QString mac, QString ip, QString port, QString owner, QString device) {
                add(QStringList {mac, ip, port, owner, device}.join(QLatin1Char('|')));
            });
    }

    qint64 now() const { return m_clock.elapsed(); }

    QStringList names;
    QList<qint64> times;

private:
    void add(const QString& name)
    {
        names << name;
        times << m_clock.elapsed();
    }
    QElapsedTimer m_clock;
};

// The names of a client's events that answer the time-and-attendance queries, in the order they came, a run
// of rows as one name. The client's functions are signals too: its requests are left out, as are the
// broadcasts.
class QueryAnswers : public QObject
{
    Q_OBJECT
public:
    explicit QueryAnswers(ClientObject* client)
    {
        const QMetaObject* meta = client->metaObject();
        const QMetaMethod record = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = ClientObject::staticMetaObject.methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            const QByteArray name = method.name();
            const bool other = name == "dbStatus" || name == "dbRestaurantStatus" || name.endsWith("Request");
            if (method.methodType() == QMetaMethod::Signal && name.startsWith("db") && !other
                && !(method.attributes() & QMetaMethod::Cloned))
                connect(client, method, this, record);
        }
    }

    QStringList names;

private slots:
    void record()
    {
        const QString name = QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
        if (names.isEmpty() || names.last() != name)
            names << name;
    }
};

// Set to the path of `ip` in the copy of the test that runs in a network namespace of its own.
} // namespace

class tst_ServiceData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void databaseDetails();
    void timeAndAttendance();
    void registrationImport();
    void pictures();
    void usbReadersAll();
    void serviceConfiguration();
    void serviceConfigurationRefused_data();
    void serviceConfigurationRefused();
    void tibboSearch_data();
    void tibboSearch();
    void tibboSearchAgainAndSetIP();
    void tibboBroadcast();

private:
    // One site for the rows of a data-driven test: the process has one manager.
    Site& sharedSite();
    std::unique_ptr<Site> m_site;
};

void tst_ServiceData::initTestCase()
{
    WarningGuard::install();
    qputenv("NORVI_TIBBO_TARGET", QByteArray());
}

void tst_ServiceData::cleanup()
{
    QCOMPARE(WarningGuard::take(), QStringList());
}

void tst_ServiceData::cleanupTestCase()
{
    m_site.reset();
    QCOMPARE(WarningGuard::take(), QStringList());
}

Site& tst_ServiceData::sharedSite()
{
    if (!m_site)
        m_site = std::make_unique<Site>(0);
    return *m_site;
}

// Two clients ask at once: each receives the details of every database, and only its own.
void tst_ServiceData::databaseDetails()
{
    Site site(0, databaseGroups(2));
    QTRY_COMPARE_WITH_TIMEOUT(site.log->count(QStringLiteral("[Local2] opened")), 1, 30000);
    auto a = site.client();
    auto b = site.client();
    auto c = site.client();
    QSignalSpy aDetails(a.get(), &ClientObject::sigDbDetails);
    QSignalSpy bDetails(b.get(), &ClientObject::sigDbDetails);
    QSignalSpy cDetails(c.get(), &ClientObject::sigDbDetails);

    QVERIFY(a->dbDetails().toBool());
    QVERIFY(b->dbDetails().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(aDetails.count(), 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(bDetails.count(), 2, 30000);
    for (QSignalSpy* details : {&aDetails, &bDetails}) {
        QSet<int> indexes;
        for (const QList<QVariant>& event : qAsConst(*details)) {
            indexes << event.at(0).toInt();
            QCOMPARE(event.at(1).toInt(), 2);
            QCOMPARE(event.at(2).toString(), QStringLiteral("Local%1").arg(event.at(0).toInt()));
        }
        QCOMPARE(indexes, (QSet<int> {1, 2}));
    }
    settle(*a);
    settle(*b);
    settle(*c);
    QCOMPARE(aDetails.count(), 2);
    QCOMPARE(bDetails.count(), 2);
    QCOMPARE(cDetails.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*c).contains(QStringLiteral("Ignoring client ") + filterText(*a)), 30000);
}

// The default database on a PostgreSQL server: each query is answered to the asking client alone, in the
// order asked; the employees and the employee of a registration too.
void tst_ServiceData::timeAndAttendance()
{
    PgCluster cluster;
    OdbcConfig odbc;
    QVERIFY2(cluster.init(), qPrintable(cluster.errorString()));
    QVERIFY2(odbc.install(), qPrintable(odbc.errorString()));
    QVERIFY2(cluster.start(), qPrintable(cluster.errorString()));
    QVERIFY2(cluster.createDatabase(QStringLiteral("attendance"), PgCluster::schema(QStringLiteral("tavo"))),
        qPrintable(cluster.errorString()));
    QVERIFY2(
        cluster.runSql(QStringLiteral("attendance"),
            QStringLiteral("insert into Korisnik values ('admin', 'Secret-7');"
                           "insert into Zaposleni (IDZaposlenog, Prezime, Ime, NazivSektora) values "
                           "('001', 'Horvat', 'Petra', 'IT'), ('002', 'Zec', 'Ana', 'HR');"
                           "insert into Medij values ('0012AB34CD56', '001', '2020-01-01', null), "
                           "('AAAA1111', '002', '2020-01-01', null);"
                           "insert into Prisustvo values ('001', '2024-03-05 07:08:09', false, 'Work', 'In', 255), "
                           "('002', '2024-03-05 09:00:00', false, 'Work', 'In', 0);"
                           "insert into tblRadniKalendar values (3, 'Office', -1), (5, 'Shifts', 255);"
                           "insert into Kalendar_Zaposleni values (3, '001', '2024-01-01');"
                           "insert into tblRadniDan values (7, 'Sunday', -256);"
                           "insert into Zaposleni_Izuzetak values (7, '001', '2024-03-20');")),
        qPrintable(cluster.errorString()));
    Site site(0,
        QStringLiteral("[Databases]\nCount=1\n\n[Database1]\nType=0\nName=Attendance\nDriver=%1\nServer=%2\nPort=%3\n"
                       "Database=attendance\nUsername=%4\nPassword=%5\nImage=true\n\n")
            .arg(OdbcConfig::postgresDriver(), cluster.host())
            .arg(cluster.port())
            .arg(cluster.user(), cluster.password()));
    QTRY_VERIFY_WITH_TIMEOUT(
        site.log->count(QStringLiteral("[Attendance] reguesting registrations from buffer")) > 0, 60000);
    auto a = site.client();
    auto b = site.client();
    QueryAnswers aAnswers(a.get());
    QueryAnswers bAnswers(b.get());
    QSignalSpy presence(a.get(), &ClientObject::dbPresenceResponse);
    QSignalSpy login(a.get(), &ClientObject::dbLoginResponse);

    const QDateTime eight({2024, 3, 5}, {8, 0});
    QVERIFY(a->dbLoginRequest(QStringLiteral("admin"), QStringLiteral("Secret-7")).toBool());
    QVERIFY(a->dbPresenceRequest(QStringLiteral("admin"), eight).toBool());
    QVERIFY(a->dbCalendarListRequest().toBool());
    QVERIFY(a->dbWorkDayListRequest().toBool());
    QVERIFY(a->dbCalendarSetRequest(5, QStringLiteral("001"), QDateTime({2024, 4, 1}, {0, 0})).toBool());
    QVERIFY(a->dbWorkDaySetRequest(7, QStringLiteral("001"), QDateTime({2024, 4, 7}, {0, 0})).toBool());
    QVERIFY(a->dbCalEmpHistRequest(QStringLiteral("001"), 3, 2024).toBool());
    QVERIFY(a->dbExceptionEmpHistRequest(QStringLiteral("001"), 3, 2024).toBool());
    QVERIFY(a->dbConnParamsRequest().toBool());
    QVERIFY(a->dbReservationsRequest().toBool());
    const QStringList expected {"dbLoginResponse", "dbPresenceResponseBegin", "dbPresenceResponse",
        "dbPresenceResponseEnd", "dbCalendarListResponseBegin", "dbCalendarListResponse", "dbCalendarListResponseEnd",
        "dbWorkDayListResponseBegin", "dbWorkDayListResponse", "dbWorkDayListResponseEnd", "dbCalendarSetResponse",
        "dbWorkDaySetResponse", "dbCalEmpHistResponseBegin", "dbCalEmpHistResponse", "dbCalEmpHistResponseEnd",
        "dbExceptionEmpHistResponseBegin", "dbExceptionEmpHistResponse", "dbExceptionEmpHistResponseEnd",
        "dbConnParamsResponse", "dbReservationsResponse"};
    QTRY_VERIFY2_WITH_TIMEOUT(aAnswers.names == expected, qPrintable(aAnswers.names.join(QLatin1Char(' '))), 60000);
    QCOMPARE(login.at(0).at(0).toBool(), true);
    // Only what happened up to the time asked for.
    QCOMPARE(presence.count(), 1);
    QCOMPARE(presence.at(0).at(0).toString(), QStringLiteral("001"));

    // The short form asks at the client's current time: both employees have been seen by then.
    presence.clear();
    QVERIFY(a->dbPresenceRequest(QStringLiteral("admin")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(aAnswers.names.last(), QStringLiteral("dbPresenceResponseEnd"), 60000);
    QCOMPARE(presence.count(), 2);

    QSignalSpy employeesBegin(a.get(), &ClientObject::sigDbEmployeesBegin);
    QSignalSpy employees(a.get(), &ClientObject::sigDbEmployees);
    QSignalSpy employeesEnd(a.get(), &ClientObject::sigDbEmployeesEnd);
    QSignalSpy bEmployees(b.get(), &ClientObject::sigDbEmployees);
    QVERIFY(a->dbEmployes(1).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(employeesEnd.count(), 1, 60000);
    QCOMPARE(employeesBegin.count(), 1);
    QCOMPARE(employees.count(), 2);
    QCOMPARE(employees.at(0), (QList<QVariant> {1, "Horvat", "Petra", "0012AB34CD56"}));

    // The employee asked for comes forced, to the asker alone.
    Registration fields;
    fields.setDatetime(QDateTime({2024, 3, 5}, {7, 8}));
    fields.setCode(1);
    fields.setMedia(QStringLiteral("12AB34CD")); // the card 0012AB34CD56 as a reader of this kind reads it
    fields.setId(1);
    fields.makeRawVexa28x();
    const Registration reg(fields.raw(), -1);
    QSignalSpy aEmp(a.get(), &ClientObject::sigEmpData);
    QSignalSpy bEmp(b.get(), &ClientObject::sigEmpData);
    QVERIFY(a->imageEmp(reg).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(aEmp.count(), 1, 60000);
    QCOMPARE(aEmp.at(0).at(2).toString(), QStringLiteral("001"));
    QCOMPARE(aEmp.at(0).at(3).toString(), QStringLiteral("Horvat"));
    QCOMPARE(aEmp.at(0).at(5).toBool(), true);

    settle(*b);
    QCOMPARE(bAnswers.names, QStringList());
    QCOMPARE(bEmployees.count(), 0);
    QCOMPARE(bEmp.count(), 0);
    QVERIFY(!site.log->messages().join(QLatin1Char('\n')).contains(QStringLiteral("Secret-7")));
}

// The client's import of a file: the first request comes with the call's result, every line is answered to
// the importing client alone, and the valid lines are stored.
void tst_ServiceData::registrationImport()
{
    Site site(0, databaseGroups(1));
    QTRY_COMPARE_WITH_TIMEOUT(site.log->count(QStringLiteral("[Local1] opened")), 1, 30000);
    auto a = site.client();
    auto b = site.client();
    QSignalSpy aRequest(a.get(), &ClientObject::sigNewRegImportRequest);
    QSignalSpy bRequest(b.get(), &ClientObject::sigNewRegImportRequest);

    // The direct event is delivered ahead of the call's result.
    QVERIFY(a->regImport().toBool());
    QCoreApplication::processEvents();
    QCOMPARE(aRequest.count(), 1);
    QCOMPARE(aRequest.at(0).at(0).toBool(), true);
    aRequest.clear();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("regs.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("2024-03-05 07:08 %1\na b c\n2024-03-05 07:09 %2\n")
                   .arg(HubTest::rawLine(0x11), HubTest::rawLine(0x12))
                   .toLatin1());
    file.close();
    RegImport import(a.get());
    QSignalSpy ended(&import, &RegImport::sigRegImportEnd);
    import.import(file.fileName());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
    QCOMPARE(ended.at(0), (QList<QVariant> {3, 2, 1}));
    QCOMPARE(aRequest.count(), 4); // the call's own and one per line
    QCOMPARE(aRequest.at(2).at(0).toBool(), false);

    HubTest::SqlFile stored(HubTest::besideProgram(QStringLiteral("regs1.db3")));
    QTRY_COMPARE_WITH_TIMEOUT(stored.media().size(), 2, 30000);
    QCOMPARE(stored.media().at(0).toInt(nullptr, 16), 0x11);
    QCOMPARE(stored.media().at(1).toInt(nullptr, 16), 0x12);
    settle(*b);
    QCOMPARE(bRequest.count(), 0);
    // The log relay brings them on its own: under load, after the answers.
    QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*a).contains(QStringLiteral("Requested registration import.")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        site.linesOf(*a).contains(QStringLiteral("Sending registration line to manager: a b c")), 30000);
}

// A picture asked for reaches the asker alone with camera index -1; a live picture reaches every client
// with its camera's index, as does a live registration's employee (forced false).
void tst_ServiceData::pictures()
{
    Site site(0, QStringLiteral("[Cameras]\nCount=1\nFolder=%1\n\n").arg(pictureFolder()));
    auto a = site.client();
    auto b = site.client();
    QCOMPARE(a->camEnabled().toBool(), true);

    const Registration reg(HubTest::rawLine(0xABCD), -1);
    const QByteArray picture("\xff\xd8 a stored picture \xff\xd9", 22);
    const QString path = QStringLiteral("%1/%2/%3-%4-%5.jpg")
                             .arg(pictureFolder(), reg.dateStr(), reg.dateStrYMD(), reg.timeStrHMS(), reg.media());
    // The picture's day is long past: the clean-up that runs on its own thread at start-up would delete it,
    // so it is written once that clean-up has found the folder empty.
    QTRY_COMPARE_WITH_TIMEOUT(site.log->count(QStringLiteral("Nothing deleted.")), 1, 30000);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    file.close();

    QSignalSpy aImage(a.get(), &ClientObject::sigImageAvailable);
    QSignalSpy bImage(b.get(), &ClientObject::sigImageAvailable);
    Registration none(HubTest::rawLine(0xABCE), -1);
    Registration outside = reg;
    outside.setMedia(QStringLiteral("../../x"));
    QVERIFY(a->imageCam(reg).toBool());
    QVERIFY(a->imageCam(none).toBool());
    QVERIFY(a->imageCam(outside).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(aImage.count(), 3, 30000);
    const QList<QByteArray> expected {picture, QByteArray(), QByteArray()};
    const QList<Registration> asked {reg, none, outside};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(aImage.at(i).at(0).toInt(), -1);
        QCOMPARE(aImage.at(i).at(1).toByteArray(), expected.at(i));
        QCOMPARE(aImage.at(i).at(2).value<Registration>().raw(), asked.at(i).raw());
    }
    settle(*b);
    QCOMPARE(bImage.count(), 0);

    QSignalSpy aEmp(a.get(), &ClientObject::sigEmpData);
    QSignalSpy bEmp(b.get(), &ClientObject::sigEmpData);
    site.onService([&] {
        emit ManagerInstance()->sigImageAvailable(2, picture, reg);
        emit ManagerInstance()->sigEmpData(
            picture, reg, QStringLiteral("7"), QStringLiteral("Nováková"), QStringLiteral("Jana"));
    });
    for (QSignalSpy* spy : {&aImage, &bImage})
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), spy == &aImage ? 4 : 1, 30000);
    QCOMPARE(bImage.at(0).at(0).toInt(), 2);
    QCOMPARE(bImage.at(0).at(1).toByteArray(), picture);
    for (QSignalSpy* spy : {&aEmp, &bEmp}) {
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, 30000);
        QCOMPARE(spy->at(0).at(3).toString(), QStringLiteral("Nováková"));
        QCOMPARE(spy->at(0).at(5).toBool(), false);
    }
}

// The readers' answers carry the asker's QUuid; the manager's signal stands in for the readers here.
void tst_ServiceData::usbReadersAll()
{
    Site site(0);
    auto a = site.client();
    auto b = site.client();
    std::mutex mutex;
    QList<QUuid> asked;
    site.onService([&] {
        QObject::connect(ManagerInstance(), &Manager::sigUARequestAll, [&](QUuid uuid) {
            std::lock_guard<std::mutex> lock(mutex);
            asked << uuid;
        });
    });
    QSignalSpy aAll(a.get(), &ClientObject::sigUAResponseAll);
    QSignalSpy bAll(b.get(), &ClientObject::sigUAResponseAll);
    QVERIFY(a->UARequestAll().toBool());
    const QUuid uuid(a->clientUuid().toString());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return asked == QList<QUuid> {uuid};
        }(),
        30000);
    site.onService([&] {
        emit ManagerInstance()->sigUAResponseAll(uuid, QStringLiteral("FT0001"), QStringLiteral("Reader A"));
        emit ManagerInstance()->sigUAResponseAll(QUuid::createUuid(), QStringLiteral("FT0002"), QString());
        emit ManagerInstance()->sigUAResponseAll(uuid, QStringLiteral("FT0003"), QStringLiteral("Reader C"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(aAll.count(), 2, 30000);
    QCOMPARE(aAll.at(0), (QList<QVariant> {QStringLiteral("FT0001"), QStringLiteral("Reader A")}));
    QCOMPARE(aAll.at(1), (QList<QVariant> {QStringLiteral("FT0003"), QStringLiteral("Reader C")}));
    settle(*a);
    settle(*b);
    QCOMPARE(aAll.count(), 2);
    QCOMPARE(bAll.count(), 0);
}

// The INI file as bytes; a new text stays pending until the restart writes it whole, beside which the
// system service's restart script gets the running service's name.
void tst_ServiceData::serviceConfiguration()
{
    // Runs as a system service, whose restart starts restart.sh: set before the service's thread starts,
    // which reads it.
    standAlone = false;
    Site site(0, QStringLiteral("[Service]\nName=Kantina\nMaintenance=true\n; Küche\n\n"));
    auto a = site.client();
    QCOMPARE(a->serviceName().toString(), QStringLiteral("Kantina"));
    QCOMPARE(a->maintenance().toBool(), true);
    QCOMPARE(a->serviceConfig().toBool(), true);

    QFile ini(HubTest::iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    QVERIFY(before.contains("; K\xc3\xbc"
                            "che"));
    QCOMPARE(a->serviceConfigFile().toByteArray(), before);

    const QString text = QStringLiteral("[Service]\nName=Kantina Nord\nUseTavo=false\n; Grüße\n");
    QVERIFY(a->setServiceConfigFile(QStringLiteral("[Service]\nName=first\n")).toBool());
    QVERIFY(a->setServiceConfigFile(text).toBool());
    QCOMPARE(a->serviceConfigFile().toByteArray(), before);

    // A system service: restart.sh beside the program is started with the service's name.
    const QString record = HubTest::besideProgram(QStringLiteral("restart-args.txt"));
    QFile stub(HubTest::besideProgram(QStringLiteral("restart.sh")));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > restart-args.tmp && mv restart-args.tmp restart-args.txt\n");
    stub.close();
    QVERIFY(stub.setPermissions(stub.permissions() | QFile::ExeOwner));
    // The restart runs where the service's objects run.
    go->moveToThread(site.thread());
    QVERIFY(a->restart().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(recorded.readAll()), QStringLiteral("Kantina\n"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), text.toUtf8());
    ini.close();
    QCOMPARE(a->serviceConfigFile().toByteArray(), text.toUtf8());
    const QString iniName = QFileInfo(ini).fileName();
    const QStringList left = QDir(QCoreApplication::applicationDirPath())
                                 .entryList(QStringList {iniName + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList {iniName});

    // An INI file that cannot be read is the one error value of the service's functions.
    QVERIFY(QFile::remove(HubTest::iniPath()));
    const ReturnValue missing = a->serviceConfigFile();
    QVERIFY(missing.isError());
    QCOMPARE(missing.errNumber(), -1);
    QCOMPARE(missing.errString(), QStringLiteral("No such file or directory"));
}

void tst_ServiceData::serviceConfigurationRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty: taken

    QTest::addRow("absent keys: defaults") << QStringLiteral("[Service]\nName=Nord\n") << QString();
    QTest::addRow("port 0") << QStringLiteral("[Service]\nPort=0\n")
                            << QStringLiteral("[Service] Port \"0\" is not a port number from 1 to 65535.");
    QTest::addRow("port 65536") << QStringLiteral("[Service]\nPort=65536\n")
                                << QStringLiteral("[Service] Port \"65536\" is not a port number from 1 to 65535.");
    QTest::addRow("port text, escaped") << QStringLiteral("[Service]\nPort=\"x\\ty\"\n")
                                        << QStringLiteral(
                                               "[Service] Port \"x\\x09y\" is not a port number from 1 to 65535.");
    QTest::addRow("web port 0 of a bridge")
        << QStringLiteral("[Service]\nUseWeb=true\nPortWeb=0\n")
        << QStringLiteral("[Service] PortWeb \"0\" is not a port number from 1 to 65535.");
    QTest::addRow("web port 0 without a bridge") << QStringLiteral("[Service]\nPortWeb=0\n") << QString();
    QTest::addRow("terminals at the cap") << QStringLiteral("[Terminals]\nCount=1024\n") << QString();
    QTest::addRow("100000 terminals") << QStringLiteral("[Terminals]\nCount=100000\n")
                                      << QStringLiteral(
                                             "[Terminals] Count=100000 is more than the service loads (at most 1024).");
    QTest::addRow("4000000000 databases")
        << QStringLiteral("[Databases]\nCount=4000000000\n")
        << QStringLiteral("[Databases] Count=4000000000 is more than the service loads (at most 16).");
    QTest::addRow("cameras") << QStringLiteral("[Cameras]\nCount=65\n")
                             << QStringLiteral("[Cameras] Count=65 is more than the service loads (at most 64).");
    QTest::addRow("remote services") << QStringLiteral("[Service]\nRemotes=33\n")
                                     << QStringLiteral(
                                            "[Service] Remotes=33 is more than the service loads (at most 32).");
    QTest::addRow("remote clients") << QStringLiteral("[Service]\nRemoteClients=257\n")
                                    << QStringLiteral(
                                           "[Service] RemoteClients=257 is more than the service loads (at most 256).");
    QTest::addRow("the service's own hash")
        << QStringLiteral("[Service]\nAccessPassword=%1\n").arg(AccessPassword::makeHash(QStringLiteral("pw"), 1000))
        << QString();
    QTest::addRow("hash of 10000000 rounds")
        << QStringLiteral("[Service]\nAccessPassword=pbkdf2-sha256$10000000$c2FsdHNhbHRzYWx0c2FsdA==$a2V5\n")
        << QStringLiteral("[Service] AccessPassword takes 10000000 rounds, more than the 100000 of the service's own "
                          "hash: every connection would wait for it.");
    QTest::addRow("not a hash")
        << QStringLiteral("[Service]\nAccessPassword=secret\n")
        << QStringLiteral("[Service] AccessPassword is not a password hash: every client would be refused.");
    QTest::addRow("two faults") << QStringLiteral("[Service]\nPort=0\n[Terminals]\nCount=2000\n")
                                << QStringLiteral(
                                       "[Service] Port \"0\" is not a port number from 1 to 65535. "
                                       "[Terminals] Count=2000 is more than the service loads (at most 1024).");
}

// A configuration on which the service would not start, or not start usable, is refused with the reason and
// one log line before it can replace the INI file; the file stays as it was.
void tst_ServiceData::serviceConfigurationRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    Site& site = sharedSite();
    const QByteArray before = TestBasics::readAll(HubTest::iniPath());
    auto a = site.client();
    const ReturnValue answer = a->setServiceConfigFile(text);
    QCOMPARE(answer.isError(), !refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(answer.toBool());
        return;
    }
    QCOMPARE(answer.errNumber(), -1);
    QCOMPARE(answer.errString(), refusal);
    const QString logged = QStringLiteral("client 127.0.0.1: New service configuration refused: ") + refusal;
    QTRY_COMPARE_WITH_TIMEOUT(site.linesOf(*a).filter(QStringLiteral("configuration")), QStringList {logged}, 30000);
    QCOMPARE(TestBasics::readAll(HubTest::iniPath()), before);
}

void tst_ServiceData::tibboSearch_data()
{
    QTest::addColumn<QList<QByteArray>>("replies"); // the device server's datagrams to one search
    QTest::addColumn<QByteArray>("second"); // the reply of a second device server at 127.0.0.2
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("logged"); // a line of the searching connection, after its prefix

    const QByteArray reply("A0.36.119.48.28.162/1001/x/y/HALL/GATE01");
    const QString result = QStringLiteral("0.36.119.48.28.162|127.0.0.1|1001|HALL|GATE01");
    QTest::addRow("one device server") << QList<QByteArray> {reply} << QByteArray() << QStringList {result}
                                       << QStringLiteral("Tibbo response from 127.0.0.1: ")
            + QString::fromLatin1(reply);
    QTest::addRow("split reply") << QList<QByteArray> {reply.left(20), reply.mid(20)} << QByteArray()
                                 << QStringList {result} << QString();
    QTest::addRow("two senders") << QList<QByteArray> {reply} << QByteArray("A0.1.2.3.4.5/1002///YARD/GATE02")
                                 << QStringList {QStringLiteral("0.1.2.3.4.5|127.0.0.2|1002|YARD|GATE02"), result}
                                 << QString();
    QTest::addRow("not an answer") << QList<QByteArray> {"C1/2/3/4/5/6"} << QByteArray() << QStringList() << QString();
    // Outside text reaches the log escaped; a reply that can never become six fields is dropped.
    QTest::addRow("control characters") << QList<QByteArray> {"A\x1b[2J/1/2/3/\r\n/6"} << QByteArray()
                                        << QStringList {QStringLiteral("\x1b[2J|127.0.0.1|1|\r\n|6")}
                                        << QStringLiteral(
                                               "Tibbo response from 127.0.0.1: A\\x1b[2J/1/2/3/\\x0d\\x0a/6");
    QTest::addRow("seven fields") << QList<QByteArray> {"A1/2/3/4/5/6/7", reply} << QByteArray() << QStringList {result}
                                  << QStringLiteral("Tibbo response from 127.0.0.1 dropped: A1/2/3/4/5/6/7");
    QTest::addRow("endless field") << QList<QByteArray> {QByteArray(1025, 'A'), reply} << QByteArray()
                                   << QStringList {result}
                                   << QStringLiteral("Tibbo response from 127.0.0.1 dropped: ") + QString(256, 'A')
            + QStringLiteral("...");
}

// One search: its beginning, every device server's reply once, and its end 5 s later, to the searching
// client alone.
void tst_ServiceData::tibboSearch()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, results);
    QFETCH(QString, logged);

    Site& site = sharedSite();
    TibboSim sim;
    sim.setReply("X", replies, 200);
    if (!second.isEmpty())
        sim.setIntruder(QHostAddress(QStringLiteral("127.0.0.2")), second);
    qputenv("NORVI_TIBBO_TARGET", QStringLiteral("127.0.0.1:%1").arg(sim.port()).toLatin1());
    auto a = site.client();
    auto b = site.client();
    TibboEvents aEvents(a.get());
    TibboEvents bEvents(b.get());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(a->tibboSearch().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(aEvents.names.contains(QStringLiteral("End")), 30000);
    QVERIFY2(clock.elapsed() >= 4900, qPrintable(aEvents.names.join(QLatin1Char(','))));
    QCOMPARE(sim.received(), QList<QByteArray> {"X"});
    QCOMPARE(aEvents.names.first(), QStringLiteral("Begin"));
    QCOMPARE(aEvents.names.last(), QStringLiteral("End"));
    QStringList found = aEvents.names.mid(1, aEvents.names.size() - 2);
    found.sort();
    QCOMPARE(found, results);
    if (!logged.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(site.linesOf(*a).contains(logged), 30000);
    settle(*b);
    QCOMPARE(bEvents.names, QStringList());
}

// A second search ends the first; a new address ends the search at once and a fresh one follows a second
// later; a stop without a search says nothing.
void tst_ServiceData::tibboSearchAgainAndSetIP()
{
    Site site(0);
    TibboSim sim;
    const QByteArray reply("A0.36.119.48.28.162/1001/x/y/HALL/GATE01");
    qputenv("NORVI_TIBBO_TARGET", QStringLiteral("127.0.0.1:%1").arg(sim.port()).toLatin1());
    auto a = site.client();
    TibboEvents events(a.get());
    const QString result = QStringLiteral("0.36.119.48.28.162|127.0.0.1|1001|HALL|GATE01");

    QVERIFY(a->tibboSearchStop().toBool());
    // The device server keeps silent to the first search: a late reply to it would count for the second.
    sim.setReply("X", {});
    QVERIFY(a->tibboSearch().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 1, 30000);
    sim.setReply("X", {reply});
    const qint64 second = events.now();
    QVERIFY(a->tibboSearch().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(events.names.size(), 5, 30000);
    QCOMPARE(events.names.mid(0, 3),
        (QStringList {QStringLiteral("Begin"), QStringLiteral("End"), QStringLiteral("Begin")}));
    QVERIFY(events.names.at(3) == result);
    QCOMPARE(events.names.at(4), QStringLiteral("End"));
    QVERIFY(events.times.at(4) - second >= 4900);

    events.names.clear();
    events.times.clear();
    QVERIFY(a->tibboSearch().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(events.names.size(), 2, 30000);
    const qint64 setIP = events.now();
    QVERIFY(a->tibboSetIP(QStringLiteral("M"), QStringLiteral("10.0.0.77")).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(events.names.size(), 3, 30000);
    QCOMPARE(events.names.at(2), QStringLiteral("End"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains("AM//10.0.0.77"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(events.names.size(), 5, 30000);
    QCOMPARE(events.names.at(3), QStringLiteral("Begin"));
    QVERIFY(events.times.at(3) - setIP >= 900);
    QCOMPARE(events.names.at(4), result);
    QTRY_VERIFY_WITH_TIMEOUT(
        site.linesOf(*a).contains(QStringLiteral("Sending IP address 10.0.0.77 to MAC address M")), 30000);
    QVERIFY(a->tibboSearchStop().toBool());
    QTRY_COMPARE_WITH_TIMEOUT(events.names.size(), 6, 30000);
    QCOMPARE(events.names.last(), QStringLiteral("End"));
}

// One real broadcast: the test runs again in a user and network namespace of its own, with a veth pair and
// a default route, where the search goes to 255.255.255.255:65535 and a device server listening on that
// port answers. The kernel hands the broadcast to the namespace's own listeners too, which is how the
// device server hears it; its answer comes from the address the search left by.
void tst_ServiceData::tibboBroadcast()
{
    const QStringList veth {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("v0"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("v1")};
    if (!OwnNetwork::enter("tibboBroadcast", veth))
        return;

    const QList<QStringList> network {
        veth,
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.99.0.1/24"), QStringLiteral("dev"),
            QStringLiteral("v0")},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.99.0.2/24"), QStringLiteral("dev"),
            QStringLiteral("v1")},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v0"), QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v1"), QStringLiteral("up")},
        // Without a route the limited broadcast has no way out: the send fails with "Network unreachable".
        {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
            QStringLiteral("10.99.0.2"), QStringLiteral("dev"), QStringLiteral("v0")},
    };
    for (const QStringList& arguments : network)
        QVERIFY2(
            QProcess::execute(OwnNetwork::ipProgram(), arguments) == 0, qPrintable(arguments.join(QLatin1Char(' '))));

    Site site(0);
    TibboSim sim(QHostAddress(QHostAddress::AnyIPv4), 65535);
    QCOMPARE(sim.port(), quint16(65535));
    sim.setReply("X", {"A0.36.119.48.28.162/1001/x/y/HALL/GATE01"});
    auto a = site.client();
    TibboEvents events(a.get());
    QVERIFY(a->tibboSearch().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(events.names.contains(QStringLiteral("End")), 30000);
    QCOMPARE(sim.received(), QList<QByteArray> {"X"});
    QCOMPARE(events.names,
        (QStringList {QStringLiteral("Begin"), QStringLiteral("0.36.119.48.28.162|10.99.0.1|1001|HALL|GATE01"),
            QStringLiteral("End")}));
}

HUB_TEST_MAIN(tst_ServiceData)
#include "tst_servicedata.moc"
