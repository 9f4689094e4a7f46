#include "KOMSMARTAttributeReader.h"

#include <algorithm>
#include <cmath>

#include "KOSIWBObject.h"
#include "KOSSVGStyle.h"
#include "kpl/text.h"

namespace {

int HexValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\f' || ch == u'\v'; }

// The tokens of `text` between the separators; empty tokens are passed over.
template <class Each>
void Tokens(std::u16string_view text, char16_t separator, Each&& each)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::u16string_view::npos) end = text.size();
        if (end > at && !each(text.substr(at, end - at))) return;
        at = end + 1;
    }
}

// A float as %f reads it from `position`; the position moves past it.
bool ScanFloat(std::u16string_view text, size_t& position, float& value)
{
    KOSIWBScanner scan(text, position);
    float read = 0;
    if (!scan.Float(read) || !KOSIWBFileValue(read)) return false;
    position = scan.Position();
    value = read;
    return true;
}

// The whole token is one number.
bool WholeNumber(std::u16string_view token, float& value)
{
    size_t at = 0;
    return ScanFloat(token, at, value) && at == token.size();
}

std::u16string TransformText(KOSXMLElement* element)
{
    std::u16string text = KOMSMARTAttributeReader::Value(element, u"transform");
    if (text.empty()) text = KOMSMARTAttributeReader::Value(element, u"xbk_transform");
    return text;
}

} // namespace

std::u16string KOMSMARTAttributeReader::Value(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(name, &value) || !value.IsValid() || value->GetBuffer() == nullptr)
        return {};
    return value->GetBuffer();
}

bool KOMSMARTAttributeReader::ParseInt(std::u16string_view text, int32_t& value)
{
    long read = 0;
    if (text.empty() || !KOSIWBScanner(text).Int(read)) return false;
    value = static_cast<int32_t>(read);
    return true;
}

bool KOMSMARTAttributeReader::ParseFloat(std::u16string_view text, float& value)
{
    size_t at = 0;
    return !text.empty() && ScanFloat(text, at, value);
}

bool KOMSMARTAttributeReader::ParseColor(std::u16string_view text, uint32_t& color)
{
    if (text.empty()) return false;
    if (text[0] == u'#') {
        size_t digits = 1;
        while (digits < text.size() && HexValue(text[digits]) >= 0) ++digits;
        --digits;
        if (digits == 0) return false;
        if (digits == 3) {
            uint32_t rgb = 0;
            for (size_t i = 1; i <= 3; ++i) rgb = (rgb << 8) | static_cast<uint32_t>(HexValue(text[i]) * 17);
            color = 0xFF000000u | rgb;
            return true;
        }
        // One hexadecimal number; beyond eight digits only the last eight count.
        uint32_t value = 0;
        for (size_t i = 1; i <= digits; ++i) value = (value << 4) | static_cast<uint32_t>(HexValue(text[i]));
        color = value | 0xFF000000u;
        return true;
    }
    KOSSVGColor parsed;
    const std::u16string value(text);
    if (!parsed.Parse(value.c_str(), nullptr)) return false;
    color = parsed.GetPacked() | 0xFF000000u;
    return true;
}

bool KOMSMARTAttributeReader::ParseOpacity(std::u16string_view text, uint8_t& transparency)
{
    float value = 0;
    if (!ParseFloat(text, value)) return false;
    transparency = static_cast<uint8_t>(static_cast<int32_t>(value * 255.0f) & 0xFF);
    return true;
}

std::vector<int32_t> KOMSMARTAttributeReader::ParseDashArray(std::u16string_view text)
{
    std::vector<int32_t> out;
    Tokens(text, u',', [&](std::u16string_view token) {
        int32_t value = 0;
        if (!ParseInt(token, value)) value = 0;
        out.push_back(value);
        return out.size() <= 6;
    });
    return out;
}

