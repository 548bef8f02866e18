#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

// The application itself in a process of its own, on the fake platform and (unless the
// environment given says otherwise) the offscreen display. Killed if still running at the end.
class ApplicationProcess {
public:
    static constexpr int kTimeoutMs = 20000;

    // Variables set on top of this process's environment.
    explicit ApplicationProcess(const QList<QPair<QString, QString>>& environment = {});
    // Another program built on the application (a test harness), with its arguments.
    ApplicationProcess(const QString& program, const QStringList& arguments,
                       const QList<QPair<QString, QString>>& environment = {});
    ~ApplicationProcess();

    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    // Reads output until it contains `text`.
    bool waitForOutput(const QString& text, int timeoutMs = kTimeoutMs);
    bool waitForExit(int timeoutMs = kTimeoutMs);
    // Standard output and error so far.
    QString output();
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};
