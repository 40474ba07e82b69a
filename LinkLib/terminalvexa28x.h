#pragma once

// A USB tag reader as a terminal. It has no byte device and sends no command: the USB reader library
// reaches it through the manager's relays, and it acts only on the notices that carry its own reader's
// serial number (setting SerialNum): it passes the reader's registrations on whether or not the terminal
// is off-line, answers the reader's user-area report with the beep count, ID and EC that its settings
// hold at that moment, and shows whether the reader is present through its last-ping result.

#include "terminal.h"

class LINKLIB_EXPORT TerminalVexa28x : public Terminal
{
    Q_OBJECT
public:
    TerminalVexa28x(uint idx, QObject* parent);

    TerminalType type() const override;
    QIODevice* device() override;
    void setOnLine(bool online) override;

public slots:
    void UARequest() override;
    void onUAResponse(QString strSerial, QString strName, bool useDB, bool useKB, int mediaLen, int beepCount, int id,
        int ec) override;
    void onRemoveDevice(QString strSerial) override;
    void onNewReg(QString strSerial, RegistrationList regList) override;

    void lastPing() override;
    void status(QUuid clientUuid) override;
    void ping() override;
    void send() override;
    void pack() override;
    void time() override;

protected:
    QString fmtOutput() const override;
    using Terminal::fmtOutput;

protected slots:
    void OpenDevice() override;
    void postConstruct() override;

private:
    QString m_serial;
};
