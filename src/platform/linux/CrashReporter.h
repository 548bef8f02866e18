#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

// Crash reports. A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes one report
// file, with the signal, the backtrace and the version, into the report folder; the handler
// only uses async-signal-safe calls over text prepared when it was installed. At the next
// start the reports are sent to the reporting address when one is configured, else kept,
// the newest few only, for the user to attach to a bug report.
class CrashReporter : public QObject {
    Q_OBJECT
public:
    struct Options {
        // https://<key>@<host>/<project>: the user part is sent as a header, never logged.
        QUrl reportingAddress;
        double tracesSampleRate = 1.0;
        bool enableAppHangTracking = false;
    };

    static constexpr int kMaxKeptReports = 5;

    CrashReporter(QString reportFolder, QString version, QObject* parent = nullptr);

    QString reportFolder() const { return m_reportFolder; }

    // Installs the handler for the process (once; a later call only changes the folder it
    // writes to) and deals with the reports earlier runs left.
    void start(const Options& options);

    // Report files waiting in the folder, oldest first.
    QStringList pendingReports() const;

    // <XDG data home>/<application id>/crash-reports
    static QString defaultReportFolder();

    // Installs the fatal-signal handler alone; true once it is in place.
    static bool installHandler(const QString& reportFolder, const QString& version);

signals:
    // Every pending report was sent or kept.
    void pendingReportsHandled();

private:
    void sendPending(const QUrl& address);
    void keepNewest();

    QString m_reportFolder;
    QString m_version;
    QNetworkAccessManager* m_network = nullptr;
    int m_inFlight = 0;
};
