/*
 * Scans the connected D2XX devices again and again and creates a Vexa284 for each reader it does
 * not know yet. m_knownSerials holds one entry per live reader: addReader() adds it and
 * onRemoveDevice() takes it out, so a reader that failed is picked up by a later scan. Between
 * readers and Manager this object is a relay, with signals connected to signals in both
 * directions. Two service settings decide whether readers are wired to the keyboard buffer, to
 * Manager, or to both.
 */
#include "vexa28xdevenum.h"
#include "logtext_p.h"
#include "vexa284.h"

#include "d2xx.h"
#include "keyboardbuffer.h"
#include "logtext.h"
#include "manager.h"
#include "settingsini.h"

#include <QTimer>

#include <vector>

namespace {

const QString readerDescriptions[] = {
    QStringLiteral("Vexa-284 USB iButton Reader"),
    QStringLiteral("Vexa-287 USB RF Tag Reader"),
};

// Takes exact matches only; a description that differs in case or by a blank is no reader.
bool isReader(const QString& description)
{
    for (const QString& known : readerDescriptions)
        if (description == known)
            return true;
    return false;
}

} // namespace

Vexa28xDevEnum* Vexa28xDevEnum::_instance = nullptr;

// Creates the object on the first call. The destructor resets the pointer, so a call after that
// creates a new one.
Vexa28xDevEnum* Vexa28xDevEnum::instance()
{
    if (!_instance)
        _instance = new Vexa28xDevEnum;
    return _instance;
}

Vexa28xDevEnum::Vexa28xDevEnum()
    : BackgroundThread(true)
{
    qRegisterMetaType<RegistrationList>("RegistrationList");
    Journal::connectToLog(this);
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Device Enumerator created."));
}

Vexa28xDevEnum::~Vexa28xDevEnum()
{
    // The keyboard buffer is touched only if addReader() connected a reader to it.
    if (m_keyboardUsed)
        KeyboardBuffer::instance()->deleteLater();
    _instance = nullptr;
    LOG_WRITE(LogInfo, QString(), QStringLiteral("Device Enumerator destroyed."));
}

void Vexa28xDevEnum::postConstruct()
{
    // Wired before the first scan below, so Manager is already listening when the first readers
    // are added.
    if (SettingsIniInstance()->valueServiceUseTavo()) {
        Manager* manager = ManagerInstance();
        connect(manager, &Manager::sigUARequest, this, &Vexa28xDevEnum::sigUARequest);
        connect(this, &Vexa28xDevEnum::sigUAResponse, manager, &Manager::sigUAResponse);
        connect(this, &Vexa28xDevEnum::sigRemoveDevice, manager, &Manager::sigRemoveDevice);
        // Only the form with a registration list goes to Manager; the keyboard form of sigNewReg
        // shares the name, hence qOverload.
        connect(this, qOverload<QString, RegistrationList>(&Vexa28xDevEnum::sigNewReg), manager, &Manager::sigNewReg);
        connect(manager, &Manager::sigTermIdx, this, &Vexa28xDevEnum::sigTermIdx);
        connect(manager, &Manager::sigUARequestAll, this, &Vexa28xDevEnum::sigUARequestAll);
        connect(this, &Vexa28xDevEnum::sigUAResponseAll, manager, &Manager::sigUAResponseAll);
    }
    // The first scan runs at once, and each scan schedules the next.
    onTimerDevEnum();
}

