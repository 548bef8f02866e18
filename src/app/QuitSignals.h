#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the application through its event loop, as its Quit item
// does, so whatever runs at quit (analytics upload, store checkpoints) still runs. The handler
// only writes the signal number to a pipe; the loop reads it. SIGPIPE is ignored: a closed
// standard output or socket must not end the process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    // The receiver quits the application as its Quit item does. The quit began when the
    // signal came, `sinceMs` before the loop read it (a busy or starved loop reads it late).
    void quitRequested(int signalNumber, qint64 sinceMs);

private:
    void onReadable();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
