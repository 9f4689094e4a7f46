#include "KOMStyleTransfer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kdk/KDKCore.h"
#include "kom/KOMEditor.h"
#include "kom/KOMTypes.h"
#include "kos/KOSString.h"

void ApplyStyleToSink(KOMEditor* sink, uint32_t defined, uint32_t supported, float lineWidth, uint32_t lineColor,
                      uint32_t lineStyle, uint32_t lineCaps, uint32_t fillColor, uint8_t transparency)
{
    if (sink == nullptr) return;
    sink->SetSupportedProperties(supported & KOM_PROP_ALL_STYLES);
    if (defined & KOM_PROP_LINE_WIDTH) sink->SetLineWidth(lineWidth);
    if (defined & KOM_PROP_LINE_COLOR) sink->SetLineColor(lineColor);
    if (defined & KOM_PROP_LINE_STYLE) sink->SetLineStyle(lineStyle);
    if (defined & KOM_PROP_LINE_CAPS) sink->SetLineEnds(lineCaps);
    if (defined & KOM_PROP_FILL_COLOR) sink->SetFillColor(fillColor);
    if (defined & KOM_PROP_TRANSPARENCY) sink->SetTransparency(transparency);
}

namespace {

constexpr size_t kMaxNameLength = 127;

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Skips the N characters of "\binN" data, never past the end of the text.
size_t SkipBinary(std::u16string_view text, size_t position, int64_t count)
{
    if (count <= 0) return position;
    return position + static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), text.size() - position));
}

// The new value of a font size: floor(N / factor + 0.5), kept within the range of the number
// written back. A negative size means none, as "\fs-1" does: 24.
int64_t ScaledSize(int64_t parameter, float factor)
{
    const uint32_t n = parameter < 0 ? 24u : static_cast<uint32_t>(parameter);
    if (!(factor > 0.0f) || !std::isfinite(factor)) return n;
    const double scaled = std::floor(static_cast<double>(n) / factor + 0.5);
    return static_cast<int64_t>(std::min(scaled, 2147483647.0));
}

void RewriteFontSize(std::u16string* out, int64_t size)
{
    bool space = false;
    if (!out->empty() && out->back() == u' ') {
        out->pop_back();
        space = true;
    }
    while (!out->empty() && IsDigit(out->back())) out->pop_back();
    for (char c : std::to_string(size)) out->push_back(static_cast<char16_t>(c));
    if (space) out->push_back(u' ');
}

} // namespace

size_t ReadRichTextControlWord(std::u16string_view text, size_t position, std::u16string* name, int64_t* parameter)
{
    name->clear();
    if (position >= text.size()) return position;
    if (!IsLetter(text[position])) {
        name->push_back(text[position]);
        return position + 1;
    }
    while (position < text.size() && IsLetter(text[position])) {
        if (name->size() < kMaxNameLength) name->push_back(text[position]);
        ++position;
    }
    *parameter = -1;
    size_t p = position;
    const bool negative = p < text.size() && text[p] == u'-';
    if (negative) ++p;
    if (p < text.size() && IsDigit(text[p])) {
        int64_t value = 0;
        for (; p < text.size() && IsDigit(text[p]); ++p)
            if (value < 100000000000000LL) value = value * 10 + (text[p] - u'0'); // longer numbers saturate
        *parameter = negative ? -value : value;
        position = p;
    }
    if (position < text.size() && text[position] == u' ') ++position;
    return position;
}

bool ScaleRichTextGroup(std::u16string_view text, size_t* cursor, std::u16string* out, uint32_t skip, float factor)
{
    if (*cursor >= text.size() || text[*cursor] != u'{') return false;
    // Fallback counts of the open groups, innermost last; the groups nest without recursion so
    // that deep nesting cannot exhaust the stack.
    std::vector<uint32_t> skips{skip};
    size_t mark = *cursor, position = *cursor + 1;
    std::u16string name;
    int64_t parameter = -1;
    while (position < text.size()) {
        const char16_t c = text[position];
        if (c == u'}') {
            ++position;
            skips.pop_back();
            if (skips.empty()) break;
            continue;
        }
        if (c == u'{') {
            skips.push_back(skips.back());
            ++position;
            continue;
        }
        if (c != u'\\') {
            ++position;
            continue;
        }
        position = ReadRichTextControlWord(text, position + 1, &name, &parameter);
        if (name == u"bin") {
            position = SkipBinary(text, position, parameter);
        } else if (name == u"fs") {
            out->append(text.substr(mark, position - mark));
            mark = position;
            RewriteFontSize(out, ScaledSize(parameter, factor));
        } else if (name == u"uc") {
            skips.back() = parameter == -1 ? 1u : static_cast<uint32_t>(std::clamp<int64_t>(parameter, 0, 0xFFFF));
        } else if (name == u"u") {
            // The fallback text: plain characters and whole control words count one each; a brace
            // ends it.
            for (uint32_t k = 0; k < skips.back() && position < text.size(); ++k) {
                const char16_t f = text[position];
                if (f == u'{' || f == u'}') break;
                if (f != u'\\') {
                    ++position;
                    continue;
                }
                int64_t fallbackParameter = -1;
                position = ReadRichTextControlWord(text, position + 1, &name, &fallbackParameter);
                if (name == u"bin") position = SkipBinary(text, position, fallbackParameter);
            }
        }
    }
    out->append(text.substr(mark, position - mark));
    *cursor = position;
    return true;
}

bool ScaleRichTextFontSizes(const char16_t* richText, float factor, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    const std::u16string_view text = richText != nullptr ? std::u16string_view(richText) : std::u16string_view();
    std::u16string result;
    result.reserve(text.size() * 2 + 1);
    size_t position = 0;
    std::u16string name;
    int64_t parameter = -1;
    while (position < text.size()) {
        if (text[position] == u'{') {
            ScaleRichTextGroup(text, &position, &result, 1, factor);
            continue;
        }
        // Outside every group: copied as it stands; an escaped brace is not a group.
        size_t next = position + 1;
        if (text[position] == u'\\') {
            next = ReadRichTextControlWord(text, position + 1, &name, &parameter);
            if (name == u"bin") next = SkipBinary(text, next, parameter);
        }
        result.append(text.substr(position, next - position));
        position = next;
    }
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(result.c_str(), out) && *out != nullptr;
}
