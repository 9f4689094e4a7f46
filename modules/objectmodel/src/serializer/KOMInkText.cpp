#include "KOMInkText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

namespace kom_ink {

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        uint32_t c = 0xFFFD;
        size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > text.size()) {
                n = 1;
            } else {
                c = b & (0x7F >> n);
                for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
            }
        }
        i += n;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    return out;
}

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    const size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* to = out.data() + start;
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *to++ = kAlphabet[v >> 18];
        *to++ = kAlphabet[(v >> 12) & 63];
        *to++ = kAlphabet[(v >> 6) & 63];
        *to++ = kAlphabet[v & 63];
    }
    if (i < size) {
        const uint32_t v = (p[i] << 16) | (i + 1 < size ? p[i + 1] << 8 : 0);
        *to++ = kAlphabet[v >> 18];
        *to++ = kAlphabet[(v >> 12) & 63];
        *to++ = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        *to++ = '=';
    }
}

std::string Base64(const void* bytes, size_t size)
{
    std::string out;
    AppendBase64(out, bytes, size);
    return out;
}

static int Sextet(char32_t c)
{
    if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A');
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a' + 26);
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0' + 52);
    if (c == U'+') return 62;
    if (c == U'/') return 63;
    return -1;
}

template <class Char>
static bool DecodeBase64(std::basic_string_view<Char> text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            if (last && text[i + k] == Char('=') && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0) return false;
            // Through an unsigned type of the same width, so that no byte or unit above 0x7F
            // turns into a letter.
            s[k] = Sextet(static_cast<std::make_unsigned_t<Char>>(text[i + k]));
            if (s[k] < 0) return false;
        }
        const uint32_t v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool FromBase64(std::u16string_view text, std::vector<uint8_t>& out) { return DecodeBase64(text, out); }
bool FromBase64(std::string_view text, std::vector<uint8_t>& out) { return DecodeBase64(text, out); }

void AppendFloat(std::string& out, float value)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendDouble(std::string& out, double value)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

