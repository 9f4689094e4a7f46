// The bytes (UTF-8) as the value of every attribute that the readers take, through each reader:
// numbers, colours, opacities, dashes, markers, transforms, references, points, paths and
// shortcuts all end with a value or the caller's default.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KOMSMARTAttributeReader.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        ready = true;
    }
    const std::u16string value = kpl::Utf8ToUtf16Lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    KDKPtr<KOSXMLElement> element;
    if (!KDKXMLFactory->CreateElement(u"e", &element)) return 0;
    static const char16_t* const names[] = {
        u"x", u"y", u"width", u"height", u"x1", u"y1", u"x2", u"y2", u"cx", u"cy", u"r", u"rx", u"ry",
        u"fill", u"stroke", u"stroke-width", u"opacity", u"stroke-dasharray", u"marker-start", u"marker-end",
        u"transform", u"points", u"d", u"lineType", u"shortcut", u"style", u"visible", u"locked"};
    for (const char16_t* name : names) element->SetAttribute(name, value.c_str());
    const KOMSMARTAttributeReader reader;
    int32_t number = 0;
    float real = 0;
    uint32_t color = 0, style = 0;
    uint8_t transparency = 255;
    bool start = false, end = false;
    reader.ReadInt(element.Get(), u"visible", number);
    reader.ReadFloat(element.Get(), u"x", real);
    reader.ReadFill(element.Get(), color);
    reader.ReadStroke(element.Get(), color);
    reader.ReadStrokeWidth(element.Get(), real);
    reader.ReadOpacity(element.Get(), transparency);
    reader.ReadLineStyle(element.Get(), style);
    reader.ReadDashArray(element.Get());
    reader.ReadArrows(element.Get(), start, end);
    float x = 0, y = 0;
    reader.ReadTranslate(element.Get(), x, y);
    reader.ReadScale(element.Get(), x, y);
    reader.ReadRotate(element.Get(), real);
    reader.ReadUrlReference(element.Get(), u"style");
    std::vector<KOS_POINTF> points;
    reader.ReadPoints(element.Get(), 1, points);
    reader.ReadPathPoints(element.Get(), points);
    reader.ReadShortcut(element.Get(), {u"page1.svg", value});
    reader.ReadPosition(element.Get(), x, y);
    reader.ReadSize(element.Get(), x, y);
    KOS_POINTF a{}, b{};
    reader.ReadLineEnds(element.Get(), a, b);
    reader.ReadCircleRect(element.Get());
    reader.ReadEllipseRect(element.Get());
    reader.GetTextNode(element.Get());
    return 0;
}