bool KOMSMARTAttributeReader::ParseLineStyle(std::u16string_view text, uint32_t& style)
{
    const std::vector<int32_t> d = ParseDashArray(text);
    auto rest = [&](size_t from) {
        for (size_t i = from; i < d.size(); ++i)
            if (d[i] != d[1]) return false;
        return true;
    };
    // Products of the 32-bit values are taken in 64 bits.
    const bool dash = d.size() >= 2 && int64_t{d[0]} == 3 * int64_t{d[1]};
    switch (d.size()) {
    case 2: style = d[0] == d[1] ? 2u : dash ? 1u : 0u; return true;
    case 4: style = dash && rest(2) ? 3u : 0u; return true;
    case 6: style = dash && rest(2) ? 4u : 0u; return true;
    default: return false;
    }
}

bool KOMSMARTAttributeReader::ParseMarker(std::u16string_view text, std::u16string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix) return false;
    for (size_t i = prefix.size(); i < text.size(); ++i)
        if (!IsBlank(text[i])) return true;
    return false;
}

void KOMSMARTAttributeReader::ParsePair(std::u16string_view transform, std::u16string_view function, float& x,
                                         float& y)
{
    const size_t start = transform.find(function);
    if (start == std::u16string_view::npos) return;
    const size_t close = transform.find(u')', start);
    const std::u16string_view piece =
        transform.substr(start, close == std::u16string_view::npos ? std::u16string_view::npos : close - start + 1);
    size_t at = function.size();
    float first = 0;
    if (!ScanFloat(piece, at, first)) return;
    x = first;
    if (at >= piece.size() || piece[at] != u',') return;
    ++at;
    float second = 0;
    if (ScanFloat(piece, at, second)) y = second;
}

void KOMSMARTAttributeReader::ParseRotate(std::u16string_view transform, float& angle)
{
    constexpr std::u16string_view kRotate = u"rotate(";
    Tokens(transform, u' ', [&](std::u16string_view token) {
        if (token.substr(0, kRotate.size()) != kRotate) return true;
        size_t at = kRotate.size();
        float value = 0;
        if (!ScanFloat(token, at, value)) return true;
        angle = value;
        return false;
    });
}

std::u16string KOMSMARTAttributeReader::ParseUrlReference(std::u16string_view text)
{
    if (text.find(u"url(#") == std::u16string_view::npos) return std::u16string(text);
    const size_t hash = text.find(u'#') + 1;
    const size_t close = text.rfind(u')');
    if (close == std::u16string_view::npos || close < hash) return std::u16string(text.substr(hash));
    return std::u16string(text.substr(hash, close - hash));
}

bool KOMSMARTAttributeReader::ParsePoints(std::u16string_view text, size_t leading, std::vector<KOS_POINTF>& points)
{
    std::vector<KOS_POINTF> read(leading, KOS_POINTF{0, 0});
    bool tooMany = false;
    Tokens(text, u' ', [&](std::u16string_view token) {
        size_t at = 0;
        KOS_POINTF p{};
        if (!ScanFloat(token, at, p.x) || at >= token.size() || token[at] != u',') return true;
        ++at;
        if (!ScanFloat(token, at, p.y)) return true;
        if (read.size() - leading >= KOM_SMART_MAX_POINTS) {
            tooMany = true;
            return false;
        }
        read.push_back(p);
        return true;
    });
    if (tooMany || read.size() == leading) return false;
    points = std::move(read);
    return true;
}

bool KOMSMARTAttributeReader::ParsePathPoints(std::u16string_view lineType, std::u16string_view d,
                                               std::vector<KOS_POINTF>& points)
{
    if (lineType == u"curve") return false;
    std::vector<std::u16string_view> tokens;
    Tokens(d, u' ', [&](std::u16string_view token) {
        tokens.push_back(token);
        return true;
    });
    std::vector<KOS_POINTF> read;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::u16string_view token = tokens[i];
        if (token[0] == u'z') {
            if (!read.empty()) read.push_back(read.front());
            break;
        }
        float x = 0;
        const bool command = token[0] == u'M' || token[0] == u'L';
        const bool numeric = command || (token[0] >= u'0' && token[0] <= u'9') || token[0] == u'-' ||
                             token[0] == u'+' || token[0] == u'.';
        // Curves, arcs, relative and other commands: the path is not a polyline.
        if (!numeric) return false;
        // A command letter alone, or a token that is not one number (a comma pair), gives no point.
        if (!WholeNumber(token.substr(command ? 1 : 0), x)) continue;
        float y = 0;
        if (i + 1 >= tokens.size() || !WholeNumber(tokens[i + 1], y)) continue;
        ++i;
        if (read.size() >= KOM_SMART_MAX_POINTS) return false;
        read.push_back({x, y});
    }
    if (read.empty()) return false;
    points = std::move(read);
    return true;
}

