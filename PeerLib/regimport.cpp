#include "regimport.h"

#include "clientobject.h"

#include <QTimer>

RegImport::RegImport(ClientObject* client, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_nextLine(new QTimer(this))
{
    QObject::connect(client, &ClientObject::sigNewRegImportRequest, this, &RegImport::onNewRegImportRequest);
    m_nextLine->setSingleShot(true);
    QObject::connect(m_nextLine, &QTimer::timeout, this, &RegImport::sendNextLine);
    // Without its link no further request comes; the import ends here instead of waiting for ever.
    QObject::connect(client, &QtRpc::ClientProxy::disconnected, this, [this] {
        if (m_file.isOpen())
            finish();
    });
}

RegImport::RegImport(ClientObject* client, const QString& file, QObject* parent)
    : RegImport(client, parent)
{
    import(file);
}

RegImport::~RegImport() = default;

void RegImport::import(const QString& file)
{
    m_fileName = file;
    m_total = m_succ = m_failed = 0;
    m_first = true;
    m_stopRequested = false;
    m_nextLine->stop();
    m_file.close();
    m_file.setFileName(m_fileName);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    m_stream.setDevice(&m_file);
    if (m_client->regImport().isError())
        finish();
}

void RegImport::stop()
{
    m_stopRequested = true;
}

void RegImport::onNewRegImportRequest(bool succ)
{
    // A request that no running import asked for (one that ended with its link) has nothing to answer.
    if (!m_file.isOpen())
        return;
    if (m_first) {
        m_first = false;
        emit sigRegImportBegin();
        emit sigImporting(true);
    } else {
        count(succ);
    }
    m_nextLine->start();
}

void RegImport::count(bool succ)
{
    ++m_total;
    ++(succ ? m_succ : m_failed);
    emit sigRegImportProgress(m_total, m_succ, m_failed);
}

void RegImport::sendNextLine()
{
    QString line;
    for (;;) {
        if (m_stopRequested || m_stream.atEnd()) {
            finish();
            return;
        }
        if (readLine(&line))
            break;
        count(false);
    }
    if (m_client->newRegImportResponse(line).isError())
        finish();
}

// Reads at most maxLineLength characters of a line; a longer line is read to its end and dropped (false),
// so that any file is read in bounded pieces.
bool RegImport::readLine(QString* line)
{
    *line = m_stream.readLine(maxLineLength + 1);
    if (line->size() <= maxLineLength)
        return true;
    constexpr int piece = 64 * 1024;
    while (m_stream.readLine(piece).size() == piece) { }
    return false;
}

void RegImport::finish()
{
    m_nextLine->stop();
    m_stream.setDevice(nullptr);
    m_file.close();
    emit sigRegImportEnd(m_total, m_succ, m_failed);
    emit sigImporting(false);
}
