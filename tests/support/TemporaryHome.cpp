/*
 * Creates a private folder tree and points HOME, the XDG base folders and QUILLOT_TEST_ROOT at it
 * for the whole process, deleting the tree on destruction.
 */
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

TemporaryHome::TemporaryHome(const QString& parentFolder)
{
    const QString parent = parentFolder.isEmpty() ? QDir::tempPath() : parentFolder;
    QByteArray templ = QFile::encodeName(parent + QStringLiteral("/quillot-test-XXXXXX"));
    // mkdtemp replaces the six X's in place and creates the folder; on failure m_root stays empty,
    // isValid is false and no variable changes.
    if (!mkdtemp(templ.data()))
        return;
    m_root = QFile::decodeName(templ);
    auto setDir = [&](const char* name, const QString& sub) {
        const QString path = m_root + sub;
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    setDir("HOME", QStringLiteral("/home"));
    setDir("XDG_CONFIG_HOME", QStringLiteral("/home/.config"));
    setDir("XDG_DATA_HOME", QStringLiteral("/home/.local/share"));
    setDir("XDG_CACHE_HOME", QStringLiteral("/home/.cache"));
    setDir("XDG_STATE_HOME", QStringLiteral("/home/.local/state"));
    setDir("XDG_RUNTIME_DIR", QStringLiteral("/runtime"));
    // Limited to its owner, as the XDG rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUILLOT_TEST_ROOT", QFile::encodeName(m_root));
}

TemporaryHome::~TemporaryHome()
{
    if (isValid() && qEnvironmentVariableIsEmpty("QUILLOT_KEEP_TEST_ROOT"))
        QDir(m_root).removeRecursively();
}
