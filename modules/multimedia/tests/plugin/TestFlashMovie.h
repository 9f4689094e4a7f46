// Small Flash movies for the host's tests: a plain header and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediakit_test {

// Writes `count` bits of `value`, most significant first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++bit) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            if ((value >> (count - 1 - i)) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    }
};

// A plain movie of that size in pixels and rate (8.8 bytes), padded with `extra` bytes.
inline std::string Movie(uint32_t width, uint32_t height, uint8_t rateFraction, uint8_t rateWhole, size_t extra = 0)
{
    BitWriter rect;
    rect.Put(16, 5);
    rect.Put(0, 16);
    rect.Put(width * 20, 16);
    rect.Put(0, 16);
    rect.Put(height * 20, 16);
    std::string movie = "FWS";
    movie += '\x0A';
    movie += std::string(4, '\0');
    movie.append(rect.bytes.begin(), rect.bytes.end());
    movie += static_cast<char>(rateFraction);
    movie += static_cast<char>(rateWhole);
    movie += std::string("\x01\x00", 2);
    for (size_t i = 0; i < extra; ++i) movie += static_cast<char>('a' + i % 23);
    return movie;
}

} // namespace mediakit_test
