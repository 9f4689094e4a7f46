// Feeds arbitrary bytes to the Windows metafile reader as the placeable WMF reader hands them on:
// every input must be refused, or translated into an enhanced metafile that the metafile walker
// plays and that translates back into WMF records, without a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kpl/metafile.h"
#include "metafile/KGSMetafileConverter.h"

namespace {
class Walk final : public KGSMetafileConverter {
    void SetTransform(KOSTransform*) override {}
    void DrawPolyline(const KOS_POINTF*, uint32_t) override {}
    void DrawRectangle(float, float, float, float) override {}
    void DrawEllipse(float, float, float, float) override {}
    void DrawPolygon(const KOS_POINTF*, uint32_t) override {}
    void DrawBezier(const KOS_POINTF*, uint32_t) override {}
    void DrawText(const std::u16string& text, float, float, const std::vector<int32_t>& spacing) override
    {
        if (!spacing.empty() && spacing.size() != text.size()) __builtin_trap();
    }
    void DrawImage(KGSBitmapImage*, float, float, float, float, float, float, float, float) override {}
};

// The WMF bits of a metafile, or empty.
std::vector<kpl::BYTE> WinBits(kpl::HENHMETAFILE m)
{
    std::vector<kpl::BYTE> bits(kpl::GetWinMetaFileBits(m, 0, nullptr, kpl::MM_ANISOTROPIC, nullptr));
    if (!bits.empty() &&
        kpl::GetWinMetaFileBits(m, static_cast<kpl::UINT>(bits.size()), bits.data(), kpl::MM_ANISOTROPIC, nullptr) !=
            bits.size())
        __builtin_trap();
    return bits;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const kpl::METAFILEPICT picture{kpl::MM_ANISOTROPIC, 2645, 2116, nullptr};
    kpl::HENHMETAFILE m = kpl::SetWinMetaFileBits(static_cast<kpl::UINT>(size), data, nullptr, &picture);
    if (m == nullptr) return 0;
    Walk walk;
    walk.Convert(m);
    // The translated records without the kept WMF bits (the comment right after the header)
    // go the other way.
    std::vector<kpl::BYTE> emf(kpl::GetEnhMetaFileBits(m, 0, nullptr));
    kpl::GetEnhMetaFileBits(m, static_cast<kpl::UINT>(emf.size()), emf.data());
    kpl::DeleteEnhMetaFile(m);
    const uint32_t commentSize = emf[88 + 4] | emf[88 + 5] << 8 | emf[88 + 6] << 16 | uint32_t{emf[88 + 7]} << 24;
    emf.erase(emf.begin() + 88, emf.begin() + 88 + commentSize);
    const auto total = static_cast<uint32_t>(emf.size());
    for (int i = 0; i < 4; ++i) emf[48 + i] = static_cast<kpl::BYTE>(total >> (8 * i));
    kpl::HENHMETAFILE translated = kpl::SetEnhMetaFileBits(total, emf.data());
    if (translated == nullptr) __builtin_trap();
    const auto bits = WinBits(translated);
    kpl::DeleteEnhMetaFile(translated);
    // What was written is a well-formed WMF again.
    kpl::HENHMETAFILE again = kpl::SetWinMetaFileBits(static_cast<kpl::UINT>(bits.size()), bits.data(), nullptr, &picture);
    if (again == nullptr) __builtin_trap();
    kpl::DeleteEnhMetaFile(again);
    return 0;
}
