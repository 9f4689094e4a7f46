#include "KOSSVGStyle.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cmath>

#include "kpl/format.h"

namespace {

struct ColorKeyword {
    std::u16string_view name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The model's own three names, then the SVG 1.1 keywords in alphabetical order.
constexpr ColorKeyword kColorKeywords[] = {
    {u"undefinedfill", 255, 255, 255},
    {u"undefinedstroke", 0, 0, 0},
    {u"none", 0, 0, 0},
    {u"aliceblue", 240, 248, 255},
    {u"antiquewhite", 250, 235, 215},
    {u"aqua", 0, 255, 255},
    {u"aquamarine", 127, 255, 212},
    {u"azure", 240, 255, 255},
    {u"beige", 245, 245, 220},
    {u"bisque", 255, 228, 196},
    {u"black", 0, 0, 0},
    {u"blanchedalmond", 255, 235, 205},
    {u"blue", 0, 0, 255},
    {u"blueviolet", 138, 43, 226},
    {u"brown", 165, 42, 42},
    {u"burlywood", 222, 184, 135},
    {u"cadetblue", 95, 158, 160},
    {u"chartreuse", 127, 255, 0},
    {u"chocolate", 210, 105, 30},
    {u"coral", 255, 127, 80},
    {u"cornflowerblue", 100, 149, 237},
    {u"cornsilk", 255, 248, 220},
    {u"crimson", 220, 20, 60},
    {u"cyan", 0, 255, 255},
    {u"darkblue", 0, 0, 139},
    {u"darkcyan", 0, 139, 139},
    {u"darkgoldenrod", 184, 134, 11},
    {u"darkgray", 169, 169, 169},
    {u"darkgreen", 0, 100, 0},
    {u"darkgrey", 169, 169, 169},
    {u"darkkhaki", 189, 183, 107},
    {u"darkmagenta", 139, 0, 139},
    {u"darkolivegreen", 85, 107, 47},
    {u"darkorange", 255, 140, 0},
    {u"darkorchid", 153, 50, 204},
    {u"darkred", 139, 0, 0},
    {u"darksalmon", 233, 150, 122},
    {u"darkseagreen", 143, 188, 143},
    {u"darkslateblue", 72, 61, 139},
    {u"darkslategray", 47, 79, 79},
    {u"darkslategrey", 47, 79, 79},
    {u"darkturquoise", 0, 206, 209},
    {u"darkviolet", 148, 0, 211},
    {u"deeppink", 255, 20, 147},
    {u"deepskyblue", 0, 191, 255},
    {u"dimgray", 105, 105, 105},
    {u"dimgrey", 105, 105, 105},
    {u"dodgerblue", 30, 144, 255},
    {u"firebrick", 178, 34, 34},
    {u"floralwhite", 255, 250, 240},
    {u"forestgreen", 34, 139, 34},
    {u"fuchsia", 255, 0, 255},
    {u"gainsboro", 220, 220, 220},
    {u"ghostwhite", 248, 248, 255},
    {u"gold", 255, 215, 0},
    {u"goldenrod", 218, 165, 32},
    {u"gray", 128, 128, 128},
    {u"green", 0, 128, 0},
    {u"greenyellow", 173, 255, 47},
    {u"grey", 128, 128, 128},
    {u"honeydew", 240, 255, 240},
    {u"hotpink", 255, 105, 180},
    {u"indianred", 205, 92, 92},
    {u"indigo", 75, 0, 130},
    {u"ivory", 255, 255, 240},
    {u"khaki", 240, 230, 140},
    {u"lavender", 230, 230, 250},
    {u"lavenderblush", 255, 240, 245},
    {u"lawngreen", 124, 252, 0},
    {u"lemonchiffon", 255, 250, 205},
    {u"lightblue", 173, 216, 230},
    {u"lightcoral", 240, 128, 128},
    {u"lightcyan", 224, 255, 255},
    {u"lightgoldenrodyellow", 250, 250, 210},
    {u"lightgray", 211, 211, 211},
    {u"lightgreen", 144, 238, 144},
    {u"lightgrey", 211, 211, 211},
    {u"lightpink", 255, 182, 193},
    {u"lightsalmon", 255, 160, 122},
    {u"lightseagreen", 32, 178, 170},
    {u"lightskyblue", 135, 206, 250},
    {u"lightslategray", 119, 136, 153},
    {u"lightslategrey", 119, 136, 153},
    {u"lightsteelblue", 176, 196, 222},
    {u"lightyellow", 255, 255, 224},
    {u"lime", 0, 255, 0},
    {u"limegreen", 50, 205, 50},
    {u"linen", 250, 240, 230},
    {u"magenta", 255, 0, 255},
    {u"maroon", 128, 0, 0},
    {u"mediumaquamarine", 102, 205, 170},
    {u"mediumblue", 0, 0, 205},
    {u"mediumorchid", 186, 85, 211},
    {u"mediumpurple", 147, 112, 219},
    {u"mediumseagreen", 60, 179, 113},
    {u"mediumslateblue", 123, 104, 238},
    {u"mediumspringgreen", 0, 250, 154},
    {u"mediumturquoise", 72, 209, 204},
    {u"mediumvioletred", 199, 21, 133},
    {u"midnightblue", 25, 25, 112},
    {u"mintcream", 245, 255, 250},
    {u"mistyrose", 255, 228, 225},
    {u"moccasin", 255, 228, 181},
    {u"navajowhite", 255, 222, 173},
    {u"navy", 0, 0, 128},
    {u"oldlace", 253, 245, 230},
    {u"olive", 128, 128, 0},
    {u"olivedrab", 107, 142, 35},
    {u"orange", 255, 165, 0},
    {u"orangered", 255, 69, 0},
    {u"orchid", 218, 112, 214},
    {u"palegoldenrod", 238, 232, 170},
    {u"palegreen", 152, 251, 152},
    {u"paleturquoise", 175, 238, 238},
    {u"palevioletred", 219, 112, 147},
    {u"papayawhip", 255, 239, 213},
    {u"peachpuff", 255, 218, 185},
    {u"peru", 205, 133, 63},
    {u"pink", 255, 192, 203},
    {u"plum", 221, 160, 221},
    {u"powderblue", 176, 224, 230},
    {u"purple", 128, 0, 128},
    {u"red", 255, 0, 0},
    {u"rosybrown", 188, 143, 143},
    {u"royalblue", 65, 105, 225},
    {u"saddlebrown", 139, 69, 19},
    {u"salmon", 250, 128, 114},
    {u"sandybrown", 244, 164, 96},
    {u"seagreen", 46, 139, 87},
    {u"seashell", 255, 245, 238},
    {u"sienna", 160, 82, 45},
    {u"silver", 192, 192, 192},
    {u"skyblue", 135, 206, 235},
    {u"slateblue", 106, 90, 205},
    {u"slategray", 112, 128, 144},
    {u"slategrey", 112, 128, 144},
    {u"snow", 255, 250, 250},
    {u"springgreen", 0, 255, 127},
    {u"steelblue", 70, 130, 180},
    {u"tan", 210, 180, 140},
    {u"teal", 0, 128, 128},
    {u"thistle", 216, 191, 216},
    {u"tomato", 255, 99, 71},
    {u"turquoise", 64, 224, 208},
    {u"violet", 238, 130, 238},
    {u"wheat", 245, 222, 179},
    {u"white", 255, 255, 255},
    {u"whitesmoke", 245, 245, 245},
    {u"yellow", 255, 255, 0},
    {u"yellowgreen", 154, 205, 50},
};

int HexDigit(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return 0;
}

uint8_t HexByte(std::u16string_view text, size_t at)
{
    return static_cast<uint8_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
}

uint8_t ClampByte(long value)
{
    return static_cast<uint8_t>(std::clamp<long>(value, 0, 255));
}

template <class T>
bool CloneValue(const T& value, KOSObject** out)
{
    if (out == nullptr) return false;
    *out = new T(value);
    return true;
}

} // namespace

bool KOSSVGLookupColorKeyword(std::u16string_view name, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    for (const ColorKeyword& keyword : kColorKeywords) {
        if (keyword.name == name) {
            red = keyword.red;
            green = keyword.green;
            blue = keyword.blue;
            return true;
        }
    }
    return false;
}

size_t KOSSVGColorKeywordCount()
{
    return std::size(kColorKeywords);
}

bool KOSSVGColor::Parse(const char16_t* color, const char16_t* opacity)
{
    m_alpha = 255;
    float value = 0;
    if (opacity != nullptr && KOSIWBScanner(opacity).Float(value)) {
        if (value > 0.999f && value < 1.001f)
            m_alpha = 255;
        else if (value > -0.001f && value < 0.001f)
            m_alpha = 0;
        else if (value > 0 && value < 1)
            m_alpha = static_cast<uint8_t>(value * 255);
    }

    const std::u16string_view text = color != nullptr ? std::u16string_view(color) : std::u16string_view();
    if (text.empty()) {
        m_red = m_green = m_blue = 255;
        return true;
    }
    if (text[0] == u'#') {
        if (text.size() == 4) {
            m_red = static_cast<uint8_t>(HexDigit(text[1]) * 17);
            m_green = static_cast<uint8_t>(HexDigit(text[2]) * 17);
            m_blue = static_cast<uint8_t>(HexDigit(text[3]) * 17);
        } else if (text.size() == 7) {
            m_red = HexByte(text, 1);
            m_green = HexByte(text, 3);
            m_blue = HexByte(text, 5);
        } else if (text.size() == 13) {
            m_red = HexByte(text, 3);
            m_green = HexByte(text, 7);
            m_blue = HexByte(text, 11);
        }
        return true;
    }
    const size_t rgb = text.find(u"rgb(");
    if (rgb != std::u16string_view::npos) {
        long values[3] = {0, 0, 0};
        KOSIWBScanner scan(text, rgb + 4);
        const bool percent = text.find(u'%') != std::u16string_view::npos;
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !scan.Literal(u',')) break;
            if (!scan.Int(values[i])) break;
            if (percent) {
                values[i] = std::clamp<long>(values[i], 0, 100) * 255 / 100;
                scan.SkipSpace();
                if (!scan.Literal(u'%')) break;
            }
        }
        m_red = ClampByte(values[0]);
        m_green = ClampByte(values[1]);
        m_blue = ClampByte(values[2]);
        return true;
    }
    if (KOSSVGLookupColorKeyword(text, m_red, m_green, m_blue)) return true;
    m_red = m_green = m_blue = 255;
    return false;
}