void Vexa28xDevEnum::onTimerDevEnum()
{
    DWORD count = 0;
    // Builds the driver's device list, which FT_GetDeviceInfoList() below then copies out, so the
    // order of the two calls matters.
    FT_STATUS status = FT_CreateDeviceInfoList(&count);
    if (status != FT_OK) {
        LOG_WRITE(LogError, QString(), QStringLiteral("FT_CreateDeviceInfoList: Error ") + QString::number(status));
    } else {
        LOG_WRITE(LogDebug, QString(), QStringLiteral("Device count: ") + QString::number(count));
    }
    if (status == FT_OK && count > 0) {
        std::vector<FT_DEVICE_LIST_INFO_NODE> list(listCapacity);
        DWORD listed = listCapacity;
        status = FT_GetDeviceInfoList(list.data(), &listed);
        if (status != FT_OK) {
            LOG_WRITE(LogError, QString(), QStringLiteral("FT_GetDeviceInfoList: Error ") + QString::number(status));
            // Makes the loop below run zero times after an error.
            listed = 0;
        }
        // The bound keeps the index inside the vector, whatever count the driver reports.
        for (int i = 0; i < int(qMin<DWORD>(listed, listCapacity)); ++i) {
            const FT_DEVICE_LIST_INFO_NODE& node = list.at(size_t(i));
            // The lengths are those of the fixed fields in the node; qstrnlen() stops there if a
            // field is full and has no closing zero.
            const QString serial = QString::fromLatin1(node.SerialNumber, int(qstrnlen(node.SerialNumber, 16)));
            const QString description = QString::fromLatin1(node.Description, int(qstrnlen(node.Description, 64)));
            if (serial.isEmpty() || description.isEmpty()) {
                LOG_WRITE(LogDebug, QString(),
                    QStringLiteral("Device %1 : Serial number or description is empty, device is probably in use. "
                                   "Skipping.")
                        .arg(i));
                continue;
            }
            // A reader already served is still found by each scan; without the serial test it
            // would get a second object.
            if (!isReader(description) || m_knownSerials.contains(serial))
                continue;
            LOG_WRITE(LogInfo, QString(),
                QStringLiteral("Device %1: %2, %3").arg(i).arg(Journal::outsideText(serial), description));
            // The position in this list is what the reader later passes to FT_Open().
            addReader(i, serial);
        }
    }
    // A single shot at the end, not a repeating timer: the interval counts from the end of a scan,
    // so scans cannot pile up. It is reached after errors too.
    QTimer::singleShot(m_interval, this, &Vexa28xDevEnum::onTimerDevEnum);
}

void Vexa28xDevEnum::addReader(int index, const QString& serial)
{
    m_knownSerials.append(serial);
    // No pointer is kept, because the reader deletes itself in removeDevice(); the serial is all
    // that stays here.
    auto* reader = new Vexa284(index, serial, userAreaLength);
    connect(reader, &Vexa28xBase::sigRemoveDevice, this, &Vexa28xDevEnum::onRemoveDevice);
    SettingsIni* settings = SettingsIniInstance();
    // The wiring is settled once, when the reader is added. If both settings are on, both paths
    // are connected and the reader's terminal index decides which form of sigNewReg it emits.
    if (settings->valueServiceUse28xDeviceKB()) {
        m_keyboardUsed = true;
        KeyboardBuffer* keyboard = KeyboardBuffer::instance();
        connect(reader, qOverload<QString>(&Vexa28xBase::sigNewReg), keyboard, &KeyboardBuffer::sendToBuffer);
        connect(
            reader, qOverload<QString>(&Vexa28xBase::sigNewReg), this, qOverload<QString>(&Vexa28xDevEnum::sigNewReg));
    }
    if (settings->valueServiceUseTavo()) {
        connect(reader, qOverload<QString, RegistrationList>(&Vexa28xBase::sigNewReg), this,
            qOverload<QString, RegistrationList>(&Vexa28xDevEnum::sigNewReg));
        // Each wired reader gets every request and every index, and compares the serial itself.
        connect(this, &Vexa28xDevEnum::sigUARequest, reader, qOverload<QString>(&Vexa284::UARequest));
        connect(reader, &Vexa28xBase::sigUAResponse, this, &Vexa28xDevEnum::sigUAResponse);
        connect(this, &Vexa28xDevEnum::sigTermIdx, reader, &Vexa284::onTermIdx);
        // Here all wired readers answer, so one request can bring several replies.
        connect(this, &Vexa28xDevEnum::sigUARequestAll, reader, &Vexa284::onUARequestAll);
        connect(reader, &Vexa284::sigUAResponseAll, this, &Vexa28xDevEnum::sigUAResponseAll);
    }
}

void Vexa28xDevEnum::onRemoveDevice(QString strSerial)
{
    // A serial that is not listed is ignored, so a removal is passed on once.
    if (!m_knownSerials.contains(strSerial))
        return;
    // From here on the next scan may create a new object for the same reader.
    m_knownSerials.removeAll(strSerial);
    emit sigRemoveDevice(strSerial);
}