std::u16string KOMSMARTAttributeReader::ParseShortcut(std::u16string_view text, const std::vector<std::u16string>& pages)
{
    if (text == u"firstPage();") return u"page://first";
    if (text == u"nextPage();") return u"page://next";
    if (text == u"previousPage();") return u"page://prev";
    if (text == u"lastPage();") return u"page://last";
    constexpr std::u16string_view kPage = u"page://";
    if (text.substr(0, kPage.size()) == kPage) {
        size_t at = kPage.size();
        while (at < text.size() && IsBlank(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        const std::u16string_view name = text.substr(at, end - at);
        if (!name.empty())
            for (size_t i = 0; i < pages.size(); ++i)
                if (pages[i] == name) return u"page://" + kpl::Utf8ToUtf16Lossy(std::to_string(i));
    }
    return std::u16string(text);
}

bool KOMSMARTAttributeReader::ReadInt(KOSXMLElement* element, const char16_t* name, int32_t& value) const
{
    return ParseInt(Value(element, name), value);
}

bool KOMSMARTAttributeReader::ReadFloat(KOSXMLElement* element, const char16_t* name, float& value) const
{
    return ParseFloat(Value(element, name), value);
}

void KOMSMARTAttributeReader::ReadColor(KOSXMLElement* element, const char16_t* name, uint32_t& color) const
{
    ParseColor(Value(element, name), color);
}

void KOMSMARTAttributeReader::ReadFill(KOSXMLElement* element, uint32_t& color) const
{
    const std::u16string value = Value(element, u"fill");
    if (value != u"none") ParseColor(value, color);
}

void KOMSMARTAttributeReader::ReadStroke(KOSXMLElement* element, uint32_t& color) const
{
    ReadColor(element, u"stroke", color);
}

void KOMSMARTAttributeReader::ReadStrokeWidth(KOSXMLElement* element, float& width) const
{
    ReadFloat(element, u"stroke-width", width);
}

void KOMSMARTAttributeReader::ReadOpacity(KOSXMLElement* element, uint8_t& transparency) const
{
    ParseOpacity(Value(element, u"opacity"), transparency);
}

void KOMSMARTAttributeReader::ReadLineStyle(KOSXMLElement* element, uint32_t& style) const
{
    ParseLineStyle(Value(element, u"stroke-dasharray"), style);
}

void KOMSMARTAttributeReader::ReadStyle(KOSXMLElement* element, KOMSMARTStyle& style) const
{
    ReadStrokeWidth(element, style.width);
    ReadStroke(element, style.line);
    ReadFill(element, style.fill);
    ReadLineStyle(element, style.dash);
    ReadOpacity(element, style.transparency);
    ReadRotate(element, style.rotation);
}

std::vector<int32_t> KOMSMARTAttributeReader::ReadDashArray(KOSXMLElement* element) const
{
    return ParseDashArray(Value(element, u"stroke-dasharray"));
}

void KOMSMARTAttributeReader::ReadArrows(KOSXMLElement* element, bool& start, bool& end) const
{
    start = ReadMarker(element, u"marker-start", u"url(#ArrowStart");
    end = ReadMarker(element, u"marker-end", u"url(#ArrowEnd");
}

bool KOMSMARTAttributeReader::ReadMarker(KOSXMLElement* element, const char16_t* name, std::u16string_view prefix) const
{
    return ParseMarker(Value(element, name), prefix);
}

void KOMSMARTAttributeReader::ReadTranslate(KOSXMLElement* element, float& x, float& y) const
{
    ParsePair(TransformText(element), u"translate(", x, y);
}

void KOMSMARTAttributeReader::ReadScale(KOSXMLElement* element, float& x, float& y) const
{
    ParsePair(TransformText(element), u"scale(", x, y);
}

void KOMSMARTAttributeReader::ReadRotate(KOSXMLElement* element, float& angle) const
{
    ParseRotate(TransformText(element), angle);
}

std::u16string KOMSMARTAttributeReader::ReadUrlReference(KOSXMLElement* element, const char16_t* name) const
{
    return ParseUrlReference(Value(element, name));
}

bool KOMSMARTAttributeReader::ReadPoints(KOSXMLElement* element, size_t leading, std::vector<KOS_POINTF>& points) const
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(u"points", &value) || !value.IsValid() ||
        value->GetBuffer() == nullptr)
        return false;
    return ParsePoints(value->GetBuffer(), leading, points);
}

