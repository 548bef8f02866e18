#pragma once

#include <QString>
#include <QtGlobal>

// One row of the recognised-text index.
struct SearchResult {
    qint64 id = 0;
    QString imagetimestamp;   // the screenshot's epoch seconds, its file name without ".jpeg"
    QString imagepath;        // "yyyy/MM/dd/HH/<epoch seconds>.jpeg" below the screenshots folder
    QString imagedate;        // "yyyy/MM/dd/HH"
    QString imagetext;        // header, then the recognised lines

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};
