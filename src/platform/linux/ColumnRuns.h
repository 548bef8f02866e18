#pragma once

#include <cstdint>
#include <vector>

// Lengths of the runs of marks down each column of a mask, fed a row at a time. Written without
// branches on the marks so that it vectorises: only the rare row where a long run ends needs
// a look at single columns.
class ColumnRuns {
public:
    explicit ColumnRuns(int columns) : m_lengths(size_t(columns), 0), m_before(size_t(columns), 0) {}

    // Adds a row of marks (each 0 or 1). True when a run at least `minLength` long ended in it:
    // then `endedAt(x, minLength)` tells where.
    bool add(const uint8_t* marks, int32_t minLength)
    {
        m_lengths.swap(m_before);
        const int32_t* before = m_before.data();
        int32_t* lengths = m_lengths.data();
        int32_t ended = 0;
        const size_t count = m_lengths.size();
        for (size_t x = 0; x < count; ++x) {
            const int32_t mark = marks[x];
            ended |= int32_t(before[x] >= minLength) & (mark ^ 1);
            lengths[x] = (before[x] + 1) & -mark;
        }
        return ended != 0;
    }

    // Length of the run that ended in column `x` with the last row added, if at least `minLength`.
    int32_t endedAt(size_t x, int32_t minLength) const
    {
        return m_lengths[x] == 0 && m_before[x] >= minLength ? m_before[x] : 0;
    }

private:
    std::vector<int32_t> m_lengths;
    std::vector<int32_t> m_before;
};
