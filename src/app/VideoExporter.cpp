#include "app/VideoExporter.h"

#include "core/KRLogger.h"

void VideoExporter::showExportSavePanel(ViewModel&, int fps)
{
    KRLogger::shared().log(QStringLiteral("[VideoExporter] Export asked for at ") + QString::number(fps)
                           + QStringLiteral(" fps; the export is not available yet"));
}
