#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>

// How often each grey value occurs. Counted into four tables in turn: an area of one colour
// would otherwise make every count wait on the one before it.
class GreyHistogram {
public:
    void add(const uchar* values, qsizetype count)
    {
        qsizetype i = 0;
        for (; i + 4 <= count; i += 4) {
            ++m_counts[0][values[i]];
            ++m_counts[1][values[i + 1]];
            ++m_counts[2][values[i + 2]];
            ++m_counts[3][values[i + 3]];
        }
        for (; i < count; ++i)
            ++m_counts[0][values[i]];
    }

    std::array<int, 256> counts() const
    {
        std::array<int, 256> sum{};
        for (int v = 0; v < 256; ++v)
            sum[size_t(v)] = m_counts[0][size_t(v)] + m_counts[1][size_t(v)] + m_counts[2][size_t(v)] + m_counts[3][size_t(v)];
        return sum;
    }

    // The most frequent value, the lowest of equally frequent ones.
    int mostCommon() const
    {
        const std::array<int, 256> sum = counts();
        return int(std::max_element(sum.begin(), sum.end()) - sum.begin());
    }

private:
    std::array<std::array<int, 256>, 4> m_counts{};
};
