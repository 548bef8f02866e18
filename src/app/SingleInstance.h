#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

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

    // Set for the launch that "Quit & Relaunch" starts: it waits, up to kFollowQuitMs, for the
    // running one to end and let go of the session, instead of handing over to it.
    static constexpr const char* kFollowsQuitVariable = "QUILLOT_FOLLOWS_QUIT";
    static constexpr int kFollowQuitMs = 30000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the session for this process, or finds the one that has it; while another has
    // it, tries again until `waitUntil` (a launch that follows a quit waits for its end).
    Role claim(QDeadlineTimer waitUntil = QDeadlineTimer(0));
    // As a secondary: asks the running instance to open its main window; true when it heard.
    bool activateRunning();

public slots:
    // The call a second launch makes on the bus.
    Q_SCRIPTABLE void Activate();

signals:
    void activationRequested();

private:
    bool claimOnBus();
    bool claimWithLock();
    static QString runtimePath(const QString& name);

    bool m_onBus = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