uint32_t KOSSVGColor::GetComponent(int index) const
{
    switch (index) {
    case 0: return m_red;
    case 1: return m_green;
    case 2: return m_blue;
    case 3: return m_alpha;
    case 4: return (uint32_t(m_red) << 16) | (uint32_t(m_green) << 8) | m_blue;
    case 5: return (uint32_t(m_alpha) << 24) | (uint32_t(m_red) << 16) | (uint32_t(m_green) << 8) | m_blue;
    default: return 0;
    }
}

void KOSSVGColor::SetPacked(uint32_t argb)
{
    m_alpha = static_cast<uint8_t>(argb >> 24);
    m_red = static_cast<uint8_t>(argb >> 16);
    m_green = static_cast<uint8_t>(argb >> 8);
    m_blue = static_cast<uint8_t>(argb);
}

bool KOSSVGColor::Clone(KOSObject** out)
{
    return CloneValue(*this, out);
}

namespace {

constexpr std::u16string_view kCapsWritten[] = {u"", u"butt", u"round", u"square", u"inherit", u"round"};
constexpr std::u16string_view kJoins[] = {u"", u"miter", u"round", u"bevel", u"inherit"};

float StrokeWidth(float width)
{
    if (width < -1) return 1;
    if (width > -0.001f && width < 0.001f) return 0;
    return width;
}

} // namespace

