// The editor commands other programs reach by name through the system program's command
// manager: "KOM_SEND_COMMAND" (attribute ID: a command name of the table, exactly as written)
// hands the command to the front document of the desktop; "KOM_CHANGE_TOOL" (attributes TOOL,
// LINE_WIDTH, LINE_COLOR, LINE_STYLE, FILL_COLOR, TRANSPARENCY) chooses the current tool or
// changes the pen properties of a tool, of the current tool or of the selection.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class KOMEditorTools;
class KOSXMLElement;

inline constexpr char16_t KOM_SEND_COMMAND_NAME[] = u"KOM_SEND_COMMAND";
inline constexpr char16_t KOM_CHANGE_TOOL_NAME[] = u"KOM_CHANGE_TOOL";

class KOMCommandTable {
public:
    // Fills the table with every named command (KOM_COMMAND_NAMES).
    void Fill();
    void Clear() { m_commands.clear(); }
    size_t Count() const { return m_commands.size(); }
    // Exact, case-sensitive.
    bool Lookup(const std::u16string& name, uint32_t* command) const;

private:
    std::map<std::u16string, uint32_t> m_commands;
};

// The two commands' handlers; both do nothing without editor tools.
void KOMRunSendCommand(const KOMCommandTable& table, KOMEditorTools* tools, KOSXMLElement* command);
void KOMRunChangeTool(KOMEditorTools* tools, KOSXMLElement* command);

// The attribute parsers of KOM_CHANGE_TOOL: the longest prefix of the text (after leading
// blanks) that is a number of the kind; false, leaving `value` as it was, when there is none.
bool KOMParseHex(const std::u16string& text, uint32_t* value);
bool KOMParseFloat(const std::u16string& text, float* value);
bool KOMParseDecimal(const std::u16string& text, int32_t* value);