char* WriteFixed(char* to, float value)
{
    // value = m * 2^e exactly, m below 2^24, so value * 10^6 = (m * 15625) * 2^(e + 6) with
    // m * 15625 below 2^38: an integer shift and one rounding step give printf's digits. Values
    // of 2^43 and above, infinities and NaNs take the general path.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xFF;
    uint64_t m = bits & 0x7FFFFF;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000;
        e = static_cast<int>(biased) - 150;
    }
    const int shift = e + 6;
    if (biased == 0xFF || shift > 25) {
        auto r = std::to_chars(to, to + kMaxFixedChars, static_cast<double>(value), std::chars_format::fixed, 6);
        return r.ec == std::errc() ? r.ptr : to;
    }
    const uint64_t n = m * 15625;
    uint64_t q = 0;
    if (shift >= 0) {
        q = n << shift;
    } else if (shift > -40) { // from 2^39 on, the half unit is above n: q stays 0
        const int r = -shift;
        q = n >> r;
        const uint64_t rest = n & ((uint64_t{1} << r) - 1), half = uint64_t{1} << (r - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    // Written forward, its digits counted first (at most 13 before the point: the value is below 2^43).
    if ((bits >> 31) != 0) *to++ = '-';
    uint64_t whole = q / 1000000;
    uint64_t fraction = q % 1000000;
    int digits = 1;
    for (uint64_t w = whole; w >= 10; w /= 10) ++digits;
    for (char* p = to + digits; p != to; whole /= 10) *--p = static_cast<char>('0' + whole % 10);
    to += digits;
    *to++ = '.';
    for (int i = 5; i >= 0; --i, fraction /= 10) to[i] = static_cast<char>('0' + fraction % 10);
    return to + 6;
}

void AppendFixed(std::string& out, float value)
{
    char buffer[kMaxFixedChars];
    out.append(buffer, WriteFixed(buffer, value));
}

void AppendPoints(std::string& out, const KOS_POINTF* points, size_t count)
{
    // Formatted a few points at a time into a buffer of its own, appended at once.
    char buffer[16 * (2 * kMaxFixedChars + 2)];
    for (size_t i = 0; i < count;) {
        char* to = buffer;
        for (const size_t end = std::min(count, i + 16); i < end; ++i) {
            if (i != 0) *to++ = ' ';
            to = WriteFixed(to, points[i].x);
            *to++ = ',';
            to = WriteFixed(to, points[i].y);
        }
        out.append(buffer, to);
    }
}

void AppendHex(std::string& out, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    char buffer[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i) buffer[9 - i] = digits[(value >> (4 * i)) & 0xF];
    out.append(buffer, sizeof buffer);
}

void AppendInt(std::string& out, int64_t value)
{
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

std::string FormatFloat(float value)
{
    std::string out;
    AppendFloat(out, value);
    return out;
}

std::string FormatFixed(float value)
{
    std::string out;
    AppendFixed(out, value);
    return out;
}

std::string FormatDouble(double value)
{
    std::string out;
    AppendDouble(out, value);
    return out;
}

std::string FormatHex(uint32_t value)
{
    std::string out;
    AppendHex(out, value);
    return out;
}

// The attribute as ASCII in `out` (64 bytes); false when it holds anything else or is too long
// to be a number.
template <class Char>
static bool Narrow(std::basic_string_view<Char> text, char* out, size_t& size)
{
    if (text.size() > 64) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(text[i]);
        if (c > 0x7F) return false;
        out[i] = static_cast<char>(c);
    }
    size = text.size();
    return true;
}

// Plain decimals ("-12.375") of at most 19 digits whose digits fit in 53 bits and whose
// fraction has at most 22 digits: the digits and the power of ten are exact doubles, so one
// division rounds as from_chars does. Anything else is left to from_chars.
template <class Char>
static bool ParseSimpleDecimal(std::basic_string_view<Char> text, double& out)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == Char('-');
    if (negative) ++i;
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool dot = false;
    for (; i < text.size(); ++i) {
        const Char c = text[i];
        if (c >= Char('0') && c <= Char('9')) {
            if (++count > 19) return false;
            digits = digits * 10 + static_cast<uint64_t>(c - Char('0'));
            fraction += dot ? 1 : 0;
        } else if (c == Char('.') && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (count == 0 || digits > (uint64_t{1} << 53) || fraction > 22) return false;
    const double v = static_cast<double>(digits) / kExactPowersOfTen[fraction];
    out = negative ? -v : v;
    return true;
}

template <class Char>
static bool ParseDoubleOf(std::basic_string_view<Char> text, double& out)
{
    if (ParseSimpleDecimal(text, out)) return true;
    char s[64];
    size_t size = 0;
    if (!Narrow(text, s, size) || size == 0) return false;
    const char* b = s;
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s + size, out);
    return r.ec == std::errc() && r.ptr == s + size && std::isfinite(out);
}

bool ParseDouble(std::u16string_view text, double& out) { return ParseDoubleOf(text, out); }
bool ParseDouble(std::string_view text, double& out) { return ParseDoubleOf(text, out); }

template <class Char>
static bool ParseU32Of(std::basic_string_view<Char> text, uint32_t& out)
{
    char s[64];
    size_t size = 0;
    if (!Narrow(text, s, size) || size == 0) return false;
    const char* b = s;
    const char* e = s + size;
    bool negative = false;
    int base = 10;
    if (*b == '-') {
        negative = true;
        ++b;
    }
    if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        b += 2;
        base = 16;
    }
    uint32_t v = 0;
    auto r = std::from_chars(b, e, v, base);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = negative ? 0u - v : v;
    return true;
}

bool ParseU32(std::u16string_view text, uint32_t& out) { return ParseU32Of(text, out); }
bool ParseU32(std::string_view text, uint32_t& out) { return ParseU32Of(text, out); }

