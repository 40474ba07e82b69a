/*
 * Keeps pictures in the base class's file queue by replacing its table, insert and read-out. The
 * base's request handler calls makeResponse, commits, then calls emitResponse; the two share the
 * held registration and picture.
 */
#include "databasebuffercamera.h"

#include "logtext.h"
#include "storedrow_p.h"

#include <QSqlQuery>

using namespace StoredRow;

DatabaseBufferCamera::DatabaseBufferCamera(const QString& name)
    : DatabaseBuffer(name)
{
}

DatabaseBufferCamera::~DatabaseBufferCamera() = default;

void DatabaseBufferCamera::onNewReg(Registration reg, QByteArray image)
{
    // Values are bound by position, so their order must match sqlInsert; the bytes 0A FF are
    // stored as "0aff".
    if (store({storedText(reg), QString::fromLatin1(image.toHex())}))
        LOG_WRITE(LogInfo, prefix(), QStringLiteral("wrote %1 (%2)").arg(reg.raw(), regText(reg)));
    else
        LOG_WRITE(LogWarning, prefix(), QStringLiteral("holding %1 (%2) in memory").arg(reg.raw(), regText(reg)));
}

QString DatabaseBufferCamera::sqlCreate() const
{
    return QStringLiteral("create table if not exists Regs(rawreg text, image text)");
}

QString DatabaseBufferCamera::sqlInsert() const
{
    return QStringLiteral("insert into Regs (rawreg, image) values (?, ?)");
}

void DatabaseBufferCamera::makeResponse(bool)
{
    // Cleared first so that an empty or failed read leaves no earlier picture behind.
    m_heldReg = Registration();
    m_heldImage.clear();
    QSqlQuery query = execQuery(QStringLiteral("select ROWID, rawreg, image from Regs order by ROWID limit 1"));
    if (!query.next())
        return;
    m_heldReg = storedRegistration(query.value(1).toString(), query.value(0).toLongLong());
    m_heldImage = QByteArray::fromHex(query.value(2).toString().toLatin1());
}

void DatabaseBufferCamera::emitResponse()
{
    // No row was read, for instance when everything counted is still held in memory: nothing is
    // sent.
    if (m_heldReg.rowid() < 0)
        return;
    LOG_WRITE(LogInfo, prefix(), QStringLiteral("Sending registration"));
    emit sigBufferResponse(m_heldReg, m_heldImage);
}
