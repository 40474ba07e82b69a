#pragma once

// Feeds the lines of a registration file to the service through a connected client: the service asks for
// one line at a time and answers each with whether it held a valid registration. The file is read as text,
// a line at a time (CR LF ends a line like LF); the service looks at the third blank-separated field.
//
// An import ends at the end of the file, at the request after stop(), when the client's link drops, or
// when an import call is answered with an error; each ending reports the counts once.
//
// The client delivers the service's next request as soon as a call returns, inside the delivery of the one
// before; each line therefore goes out from the thread's event loop, so that the thread repaints its windows,
// serves its timers and its other links, and a stop() queued from a progress signal is served before the next
// line.

#include "peerlib_global.h"

#include <QFile>
#include <QObject>
#include <QTextStream>

class ClientObject;
class QTimer;

class PEERLIB_EXPORT RegImport : public QObject
{
    Q_OBJECT

public:
    // A longer line is counted as refused and not sent: it would come close to the link's frame limit.
    static constexpr int maxLineLength = 1024 * 1024;

    explicit RegImport(ClientObject* client, QObject* parent = nullptr);
    RegImport(ClientObject* client, const QString& file, QObject* parent = nullptr);
    ~RegImport() override;

    // Starts an import of this file (a running one is dropped); a file that cannot be opened does nothing.
    void import(const QString& file);

signals:
    void sigImporting(bool importing);
    void sigRegImportBegin();
    void sigRegImportProgress(int total, int succ, int failed);
    void sigRegImportEnd(int total, int succ, int failed);

public slots:
    // The import ends at the service's next request; the line it answers is still counted.
    void stop();

protected slots:
    void onNewRegImportRequest(bool succ);

private:
    void count(bool succ);
    void sendNextLine();
    bool readLine(QString* line);
    void finish();

    ClientObject* m_client;
    QString m_fileName;
    QTextStream m_stream;
    QFile m_file;
    QTimer* m_nextLine; // single shot, no delay: sends the next line from the event loop
    int m_total = 0;
    int m_succ = 0;
    int m_failed = 0;
    bool m_first = true;
    bool m_stopRequested = false;
};
