// Text helpers of the notebook package: UTF-8/UTF-16 conversion, base64, number formats that do
// not depend on the locale, a small XML writer and the element tree the reader builds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kos/KOSGeometry.h"

class KOSIO;
class KOSXMLParser;

namespace kom_ink {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
std::string Base64(const void* bytes, size_t size);
void AppendBase64(std::string& out, const void* bytes, size_t size);
// False for text that is not base64 (RFC 4648; white space is not allowed).
bool FromBase64(std::u16string_view text, std::vector<uint8_t>& out);
bool FromBase64(std::string_view text, std::vector<uint8_t>& out);

std::string FormatFloat(float value);   // shortest exact form ("%.9g" class)
std::string FormatFixed(float value);   // "%f"
std::string FormatDouble(double value); // exact ("%.17g" class)
std::string FormatHex(uint32_t value);  // "0x%08X"
// The same forms appended to `out`, without a string of their own.
void AppendFloat(std::string& out, float value);
// Six decimals, rounded to nearest with ties to even as printf's "%f" rounds, digit for digit.
void AppendFixed(std::string& out, float value);
// The most characters WriteFixed writes (a float's largest value has 39 digits before the point).
inline constexpr size_t kMaxFixedChars = 56;
// AppendFixed's characters written at `to`, which has room for kMaxFixedChars; the end.
char* WriteFixed(char* to, float value);
void AppendDouble(std::string& out, double value);
// A point list as its attribute holds it: "x,y x,y", each number as AppendFixed writes it.
void AppendPoints(std::string& out, const KOS_POINTF* points, size_t count);
void AppendHex(std::string& out, uint32_t value);
void AppendInt(std::string& out, int64_t value);
// Decimal or exponent form; false when the text is not a number.
bool ParseDouble(std::u16string_view text, double& out);
bool ParseDouble(std::string_view text, double& out);

// Powers of ten that are exact doubles.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Numbers separated by white space and commas, each read as ParseDouble reads it, handed to
// `emit` as floats in order. False at the first that is not a number or lies beyond 3.4e38.
// Plain decimals, what point lists hold, are read in the same pass that finds their end.
template <class Emit>
bool ParseFloatList(std::string_view text, Emit&& emit)
{
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        while (p != end && separator(*p)) ++p;
        if (p == end) return true;
        const char* const start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        uint64_t digits = 0;
        int count = 0, fraction = -1; // -1: no point yet
        for (; p != end; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit < 10) {
                digits = digits * 10 + digit;
                ++count;
                fraction += fraction >= 0 ? 1 : 0;
            } else if (*p == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        double v = 0;
        // The same bounds as ParseDouble's exact short path: digits and power exact doubles.
        if ((p == end || separator(*p)) && count > 0 && count <= 19 && digits <= (uint64_t{1} << 53) && fraction <= 22) {
            v = static_cast<double>(digits) / kExactPowersOfTen[fraction < 0 ? 0 : fraction];
            if (negative) v = -v;
        } else {
            while (p != end && !separator(*p)) ++p;
            if (!ParseDouble(std::string_view(start, static_cast<size_t>(p - start)), v)) return false;
        }
        if (!(v <= 3.4e38 && v >= -3.4e38)) return false;
        emit(static_cast<float>(v));
    }
}

// "0x" hexadecimal or decimal (a leading '-' wraps, for indexes written as -1).
bool ParseU32(std::u16string_view text, uint32_t& out);
bool ParseU32(std::string_view text, uint32_t& out);

// A text attribute is written as it is unless it holds units an XML attribute cannot carry.
bool IsPlainText(std::u16string_view text);

// What a writer wrote, as the reader counts it against its limits.
struct WrittenTree {
    uint64_t bytes = 0;          // of text
    uint64_t elements = 0;
    uint64_t pages = 0;          // PAGE elements of the DOCUMENT of OBJECTS (the reader counts each twice)
    uint64_t attributes = 0;
    uint64_t attributeBytes = 0; // names and values, unescaped
    uint32_t depth = 0;          // of the deepest element, the root at 1
    uint32_t mostAttributes = 0; // on one element
};

// What a point of a list and a number take in text, most often ("1234.567890,123.456789 ",
// "1234.5678").
inline constexpr size_t kLikelyPointChars = 23;
inline constexpr size_t kLikelyNumberChars = 9;

// Text an XmlWriter wrote with its numbers left out (XmlWriter::DeferNumbers): each hole's point
// list or number goes in at its place when the text is filled, which may be on another thread.
struct XmlPart {
    enum class Kind : uint8_t { Points, Float, Double };
    struct Hole {
        uint64_t at : 62;  // in text
        uint64_t kind : 2; // a Kind
        uint32_t first;    // in points, or in numbers
        uint32_t count;    // of points
    };
    // Where filling goes on from.
    struct Cursor {
        size_t hole = 0;
        size_t from = 0; // in text
    };
    std::string text;
    std::vector<Hole> holes;
    std::vector<KOS_POINTF> points;
    std::vector<double> numbers; // floats held exactly