bool KOMSMARTAttributeReader::ReadPathPoints(KOSXMLElement* element, std::vector<KOS_POINTF>& points) const
{
    KDKPtr<KOSString> value;
    if (element == nullptr || !element->GetAttribute(u"d", &value) || !value.IsValid() || value->GetBuffer() == nullptr)
        return false;
    return ParsePathPoints(Value(element, u"lineType"), value->GetBuffer(), points);
}

std::u16string KOMSMARTAttributeReader::ReadShortcut(KOSXMLElement* element,
                                                     const std::vector<std::u16string>& pages) const
{
    const std::u16string value = Value(element, u"shortcut");
    return value.empty() ? value : ParseShortcut(value, pages);
}

void KOMSMARTAttributeReader::ReadPosition(KOSXMLElement* element, float& x, float& y) const
{
    ReadFloat(element, u"x", x);
    ReadFloat(element, u"y", y);
}

void KOMSMARTAttributeReader::ReadSize(KOSXMLElement* element, float& width, float& height) const
{
    ReadFloat(element, u"width", width);
    ReadFloat(element, u"height", height);
}

void KOMSMARTAttributeReader::ReadLineEnds(KOSXMLElement* element, KOS_POINTF& from, KOS_POINTF& to) const
{
    from = to = KOS_POINTF{0, 0};
    ReadFloat(element, u"x1", from.x);
    ReadFloat(element, u"y1", from.y);
    ReadFloat(element, u"x2", to.x);
    ReadFloat(element, u"y2", to.y);
}

KOSRECT KOMSMARTAttributeReader::ReadCircleRect(KOSXMLElement* element) const
{
    float cx = 0, cy = 0, r = 0;
    ReadFloat(element, u"cx", cx);
    ReadFloat(element, u"cy", cy);
    ReadFloat(element, u"r", r);
    return {cx - r, cy - r, cx + r, cy + r};
}

KOSRECT KOMSMARTAttributeReader::ReadEllipseRect(KOSXMLElement* element) const
{
    float cx = 0, cy = 0, rx = 0, ry = 0;
    ReadFloat(element, u"cx", cx);
    ReadFloat(element, u"cy", cy);
    ReadFloat(element, u"rx", rx);
    ReadFloat(element, u"ry", ry);
    return {cx - rx, cy - ry, cx + rx, cy + ry};
}

std::u16string KOMSMARTAttributeReader::GetTextNode(KOSXMLNode* node, size_t most) const
{
    KDKPtr<KOSXMLNode> child;
    if (node != nullptr && node->GetFirstChild(&child)) {
        while (child.IsValid()) {
            if (child->GetNodeType() == KOS_XML_TEXT_NODE) {
                auto* data = static_cast<KOSXMLCharacterData*>(child.Get());
                const auto count = static_cast<uint32_t>(std::min<size_t>(data->GetLength(), most));
                KDKPtr<KOSString> text;
                if (count > 0 && data->SubstringData(0, count, &text) && text.IsValid() && text->GetBuffer() != nullptr)
                    return std::u16string(text->GetBuffer(), count);
                return {};
            }
            KDKPtr<KOSXMLNode> next;
            if (!child->GetNextSibling(&next)) break;
            child = next;
        }
    }
    return u" ";
}
