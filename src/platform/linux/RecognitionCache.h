#pragma once

#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// The lines read from recent pieces of screenshots, by a fingerprint of the exact pixels the
// engine was given and of how it was asked to read them. Between two captures most of a
// desktop is unchanged, and a piece that comes back (at the same place or moved) is answered
// from here. Lives in memory only, bounded by entries and bytes, least recently used out
// first; safe to use from several threads at once.
class RecognitionCache {
public:
    struct Key {
        uint64_t high = 0;
        uint64_t low = 0;
        bool operator==(const Key&) const = default;
    };

    // The lines of one piece, boxes in the piece image's pixels (origin top left).
    using Lines = std::vector<TextRecognizer::Line>;

    RecognitionCache(size_t maxEntries, size_t maxBytes);

    // A 128-bit fingerprint of a grey image's pixels and size, and of `settings` (everything
    // else that changes what the engine reads: model, languages, segmentation, scale).
    static Key keyFor(const QImage& grey, QByteArrayView settings);

    std::optional<Lines> find(const Key& key);
    void insert(const Key& key, Lines lines);

    // The last whole screenshot read (grey) and its lines, boxes as the recogniser returns them:
    // a capture of an unchanged screen is answered without cutting it again. One screenshot
    // only, besides the bounds above.
    std::optional<std::vector<TextRecognizer::Line>> findScreen(const QImage& grey, QByteArrayView settings) const;
    void keepScreen(const QImage& grey, QByteArrayView settings, std::vector<TextRecognizer::Line> lines);

    size_t entryCount() const;
    size_t byteCount() const;
    // Look-ups answered and not answered since creation.
    size_t hitCount() const;
    size_t missCount() const;

private:
    struct KeyHash {
        size_t operator()(const Key& key) const { return size_t(key.low ^ (key.high * 0x9E3779B97F4A7C15ull)); }
    };
    struct Entry {
        Key key;
        Lines lines;
        size_t bytes = 0;
    };
    static size_t bytesOf(const Lines& lines);
    void evictLocked();

    const size_t m_maxEntries;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    // Most recently used first.
    std::list<Entry> m_entries;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> m_index;
    size_t m_bytes = 0;
    QImage m_screen;
    QByteArray m_screenSettings;
    std::vector<TextRecognizer::Line> m_screenLines;
    size_t m_hits = 0;
    size_t m_misses = 0;
};
