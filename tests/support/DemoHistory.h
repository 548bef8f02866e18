#pragma once

#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QTime>

// A made-up but realistic history written into a data folder exactly as the application writes
// its own: screenshots of a desktop with an editor, a terminal, a browser and a chat whose
// text changes over the day, their recognised-text rows, the frontmost application of every
// capture and a few notes per day. For trying the windows, for tests and for benchmarks.
struct DemoHistoryOptions {
    int days = 3;                 // days ending with lastDay
    QDate lastDay = QDate::currentDate();
    int intervalSeconds = 60;
    QTime dayStart{9, 0}, dayEnd{17, 30};   // recording hours per day (end excluded)
    QTime lunchStart{12, 30};
    int lunchMinutes = 45;        // no captures in this gap; 0: none
    QSize screenSize{1920, 1080};
    bool withNotes = true;
    int maxCapturesPerDay = -1;   // -1: as the hours and interval give
    QDateTime notAfter;           // no capture later than this moment; invalid: no limit
    float jpegQuality = 0.5f;     // the application's default "compression"
    quint32 seed = 1;             // the same options give the same history
    // 1: every capture painted. n > 1: only every n-th is painted and encoded; the captures
    // between are hard links to the one before them, with its text, which makes a month of
    // history at a short interval a matter of minutes.
    int paintEvery = 1;
};

// Fills `dataFolder` (the folder that holds "screenshots" and the databases, created if
// missing). Refuses, writing nothing, when one of the days to generate has a folder there
// already, so a real day is never mixed with a made-up one. False with `error` on failure.
bool generateDemoHistory(const QString& dataFolder, const DemoHistoryOptions& options, QString* error = nullptr);
