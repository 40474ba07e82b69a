#pragma once

// Turns the process's termination signals into a Qt signal of the thread that made the object: the
// handler only writes the signal's number into a pipe, which that thread's event loop watches, so nothing
// but a write(2) runs inside the handler.

#include <QObject>
#include <QVector>

class QSocketNotifier;

class SignalPipe : public QObject
{
    Q_OBJECT

public:
    // Catches the given signals from now on; one object per process.
    explicit SignalPipe(const QVector<int>& numbers, QObject* parent = nullptr);
    // Gives the signals back their default handling.
    ~SignalPipe() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void sigReceived(int number);

private:
    static void handler(int number);
    void onReadable();

    QVector<int> m_numbers;
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
