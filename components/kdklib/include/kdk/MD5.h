// MD5 as published in RFC 1321: the system's one digest (image contents, media file names, item
// signatures).
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t bits[2];  // number of bits hashed so far, low word first
    uint32_t state[4]; // chaining words A, B, C, D
    uint8_t buffer[64];
};

void MD5Init(MD5Context* context);
// A length of 0 or less changes nothing.
void MD5Update(MD5Context* context, const uint8_t* input, int32_t length);
// The compression function over one 64-byte block (any alignment).
void MD5Transform(const uint8_t block[64], MD5Context* context);
// Appends the padding and the bit count and writes the 16-byte digest (A first, each word least
// significant byte first).
void MD5Final(MD5Context* context, uint8_t digest[16]);
