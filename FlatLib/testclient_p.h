#pragma once

// The object behind a test client handle: a repeating 2000 ms timer that calls the program's handler with a
// rising count, so that a program can check that it reaches the library and that its event loop runs.

#include "flatlib.h"

#include <QObject>

class QTimer;

class TestClient : public QObject
{
    Q_OBJECT

public:
    explicit TestClient(int context);
    ~TestClient() override;

    void setTimerHandler(test_client_timer_handler handler) { m_handler = handler; }
    void start();
    void stop();
    // Deletes the handle, or, inside its handler, stops it and deletes it from the event loop: the timer is
    // still delivering its tick below.
    void destroy();

public slots:
    void onTimer();

private:
    QTimer* m_timer;
    int m_counter = 0;
    const int m_context;
    test_client_timer_handler m_handler = nullptr;
    bool m_inHandler = false;
};
