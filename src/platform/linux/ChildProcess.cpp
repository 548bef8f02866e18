#include "platform/linux/ChildProcess.h"

#include "core/KRLogger.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Read by every start; set once, before any thread.
std::atomic<int> g_sessionUmask {-1};

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What execve takes, made before the fork: after it, in a process of many threads, the
// child may only make calls that allocate nothing.
struct NativeStrings {
    explicit NativeStrings(const QStringList& strings)
    {
        for (const QString& s : strings)
            m_bytes.push_back(QFile::encodeName(s));
        for (QByteArray& bytes : m_bytes)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
    }
    char* const* data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char*> m_pointers;
};

// Between fork and exec: async-signal-safe calls only.
void resetSignals()
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        // The C library's own signals refuse the change, which is harmless.
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            ::sigaction(signalNumber, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}

namespace ChildProcess {

void keepOwnFilesPrivate()
{
    const mode_t session = currentUmask();
    g_sessionUmask = int(session);
    ::umask(session | S_IRWXG | S_IRWXO);
}

unsigned sessionUmask()
{
    const int kept = g_sessionUmask.load();
    return kept >= 0 ? unsigned(kept) : unsigned(currentUmask());
}

bool startDetached(const QString& program, const QStringList& arguments, const QList<QPair<QString, QString>>& environment)
{
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty() || ::access(QFile::encodeName(path).constData(), X_OK) != 0) {
        KRLogger::shared().log(QStringLiteral("[Quillot] Cannot start ") + program + QStringLiteral(": not found"));
        return false;
    }
    NativeStrings argv(QStringList {path} + arguments);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    NativeStrings envp(variables.toStringList());
    const QByteArray executable = QFile::encodeName(path);
    const mode_t mask = mode_t(sessionUmask());

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The program's parent ends at once, so the system reaps the program, not Quillot.
        ::setsid();
        const pid_t program = ::fork();
        if (program != 0)
            ::_exit(program < 0 ? 1 : 0);
        // What Quillot ignores (SIGPIPE) or blocks is its own affair: a browser that this
        // program starts must see a closed pipe end it, as it would from a terminal.
        resetSignals();
        ::umask(mask);
        ::execve(executable.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openUrl(const QUrl& url)
{
    return startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

}
