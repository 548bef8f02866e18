#pragma once

#include "platform/FileManager.h"

// Reveals a file through the file manager's org.freedesktop.FileManager1 D-Bus service; where
// no file manager offers it, opens the file's folder with the desktop's default handler.
class FreedesktopFileManager final : public FileManager {
public:
    void revealFile(const QString& path) override;
};
