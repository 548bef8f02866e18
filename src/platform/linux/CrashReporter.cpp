#include "platform/linux/CrashReporter.h"

#include "core/KRLogger.h"
#include "core/PrivateFiles.h"
#include "platform/linux/SecureAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[CrashReporter] ") + message);
}

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, prepared while it is installed: it may not allocate.
char g_pathPrefix[4096];
char g_header[512];
size_t g_headerLength = 0;
// The thread writing the report; 0 while none is. Lock-free, so the handler may use it.
std::atomic<pid_t> g_reportingThread {0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
constexpr size_t kSignalStackBytes = 64 * 1024;
alignas(16) char g_alternateStack[kSignalStackBytes];
bool g_installed = false;
// How long a second faulting thread waits for the first one's report before it gives up.
constexpr int kReportWaitMs = 10000;

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, strlen(text));
}

// Decimal digits of a non-negative number into `out` (at least 21 bytes); returns the length.
size_t formatNumber(unsigned long long value, char* out)
{
    char digits[21];
    size_t count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
    return count;
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Another thread is writing its report, and the process ends by that thread's signal once
// it is done: this one waits for that rather than ending the process mid-report.
void waitForTheReportInProgress(int signalNumber)
{
    const timespec step {0, 10 * 1000 * 1000};
    for (int waitedMs = 0; waitedMs < kReportWaitMs; waitedMs += 10)
        nanosleep(&step, nullptr);
    _exit(128 + signalNumber);
}

void onFatalSignal(int signalNumber, siginfo_t*, void*)
{
    const pid_t self = gettid();
    pid_t reporting = 0;
    if (!g_reportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting == self) {
            // A fault inside the handler: give up at once.
            _exit(128 + signalNumber);
        }
        waitForTheReportInProgress(signalNumber);
    }

    char path[sizeof g_pathPrefix + 64];
    size_t length = strlen(g_pathPrefix);
    memcpy(path, g_pathPrefix, length);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    length += formatNumber(static_cast<unsigned long long>(now.tv_sec), path + length);
    path[length++] = '-';
    length += formatNumber(static_cast<unsigned long long>(getpid()), path + length);
    memcpy(path + length, ".txt", 5);

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char number[24];
        writeAll(fd, g_header, g_headerLength);
        writeText(fd, "signal: ");
        writeAll(fd, number, formatNumber(static_cast<unsigned long long>(signalNumber), number));
        writeText(fd, " (");
        writeText(fd, signalName(signalNumber));
        writeText(fd, ")\ntime: ");
        writeAll(fd, number, formatNumber(static_cast<unsigned long long>(now.tv_sec), number));
        writeText(fd, "\nbacktrace:\n");
        void* frames[64];
        const int frameCount = backtrace(frames, 64);
        backtrace_symbols_fd(frames, frameCount, fd);
        ::close(fd);
    }
    // The default action ends the process as the signal would have (and leaves a core).
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// A signal stack for one thread, for as long as the thread runs: a stack overflow on any thread
// then still reaches the handler, which needs a stack to run on. Below it lies a page that
// nothing may touch, so a handler that outgrows it faults instead of writing over memory.
class ThreadSignalStack {
public:
    ThreadSignalStack()
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        m_bytes = page + kSignalStackBytes;
        void* memory = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        m_memory = static_cast<char*>(memory);
        mprotect(m_memory, page, PROT_NONE);
        stack_t stack {};
        stack.ss_sp = m_memory + page;
        stack.ss_size = kSignalStackBytes;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(m_memory, m_bytes);
            m_memory = nullptr;
        }
    }

    ~ThreadSignalStack()
    {
        if (!m_memory)
            return;
        // Only our own stack is taken away; one the thread set up itself stays.
        stack_t current {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_memory + (m_bytes - kSignalStackBytes)) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            if (sigaltstack(&off, nullptr) != 0)
                return;
        }
        munmap(m_memory, m_bytes);
    }

    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    char* m_memory = nullptr;
    size_t m_bytes = 0;
};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* startWithSignalStack(void* start)
{
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    std::free(start);
    // Destroyed also when the thread ends through pthread_exit or cancellation, which unwind.
    ThreadSignalStack stack;
    return what.routine(what.argument);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

PthreadCreate systemPthreadCreate()
{
    static const auto create = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

}

// Every thread of the process starts here, whoever starts it (Qt's pools, std::thread, the
// encoder's and the recogniser's own threads): this definition takes the place of the C
// library's, which it calls to make the thread.
extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
                              void* (*routine)(void*), void* __restrict argument) noexcept
{
    const PthreadCreate create = systemPthreadCreate();
    if (!create)
        return EAGAIN;
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (!start)
        return create(thread, attributes, routine, argument);
    *start = {routine, argument};
    const int result = create(thread, attributes, &startWithSignalStack, start);
    if (result != 0)
        std::free(start);
    return result;
}