    // The filled text from `at` on appended to `out` until `out` holds at least `most` bytes (a
    // point list goes in whole) or the text ends; true at its end.
    bool Fill(std::string& out, Cursor& at, size_t most) const;
    // The last `most` bytes of the filled text, or all of it when it is no longer (`whole`).
    std::string Tail(size_t most, bool& whole) const;

private:
    void FillHole(std::string& out, const Hole& hole) const;
};

class XmlWriter {
public:
    XmlWriter();
    void Open(const char* name);
    void Attr(const char* name, std::string_view value); // value is UTF-8, escaped here
    void AttrFloat(const char* name, float value) { AttrNumber(name, value, XmlPart::Kind::Float); }
    void AttrDouble(const char* name, double value) { AttrNumber(name, value, XmlPart::Kind::Double); }
    void AttrHex(const char* name, uint32_t value) { AppendHex(Raw(name), value), EndRaw(); }
    void AttrInt(const char* name, int64_t value) { AppendInt(Raw(name), value), EndRaw(); }
    void AttrBase64(const char* name, const void* bytes, size_t size) { AppendBase64(Raw(name), bytes, size), EndRaw(); }
    // An attribute whose value the caller appends to the returned text, unescaped (numbers and
    // other text without markup characters), and ends with EndRaw.
    std::string& Raw(const char* name);
    void EndRaw()
    {
        m_written.attributeBytes += m_out.size() - m_rawStart;
        m_out += '"';
    }
    void AttrPoints(const char* name, const KOS_POINTF* points, size_t count);
    // Whether point lists and AttrFloat's and AttrDouble's numbers are copied and left out of the
    // text until it is filled (XmlPart::Fill): text is then taken with TakePart, and the filled
    // characters are counted with AddFilled.
    void DeferNumbers(bool defer) { m_deferNumbers = defer; }
    // The text written since it was last taken, deferred numbers at a likely length.
    size_t PendingSize() const
    {
        return m_out.size() + m_points.size() * kLikelyPointChars + m_numbers.size() * kLikelyNumberChars;
    }
    // A text attribute: `name` as it is, or `name`_B64 with base64 of its UTF-16LE units.
    void TextAttr(const char* name, std::u16string_view value);
    void Close();
    const std::string& Text() const { return m_out; }
    // The text written so far, handed over and forgotten: the writer goes on after it, in the
    // storage of `spare` (a string taken earlier and done with) when it is given.
    std::string Take(std::string spare = {});
    // The same with the holes of the numbers deferred since; `spare`'s storage is reused.
    XmlPart TakePart(XmlPart spare = {});
    void AddFilled(uint64_t chars)
    {
        m_written.bytes += chars;
        m_written.attributeBytes += chars;
    }
    // What was written in all, the text taken included.
    WrittenTree Written() const
    {
        WrittenTree written = m_written;
        written.bytes += m_out.size();
        return written;
    }

private:
    void AttrNumber(const char* name, double value, XmlPart::Kind kind); // a float held exactly
    void EndStartTag();
    void CountAttribute(const char* name);
    std::string m_out;
    bool m_deferNumbers = false;
    std::vector<XmlPart::Hole> m_holes;
    std::vector<KOS_POINTF> m_points;
    std::vector<double> m_numbers;
    WrittenTree m_written; // bytes: of the text taken
    size_t m_rawStart = 0;
    struct Open_ {
        const char* name;
        bool hasChildren;
        uint32_t attributes = 0;
    };
    std::vector<Open_> m_stack;
};

// One element of a parsed objects.xml. Names and values are UTF-8 and views: into the text
// parsed, which must outlive the node, or into the node's own storage.
struct Node {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> attrs;
    std::vector<std::unique_ptr<Node>> children;
    // Values that are not in the text as they are (references replaced, text the parser handed
    // over as UTF-16); the list never moves what it holds.
    std::forward_list<std::string> owned;

