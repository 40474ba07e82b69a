#pragma once

// The application object of a widgets program that runs once per user session (see SoloPeer).

#include "sololib_global.h"

#include <QApplication>

class SoloPeer;

class SOLOLIB_EXPORT QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    bool isRunning() const;
    bool sendMessage(const QString& message, int timeout = 5000);

signals:
    void messageReceived(const QString& message);

private:
    SoloPeer* m_peer = nullptr;
};
