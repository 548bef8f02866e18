#pragma once

#include <QString>

// A fresh temporary HOME with its XDG folders, set in this process's environment for as long
// as it exists (and removed afterwards unless QUILLOT_KEEP_TEST_ROOT is set). Tests and
// benchmarks never read or write the real ones. Make it before anything asks Qt for a
// standard path.
class TemporaryHome {
public:
    explicit TemporaryHome(const QString& parentFolder = QString());
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool isValid() const { return !m_root.isEmpty(); }
    QString root() const { return m_root; }
    QString home() const { return m_root + QStringLiteral("/home"); }

private:
    QString m_root;
};
