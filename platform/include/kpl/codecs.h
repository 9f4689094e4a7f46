// Image codecs: PNG (libpng), JPEG (libjpeg-turbo), GIF (giflib), TIFF (libtiff) and BMP (our
// own), decoding into and encoding from straight 0xAARRGGBB pixels, top row first, no padding.
//
// These stand in for the platform's image encoders and decoders. Every decoder checks the stated
// size against kMaxImagePixels before it allocates, and answers false with a short reason for a
// truncated, corrupt or unsupported file; none reads or writes outside its buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/export.h"

namespace kpl::codecs {

enum class ImageFormat { Png, Jpeg, Gif, Tiff, Bmp };

// The largest image a decoder accepts: 2^26 pixels (256 MiB of pixels), each side below 2^31.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; // width * height
};

// Decodes the first image of the file. Grey, palette, 16-bit and low-depth images come out as
// 8-bit ARGB; transparency (alpha channels, tRNS, GIF transparent index) becomes alpha, else alpha
// is 0xFF. False with `error` (when given) set on failure; `out` is then empty.
KPL_API bool DecodeImage(ImageFormat format, const uint8_t* data, size_t size, DecodedImage& out,
                         std::string* error = nullptr);

// Encodes width * height pixels with the format's defaults: PNG 8-bit RGBA; JPEG quality 75
// (alpha dropped); GIF a 256-colour palette (alpha dropped); TIFF 8-bit RGBA with unassociated
// alpha; BMP 32-bit BI_RGB bottom-up (alpha written, read back as opaque). False for a zero size.
KPL_API bool EncodeImage(ImageFormat format, const uint32_t* pixels, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& out);

// The encoders, as the platform lists them: the format whose MIME type is exactly `mimeType`
// ("image/png", "image/jpeg", "image/gif", "image/tiff", "image/bmp"), compared case-sensitively.
KPL_API std::optional<ImageFormat> FindEncoder(std::u16string_view mimeType);

} // namespace kpl::codecs
