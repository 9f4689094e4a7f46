// Shared pieces of the image codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kpl/codecs.h"

namespace kpl::codecs {

// Whether a decoder may allocate an image of that size.
inline bool SizeAcceptable(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width < (uint64_t{1} << 31) && height < (uint64_t{1} << 31) &&
           width * height <= kMaxImagePixels;
}

inline bool Fail(std::string* error, const char* reason)
{
    if (error != nullptr) *error = reason;
    return false;
}

bool DecodePng(const uint8_t* data, size_t size, DecodedImage& out, std::string* error);
bool EncodePng(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& out, std::string* error);
bool EncodeBmp(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& out, std::string* error);
bool EncodeJpeg(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
bool DecodeGif(const uint8_t* data, size_t size, DecodedImage& out, std::string* error);
bool EncodeGif(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);
bool DecodeTiff(const uint8_t* data, size_t size, DecodedImage& out, std::string* error);
bool EncodeTiff(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

} // namespace kpl::codecs
