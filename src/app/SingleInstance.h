#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QEventLoop;
class QLocalServer;

// One running Quillot per user session. The first launch owns the name com.quillot.Quillot on
// the session bus (or, without a session bus, a lock in $XDG_RUNTIME_DIR with a local socket
// beside it); a later launch asks that one to open its main window and then leaves. Both are
// let go of as the process ends, whether or not its parent ever reaps it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString kServiceName = QStringLiteral("com.quillot.Quillot");
    static inline const QString kObjectPath = QStringLiteral("/com/quillot/Quillot");
    static inline const QString kInterface = QStringLiteral("com.quillot.Quillot.Application");

    enum class Role { primary, secondary };

    // Set for the launch that "Quit & Relaunch" starts, to followsQuitValue() of the process
    // that quits: the new one waits for that one to end and let go of the session, instead of
    // handing over to it.
    static constexpr const char* kFollowsQuitVariable = "QUILLOT_FOLLOWS_QUIT";
    // An earlier process still running after this long is named in the log and in a
    // notification; the wait goes on while it runs.
    static constexpr int kFollowQuitMs = 30000;
    // From the earlier process's end, how long its claim may take to go; one still held after
    // that is another launch's.
    static constexpr int kReleaseAfterEndMs = 10000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Names the process `pid` by its pid and its start time: once the system has given the pid
    // to another program, that one is not taken for it.
    static QString followsQuitValue(qint64 pid);

    // Claims the session for this process, or finds the one that has it.
    Role claim();
    // As the launch that follows the quit of the process `earlier` names (followsQuitValue):
    // tries again for as long as that one runs, and a moment after it ended, running the event
    // loop meanwhile. Secondary when another launch has the session by then, or once
    // stopWaiting() is called.
    Role claimAfterQuitOf(const QString& earlier);
    // Ends the wait of claimAfterQuitOf.
    void stopWaiting();
    // As a secondary: asks the running instance to open its main window; true when it heard.
    bool activateRunning();

public slots:
    // The call a second launch makes on the bus.
    Q_SCRIPTABLE void Activate();

signals:
    void activationRequested();

private:
    Role tryClaim(bool onBus);
    bool claimOnBus();
    bool claimWithLock();
    static QString runtimePath(const QString& name);

    bool m_onBus = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QEventLoop* m_waitLoop = nullptr;
};
