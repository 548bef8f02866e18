#include "platform/linux/RecognitionCache.h"

#include <QCryptographicHash>

#include <cstring>

RecognitionCache::RecognitionCache(size_t maxEntries, size_t maxBytes)
    : m_maxEntries(maxEntries)
    , m_maxBytes(maxBytes)
{
}

RecognitionCache::Key RecognitionCache::keyFor(const QImage& grey, QByteArrayView settings)
{
    // A cryptographic hash: a collision would silently store another piece's text, and the
    // pixels of a whole screen hash in a few milliseconds.
    QCryptographicHash hash(QCryptographicHash::Blake2b_160);
    const int32_t size[3] = {grey.width(), grey.height(), int32_t(grey.format())};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    hash.addData(settings);
    const qsizetype rowBytes = qsizetype(grey.width()) * grey.depth() / 8;
    for (int y = 0; y < grey.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(grey.constScanLine(y)), rowBytes));
    const QByteArray digest = hash.result();
    Key key;
    std::memcpy(&key.high, digest.constData(), sizeof key.high);
    std::memcpy(&key.low, digest.constData() + sizeof key.high, sizeof key.low);
    return key;
}

size_t RecognitionCache::bytesOf(const Lines& lines)
{
    size_t bytes = sizeof(Entry) + 64;   // the list node and the index slot
    for (const TextRecognizer::Line& line : lines)
        bytes += sizeof line + size_t(line.text.size()) * sizeof(QChar);
    return bytes;
}

std::optional<RecognitionCache::Lines> RecognitionCache::find(const Key& key)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found == m_index.end()) {
        ++m_misses;
        return std::nullopt;
    }
    ++m_hits;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->lines;
}

void RecognitionCache::insert(const Key& key, Lines lines)
{
    const size_t bytes = bytesOf(lines);
    if (m_maxEntries == 0 || bytes > m_maxBytes)
        return;
    const std::lock_guard lock(m_mutex);
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
        // Another thread read the same piece meanwhile; both readings are the same.
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return;
    }
    m_entries.push_front(Entry{key, std::move(lines), bytes});
    m_index.emplace(key, m_entries.begin());
    m_bytes += bytes;
    evictLocked();
}

void RecognitionCache::evictLocked()
{
    while (!m_entries.empty() && (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes)) {
        const Entry& oldest = m_entries.back();
        m_bytes -= oldest.bytes;
        m_index.erase(oldest.key);
        m_entries.pop_back();
    }
}

std::optional<std::vector<TextRecognizer::Line>> RecognitionCache::findScreen(const QImage& grey,
                                                                            QByteArrayView settings) const
{
    const std::lock_guard lock(m_mutex);
    if (m_screen.isNull() || m_screen.size() != grey.size() || m_screen.format() != grey.format()
        || m_screenSettings != settings)
        return std::nullopt;
    const size_t rowBytes = size_t(grey.width()) * size_t(grey.depth()) / 8;
    for (int y = 0; y < grey.height(); ++y) {
        if (std::memcmp(m_screen.constScanLine(y), grey.constScanLine(y), rowBytes) != 0)
            return std::nullopt;
    }
    return m_screenLines;
}

void RecognitionCache::keepScreen(const QImage& grey, QByteArrayView settings, std::vector<TextRecognizer::Line> lines)
{
    if (m_maxEntries == 0)
        return;
    const std::lock_guard lock(m_mutex);
    m_screen = grey;
    m_screenSettings = settings.toByteArray();
    m_screenLines = std::move(lines);
}

size_t RecognitionCache::entryCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

size_t RecognitionCache::byteCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

size_t RecognitionCache::hitCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_hits;
}

size_t RecognitionCache::missCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_misses;
}