bool IsPlainText(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

XmlWriter::XmlWriter() { m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void XmlWriter::EndStartTag()
{
    if (!m_stack.empty() && !m_stack.back().hasChildren) {
        m_out += ">\n";
        m_stack.back().hasChildren = true;
    }
}

void XmlWriter::Open(const char* name)
{
    EndStartTag();
    m_out += '<';
    m_out += name;
    ++m_written.elements;
    if (m_stack.size() == 2 && std::string_view(name) == "PAGE" && std::string_view(m_stack[0].name) == "OBJECTS" &&
        std::string_view(m_stack[1].name) == "DOCUMENT")
        ++m_written.pages;
    m_stack.push_back({name, false});
    m_written.depth = std::max(m_written.depth, static_cast<uint32_t>(m_stack.size()));
}

void XmlWriter::CountAttribute(const char* name)
{
    ++m_written.attributes;
    m_written.attributeBytes += std::strlen(name);
    if (!m_stack.empty())
        m_written.mostAttributes = std::max(m_written.mostAttributes, ++m_stack.back().attributes);
}

std::string& XmlWriter::Raw(const char* name)
{
    CountAttribute(name);
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    m_rawStart = m_out.size();
    return m_out;
}

std::string XmlWriter::Take(std::string spare)
{
    m_written.bytes += m_out.size();
    std::string text = std::move(m_out);
    m_out = std::move(spare);
    m_out.clear();
    if (m_out.capacity() < text.capacity()) m_out.reserve(text.capacity());
    return text;
}

XmlPart XmlWriter::TakePart(XmlPart spare)
{
    XmlPart part;
    part.text = Take(std::move(spare.text));
    part.holes = std::move(m_holes);
    part.points = std::move(m_points);
    part.numbers = std::move(m_numbers);
    m_holes = std::move(spare.holes);
    m_points = std::move(spare.points);
    m_numbers = std::move(spare.numbers);
    m_holes.clear();
    m_points.clear();
    m_numbers.clear();
    if (m_holes.capacity() < part.holes.capacity()) m_holes.reserve(part.holes.capacity());
    if (m_points.capacity() < part.points.capacity()) m_points.reserve(part.points.capacity());
    if (m_numbers.capacity() < part.numbers.capacity()) m_numbers.reserve(part.numbers.capacity());
    return part;
}

void XmlWriter::AttrPoints(const char* name, const KOS_POINTF* points, size_t count)
{
    std::string& out = Raw(name);
    if (m_deferNumbers && count != 0 && m_points.size() + count <= UINT32_MAX) {
        m_holes.push_back({out.size(), static_cast<uint64_t>(XmlPart::Kind::Points), static_cast<uint32_t>(m_points.size()),
                           static_cast<uint32_t>(count)});
        m_points.insert(m_points.end(), points, points + count);
    } else {
        AppendPoints(out, points, count);
    }
    EndRaw();
}

void XmlWriter::AttrNumber(const char* name, double value, XmlPart::Kind kind)
{
    std::string& out = Raw(name);
    if (m_deferNumbers && m_numbers.size() < UINT32_MAX) {
        m_holes.push_back({out.size(), static_cast<uint64_t>(kind), static_cast<uint32_t>(m_numbers.size()), 1});
        m_numbers.push_back(value);
    } else if (kind == XmlPart::Kind::Float) {
        AppendFloat(out, static_cast<float>(value));
    } else {
        AppendDouble(out, value);
    }
    EndRaw();
}

void XmlPart::FillHole(std::string& out, const Hole& hole) const
{
    switch (static_cast<Kind>(hole.kind)) {
    case Kind::Points: AppendPoints(out, points.data() + hole.first, hole.count); break;
    case Kind::Float: AppendFloat(out, static_cast<float>(numbers[hole.first])); break;
    case Kind::Double: AppendDouble(out, numbers[hole.first]); break;
    }
}

bool XmlPart::Fill(std::string& out, Cursor& at, size_t most) const
{
    while (out.size() < most) {
        const size_t to = at.hole < holes.size() ? holes[at.hole].at : text.size();
        const size_t n = std::min(to - at.from, most - out.size());
        out.append(text, at.from, n);
        at.from += n;
        if (at.from < to) return false;
        if (at.hole == holes.size()) return true;
        FillHole(out, holes[at.hole++]);
    }
    return at.hole == holes.size() && at.from == text.size();
}

std::string XmlPart::Tail(size_t most, bool& whole) const
{
    // Pieces from the end backwards, then put together in order.
    std::vector<std::string> pieces;
    size_t size = 0;
    size_t to = text.size();
    bool all = false;
    for (size_t i = holes.size(); size < most; --i) {
        const size_t from = i == 0 ? 0 : static_cast<size_t>(holes[i - 1].at);
        pieces.emplace_back(text, from, to - from);
        size += to - from;
        if (i == 0) {
            all = true;
            break;
        }
        if (size >= most) break;
        std::string filled;
        FillHole(filled, holes[i - 1]);
        size += filled.size();
        pieces.push_back(std::move(filled));
        to = from;
    }
    whole = all && size <= most;
    std::string tail;
    tail.reserve(size);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) tail += *piece;
    if (tail.size() > most) tail.erase(0, tail.size() - most);
    return tail;
}

void XmlWriter::Attr(const char* name, std::string_view value)
{
    CountAttribute(name);
    m_written.attributeBytes += value.size();
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    if (std::none_of(value.begin(), value.end(), [](char c) { return c == '&' || c == '<' || c == '>' || c == '"'; })) {
        m_out.append(value);
        m_out += '"';
        return;
    }
    for (char c : value) {
        switch (c) {
        case '&': m_out += "&amp;"; break;
        case '<': m_out += "&lt;"; break;
        case '>': m_out += "&gt;"; break;
        case '"': m_out += "&quot;"; break;
        default: m_out += c;
        }
    }
    m_out += '"';
}

void XmlWriter::TextAttr(const char* name, std::u16string_view value)
{
    if (IsPlainText(value)) {
        Attr(name, ToUtf8(value));
        return;
    }
    std::string b64name = std::string(name) + "_B64";
    std::string bytes;
    for (char16_t c : value) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    Attr(b64name.c_str(), Base64(bytes.data(), bytes.size()));
}

void XmlWriter::Close()
{
    if (m_stack.empty()) return;
    if (m_stack.back().hasChildren) {
        m_out += "</";
        m_out += m_stack.back().name;
        m_out += ">\n";
    } else {
        m_out += "/>\n";
    }
    m_stack.pop_back();
}

const std::string_view* Node::Find(std::string_view attr) const
{
    for (auto& a : attrs)
        if (a.first == attr) return &a.second;
    return nullptr;
}

bool Node::Text(std::string_view attr, std::u16string& out) const
{
    if (const auto* v = Find(attr)) {
        out = ToUtf16(*v); // the tree's text is well-formed UTF-8: both readers make sure of it
        return true;
    }
    std::string b64name(attr);
    b64name += "_B64";
    const auto* v = Find(b64name);
    std::vector<uint8_t> bytes;
    if (v == nullptr || !FromBase64(*v, bytes) || bytes.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < bytes.size(); i += 2) out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return true;
}

double Node::Double(std::string_view attr, double fallback) const
{
    double v = 0;
    const auto* text = Find(attr);
    return text != nullptr && ParseDouble(*text, v) ? v : fallback;
}

float Node::Float(std::string_view attr, float fallback) const
{
    const double v = Double(attr, fallback);
    return std::fabs(v) <= 3.4e38 ? static_cast<float>(v) : fallback;
}

uint32_t Node::U32(std::string_view attr, uint32_t fallback) const
{
    uint32_t v = 0;
    const auto* text = Find(attr);
    return text != nullptr && ParseU32(*text, v) ? v : fallback;
}

const Node* Node::Child(std::string_view childName) const
{
    for (auto& c : children)
        if (c->name == childName) return c.get();
    return nullptr;
}

namespace {

// Counts what one parse reads and reports it to the budget in batches, so that parses on several
// threads seldom meet on its counters.
class Tally {
public:
    explicit Tally(TreeBudget* shared) : m_budget(shared != nullptr ? shared : &m_own) {}

    // One element more; false when the parse is to stop.
    bool Element(uint64_t attributes, uint64_t bytes)
    {
        ++m_count;
        if (attributes > kMaxAttributesPerElement) {
            m_budget->Refuse();
            return false;
        }
        ++m_elements;
        m_attributes += attributes;
        m_bytes += bytes;
        if (m_elements >= 1024 || m_attributes >= 8192 || m_bytes >= (1u << 20)) return Flush();
        return true;
    }
    // Reports what is pending; false when the budget is exceeded.
    bool Flush()
    {
        const bool ok = m_budget->Take(m_elements, m_attributes, m_bytes);
        m_taken[0] += m_elements;
        m_taken[1] += m_attributes;
        m_taken[2] += m_bytes;
        m_elements = m_attributes = m_bytes = 0;
        return ok;
    }
    // The parse ends without a verdict of its own: what it reported is given back.
    void GiveBack()
    {
        if (m_budget->Exceeded()) return;
        m_budget->Return(m_taken[0], m_taken[1], m_taken[2]);
        m_taken[0] = m_taken[1] = m_taken[2] = 0;
    }
    uint64_t Count() const { return m_count; }

private:
    TreeBudget m_own;
    TreeBudget* m_budget;
    uint64_t m_count = 0;
    uint64_t m_elements = 0, m_attributes = 0, m_bytes = 0; // not yet reported
    uint64_t m_taken[3] = {0, 0, 0};
};

// Builds the tree from the parser's events; its text is kept as UTF-8 in the nodes themselves.
class TreeBuilder final : public KOSXMLParserCallback {
public:
    TreeBuilder(uint32_t depth, TreeBudget* budget) : m_depth(depth), m_tally(budget) {}
    bool IsParsing() override { return !m_failed; }
    void OnParseStart() override {}
    void OnParseEnd() override {}
    void OnStartElement(const char16_t* name, const char16_t** attributes) override
    {
        if (m_failed) return;
        size_t count = 0;
        while (attributes != nullptr && attributes[count] != nullptr) count += 2;
        // Every text of the element in one string of the node's own, UTF-8.
        std::string texts = ToUtf8(name != nullptr ? name : u"");
        std::vector<size_t> ends{texts.size()};
        ends.reserve(count + 1);
        for (size_t i = 0; i < count; ++i) {
            texts += ToUtf8(attributes[i]);
            ends.push_back(texts.size());
        }
        if (m_depth + m_stack.size() >= kMaxDepth || (m_stack.empty() && root) ||
            !m_tally.Element(count / 2, texts.size() - ends.front())) {
            m_failed = true;
            return;
        }
        auto node = std::make_unique<Node>();
        const std::string_view all = node->owned.emplace_front(std::move(texts));
        auto part = [&](size_t i) { return all.substr(i == 0 ? 0 : ends[i - 1], ends[i] - (i == 0 ? 0 : ends[i - 1])); };
        node->name = part(0);
        node->attrs.reserve(count / 2);
        for (size_t i = 0; i < count; i += 2) node->attrs.emplace_back(part(i + 1), part(i + 2));
        Node* raw = node.get();
        if (m_stack.empty())
            root = std::move(node);
        else
            m_stack.back()->children.push_back(std::move(node));
        m_stack.push_back(raw);
    }
    void OnEndElement(const char16_t*) override
    {
        if (!m_failed && !m_stack.empty()) m_stack.pop_back();
    }
    void OnCharacterData(const char16_t*, int32_t) override {}
    void OnStartCDATA() override {}
    void OnEndCDATA() override {}
    void OnProcessingInstruction(const char16_t*, const char16_t*) override {}
    void OnNotationDecl(const char16_t*, const char16_t*, const char16_t*) override {}
    void OnUnparsedEntityDecl(const char16_t*, const char16_t*, const char16_t*, const char16_t*) override {}
    void OnComment(const char16_t*) override {}

    std::unique_ptr<Node> root;
    bool m_failed = false;

    uint32_t m_depth;
    Tally m_tally;
    std::vector<Node*> m_stack;
};

// The scanner of ScanTree. It accepts a strict subset of XML and stops at anything outside it,
// so whatever it accepts a conforming parser accepts too, with the same elements and values:
//   text    = [the declaration "<?xml version="1.0" encoding="UTF-8"?>"] S* element S*
//   element = "<" Name (S Name S? "=" S? Value)* S? ("/>" | ">" (S | element)* "</" Name S? ">")
//   Name    = [A-Za-z_] [A-Za-z0-9._-]*          (no two attributes of one element alike)
//   Value   = quoted UTF-8 of characters from U+0020 on, without "<", U+007F, U+FFFE and U+FFFF,
//             with "&" only in &amp; &lt; &gt; &quot; &apos;
//   S       = (" " | TAB | CR | LF)+
// Values hold no TAB, CR or LF, so that no normalisation of white space applies to them.
class Scanner {
public:
    Scanner(std::string_view text, uint32_t depth, TreeBudget* budget)
        : m_p(text.data()), m_end(text.data() + text.size()), m_depth(depth), m_tally(budget)
    {
    }

    bool Run(std::unique_ptr<Node>& root)
    {
        static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        if (static_cast<size_t>(m_end - m_p) >= kDeclaration.size() &&
            std::string_view(m_p, kDeclaration.size()) == kDeclaration)
            m_p += kDeclaration.size();
        SkipSpace();
        std::vector<Node*> stack;
        do {
            if (m_p == m_end || *m_p != '<') return false;
            ++m_p;
            if (m_p != m_end && *m_p == '/') {
                ++m_p;
                // An end tag closes the innermost open element, by the same name.
                const std::string_view name = Name();
                if (stack.empty() || name.empty() || name != stack.back()->name) return false;
                SkipSpace();
                if (m_p == m_end || *m_p != '>') return false;
                ++m_p;
                stack.pop_back();
            } else {
                if (m_depth + stack.size() >= kMaxDepth) return false;
                auto node = std::make_unique<Node>();
                bool empty = false;
                if (!StartTag(*node, empty)) return false;
                uint64_t bytes = 0;
                for (auto& [attr, value] : node->attrs) bytes += attr.size() + value.size();
                if (!m_tally.Element(node->attrs.size(), bytes)) return false;
                Node* raw = node.get();
                if (stack.empty())
                    root = std::move(node);
                else
                    stack.back()->children.push_back(std::move(node));
                if (!empty) stack.push_back(raw);
            }
            SkipSpace();
        } while (!stack.empty());
        return m_p == m_end;
    }

    Tally& Counted() { return m_tally; }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

    void SkipSpace()
    {
        while (m_p != m_end && IsSpace(*m_p)) ++m_p;
    }

    // Empty when no name starts here.
    std::string_view Name()
    {
        const char* start = m_p;
        if (m_p == m_end || !IsNameStart(*m_p)) return {};
        while (++m_p != m_end && IsNameChar(*m_p)) {
        }
        return {start, static_cast<size_t>(m_p - start)};
    }

    // After "<": the name, the attributes and the end of the tag.
    bool StartTag(Node& node, bool& empty)
    {
        node.name = Name();
        if (node.name.empty()) return false;
        m_attrs.clear();
        for (;;) {
            const char* before = m_p;
            SkipSpace();
            if (m_p == m_end) return false;
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            if (*m_p == '/') {
                if (m_end - m_p < 2 || m_p[1] != '>') return false;
                m_p += 2;
                empty = true;
                break;
            }
            if (m_p == before) return false; // attributes are set apart by white space
            const std::string_view attr = Name();
            if (attr.empty()) return false;
            if (m_attrs.size() == kMaxAttributesPerElement) return m_tally.Element(m_attrs.size() + 1, 0);
            SkipSpace();
            if (m_p == m_end || *m_p != '=') return false;
            ++m_p;
            SkipSpace();
            std::string_view value;
            if (!Value(node, value)) return false;
            m_attrs.emplace_back(attr, value);
        }
        // No two attributes of one element alike: a few are compared pair by pair, more sorted.
        if (m_attrs.size() <= 16) {
            for (size_t i = 1; i < m_attrs.size(); ++i)
                for (size_t k = 0; k < i; ++k)
                    if (m_attrs[k].first == m_attrs[i].first) return false;
        } else {
            m_sorted.clear();
            for (auto& attr : m_attrs) m_sorted.push_back(attr.first);
            std::sort(m_sorted.begin(), m_sorted.end());
            if (std::adjacent_find(m_sorted.begin(), m_sorted.end()) != m_sorted.end()) return false;
        }
        node.attrs.assign(m_attrs.begin(), m_attrs.end());
        return true;
    }

    // A quoted value; references are replaced in text of the node's own.
    bool Value(Node& node, std::string_view& out)
    {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return false;
        const char quote = *m_p++;
        const char* start = m_p;
        bool references = false;
        for (;;) {
            while (m_end - m_p >= 8 && AllPlain(m_p)) m_p += 8;
            while (m_p != m_end && kPlain[static_cast<uint8_t>(*m_p)]) ++m_p;
            if (m_p == m_end) return false;
            const auto c = static_cast<uint8_t>(*m_p);
            if (c == static_cast<uint8_t>(quote)) break;
            if (c == '"' || c == '\'') {
                ++m_p;
            } else if (c == '&') {
                if (Reference(m_p) == 0) return false;
                references = true;
                m_p = static_cast<const char*>(std::memchr(m_p, ';', static_cast<size_t>(m_end - m_p))) + 1;
            } else if (c >= 0x80) {
                const size_t n = Utf8Length(m_p);
                if (n == 0) return false;
                m_p += n;
            } else {
                return false; // "<" or a control character
            }
        }
        out = {start, static_cast<size_t>(m_p - start)};
        ++m_p;
        if (references) {
            std::string& text = node.owned.emplace_front();
            text.reserve(out.size());
            for (const char* q = out.data(); q != out.data() + out.size();) {
                if (*q != '&') {
                    text += *q++;
                    continue;
                }
                text += Reference(q);
                q = static_cast<const char*>(std::memchr(q, ';', static_cast<size_t>(out.data() + out.size() - q))) + 1;
            }
            out = text;
        }
        return true;
    }

    // The character of a predefined reference at `at` ("&amp;" ...), 0 for anything else.
    char Reference(const char* at) const
    {
        static constexpr std::pair<std::string_view, char> kReferences[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        const std::string_view rest(at, static_cast<size_t>(m_end - at));
        for (auto& [name, c] : kReferences)
            if (rest.substr(0, name.size()) == name) return c;
        return 0;
    }

    // The length of the UTF-8 sequence at `at` when it is a character XML allows (U+0080 to
    // U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF), else 0.
    size_t Utf8Length(const char* at) const
    {
        const auto* b = reinterpret_cast<const uint8_t*>(at);
        const size_t left = static_cast<size_t>(m_end - at);
        auto tail = [&](size_t i) { return i < left && (b[i] & 0xC0) == 0x80; };
        if (b[0] >= 0xC2 && b[0] <= 0xDF) return tail(1) ? 2 : 0;
        if (b[0] >= 0xE0 && b[0] <= 0xEF) {
            if (!tail(1) || !tail(2)) return 0;
            if (b[0] == 0xE0 && b[1] < 0xA0) return 0;                  // overlong
            if (b[0] == 0xED && b[1] >= 0xA0) return 0;                 // surrogates
            if (b[0] == 0xEF && b[1] == 0xBF && b[2] >= 0xBE) return 0; // U+FFFE, U+FFFF
            return 3;
        }
        if (b[0] >= 0xF0 && b[0] <= 0xF4) {
            if (!tail(1) || !tail(2) || !tail(3)) return 0;
            if (b[0] == 0xF0 && b[1] < 0x90) return 0; // overlong
            if (b[0] == 0xF4 && b[1] >= 0x90) return 0; // beyond U+10FFFF
            return 4;
        }
        return 0;
    }

    // Whether the eight bytes at `at` are all plain (see kPlain), tested on all eight at once
    // (the tests on whole words are exact: no byte that is not plain passes them).
    static bool AllPlain(const char* at)
    {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        uint64_t w = 0;
        std::memcpy(&w, at, sizeof w);
        auto hasZero = [&](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
        const bool below = ((w - kOnes * 0x20) & ~w & kHigh) != 0;         // a byte below 0x20
        const bool above = (((w + kOnes * (127 - 0x7E)) | w) & kHigh) != 0; // a byte above 0x7E
        return !below && !above && !hasZero(w ^ (kOnes * '"')) && !hasZero(w ^ (kOnes * '\'')) &&
               !hasZero(w ^ (kOnes * '&')) && !hasZero(w ^ (kOnes * '<'));
    }

    // Bytes a value holds as they are: U+0020 to U+007E but for the quotes, "&" and "<".
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\'' && c != '&' && c != '<';
        return plain;
    }();

    const char* m_p;
    const char* m_end;
    uint32_t m_depth;
    Tally m_tally;
    std::vector<std::pair<std::string_view, std::string_view>> m_attrs;
    std::vector<std::string_view> m_sorted;
};

} // namespace

bool ParseTree(KOSXMLParser* parser, KOSIO* stream, std::unique_ptr<Node>& root, uint32_t depth, uint64_t* elements,
               TreeBudget* budget)
{
    TreeBuilder builder(depth, budget);
    const bool ok = parser->Parse(&builder, stream);
    const bool within = builder.m_tally.Flush();
    if (elements != nullptr) *elements = builder.m_tally.Count();
    if (!ok || builder.m_failed || !within || !builder.root) return false;
    root = std::move(builder.root);
    return true;
}

bool ScanTree(std::string_view text, std::unique_ptr<Node>& root, uint32_t depth, uint64_t* elements,
              TreeBudget* budget)
{
    Scanner scanner(text, depth, budget);
    std::unique_ptr<Node> tree;
    const bool scanned = scanner.Run(tree) && tree;
    Tally& tally = scanner.Counted();
    if (!tally.Flush() || !scanned) {
        tally.GiveBack(); // unless the budget is exceeded, the parser reads the text again
        return false;
    }
    root = std::move(tree);
    if (elements != nullptr) *elements = tally.Count();
    return true;
}

bool MayDeclareDocumentType(std::string_view text)
{
    using namespace std::string_view_literals;
    static constexpr std::string_view kForms[] = {
        "<!DOCTYPE"sv,
        "<\0!\0D\0O\0C\0T\0Y\0P\0E\0"sv,
        "\0<\0!\0D\0O\0C\0T\0Y\0P\0E"sv,
    };
    for (std::string_view form : kForms)
        if (text.find(form) != std::string_view::npos) return true;
    return false;
}

} // namespace kom_ink
