// KCMSha256: the SHA-256 digest (FIPS 180-4) of a byte stream fed in pieces, for checking
// downloaded packages against the digest their descriptor names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class KCMSha256 {
public:
    KCMSha256();
    void Update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_length = 0;
};
