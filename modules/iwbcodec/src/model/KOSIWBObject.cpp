#include "KOSIWBObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <limits>

#include "kpl/format.h"

uint32_t KOSIWBObject::AddRef()
{
    return static_cast<uint32_t>(m_refCount.fetch_add(1) + 1);
}

uint32_t KOSIWBObject::Release()
{
    const int32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOSIWBObject::QueryInterface(const GUID* id, void** out)
{
    return KOSIWBAnswerIds(this, id, out, IID_KOSObject, IID_KOSInterface);
}

bool KOSIWBObject::Clone(KOSObject** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

int32_t KOSIWBObject::Compare(KOSObject*)
{
    return 1;
}

const GUID* KOSIWBObject::GetTypeId()
{
    return &IID_KOSIWBGenericObject;
}

bool KOSIWBAnswers(KOSObject* object, const GUID& id)
{
    if (object == nullptr) return false;
    void* answer = nullptr;
    if (!object->QueryInterface(&id, &answer) || answer == nullptr) return false;
    static_cast<KOSInterface*>(answer)->Release();
    return true;
}

bool KOSIWBIsType(KOSObject* object, const GUID& id)
{
    return object != nullptr && object->GetTypeId() != nullptr && *object->GetTypeId() == id;
}

KOSXMLElement* KOSIWBTargetElement(KOSObject* target)
{
    if (!KOSIWBIsType(target, IID_KOSXMLElement)) return nullptr;
    return static_cast<KOSXMLElement*>(target);
}

bool KOSIWBAppendElement(KOSXMLElement* parent, const char16_t* name, KDKPtr<KOSXMLElement>& out)
{
    out.Release();
    if (parent == nullptr || !KDKXMLFactory.IsValid()) return false;
    if (!KDKXMLFactory->CreateElement(name, &out) || !out.IsValid()) return false;
    if (!parent->AppendChild(out.Get())) {
        out.Release();
        return false;
    }
    return true;
}

bool KOSIWBSetAttribute(KOSXMLElement* element, const char16_t* name, const std::u16string& value)
{
    return element != nullptr && element->SetAttribute(name, value.c_str());
}

void KOSIWBAppendNumber(std::u16string& out, float value)
{
    // As "%.3f" writes it, without the formatter's cost (a page of strokes writes millions). A
    // float times 1000 is exact in a double (24 + 10 bits of mantissa), so that product rounded to
    // an integer, ties to even as the formatter rounds the exact value, is its thousandths.
    const double thousandths = static_cast<double>(value) * 1000.0;
    if (std::fabs(thousandths) < 9.0e15) { // not for NaN, infinities and beyond a double's integers
        const auto whole = static_cast<uint64_t>(std::nearbyint(std::fabs(thousandths)));
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
        const size_t length = static_cast<size_t>(end - digits);
        // At least four digits, the point before the last three: 5 is "0.005".
        char padded[32];
        size_t count = 0;
        for (size_t i = length; i < 4; ++i) padded[count++] = '0';
        for (size_t i = 0; i < length; ++i) padded[count++] = digits[i];
        if (std::signbit(value)) out += u'-';
        for (size_t i = 0; i < count; ++i) {
            if (i + 3 == count) out += u'.';
            out += static_cast<char16_t>(padded[i]);
        }
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 3);
    if (result.ec != std::errc()) {
        out += kpl::Format(u"%.3f", static_cast<double>(value));
        return;
    }
    for (const char* p = buffer; p != result.ptr; ++p) out += static_cast<char16_t>(*p);
}

std::u16string KOSIWBNumber(float value)
{
    std::u16string out;
    KOSIWBAppendNumber(out, value);
    return out;
}

bool KOSIWBSetNumber(KOSXMLElement* element, const char16_t* name, float value)
{
    return KOSIWBSetAttribute(element, name, KOSIWBNumber(value));
}

std::u16string KOSIWBRgbText(uint8_t red, uint8_t green, uint8_t blue)
{
    return kpl::Format(u"rgb(%d,%d,%d)", static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue));
}

std::u16string KOSIWBOpacityText(uint8_t alpha)
{
    return kpl::Format(u"%.1f", static_cast<double>(alpha) / 255.0);
}

KDKPtr<KOSString> KOSIWBNewString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

uint8_t ClassifyTextContent(const GUID* typeId)
{
    if (typeId == nullptr) return 0;
    if (*typeId == IID_KOSSVGTSpan) return 2;
    if (*typeId == IID_KOSString) return 1;
    return 0;
}

int32_t KOSIWBClampToInt(double value, int32_t fallback)
{
    if (std::isnan(value)) return fallback;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

namespace {

bool IsScanSpace(char16_t ch)
{
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\v' || ch == u'\f';
}

bool IsDigit(char16_t ch)
{
    return ch >= u'0' && ch <= u'9';
}

} // namespace

void KOSIWBScanner::SkipSpace()
{
    while (m_pos < m_text.size() && IsScanSpace(m_text[m_pos])) ++m_pos;
}

bool KOSIWBScanner::Literal(char16_t ch)
{
    if (m_pos >= m_text.size() || m_text[m_pos] != ch) return false;
    ++m_pos;
    return true;
}

bool KOSIWBScanner::Int(long& value)
{
    size_t p = m_pos;
    while (p < m_text.size() && IsScanSpace(m_text[p])) ++p;
    bool negative = false;
    if (p < m_text.size() && (m_text[p] == u'+' || m_text[p] == u'-')) negative = m_text[p++] == u'-';
    if (p >= m_text.size() || !IsDigit(m_text[p])) return false;
    long long v = 0;
    for (; p < m_text.size() && IsDigit(m_text[p]); ++p)
        if (v < 4000000000LL) v = v * 10 + (m_text[p] - u'0');
    if (negative) v = -v;
    value = static_cast<long>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    m_pos = p;
    return true;
}

bool KOSIWBScanner::Float(float& value)
{
    size_t p = m_pos;
    while (p < m_text.size() && IsScanSpace(m_text[p])) ++p;
    bool negative = false;
    if (p < m_text.size() && (m_text[p] == u'+' || m_text[p] == u'-')) negative = m_text[p++] == u'-';
    const size_t start = p;
    size_t digits = 0;
    for (; p < m_text.size() && IsDigit(m_text[p]); ++p) ++digits;
    if (p < m_text.size() && m_text[p] == u'.')
        for (++p; p < m_text.size() && IsDigit(m_text[p]); ++p) ++digits;
    if (digits == 0) return false;
    // An exponent only with digits; "1e" and "1e+" end before their letter.
    if (p < m_text.size() && (m_text[p] == u'e' || m_text[p] == u'E')) {
        size_t q = p + 1;
        if (q < m_text.size() && (m_text[q] == u'+' || m_text[q] == u'-')) ++q;
        if (q < m_text.size() && IsDigit(m_text[q])) {
            while (q < m_text.size() && IsDigit(m_text[q])) ++q;
            p = q;
        }
    }
    // The number in ASCII for from_chars (every character of it is ASCII): a minus sign only, the
    // exponent's letter as 'e'. A path's thousands of numbers each fit the buffer on the stack.
    char shortNumber[64];
    std::string longNumber;
    const size_t length = (negative ? 1 : 0) + (p - start);
    char* number = shortNumber;
    if (length > sizeof shortNumber) {
        longNumber.resize(length);
        number = longNumber.data();
    }
    size_t n = 0;
    if (negative) number[n++] = '-';
    for (size_t i = start; i < p; ++i) number[n++] = m_text[i] == u'E' ? 'e' : static_cast<char>(m_text[i]);
    double v = 0;
    const auto result = std::from_chars(number, number + n, v);
    if (result.ec == std::errc::result_out_of_range) {
        const double size =
            std::string_view(number, n).find("e-") != std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
        v = negative ? -size : size;
    }
    else if (result.ec != std::errc()) return false;
    value = static_cast<float>(v);
    m_pos = p;
    return true;
}
