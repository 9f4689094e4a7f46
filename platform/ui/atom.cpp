#include "kpl/atom.h"

#include <string>

#include "kpl/error.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "shared_table.h"

namespace kpl {
namespace {

enum class NameKind { Invalid, Integer, String };

struct ParsedName {
    NameKind kind = NameKind::Invalid;
    ATOM integer = 0;
    std::u16string_view text;
};

// A pointer below 0x10000 is MAKEINTATOM; "#<decimal digits>" is an integer atom by name.
ParsedName ParseName(const char16_t* name)
{
    ParsedName parsed;
    const auto value = reinterpret_cast<uintptr_t>(name);
    if (value < 0x10000) {
        if (value != 0 && value < ui::kFirstStringAtom) {
            parsed.kind = NameKind::Integer;
            parsed.integer = static_cast<ATOM>(value);
        }
        return parsed;
    }
    std::u16string_view text(name, StrLen16(name));
    if (text.size() > 1 && text[0] == u'#') {
        uint32_t number = 0;
        bool digits = true;
        for (size_t i = 1; i < text.size() && digits; ++i) {
            if (text[i] < u'0' || text[i] > u'9') digits = false;
            else if (number < 0x10000) number = number * 10 + (text[i] - u'0');
        }
        if (digits) {
            if (number != 0 && number < ui::kFirstStringAtom) {
                parsed.kind = NameKind::Integer;
                parsed.integer = static_cast<ATOM>(number);
            }
            return parsed;
        }
    }
    if (text.empty() || text.size() > static_cast<size_t>(kMaxAtomName)) return parsed;
    parsed.kind = NameKind::String;
    parsed.text = text;
    return parsed;
}

} // namespace

ATOM GlobalAddAtom(const char16_t* name)
{
    ParsedName parsed = ParseName(name);
    switch (parsed.kind) {
    case NameKind::Integer: return parsed.integer;
    case NameKind::String: return ui::TableAdd(ui::StringTable::GlobalAtoms, parsed.text);
    case NameKind::Invalid: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

ATOM GlobalFindAtom(const char16_t* name)
{
    ParsedName parsed = ParseName(name);
    switch (parsed.kind) {
    case NameKind::Integer: return parsed.integer;
    case NameKind::String: return ui::TableFind(ui::StringTable::GlobalAtoms, parsed.text);
    case NameKind::Invalid: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    if (atom != 0 && atom < ui::kFirstStringAtom) return 0;
    if (atom != 0 && ui::TableDelete(ui::StringTable::GlobalAtoms, atom)) return 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return atom;
}

UINT GlobalGetAtomName(ATOM atom, char16_t* buffer, int size)
{
    if (!buffer || size < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    if (atom != 0 && atom < ui::kFirstStringAtom) {
        name = u"#" + FromUtf8(std::to_string(atom));
    } else if (atom == 0 || !ui::TableName(ui::StringTable::GlobalAtoms, atom, name)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const size_t copied = std::min(name.size(), static_cast<size_t>(size - 1));
    name.copy(buffer, copied);
    buffer[copied] = 0;
    return static_cast<UINT>(copied);
}

UINT RegisterWindowMessage(const char16_t* name)
{
    const size_t length = name ? StrLen16(name) : 0;
    if (length == 0 || length > static_cast<size_t>(kMaxAtomName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ui::TableAdd(ui::StringTable::Messages, std::u16string_view(name, length));
}

} // namespace kpl
