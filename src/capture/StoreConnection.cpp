#include "capture/StoreConnection.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace StoreConnection {

std::unique_ptr<SQLite::Database> open(const QString& path, QString* error)
{
    const bool existed = QFileInfo::exists(path);
    try {
        auto db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
        if (!existed)
            ::chmod(QFile::encodeName(path).constData(), 0600);
        return db;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

}