bool KOSSVGStroke::Set(float w, uint32_t argb)
{
    width = StrokeWidth(w);
    color.SetPacked(argb);
    return true;
}

bool KOSSVGStroke::SetFromText(float w, std::u16string& widthText, std::u16string& colorText,
                               std::u16string& opacityText, const std::u16string& capText,
                               const std::u16string& joinText, const std::u16string& dashText)
{
    width = StrokeWidth(w);
    if (width == 0 && w > -1)
        widthText = u"0";
    else if (widthText.empty())
        widthText = u"1.0";

    if (colorText.empty() || colorText == u"none") {
        colorText = u"undefinedstroke";
        opacityText = u"0";
    }
    if (!color.Parse(colorText.c_str(), opacityText.c_str())) return false;

    if (!capText.empty()) {
        if (capText == u"butt") cap = 1;
        else if (capText == u"circle") cap = 2;
        else if (capText == u"square") cap = 3;
        else if (capText == u"inherit") cap = 4;
        else if (capText == u"round") cap = 5;
        else {
            cap = 0;
            return false;
        }
    }
    if (!joinText.empty()) {
        const auto found = std::find(std::begin(kJoins) + 1, std::end(kJoins), std::u16string_view(joinText));
        if (found == std::end(kJoins)) {
            join = 0;
            return false;
        }
        join = static_cast<int32_t>(found - std::begin(kJoins));
    }
    size_t start = 0;
    while (start <= dashText.size() && !dashText.empty()) {
        size_t end = dashText.find(u',', start);
        if (end == std::u16string::npos) end = dashText.size();
        long value = 0;
        if (end > start && KOSIWBScanner(std::u16string_view(dashText).substr(start, end - start)).Int(value))
            dashes.push_back(static_cast<int32_t>(value));
        start = end + 1;
    }
    return true;
}

