// Feeds arbitrary bytes to the PNG and BMP readers (and the other codecs and the metafile readers):
// every input must be decoded or refused without a fault.
#include <cstddef>
#include <cstdint>

#include "kpl/codecs.h"
#include "kpl/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using kpl::codecs::ImageFormat;
    if (size == 0) return 0;
    // 7 and 8 pick the metafile readers.
    if (data[0] % 9 == 7 || data[0] % 9 == 8) {
        const auto bytes = static_cast<kpl::UINT>(size - 1);
        kpl::HENHMETAFILE m = data[0] % 9 == 7 ? kpl::SetEnhMetaFileBits(bytes, data + 1)
                                               : kpl::SetWinMetaFileBits(bytes, data + 1, nullptr, nullptr);
        if (m != nullptr) {
            kpl::EnumEnhMetaFileRecords(m, [](void*, kpl::DWORD, const kpl::BYTE*, kpl::UINT) { return true; }, nullptr);
            kpl::GetWinMetaFileBits(m, 0, nullptr, kpl::MM_ANISOTROPIC, nullptr);
            kpl::DeleteEnhMetaFile(m);
        }
        return 0;
    }
    // The first byte picks the reader, so one corpus serves all of them.
    static const ImageFormat kFormats[] = {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Png, ImageFormat::Bmp,
                                           ImageFormat::Gif, ImageFormat::Tiff, ImageFormat::Jpeg};
    const ImageFormat format = kFormats[data[0] % 9];
    kpl::codecs::DecodedImage image;
    if (kpl::codecs::DecodeImage(format, data + 1, size - 1, image)) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
    }
    return 0;
}
