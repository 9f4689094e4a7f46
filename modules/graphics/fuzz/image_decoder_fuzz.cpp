// Feeds arbitrary bytes to the PNG and BMP readers (and the other codecs, the metafile readers and
// the metafile converter): every input must be decoded or refused without a fault.
#include <cstddef>
#include <cstdint>

#include "kpl/codecs.h"
#include "kpl/metafile.h"
#include "metafile/KGSMetafileConverter.h"

namespace {
// Walks every record; the operations only look at what they are given.
class Walk final : public KGSMetafileConverter {
    void SetTransform(KOSTransform*) override {}
    void DrawPolyline(const KOS_POINTF* p, uint32_t n) override { Touch(p, n); }
    void DrawRectangle(float, float, float, float) override {}
    void DrawEllipse(float, float, float, float) override {}
    void DrawPolygon(const KOS_POINTF* p, uint32_t n) override { Touch(p, n); }
    void DrawBezier(const KOS_POINTF* p, uint32_t n) override { Touch(p, n); }
    void DrawText(const std::u16string& text, float, float, const std::vector<int32_t>& spacing) override
    {
        if (!spacing.empty() && spacing.size() != text.size()) __builtin_trap();
    }
    void DrawImage(KGSBitmapImage*, float, float, float, float, float, float, float, float) override {}
    static void Touch(const KOS_POINTF* p, uint32_t n)
    {
        volatile float sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum = sum + p[i].x + p[i].y;
    }
};
} // namespace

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
            Walk walk;
            walk.Convert(m);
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
