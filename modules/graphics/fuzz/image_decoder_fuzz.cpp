// Feeds arbitrary bytes to the PNG and BMP readers (and the other codecs): every input must be
// decoded or refused without a fault.
#include <cstddef>
#include <cstdint>

#include "kpl/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using kpl::codecs::ImageFormat;
    if (size == 0) return 0;
    // The first byte picks the reader, so one corpus serves all of them.
    static const ImageFormat kFormats[] = {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Png, ImageFormat::Bmp,
                                           ImageFormat::Gif, ImageFormat::Tiff, ImageFormat::Jpeg};
    const ImageFormat format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    kpl::codecs::DecodedImage image;
    if (kpl::codecs::DecodeImage(format, data + 1, size - 1, image)) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
    }
    return 0;
}
