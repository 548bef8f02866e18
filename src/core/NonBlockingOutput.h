#pragma once

#include <QByteArray>

#include <functional>

#include <sys/types.h>

// Lines for a standard stream that nobody may be reading: a pipe whose reader stopped, a
// terminal held with Ctrl-S. A line the stream cannot take at once is left out and counted;
// once it takes lines again, one line says how many were left out. Never waits for the
// stream. Not synchronised: its owner serialises the calls.
class NonBlockingOutput {
public:
    // `fd` stays open and owned by its owner; pipes and terminals are written through a
    // description of their own, so the stream's other users keep their blocking writes.
    explicit NonBlockingOutput(int fd);
    ~NonBlockingOutput();
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

    // The text of the line that reports `count` lines left out, line feed included.
    using LeftOutNotice = std::function<QByteArray(qint64 count)>;

    // `line` ends in a line feed.
    void write(const QByteArray& line, const LeftOutNotice& notice);
    // Lines left out since the last report.
    qint64 leftOutCount() const { return m_leftOut; }

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        dev_t specialDevice = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    void attach();
    void detach();
    // The stream pointed somewhere else since (a redirection by dup2): written there from now on.
    void followRedirection();
    // Bytes the stream took, 0 when it took none.
    qsizetype writeSome(const char* bytes, qsizetype size);
    // Writes what is left of a line the stream took only part of; true when nothing is left.
    bool finishPartLine();
    // Writes a line or its first part (the rest waits in m_partLine); false when none of it went.
    bool start(const QByteArray& line);

    const int m_target;
    Identity m_attached;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_isSocket = false;
    // The fd could not be given a description of its own: it is polled before each write.
    bool m_pollsFirst = false;
    QByteArray m_partLine;
    qint64 m_leftOut = 0;
};
