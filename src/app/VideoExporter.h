#pragma once

class ViewModel;

// The time-lapse export of the shown day. Stand-in until the export itself lands.
class VideoExporter {
public:
    void showExportSavePanel(ViewModel& model, int fps);
};
