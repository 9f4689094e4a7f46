// The presentation values of the IWB document model: colours, strokes, fonts, text styles and
// transforms, with the attribute syntaxes they read and write. Values are objects of the model
// (reference counted when shared) and plain values when held inside an element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KOSIWBObject.h"

// Red, green, blue and alpha. The packed form is 0xAARRGGBB.
class KOSSVGColor : public KOSIWBObject {
public:
    KOSSVGColor() = default;
    KOSSVGColor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue)
        : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha)
    {
    }
    // A colour from RTF: opaque.
    KOSSVGColor(uint8_t red, uint8_t green, uint8_t blue) : m_red(red), m_green(green), m_blue(blue) {}
    KOSSVGColor(const KOSSVGColor&) = default;
    KOSSVGColor& operator=(const KOSSVGColor&) = default;
    ~KOSSVGColor() override = default;

    // Reads `opacity` first (null, empty or unreadable: 255; within 0.001 of 1: 255; within
    // 0.001 of 0: 0; between 0 and 1: value x 255 truncated; else 255), then the colour: empty
    // gives white; "#rgb", "#rrggbb" and "#rrrrggggbbbb" (the low two digits of each group);
    // "rgb(r,g,b)" and "rgb(r%,g%,b%)" clamped to 0..255; else a keyword of the table. False
    // only for a keyword that is not in the table (the colour is then white).
    bool Parse(const char16_t* color, const char16_t* opacity);
    // 0 red, 1 green, 2 blue, 3 alpha, 4 the 24-bit RGB value, 5 the packed value; else 0.
    uint32_t GetComponent(int index) const;
    uint32_t GetPacked() const { return GetComponent(5); }
    void SetPacked(uint32_t argb);

    uint8_t Red() const { return m_red; }
    uint8_t Green() const { return m_green; }
    uint8_t Blue() const { return m_blue; }
    uint8_t Alpha() const { return m_alpha; }
    void SetAlpha(uint8_t alpha) { m_alpha = alpha; }
    // "rgb(r,g,b)".
    std::u16string RgbText() const { return KOSIWBRgbText(m_red, m_green, m_blue); }

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGColor; }

private:
    uint8_t m_red = 0;
    uint8_t m_green = 0;
    uint8_t m_blue = 0;
    uint8_t m_alpha = 255;
};

// The value of an entry of the colour keyword table.
class KOSSVGColorComponent : public KOSIWBObject {
public:
    KOSSVGColorComponent(uint8_t red, uint8_t green, uint8_t blue) : red(red), green(green), blue(blue) {}
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The colour keywords: the 147 of SVG 1.1 ("gray" and "grey" alike) and the model's own
// "undefinedfill" (white), "undefinedstroke" and "none" (black). Case-sensitive.
bool KOSSVGLookupColorKeyword(std::u16string_view name, uint8_t& red, uint8_t& green, uint8_t& blue);
// The number of names in the table (150).
size_t KOSSVGColorKeywordCount();

// Line caps: 0 none, 1 butt, 2 round (read from "circle" as well), 3 square, 4 inherit, 5 round.
// Joins: 0 none, 1 miter, 2 round, 3 bevel, 4 inherit.
class KOSSVGStroke : public KOSIWBObject {
public:
    KOSSVGStroke() = default;
    KOSSVGStroke(const KOSSVGStroke&) = default;
    KOSSVGStroke& operator=(const KOSSVGStroke&) = default;
    ~KOSSVGStroke() override = default;

    // A width below -1 becomes 1, one within 0.001 of 0 becomes 0.
    bool Set(float width, uint32_t argb);
    // The width as Set takes it (an empty width text then becomes "1.0", or "0" for a width of
    // 0); a missing or "none" colour becomes "undefinedstroke" with opacity "0" (no visible
    // stroke); cap and join by their tables (an unknown text sets 0 and answers false); dashes
    // split at ",", empty pieces skipped. The texts are the caller's and are updated as stated.
    bool SetFromText(float width, std::u16string& widthText, std::u16string& color, std::u16string& opacity,
                     const std::u16string& cap, const std::u16string& join, const std::u16string& dashes);
    // 0 solid; 1 or 2 two dashes (2 when equal); 3 dash-dot; 4 dash-dot-dot.
    int GetDashKind() const;
    // stroke, stroke-width, stroke-opacity (alpha below 255), stroke-linejoin, and with dashes
    // stroke-linecap and stroke-dasharray.
    bool Write(KOSXMLElement* element) const;

