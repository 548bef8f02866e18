#pragma once

#include "platform/LoginItem.h"

#include <QString>

// Start at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<desktop id>.desktop, which runs this program's executable.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `desktopId` without ".desktop"; `executable` is what the entry runs.
    XdgAutostartLoginItem(QString desktopId, QString executable);

    bool isRegistered() const override;
    bool setRegistered(bool registered) override;

    QString entryPath() const;
    // The entry's text for the executable.
    QString entryText() const;
    // A path as one argument of a desktop entry's Exec key, escaped for the key's string value.
    static QString execArgument(const QString& path);

private:
    QString m_desktopId;
    QString m_executable;
};
