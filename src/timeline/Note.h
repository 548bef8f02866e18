#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <optional>

// A note as the timeline shows it. Compared and hashed over all three fields.
struct Note {
    std::optional<qint64> noteID;   // the notes store's row id; none for a note not stored
    double ts = 0;                  // epoch seconds
    QString note;

    friend bool operator==(const Note&, const Note&) = default;
};

inline size_t qHash(const Note& n, size_t seed = 0)
{
    return qHashMulti(seed, n.noteID.has_value(), n.noteID.value_or(0), n.ts, n.note);
}

Q_DECLARE_METATYPE(Note)