    float width = 0;
    KOSSVGColor color;
    int32_t cap = 0;
    int32_t join = 0;
    std::vector<int32_t> dashes;

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGStroke; }
};

// Font style: 0 unset, 1 normal, 2 oblique, 3 italic. Stretch: 0 unset, 1 condensed,
// 2 expanded, 3 ultra-condensed.
class KOSSVGFont : public KOSIWBObject {
public:
    KOSSVGFont() = default;
    KOSSVGFont(const KOSSVGFont&) = default;
    KOSSVGFont& operator=(const KOSSVGFont&) = default;
    ~KOSSVGFont() override = default;

    std::u16string family = u"Arial";
    float size = 0;
    std::u16string weight = u"normal";
    int32_t style = 0;
    int32_t stretch = 0;

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGFont; }
};

// The style of a text or a text run. Decoration: 0 none, 1 underline.
class KOSSVGTextStyle : public KOSIWBObject {
public:
    KOSSVGTextStyle() = default;
    KOSSVGTextStyle(const KOSSVGTextStyle&) = default;
    KOSSVGTextStyle& operator=(const KOSSVGTextStyle&) = default;
    ~KOSSVGTextStyle() override = default;

    // For styles built from RTF: "left" stores "start", "right" stores "end".
    void SetAlignment(std::u16string_view text);
    // For the text-align of a file: "start" stores "left", "end" stores "right".
    void SetAlignmentAsSide(std::u16string_view text);
    const std::u16string& GetAlignment() const { return m_alignment; }

    void SetDecoration(int32_t decoration) { m_decoration = decoration; }
    int32_t GetDecoration() const { return m_decoration; }
    void SetFontSize(float size) { m_font.size = size; }
    float GetFontSize() const { return m_font.size; }
    int32_t GetFontStyle() const { return m_font.style; }
    const KOSSVGFont& GetFont() const { return m_font; }
    // "ultra-condensed", "condensed", "expanded"; other texts leave the stretch.
    void SetFontStretch(std::u16string_view text);
    // "normal", "italic", "oblique"; other texts leave the style.
    void SetFontStyle(std::u16string_view text);
    // "bold" stores "bold", anything else "normal".
    void SetFontWeight(std::u16string_view text);
    void SetFontFamily(std::u16string_view text) { m_font.family = text; }

    // The style keeps a copy of the colour given (null clears it).
    void SetFill(const KOSSVGColor* color);
    KOSSVGColor* GetFill() const { return m_fill.Get(); }
    void SetSecondColor(const KOSSVGColor* color);
    KOSSVGColor* GetSecondColor() const { return m_second.Get(); }
    // "rgb(r,g,b)" of the fill, or empty when there is none.
    std::u16string GetFillText() const;

    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOSSVGTextStyle; }

private:
    std::u16string m_alignment = u"start";
    int32_t m_decoration = 0;
    KOSSVGFont m_font;
    KDKPtr<KOSSVGColor> m_fill;
    KDKPtr<KOSSVGColor> m_second;
};

// Sets the style's run flags from its font and decoration: bold for the weight "bold", italic
// for font style 3, underline for decoration 1; strike cleared.
void GetTextStyleFlags(KOSSVGTextStyle& style);

// A rotation (kind 1 when made from an angle) and a translation read from a file.
class KOSSVGTransform : public KOSIWBObject {
public:
    KOSSVGTransform() = default;
    explicit KOSSVGTransform(float angle) : kind(1), angle(angle) {}
    KOSSVGTransform(const KOSSVGTransform&) = default;
    KOSSVGTransform& operator=(const KOSSVGTransform&) = default;
    ~KOSSVGTransform() override = default;

    // Reads "rotate(a[,cx,cy])", "translate(x,y)" (comma-separated arguments) and
    // "scale(sx[,sy])" wherever they occur; false, nothing changed, when none occurs.
    bool Parse(std::u16string_view text);
    float GetRotation() const { return angle; }

    int32_t kind = 0;
    float translateX = 0;
    float translateY = 0;
    float angle = 0;
    float centerX = 0;
    float centerY = 0;
    // The element's own coordinates are scaled before the translation moves them.
    float scaleX = 1;
    float scaleY = 1;
    bool scaleFirst = false; // "scale(...) translate(...)": the translation is scaled as well
    // The operations as written, first to last ('r' rotate, 't' translate, 's' scale; 0 past the
    // last): SVG applies the last one to a point first.
    char order[3] = {0, 0, 0};

    bool Clone(KOSObject** out) override;
};