CrashReporter::CrashReporter(QString reportFolder, QString version, QObject* parent)
    : QObject(parent)
    , m_reportFolder(std::move(reportFolder))
    , m_version(std::move(version))
{
}

QString CrashReporter::defaultReportFolder()
{
    return KRLogger::defaultLogFolderBase() + QStringLiteral("/crash-reports");
}

bool CrashReporter::installHandler(const QString& reportFolder, const QString& version)
{
    // Reports hold backtraces and paths of this user's session: the folder is the user's alone.
    if (!PrivateFiles::makeFolders(reportFolder))
        return false;
    const QByteArray prefix = QFile::encodeName(QDir(reportFolder).absoluteFilePath(QStringLiteral("crash-")));
    const QByteArray header = QByteArrayLiteral("Quillot crash report\nversion: ") + version.toUtf8() + '\n';
    if (size_t(prefix.size()) >= sizeof g_pathPrefix || size_t(header.size()) >= sizeof g_header)
        return false;
    // Tests point the handler at a new folder; blocking the signals keeps the texts whole.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    memcpy(g_pathPrefix, prefix.constData(), size_t(prefix.size()) + 1);
    memcpy(g_header, header.constData(), size_t(header.size()) + 1);
    g_headerLength = size_t(header.size());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (g_installed)
        return true;

    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    void* warmUp[4];
    backtrace(warmUp, 4);
    // A stack of its own, so a stack overflow is reported too; threads get theirs as they start.
    stack_t stack {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kFatalSignals)
        sigaction(signalNumber, &action, nullptr);
    g_installed = true;
    return true;
}

void CrashReporter::start(const Options& options)
{
    if (!installHandler(m_reportFolder, m_version))
        log(QStringLiteral("Crash reports cannot be written: the report folder could not be made"));
    const QStringList pending = pendingReports();
    if (!pending.isEmpty())
        log(QStringLiteral("Found ") + QString::number(pending.size()) + QStringLiteral(" crash report(s) of earlier runs"));
    if (!pending.isEmpty() && !options.reportingAddress.isEmpty()) {
        if (isSecureAddress(options.reportingAddress)) {
            sendPending(options.reportingAddress);
            return;
        }
        log(QStringLiteral("The crash reporting address is not a secure address; reports are kept"));
    }
    keepNewest();
    emit pendingReportsHandled();
}

QStringList CrashReporter::pendingReports() const
{
    const QDir folder(m_reportFolder);
    QStringList paths;
    // Names start with the epoch seconds of the crash, so name order is time order.
    for (const QString& name : folder.entryList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Name))
        paths << folder.absoluteFilePath(name);
    return paths;
}

void CrashReporter::keepNewest()
{
    QStringList pending = pendingReports();
    while (pending.size() > kMaxKeptReports)
        QFile::remove(pending.takeFirst());
}

void CrashReporter::sendPending(const QUrl& address)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QUrl target = address;
    const QByteArray key = address.userName().toUtf8();
    target.setUserInfo({});
    const QStringList pending = pendingReports();
    m_inFlight = int(pending.size());
    for (const QString& path : pending) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
            --m_inFlight;
            continue;
        }
        QNetworkRequest request(target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        request.setRawHeader("X-Quillot-Report-Key", key);
        request.setTransferTimeout(30000);
        askBeforeRedirects(request);
        QNetworkReply* reply = m_network->post(request, file.readAll());
        followOnlySafeRedirects(reply);
        const QString name = QFileInfo(path).fileName();
        connect(reply, &QNetworkReply::finished, this, [this, reply, path, name] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError) {
                QFile::remove(path);
                log(QStringLiteral("Sent crash report ") + name);
            } else {
                log(QStringLiteral("Crash report ") + name + QStringLiteral(" not sent; kept for later"));
            }
            if (--m_inFlight == 0) {
                keepNewest();
                emit pendingReportsHandled();
            }
        });
    }
    if (m_inFlight == 0) {
        keepNewest();
        emit pendingReportsHandled();
    }
}
