// KOMSMARTAttributeReader: reads one attribute of an SVG element of a notebook page and parses it.
// Every reader treats an absent attribute and an empty value alike: the output keeps what the
// caller set, so each element reader starts its outputs with its defaults. Numbers are read as the
// C conversions %d and %f read them (leading white space skipped, the longest number prefix taken,
// the rest ignored, a point whatever the locale); a number that is not finite or lies beyond
// +-1e6 counts as unreadable. The parsers of attribute values are public for the tests and the
// fuzz targets. The reader holds no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSString.h"
#include "kos/KOSXML.h"

// Point lists and paths with more points than this give none.
inline constexpr size_t KOM_SMART_MAX_POINTS = 1000000;

// The style values of a shape, each keeping its default when the element does not give it.
struct KOMSMARTStyle {
    float width = 1.0f;
    uint32_t line = 0xFF000000u;
    uint32_t dash = 0;
    uint32_t fill = 0;
    uint8_t transparency = 255;
    float rotation = 0;
};

class KOMSMARTAttributeReader {
public:
    // The attribute's text; empty when absent.
    static std::u16string Value(KOSXMLElement* element, const char16_t* name);

    bool ReadInt(KOSXMLElement* element, const char16_t* name, int32_t& value) const;
    bool ReadFloat(KOSXMLElement* element, const char16_t* name, float& value) const;
    void ReadColor(KOSXMLElement* element, const char16_t* name, uint32_t& color) const;
    // "fill" unless it is "none".
    void ReadFill(KOSXMLElement* element, uint32_t& color) const;
    void ReadStroke(KOSXMLElement* element, uint32_t& color) const;
    void ReadStrokeWidth(KOSXMLElement* element, float& width) const;
    void ReadOpacity(KOSXMLElement* element, uint8_t& transparency) const;
    void ReadLineStyle(KOSXMLElement* element, uint32_t& style) const;
    // stroke-width, stroke, fill, stroke-dasharray, opacity and the rotation.
    void ReadStyle(KOSXMLElement* element, KOMSMARTStyle& style) const;
    std::vector<int32_t> ReadDashArray(KOSXMLElement* element) const;
    // "marker-start" and "marker-end" against the arrow markers.
    void ReadArrows(KOSXMLElement* element, bool& start, bool& end) const;
    bool ReadMarker(KOSXMLElement* element, const char16_t* name, std::u16string_view prefix) const;
    // From "transform", or "xbk_transform" when that is absent or empty.
    void ReadTranslate(KOSXMLElement* element, float& x, float& y) const;
    void ReadScale(KOSXMLElement* element, float& x, float& y) const;
    void ReadRotate(KOSXMLElement* element, float& angle) const;
    std::u16string ReadUrlReference(KOSXMLElement* element, const char16_t* name) const;
    // The points of "points" after `leading` places left for the caller; false (no points) when
    // the value gives none.
    bool ReadPoints(KOSXMLElement* element, size_t leading, std::vector<KOS_POINTF>& points) const;
    bool ReadPathPoints(KOSXMLElement* element, std::vector<KOS_POINTF>& points) const;
    // The hyperlink of "shortcut", page names resolved against the page entry names.
    std::u16string ReadShortcut(KOSXMLElement* element, const std::vector<std::u16string>& pages) const;
    void ReadPosition(KOSXMLElement* element, float& x, float& y) const;
    void ReadSize(KOSXMLElement* element, float& width, float& height) const;
    void ReadLineEnds(KOSXMLElement* element, KOS_POINTF& from, KOS_POINTF& to) const;
    KOSRECT ReadCircleRect(KOSXMLElement* element) const;
    KOSRECT ReadEllipseRect(KOSXMLElement* element) const;
    // The text of the node's first text child (CDATA is not read), at most its first `most` units;
    // one space when it has none.
    std::u16string GetTextNode(KOSXMLNode* node, size_t most = SIZE_MAX) const;

    // The value parsers.
    static bool ParseInt(std::u16string_view text, int32_t& value);
    static bool ParseFloat(std::u16string_view text, float& value);
    // "#" with three hexadecimal digits (each doubled) or with more (one number, its alpha made
    // opaque), an SVG colour keyword, or "rgb(r,g,b)"; anything else leaves `color`.
    static bool ParseColor(std::u16string_view text, uint32_t& color);
    // The low byte of the integer part of opacity x 255.
    static bool ParseOpacity(std::u16string_view text, uint8_t& transparency);
    // Comma-separated integers (an unreadable one counts 0).
    static std::vector<int32_t> ParseDashArray(std::u16string_view text);
    // 1 dashes 3:1, 2 dots 1:1, 3 dash-dot, 4 dash-dot-dot; false (style kept) for a count other
    // than 2, 4 or 6.
    static bool ParseLineStyle(std::u16string_view text, uint32_t& style);
    // Whether `text` begins with `prefix` and a name follows.
    static bool ParseMarker(std::u16string_view text, std::u16string_view prefix);
    // The numbers of the first "<function>(x,y)" in the transform; a missing second number
    // leaves `y`.
    static void ParsePair(std::u16string_view transform, std::u16string_view function, float& x, float& y);
    // The angle of the first blank-separated token "rotate(a...".
    static void ParseRotate(std::u16string_view transform, float& angle);
    // The id of "url(#id)", or the whole value.
    static std::u16string ParseUrlReference(std::u16string_view text);
    // Blank-separated "x,y" tokens; a token without two numbers gives no point.
    static bool ParsePoints(std::u16string_view text, size_t leading, std::vector<KOS_POINTF>& points);
    // Absolute moves and lines ("M10 20", "L30 40" or bare numbers) up to a "z" that closes the
    // path; a curve, an arc or another command gives no points, as does `lineType` "curve".
    static bool ParsePathPoints(std::u16string_view lineType, std::u16string_view d, std::vector<KOS_POINTF>& points);
    static std::u16string ParseShortcut(std::u16string_view text, const std::vector<std::u16string>& pages);
};