int KOSSVGStroke::GetDashKind() const
{
    const size_t n = dashes.size();
    if (n == 0) return 0;
    if (n == 2) return dashes[0] == dashes[1] ? 2 : 1;
    if (n >= 3) {
        if (dashes[0] == dashes[2] && dashes[1] < dashes[2]) return 3;
        if (n >= 4 && dashes[0] == dashes[3] && dashes[1] == dashes[2] && dashes[2] < dashes[3]) return 4;
    }
    return 0;
}

bool KOSSVGStroke::Write(KOSXMLElement* element) const
{
    if (!KOSIWBSetAttribute(element, u"stroke", color.RgbText())) return false;
    // Written within the range a reader takes (+-1e6), or the width would be lost on reading.
    const float written = width == width ? std::clamp(width, -1e6f, 1e6f) : 0.0f;
    if (!KOSIWBSetNumber(element, u"stroke-width", written)) return false;
    if (color.Alpha() < 255 && !KOSIWBSetAttribute(element, u"stroke-opacity", KOSIWBOpacityText(color.Alpha())))
        return false;
    if (join > 0 && join < 5 && !KOSIWBSetAttribute(element, u"stroke-linejoin", std::u16string(kJoins[join])))
        return false;
    if (dashes.empty()) return true;
    if (cap > 0 && cap < 6 && !KOSIWBSetAttribute(element, u"stroke-linecap", std::u16string(kCapsWritten[cap])))
        return false;
    std::u16string list;
    for (size_t i = 0; i < dashes.size(); ++i) {
        if (i > 0) list += u',';
        list += kpl::Format(u"%d", static_cast<int>(dashes[i]));
    }
    return KOSIWBSetAttribute(element, u"stroke-dasharray", list);
}

bool KOSSVGStroke::Clone(KOSObject** out)
{
    return CloneValue(*this, out);
}

bool KOSSVGFont::Clone(KOSObject** out)
{
    return CloneValue(*this, out);
}

void KOSSVGTextStyle::SetAlignment(std::u16string_view text)
{
    if (text == u"left") m_alignment = u"start";
    else if (text == u"right") m_alignment = u"end";
    else m_alignment = text;
}

void KOSSVGTextStyle::SetAlignmentAsSide(std::u16string_view text)
{
    if (text == u"start") m_alignment = u"left";
    else if (text == u"end") m_alignment = u"right";
    else m_alignment = text;
}

void KOSSVGTextStyle::SetFontStretch(std::u16string_view text)
{
    if (text == u"ultra-condensed") m_font.stretch = 3;
    else if (text == u"condensed") m_font.stretch = 1;
    else if (text == u"expanded") m_font.stretch = 2;
}

