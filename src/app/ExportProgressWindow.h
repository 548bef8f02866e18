#pragma once

#include <QWidget>

// The small window shown while a time-lapse is written: "Exporting…", no progress value and no
// way to cancel. Titled and closable only; closing it does not stop the export.
class ExportProgressWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 100;

    explicit ExportProgressWindow(QWidget* parent = nullptr);
};
