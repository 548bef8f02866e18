#include "platform/linux/ProcStat.h"

#include <QFile>

namespace ProcStat {

std::optional<QList<QByteArray>> fieldsFromState(const QString& statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    return stat.mid(nameEnd + 2).trimmed().split(' ');
}

}
