#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Searches in rows of marks that are each 0 or 1, eight at a time: the cutting of a screenshot
// walks millions of them, nearly all in long runs of the same value.
namespace ByteMask {
inline constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t load(const uint8_t* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Index of the first mark in [from, end) equal to `value`, or `end`.
template<uint8_t value>
inline int find(const uint8_t* marks, int from, int end)
{
    static_assert(value <= 1);
    int i = from;
    for (; i + 8 <= end; i += 8) {
        // A byte of the word is 1 where its mark equals `value`.
        const uint64_t hits = value ? load(marks + i) : load(marks + i) ^ kOnes;
        if (hits)
            return i + std::countr_zero(hits) / 8;
    }
    for (; i < end; ++i) {
        if (marks[i] == value)
            return i;
    }
    return end;
}

// Index of the last mark in [begin, to] equal to `value`, or begin - 1.
template<uint8_t value>
inline int findLast(const uint8_t* marks, int begin, int to)
{
    static_assert(value <= 1);
    int i = to;
    for (; i - 7 >= begin; i -= 8) {
        const uint64_t hits = value ? load(marks + i - 7) : load(marks + i - 7) ^ kOnes;
        if (hits)
            return i - std::countl_zero(hits) / 8;
    }
    for (; i >= begin; --i) {
        if (marks[i] == value)
            return i;
    }
    return begin - 1;
}
}
