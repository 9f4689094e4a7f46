#include "KOMCommandTable.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "kdk/KDKPtr.h"
#include "kom/KOMEditorTools.h"
#include "kos/KOSXML.h"

namespace {

// The text as ASCII up to the first character outside it, after leading blanks.
std::string AsciiPrefix(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                               text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    std::string ascii;
    for (; i < text.size() && text[i] < 0x80; ++i) ascii.push_back(static_cast<char>(text[i]));
    return ascii;
}

bool Attribute(KOSXMLElement* element, const char16_t* name, std::u16string* out)
{
    KDKPtr<KOSString> value;
    if (!element->GetAttribute(name, &value) || !value.IsValid() || value->IsEmpty()) return false;
    *out = value->GetBuffer();
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void KOMCommandTable::Fill()
{
    m_commands.clear();
    for (const KOM_COMMAND_NAME& c : KOM_COMMAND_NAMES) m_commands.emplace(c.name, c.command);
}

bool KOMCommandTable::Lookup(const std::u16string& name, uint32_t* command) const
{
    auto it = m_commands.find(name);
    if (it == m_commands.end()) return false;
    *command = it->second;
    return true;
}

bool KOMParseHex(const std::u16string& text, uint32_t* value)
{
    const std::string s = AsciiPrefix(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // An optional 0x counts only when a digit follows it.
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && HexDigit(s[i + 2]) >= 0) i += 2;
    if (i >= s.size() || HexDigit(s[i]) < 0) return false;
    uint32_t result = 0;
    for (; i < s.size() && HexDigit(s[i]) >= 0; ++i) result = result << 4 | static_cast<uint32_t>(HexDigit(s[i]));
    *value = negative ? 0u - result : result;
    return true;
}

bool KOMParseFloat(const std::u16string& text, float* value)
{
    std::string s = AsciiPrefix(text);
    size_t start = 0;
    if (!s.empty() && s[0] == '+') start = 1; // from_chars takes a minus sign only
    float result = 0;
    const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), result, std::chars_format::general);
    if (end == s.data() + start || error == std::errc::invalid_argument) return false;
    *value = result;
    return true;
}

bool KOMParseDecimal(const std::u16string& text, int32_t* value)
{
    const std::string s = AsciiPrefix(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    uint32_t result = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) result = result * 10 + static_cast<uint32_t>(s[i] - '0');
    *value = static_cast<int32_t>(negative ? 0u - result : result);
    return true;
}

void KOMRunSendCommand(const KOMCommandTable& table, KOMEditorTools* tools, KOSXMLElement* command)
{
    std::u16string name;
    uint32_t id = 0;
    if (tools == nullptr || command == nullptr || !Attribute(command, u"ID", &name) || !table.Lookup(name, &id)) return;
    tools->SendCommand(id, nullptr);
}

void KOMRunChangeTool(KOMEditorTools* tools, KOSXMLElement* command)
{
    if (tools == nullptr || command == nullptr) return;
    uint32_t mask = 0;
    uint32_t lineColor = 0xFF000000;
    float width = 0.0f;
    uint32_t lineStyle = 0;
    uint32_t fillColor = 0xFF000000;
    int32_t transparency = 0;
    std::u16string text;
    if (Attribute(command, u"LINE_COLOR", &text)) {
        KOMParseHex(text, &lineColor);
        mask |= KOM_PROPERTY_LINE_COLOR;
    }
    if (Attribute(command, u"LINE_WIDTH", &text)) {
        KOMParseFloat(text, &width);
        mask |= KOM_PROPERTY_LINE_WIDTH;
    }
    if (Attribute(command, u"LINE_STYLE", &text)) {
        KOMParseHex(text, &lineStyle);
        mask |= KOM_PROPERTY_LINE_STYLE;
    }
    if (Attribute(command, u"FILL_COLOR", &text)) {
        KOMParseHex(text, &fillColor);
        mask |= KOM_PROPERTY_FILL_COLOR;
    }
    if (Attribute(command, u"TRANSPARENCY", &text)) {
        KOMParseDecimal(text, &transparency);
        mask |= KOM_PROPERTY_TRANSPARENCY;
    }
    const auto alpha = static_cast<uint8_t>(transparency & 0xFF);

    uint32_t tool = 0;
    bool haveTool = false;
    if (Attribute(command, u"TOOL", &text)) {
        for (const KOM_TOOL_NAME& t : KOM_TOOL_NAMES) {
            if (text == t.name) {
                tool = t.tool;
                haveTool = true;
                break;
            }
        }
    }
    if (haveTool) {
        tools->SetToolProperties(tool, mask, width, lineColor, lineStyle, 0, fillColor, alpha);
        tools->SetCurrentTool(tool);
        return;
    }
    if (tools->GetCurrentTool(nullptr) == KOM_TOOL_SELECTION) {
        if (mask & KOM_PROPERTY_LINE_WIDTH) tools->SetLineWidth(width);
        if (mask & KOM_PROPERTY_LINE_COLOR) tools->SetLineColor(lineColor);
        if (mask & KOM_PROPERTY_LINE_STYLE) tools->SetLineStyle(lineStyle);
        if (mask & KOM_PROPERTY_FILL_COLOR) tools->SetFillColor(fillColor);
        if (mask & KOM_PROPERTY_TRANSPARENCY) tools->SetTransparency(alpha);
        return;
    }
    if (mask & KOM_PROPERTY_LINE_WIDTH) tools->SetCurrentToolLineWidth(width);
    if (mask & KOM_PROPERTY_LINE_COLOR) tools->SetCurrentToolLineColor(lineColor);
    if (mask & KOM_PROPERTY_LINE_STYLE) tools->SetCurrentToolLineStyle(lineStyle);
    if (mask & KOM_PROPERTY_FILL_COLOR) tools->SetCurrentToolFillColor(fillColor);
    if (mask & KOM_PROPERTY_TRANSPARENCY) tools->SetCurrentToolTransparency(alpha);
}