    const std::string_view* Find(std::string_view attr) const;
    // A text attribute in either form of XmlWriter::TextAttr; false when absent or malformed.
    bool Text(std::string_view attr, std::u16string& out) const;
    float Float(std::string_view attr, float fallback) const;
    double Double(std::string_view attr, double fallback) const;
    uint32_t U32(std::string_view attr, uint32_t fallback) const;
    const Node* Child(std::string_view childName) const;
};

// Limits of the reader, which the writer keeps too (a save that would pass one fails instead):
// trees beyond them are refused as malformed. Nesting and the attributes of one element are
// limited alike for any text; the elements and attributes of the whole tree grow with the text's
// size, from a floor that any text gets. The text's size is what its package declares for it,
// within what a load may take out of the package (a multiple of the package's own size), so that
// a tree's memory stays a small multiple of the package's.
inline constexpr uint32_t kMaxDepth = 128;
inline constexpr uint32_t kMaxAttributesPerElement = 256;
inline constexpr uint64_t kMinElements = 500'000;
inline constexpr uint64_t kTextPerElement = 64;
inline constexpr uint64_t kMinAttributes = 2'000'000;
inline constexpr uint64_t kTextPerAttribute = 16;
// Names and values of all attributes together.
inline constexpr uint64_t kMaxAttributeBytes = uint64_t{512} << 20;

struct TreeLimits {
    uint64_t elements, attributes, attributeBytes;
};

// The limits of the tree of `textBytes` bytes of text: one element for every 64 bytes and one
// attribute for every 16 (a stroke the writer writes takes several hundred bytes), at least
// 500,000 elements and 2,000,000 attributes; 512 MiB of attribute names and values.
constexpr TreeLimits LimitsForText(uint64_t textBytes)
{
    return {std::max(kMinElements, textBytes / kTextPerElement),
            std::max(kMinAttributes, textBytes / kTextPerAttribute), kMaxAttributeBytes};
}

// What one reading of objects.xml may hold in all, shared by every parse of its parts (the pages
// parsed side by side on several threads count against one budget). A parse that goes beyond it
// stops at once, and the text is refused: it is not handed on to another parser.
class TreeBudget {
public:
    explicit TreeBudget(TreeLimits limits = LimitsForText(0)) : m_limits(limits) {}
    // Adds what a parse has read since it last reported; false once the whole is beyond the
    // limits (and from then on for every caller).
    bool Take(uint64_t elements, uint64_t attributes, uint64_t attributeBytes)
    {
        const bool within = m_elements.fetch_add(elements) + elements <= m_limits.elements &&
                            m_attributes.fetch_add(attributes) + attributes <= m_limits.attributes &&
                            m_bytes.fetch_add(attributeBytes) + attributeBytes <= m_limits.attributeBytes;
        if (!within) m_exceeded = true;
        return !m_exceeded;
    }
    // Gives back what a parse took that ended without a verdict (its text goes to another
    // parser, which counts it again).
    void Return(uint64_t elements, uint64_t attributes, uint64_t attributeBytes)
    {
        m_elements -= elements;
        m_attributes -= attributes;
        m_bytes -= attributeBytes;
    }
    // Refuses the text for a reason of its own (an element with too many attributes).
    void Refuse() { m_exceeded = true; }
    bool Exceeded() const { return m_exceeded; }

private:
    const TreeLimits m_limits;
    std::atomic<uint64_t> m_elements{0}, m_attributes{0}, m_bytes{0};
    std::atomic<bool> m_exceeded{false};
};

// Parses the stream into a tree; false for malformed XML or a tree beyond the limits. `depth` is
// how deep the root lies in a larger tree (a page parsed on its own lies at 2); `elements`
// receives how many elements were read; `budget`, when given, is shared with the other parts of
// the same text. The tree owns all its text.
bool ParseTree(KOSXMLParser* parser, KOSIO* stream, std::unique_ptr<Node>& root, uint32_t depth = 0,
               uint64_t* elements = nullptr, TreeBudget* budget = nullptr);

// The same tree from text of the form the writer writes, without a parser: elements with
// attributes and white space between them, the writer's XML declaration, the five predefined
// references in values, UTF-8 names and values. True only for text it read in full and found
// well-formed and within the limits; false for anything else, which is left to ParseTree to
// judge (it gives no verdict of its own) unless the budget is exceeded. The tree's views point
// into `text`.
bool ScanTree(std::string_view text, std::unique_ptr<Node>& root, uint32_t depth = 0, uint64_t* elements = nullptr,
              TreeBudget* budget = nullptr);

// Whether the text may declare a document type (and with it entities that expand): our files
// never do, and such text is refused before a parser sees it. Looks for the declaration in
// UTF-8 and in both UTF-16 byte orders.
bool MayDeclareDocumentType(std::string_view text);

} // namespace kom_ink
