/*
 * Starts a program under an environment the test chooses and collects its merged output into one
 * growing buffer. The buffer is read through output(), which waitForOutput and waitForExit both
 * use. Both constructors set the fake platform and the offscreen display first, so the caller's
 * pairs override them.
 */
#include "support/ApplicationProcess.h"

#include <QDeadlineTimer>

ApplicationProcess::ApplicationProcess(const QList<QPair<QString, QString>>& environment)
    : ApplicationProcess(QStringLiteral(QUILLOT_BINARY), {}, environment)
{
}

ApplicationProcess::ApplicationProcess(const QString& program, const QStringList& arguments,
                                       const QList<QPair<QString, QString>>& environment)
{
    // The system environment comes first, then the two defaults, and the caller's pairs last, so
    // theirs win.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("QUILLOT_PLATFORM"), QStringLiteral("fake"));
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    m_process.setProcessEnvironment(variables);
    // Merged, so standard output and standard error arrive in a single stream in the buffer.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
}

ApplicationProcess::~ApplicationProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits up to 5 s after the kill so the child is reaped before the QProcess is destroyed.
        m_process.waitForFinished(5000);
    }
}

bool ApplicationProcess::waitForOutput(const QString& text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        // Waits at most the remaining time, and at least 1 ms. When the deadline passes, or no
        // further data comes (also the case once the process has ended), it returns one last check
        // of the collected output.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return output().contains(text);
    }
    return true;
}

bool ApplicationProcess::waitForExit(int timeoutMs)
{
    const bool finished = m_process.waitForFinished(timeoutMs);
    // readAll consumes the data, so the rest is drained into m_output here; later calls to
    // output() then still hold everything.
    output();
    return finished;
}

QString ApplicationProcess::output()
{
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}
