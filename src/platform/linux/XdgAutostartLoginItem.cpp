#include "platform/linux/XdgAutostartLoginItem.h"

#include "core/KRLogger.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[LoginItem] ") + message);
}
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString desktopId, QString executable)
    : m_desktopId(std::move(desktopId))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + m_desktopId + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::execArgument(const QString& path)
{
    // Quoted argument rules of the Exec key first: inside double quotes, the characters
    // " ` $ \ take a backslash. "%" starts a field code anywhere, so it is doubled.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Then the string-value escapes of the file format, where a backslash is written twice and
    // line breaks cannot appear.
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

QString XdgAutostartLoginItem::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillot\n"
                          "Comment=Keeps a searchable history of your screen\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(m_executable), m_desktopId);
}

bool XdgAutostartLoginItem::isRegistered() const
{
    return QFileInfo(entryPath()).isFile();
}

bool XdgAutostartLoginItem::setRegistered(bool registered)
{
    const QString path = entryPath();
    if (!registered) {
        if (!QFileInfo::exists(path))
            return true;
        const bool removed = QFile::remove(path);
        log(removed ? QStringLiteral("Removed ") + path : QStringLiteral("Could not remove ") + path);
        return removed;
    }
    // The entry names a command that runs at every login: anyone who could change it could run
    // their code as this user, so the folders made for it and the entry itself are owner-only.
    QString error;
    if (!PrivateFiles::makeFolders(QFileInfo(path).absolutePath(), &error)) {
        log(QStringLiteral("Could not create the folder of ") + path + QStringLiteral(": ") + error);
        return false;
    }
    if (!PrivateFiles::writeAtomically(path, entryText().toUtf8(), &error)) {
        log(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + error);
        return false;
    }
    log(QStringLiteral("Registered ") + path);
    return true;
}
