#include "KOMInkText.h"

#include <charconv>
#include <cmath>
#include <cstring>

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

std::string Base64(const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        const uint32_t v = (p[i] << 16) | (i + 1 < size ? p[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

static int Sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

bool FromBase64(std::u16string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            if (last && text[i + k] == u'=' && k >= 2) {
                s[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0) return false;
            s[k] = Sextet(text[i + k]);
            if (s[k] < 0) return false;
        }
        const uint32_t v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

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

void AppendFixed(std::string& out, float value)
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
        char buffer[80];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
        out.append(buffer, r.ec == std::errc() ? r.ptr : buffer);
        return;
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
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* p = end;
    uint64_t fraction = q % 1000000, whole = q / 1000000;
    for (int i = 0; i < 6; ++i, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if ((bits >> 31) != 0) *--p = '-';
    out.append(p, end);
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
static bool Narrow(std::u16string_view text, char* out, size_t& size)
{
    if (text.size() > 64) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0x7F) return false;
        out[i] = static_cast<char>(text[i]);
    }
    size = text.size();
    return true;
}

// Plain decimals ("-12.375") of at most 19 digits whose digits fit in 53 bits and whose
// fraction has at most 22 digits: the digits and the power of ten are exact doubles, so one
// division rounds as from_chars does. Anything else is left to from_chars.
static bool ParseSimpleDecimal(std::u16string_view text, double& out)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) ++i;
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool dot = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            if (++count > 19) return false;
            digits = digits * 10 + (c - u'0');
            fraction += dot ? 1 : 0;
        } else if (c == u'.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (count == 0 || digits > (uint64_t{1} << 53) || fraction > 22) return false;
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double v = static_cast<double>(digits) / kPowers[fraction];
    out = negative ? -v : v;
    return true;
}

bool ParseDouble(std::u16string_view text, double& out)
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

bool ParseU32(std::u16string_view text, uint32_t& out)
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
    m_stack.push_back({name, false});
}

std::string& XmlWriter::Raw(const char* name)
{
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    return m_out;
}

std::string XmlWriter::Take()
{
    std::string text = std::move(m_out);
    m_out.clear();
    m_out.reserve(text.capacity());
    return text;
}

void XmlWriter::Attr(const char* name, std::string_view value)
{
    m_out += ' ';
    m_out += name;
    m_out += "=\"";
    if (value.find_first_of("&<>\"") == std::string_view::npos) {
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

const std::u16string* Node::Find(std::u16string_view attr) const
{
    for (auto& a : attrs)
        if (a.first == attr) return &a.second;
    return nullptr;
}

bool Node::Text(std::u16string_view attr, std::u16string& out) const
{
    if (const auto* v = Find(attr)) {
        out = *v;
        return true;
    }
    std::u16string b64name(attr);
    b64name += u"_B64";
    const auto* v = Find(b64name);
    std::vector<uint8_t> bytes;
    if (v == nullptr || !FromBase64(*v, bytes) || bytes.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < bytes.size(); i += 2) out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return true;
}

double Node::Double(std::u16string_view attr, double fallback) const
{
    double v = 0;
    const auto* text = Find(attr);
    return text != nullptr && ParseDouble(*text, v) ? v : fallback;
}

float Node::Float(std::u16string_view attr, float fallback) const
{
    const double v = Double(attr, fallback);
    return std::fabs(v) <= 3.4e38 ? static_cast<float>(v) : fallback;
}

uint32_t Node::U32(std::u16string_view attr, uint32_t fallback) const
{
    uint32_t v = 0;
    const auto* text = Find(attr);
    return text != nullptr && ParseU32(*text, v) ? v : fallback;
}

const Node* Node::Child(std::u16string_view childName) const
{
    for (auto& c : children)
        if (c->name == childName) return c.get();
    return nullptr;
}

namespace {

class TreeBuilder final : public KOSXMLParserCallback {
public:
    explicit TreeBuilder(uint32_t depth) : m_depth(depth) {}
    bool IsParsing() override { return !m_failed; }
    void OnParseStart() override {}
    void OnParseEnd() override {}
    void OnStartElement(const char16_t* name, const char16_t** attributes) override
    {
        if (m_failed) return;
        if (m_depth + m_stack.size() >= kMaxDepth || ++m_count > kMaxElements || (m_stack.empty() && root)) {
            m_failed = true;
            return;
        }
        auto node = std::make_unique<Node>();
        node->name = name != nullptr ? name : u"";
        size_t count = 0;
        while (attributes != nullptr && attributes[count] != nullptr) count += 2;
        node->attrs.reserve(count / 2);
        for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2)
            node->attrs.emplace_back(attributes[i], attributes[i + 1] != nullptr ? attributes[i + 1] : u"");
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
    uint64_t m_count = 0;

private:
    uint32_t m_depth;
    std::vector<Node*> m_stack;
};

} // namespace

bool ParseTree(KOSXMLParser* parser, KOSIO* stream, std::unique_ptr<Node>& root, uint32_t depth, uint64_t* elements)
{
    TreeBuilder builder(depth);
    const bool ok = parser->Parse(&builder, stream);
    if (elements != nullptr) *elements = builder.m_count;
    if (!ok || builder.m_failed || !builder.root) return false;
    root = std::move(builder.root);
    return true;
}

} // namespace kom_ink