void KOSSVGTextStyle::SetFontStyle(std::u16string_view text)
{
    if (text == u"normal") m_font.style = 1;
    else if (text == u"italic") m_font.style = 3;
    else if (text == u"oblique") m_font.style = 2;
}

void KOSSVGTextStyle::SetFontWeight(std::u16string_view text)
{
    m_font.weight = text == u"bold" ? u"bold" : u"normal";
}

void KOSSVGTextStyle::SetFill(const KOSSVGColor* color)
{
    m_fill.Release();
    if (color != nullptr) m_fill.Attach(new KOSSVGColor(*color));
}

void KOSSVGTextStyle::SetSecondColor(const KOSSVGColor* color)
{
    m_second.Release();
    if (color != nullptr) m_second.Attach(new KOSSVGColor(*color));
}

std::u16string KOSSVGTextStyle::GetFillText() const
{
    return m_fill.IsValid() ? m_fill->RgbText() : std::u16string();
}

bool KOSSVGTextStyle::Clone(KOSObject** out)
{
    return CloneValue(*this, out);
}

void GetTextStyleFlags(KOSSVGTextStyle& style)
{
    style.bold = style.GetFont().weight == u"bold";
    style.italic = style.GetFontStyle() == 3;
    style.underline = style.GetDecoration() == 1;
    style.strike = false;
}

bool KOSSVGTransform::Parse(std::u16string_view text)
{
    const size_t rotate = text.find(u"rotate");
    const size_t translate = text.find(u"translate");
    const size_t scale = text.find(u"scale");
    if (rotate == std::u16string_view::npos && translate == std::u16string_view::npos &&
        scale == std::u16string_view::npos)
        return false;
    if (scale != std::u16string_view::npos) {
        // "scale(sx[ sy])", the two separated by a comma, blanks or both; one value scales both axes.
        float values[2] = {1, 1};
        int count = 0;
        KOSIWBScanner scan(text, scale + 5);
        scan.SkipSpace();
        if (scan.Literal(u'(') && scan.Float(values[0])) {
            count = 1;
            scan.SkipSpace();
            scan.Literal(u',');
            if (scan.Float(values[1])) count = 2;
        }
        scaleX = count > 0 && KOSIWBFileValue(values[0]) ? values[0] : 1;
        scaleY = count == 2 ? (KOSIWBFileValue(values[1]) ? values[1] : 1) : scaleX;
        // A scale written before the translation scales the translation too.
        scaleFirst = translate != std::u16string_view::npos && scale < translate;
    }
    if (rotate != std::u16string_view::npos) {
        float values[3] = {0, 0, 0};
        int count = 0;
        if (rotate + 7 <= text.size()) {
            KOSIWBScanner scan(text, rotate + 7);
            while (count < 3 && (count == 0 || scan.Literal(u',')) && scan.Float(values[count])) ++count;
        }
        if (count == 3) {
            angle = values[0], centerX = values[1], centerY = values[2];
        } else if (count == 1) {
            angle = values[0], centerX = 0, centerY = 0;
        } else {
            angle = centerX = centerY = 0;
        }
    }
    std::pair<size_t, char> written[] = {{rotate, 'r'}, {translate, 't'}, {scale, 's'}};
    std::sort(std::begin(written), std::end(written));
    int n = 0;
    for (const auto& [at, op] : written)
        if (at != std::u16string_view::npos) order[n++] = op;
    while (n < 3) order[n++] = 0;
    if (translate != std::u16string_view::npos) {
        float values[2] = {0, 0};
        int count = 0;
        if (translate + 10 <= text.size()) {
            KOSIWBScanner scan(text, translate + 10);
            while (count < 2 && (count == 0 || scan.Literal(u',')) && scan.Float(values[count])) ++count;
        }
        translateX = count == 2 ? values[0] : 0;
        translateY = count == 2 ? values[1] : 0;
    }
    return true;
}

bool KOSSVGTransform::Clone(KOSObject** out)
{
    return CloneValue(*this, out);
}
