#include "KGSMetafileHelpers.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kExtTextOutW = 84;

uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Set32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

} // namespace

void KGSNormalizeMetafile(uint8_t* bytes, uint32_t size, const kpl::RECT* rect)
{
    if (bytes == nullptr) return;
    uint32_t at = 0;
    while (size - at >= 8) {
        uint8_t* record = bytes + at;
        const uint32_t type = Get32(record), length = Get32(record + 4);
        if (length < 8 || length > size - at) return;
        if (type == kpl::EMR_HEADER && length >= 88) {
            const auto edge = [&](int i) { return static_cast<int32_t>(Get32(record + 8 + 4 * i)); };
            const float left = static_cast<float>(rect != nullptr ? rect->left : edge(0));
            const float top = static_cast<float>(rect != nullptr ? rect->top : edge(1));
            const float right = static_cast<float>(rect != nullptr ? rect->right : edge(2));
            const float bottom = static_cast<float>(rect != nullptr ? rect->bottom : edge(3));
            const float across = 100.0f * 320.0f / 1024.0f, down = 100.0f * 240.0f / 768.0f;
            const float frame[4] = {std::ceil(left * across), std::ceil(top * down), std::ceil(right * across),
                                    std::ceil(bottom * down)};
            for (int i = 0; i < 4; ++i) Set32(record + 24 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(frame[i])));
            Set32(record + 72, 1024);
            Set32(record + 76, 768);
            Set32(record + 80, 320);
            Set32(record + 84, 240);
            if (length >= 108) {
                Set32(record + 100, 320000);
                Set32(record + 104, 240000);
            }
        } else if (type == kExtTextOutW && length >= 36) {
            Set32(record + 28, std::bit_cast<uint32_t>(31.25f));
            Set32(record + 32, std::bit_cast<uint32_t>(31.25f));
        } else if (type == kpl::EMR_EOF) {
            return;
        }
        at += length;
    }
}

void KGSNormalizeMetafile(kpl::HENHMETAFILE* metafile, const kpl::RECT* rect)
{
    if (metafile == nullptr || *metafile == nullptr) return;
    std::vector<uint8_t> bytes(kpl::GetEnhMetaFileBits(*metafile, 0, nullptr));
    if (bytes.empty() || kpl::GetEnhMetaFileBits(*metafile, static_cast<kpl::UINT>(bytes.size()), bytes.data()) == 0) return;
    KGSNormalizeMetafile(bytes.data(), static_cast<uint32_t>(bytes.size()), rect);
    kpl::HENHMETAFILE normalized = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(bytes.size()), bytes.data());
    if (normalized == nullptr) return;
    kpl::DeleteEnhMetaFile(*metafile);
    *metafile = normalized;
}

void KGSNormalizeMetafile(kpl::HENHMETAFILE* metafile, int32_t width, int32_t height)
{
    const kpl::RECT rect{0, 0, width, height};
    KGSNormalizeMetafile(metafile, &rect);
}

kpl::HDC KGSCreateMetafileDC(const int32_t* size, bool* screenKnown)
{
    int hres = kpl::GetDeviceCaps(nullptr, kpl::HORZRES), vres = kpl::GetDeviceCaps(nullptr, kpl::VERTRES);
    int hsize = kpl::GetDeviceCaps(nullptr, kpl::HORZSIZE), vsize = kpl::GetDeviceCaps(nullptr, kpl::VERTSIZE);
    const bool known = hres != 0 && vres != 0 && hsize != 0 && vsize != 0;
    if (!known) hres = 1024, vres = 768, hsize = 320, vsize = 240;
    if (screenKnown != nullptr) *screenKnown = known;
    kpl::RECT frame{};
    if (size != nullptr) {
        frame.right = static_cast<kpl::LONG>(static_cast<double>(size[0]) * hsize * 100.0 / hres);
        frame.bottom = static_cast<kpl::LONG>(static_cast<double>(size[1]) * vsize * 100.0 / vres);
    }
    return kpl::CreateEnhMetaFileW(nullptr, nullptr, size != nullptr ? &frame : nullptr, nullptr);
}
