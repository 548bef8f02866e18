#pragma once

#include "platform/FileManager.h"
#include "platform/LoginItem.h"

#include <QStringList>

class FakeLoginItem final : public LoginItem {
public:
    bool isRegistered() const override { return registered; }
    bool setRegistered(bool value) override
    {
        ++changes;
        if (failsToChange)
            return false;
        registered = value;
        return true;
    }
    bool registered = false;
    bool failsToChange = false;
    int changes = 0;
};

class FakeFileManager final : public FileManager {
public:
    void revealFile(const QString& path) override { revealed << path; }
    QStringList revealed;
};
