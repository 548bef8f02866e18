#pragma once

#include <QString>

// The desktop's file manager.
class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens a file manager window on the file's folder with the file selected.
    virtual void revealFile(const QString& path) = 0;
};
