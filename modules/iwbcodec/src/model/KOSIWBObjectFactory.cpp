#include "KOSIWBObjectFactory.h"

#include <array>
#include <new>
#include <string_view>

#include "KOSIWBIdCounters.h"

namespace {

template <class T, class... Args>
bool Make(T** out, Args&&... args)
{
    if (out == nullptr) return false;
    *out = new (std::nothrow) T(std::forward<Args>(args)...);
    return *out != nullptr;
}

} // namespace

bool KOSIWBObjectFactory::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSIWBObjectFactory);
}

bool KOSIWBObjectFactory::CreateIWBDocument(KOSIWBDocument** out, bool withSVGDocument)
{
    if (!Make(out)) return false;
    if (withSVGDocument) {
        KDKPtr<KOSSVGDocument> svg;
        if (!CreateSVGDocument(&svg, true)) {
            (*out)->Release();
            *out = nullptr;
            return false;
        }
        (*out)->SetSVGDocument(svg.Get());
    }
    return true;
}

bool KOSIWBObjectFactory::CreateSVGDocument(KOSSVGDocument** out, bool withPageSet)
{
    if (!Make(out)) return false;
    if (withPageSet) {
        KDKPtr<KOSSVGPageSet> pageSet;
        if (!CreatePageSet(&pageSet)) {
            (*out)->Release();
            *out = nullptr;
            return false;
        }
        (*out)->SetPageSet(pageSet.Get());
    }
    return true;
}

bool KOSIWBObjectFactory::CreatePageSet(KOSSVGPageSet** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreatePage(KOSSVGPage** out, const char16_t* id)
{
    return Make(out, id);
}

bool KOSIWBObjectFactory::CreateGroup(KOSSVGGroup** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreateSwitch(KOSSVGSwitch** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreateLink(KOSSVGLink** out, const char16_t* target, const char16_t* id)
{
    return Make(out, target, id);
}

bool KOSIWBObjectFactory::CreateRectangle(KOSSVGRectangle** out, float x, float y, float width, float height)
{
    return Make(out, x, y, width, height);
}

bool KOSIWBObjectFactory::CreateCircle(KOSSVGCircle** out, float cx, float cy, float r)
{
    return Make(out, cx, cy, r);
}

bool KOSIWBObjectFactory::CreateEllipse(KOSSVGEllipse** out, float cx, float cy, float rx, float ry)
{
    return Make(out, cx, cy, rx, ry);
}

bool KOSIWBObjectFactory::CreateLine(KOSSVGLine** out, float x1, float y1, float x2, float y2)
{
    return Make(out, x1, y1, x2, y2);
}

bool KOSIWBObjectFactory::CreatePolyline(KOSSVGPolyline** out, std::vector<KOS_POINTF> points)
{
    return Make(out, std::move(points));
}

bool KOSIWBObjectFactory::CreatePolygon(KOSSVGPolygon** out, std::vector<KOS_POINTF> points)
{
    return Make(out, std::move(points));
}

bool KOSIWBObjectFactory::CreateImage(KOSSVGImage** out, float x, float y, float width, float height,
                                      const char16_t* id, const char16_t* path, bool writeRequiredExtensions)
{
    return Make(out, x, y, width, height, id, path, writeRequiredExtensions);
}

bool KOSIWBObjectFactory::CreateVideo(KOSSVGMedia** out, float x, float y, float width, float height,
                                      const char16_t* id, const char16_t* path, bool writeRequiredExtensions)
{
    return Make(out, x, y, width, height, 2, id, path, writeRequiredExtensions);
}

bool KOSIWBObjectFactory::CreateAudio(KOSSVGMedia** out, const char16_t* path)
{
    return Make(out, 1, path);
}

bool KOSIWBObjectFactory::CreateText(KOSSVGText** out, float x, float y, float width, float height)
{
    return Make(out, x, y, width, height);
}

bool KOSIWBObjectFactory::CreateTSpan(KOSSVGTSpan** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreateIWBGroup(KOSIWBGroup** out)
{
    return Make(out, KOSIWBTake(KOSIWBCurrentCounters().group) + 1);
}

bool KOSIWBObjectFactory::CreateElementExt(KOSIWBElementExt** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreateLinkExt(KOSIWBLinkExt** out, const char16_t* fileKind, const char16_t* ref)
{
    return Make(out, fileKind, ref);
}

bool KOSIWBObjectFactory::CreateTSpanExt(KOSIWBTSpanExt** out)
{
    return Make(out);
}

bool KOSIWBObjectFactory::CreateColorComponent(KOSSVGColorComponent** out, uint8_t red, uint8_t green, uint8_t blue)
{
    return Make(out, red, green, blue);
}

KDKPtr<KOSData> KOSIWBDecodeBase64(const char16_t* text)
{
    static const auto kValues = [] {
        std::array<uint8_t, 256> values{};
        values.fill(254);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (uint8_t i = 0; i < 64; ++i) {
            values[static_cast<uint8_t>(alphabet[i])] = i;
            values[static_cast<uint8_t>(alphabet[i]) | 0x80] = i;
        }
        values['='] = values['=' | 0x80] = 255;
        return values;
    }();
    std::vector<uint8_t> bytes;
    const std::u16string_view input = text != nullptr ? text : u"";
    for (size_t i = 0; i + 4 <= input.size(); i += 4) {
        uint8_t v[4];
        for (int k = 0; k < 4; ++k) v[k] = input[i + k] < 256 ? kValues[input[i + k]] : 254;
        const uint32_t packed = (uint32_t(v[0] & 63) << 18) | (uint32_t(v[1] & 63) << 12) |
                                (uint32_t(v[2] & 63) << 6) | uint32_t(v[3] & 63);
        const int count = v[2] == 255 && v[3] == 255 ? 1 : v[2] == 255 || v[3] == 255 ? 2 : 3;
        for (int k = 0; k < count; ++k) bytes.push_back(static_cast<uint8_t>(packed >> (16 - 8 * k)));
    }
    KDKPtr<KOSData> data;
    if (KDKObjectFactory.IsValid())
        KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data);
    return data;
}
