#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdk/MD5.h"

namespace {

std::string Hex(const uint8_t d[16])
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string Digest(const std::string& message, size_t piece)
{
    MD5Context c;
    MD5Init(&c);
    for (size_t at = 0; at < message.size(); at += piece)
        MD5Update(&c, reinterpret_cast<const uint8_t*>(message.data()) + at,
                  static_cast<int32_t>(std::min(piece, message.size() - at)));
    uint8_t d[16];
    MD5Final(&c, d);
    return Hex(d);
}

} // namespace

TEST(MD5, ReproducesTheRfc1321TestSuiteWholeAndInPieces)
{
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : suite)
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}})
            EXPECT_EQ(Digest(message, piece), digest) << '"' << message << "\" in pieces of " << piece;
}

TEST(MD5, NonPositiveLengthsChangeNothingAndUnalignedBlocksHashAlike)
{
    MD5Context c;
    MD5Init(&c);
    const uint8_t byte = 'x';
    MD5Update(&c, &byte, 0);
    MD5Update(&c, &byte, -5);
    uint8_t d[16];
    MD5Final(&c, d);
    EXPECT_EQ(Hex(d), "d41d8cd98f00b204e9800998ecf8427e");

    // The same 64-byte block at an odd address.
    alignas(8) uint8_t buffer[65];
    for (int i = 0; i < 64; ++i) buffer[i + 1] = static_cast<uint8_t>(i);
    MD5Context a, b;
    MD5Init(&a);
    MD5Init(&b);
    MD5Transform(buffer + 1, &a);
    uint8_t aligned[64];
    std::memcpy(aligned, buffer + 1, 64);
    MD5Transform(aligned, &b);
    EXPECT_EQ(0, std::memcmp(a.state, b.state, sizeof a.state));
}
