// The command table, the user and default bindings, the settings value "Commands", the
// application commands of the installed applications, and the command manager's commands.
#include <cstring>

#include "KISApplicationCommandHandler.h"
#include "KISManagerHost.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kpl/format.h"

namespace {

constexpr uint32_t kFamilyAll = 0xFFFFFFFF;
constexpr uint32_t kFamilyBoard = 0x00000000;
constexpr uint32_t kFamilyPanel = 0x01000000;
// A stored command text longer than this is not a command of this system.
constexpr uint32_t kMaxStoredText = 4096;

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

uint32_t HexValue(char16_t c)
{
    if (c <= u'9') return static_cast<uint32_t>(c - u'0');
    if (c >= u'a') return static_cast<uint32_t>(c - u'a' + 10);
    return static_cast<uint32_t>(c - u'A' + 10);
}

// Reads hexadecimal digits at `pos` (after an optional 0x when `optionalPrefix` allows it) as scanf's
// %X does; false when no digit is there.
bool ReadHex(const std::u16string& s, size_t& pos, uint32_t& value, bool optionalPrefix)
{
    while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'\t')) ++pos;
    if (optionalPrefix && pos + 2 < s.size() && s[pos] == u'0' && (s[pos + 1] == u'x' || s[pos + 1] == u'X') &&
        IsHexDigit(s[pos + 2]))
        pos += 2;
    if (pos >= s.size() || !IsHexDigit(s[pos])) return false;
    value = 0;
    while (pos < s.size() && IsHexDigit(s[pos])) value = value * 16 + HexValue(s[pos++]);
    return true;
}

// "<prefix>0x%08X": false when the prefix or the number is missing.
bool ReadPrefixedHex(const std::u16string& s, const char16_t* prefix, uint32_t& value)
{
    const std::u16string p = std::u16string(prefix) + u"0x";
    if (s.compare(0, p.size(), p) != 0) return false;
    size_t pos = p.size();
    return ReadHex(s, pos, value, false);
}

// "0x%08X-0x%08X" of a stored binding's name.
bool ReadActionName(const std::u16string& name, KIS_ACTION& action)
{
    uint32_t kind = 0;
    uint32_t key = 0;
    size_t pos = 2;
    if (name.compare(0, 2, u"0x") != 0 || !ReadHex(name, pos, kind, false) || name.compare(pos, 3, u"-0x") != 0)
        return false;
    pos += 3;
    if (!ReadHex(name, pos, key, false)) return false;
    action = {static_cast<int32_t>(kind), static_cast<int32_t>(key)};
    return true;
}

std::u16string ActionName(const KIS_ACTION& action)
{
    return kpl::Format(u"0x%08X-0x%08X", static_cast<uint32_t>(action.kind), static_cast<uint32_t>(action.key));
}

KDKPtr<KOSString> NewString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

std::u16string TextOf(KOSString* s)
{
    const char16_t* buffer = s != nullptr ? s->GetBuffer() : nullptr;
    return buffer != nullptr ? std::u16string(buffer) : std::u16string();
}

bool WriteText(KOSRegistry* key, const std::u16string& name, const std::u16string& text)
{
    KDKPtr<KOSData> data;
    if (!KDKObjectFactory->CreateData(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)),
                                      false, &data))
        return false;
    key->SetValue(name.c_str(), data.Get());
    return true;
}

// The UTF-16 text of a stored binding: whole units, ending at the first zero.
bool ReadText(KOSRegistry* key, const char16_t* name, std::u16string& text)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return false;
    const uint32_t size = data->GetSize();
    if (size % 2 != 0 || size > kMaxStoredText * 2) return false;
    text.assign(size / 2, u'\0');
    if (size != 0) std::memcpy(text.data(), data->GetBuffer(), size);
    const size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return true;
}

struct BuiltInCommand {
    const char16_t* text;
    const char16_t* nameKey;
    bool extraButton;
};

} // namespace

void KISParseCommandText(const char16_t* text, KIS_COMMAND& out)
{
    out.key = 0xFF;
    out.alt = out.ctrl = out.shift = 0;
    if (text == nullptr) return;
    std::u16string copy(text);
    if (copy.compare(0, 7, u"KIS_CMD") != 0) return;
    copy += u'_';
    size_t pos = 8;
    while (pos < copy.size()) {
        size_t next = copy.find(u'_', pos);
        if (next == std::u16string::npos) next = copy.size();
        const std::u16string token = copy.substr(pos, next - pos);
        if (token == u"CTRL") {
            out.ctrl = 1;
        } else if (token == u"ALT") {
            out.alt = 1;
        } else if (token == u"SHIFT") {
            out.shift = 1;
        } else {
            uint32_t value = 0;
            size_t at = 0;
            if (!ReadHex(token, at, value, true)) value = 0;
            out.key = static_cast<uint8_t>(value & 0xFF);
        }
        pos = next + 1;
    }
}

// ---- The command table ----------------------------------------------------------------------

void KISManagerHost::RegisterBuiltInCommands()
{
    static const BuiltInCommand commands[] = {
        {u"KIS_CMD_0x93", u"STR_CMD_LEFT", false},   {u"KIS_CMD_0x94", u"STR_CMD_RIGHT", false},
        {u"KIS_CMD_0x95", u"STR_CMD_MIDDLE", false}, {u"KIS_CMD_0x96", u"STR_CMD_BACK", true},
        {u"KIS_CMD_0x97", u"STR_CMD_FORWARD", true}, {u"KIS_CMD_0x00", u"STR_CMD_HOVER", false},
    };
    // The back and forward buttons are offered on the NT family, which this system reports.
    const bool extraButtons = KDKSystem.IsValid() && KDKSystem->GetOSFamily() == KOS_OS_FAMILY_NT;
    for (const BuiltInCommand& c : commands) {
        if (c.extraButton && !extraButtons) continue;
        const char16_t* name = KDKModuleStringTable.IsValid() ? KDKModuleStringTable->GetString(c.nameKey) : nullptr;
        AddCommand(name != nullptr ? name : u"", c.text, nullptr);
    }
}

bool KISManagerHost::AddCommand(const char16_t* name, const char16_t* command, KISCommandCallback* callback)
{
    if (command == nullptr) return false;
    {
        std::lock_guard lock(m_commandLock);
        KIS_COMMAND entry;
        entry.name = name != nullptr ? name : u"";
        entry.text = command;
        entry.callback = callback;
        m_commandTable[entry.text] = entry;
        m_commandList.push_back(entry.text);
    }
    Cast(KIS_EVENT_COMMANDS_CHANGED);
    return true;
}

bool KISManagerHost::RemoveCommand(const char16_t* command)
{
    if (command == nullptr) return false;
    {
        std::lock_guard lock(m_commandLock);
        m_commandTable.erase(command);
        for (auto it = m_commandList.begin(); it != m_commandList.end(); ++it)
            if (*it == command) {
                m_commandList.erase(it);
                break;
            }
    }
    Cast(KIS_EVENT_COMMANDS_CHANGED);
    return true;
}

bool KISManagerHost::GetCommands(KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return false;
    std::lock_guard lock(m_commandLock);
    for (const std::u16string& text : m_commandList) {
        KDKPtr<KOSString> s = NewString(text);
        if (s.IsValid()) list->AddTail(s.Get());
    }
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KISManagerHost::GetCommand(const char16_t* command, KOSString** name)
{
    *name = nullptr;
    if (command == nullptr) return false;
    std::u16string found;
    {
        std::lock_guard lock(m_commandLock);
        auto it = m_commandTable.find(command);
        if (it == m_commandTable.end()) return false;
        found = it->second.name;
    }
    KDKPtr<KOSString> s = NewString(found);
    if (!s.IsValid()) return false;
    *name = s.Get();
    (*name)->AddRef();
    return true;
}

bool KISManagerHost::GetCommandInfo(const char16_t* text, KIS_COMMAND& out, uint32_t flags)
{
    std::lock_guard lock(m_commandLock);
    const std::u16string key = text != nullptr ? text : u"";
    auto it = m_commandTable.find(key);
    if (it != m_commandTable.end()) {
        out = it->second;
        out.key = 0xFF;
        out.alt = out.ctrl = out.shift = 0;
        if (flags & KIS_INFO_PARSE) KISParseCommandText(key.c_str(), out);
        if (!(flags & KIS_INFO_NAME)) out.name.clear();
        if (!(flags & KIS_INFO_TEXT) && out.key != 0xFF) out.text.clear();
        if (!(flags & KIS_INFO_CALLBACK)) out.callback.Release();
        return true;
    }
    if (key.empty()) {
        out = KIS_COMMAND{};
        out.name = u"STR_CMD_UNASSIGNED";
        out.key = 0;
        return true;
    }
    return false;
}

int32_t KISManagerHost::RunCommandByText(const char16_t* text, int32_t phase, KCSPen* pen, uint8_t* button)
{
    if (text == nullptr) return 0;
    std::lock_guard lock(m_commandLock);
    auto it = m_commandTable.find(text);
    if (it == m_commandTable.end() || !it->second.callback.IsValid()) return 0;
    return it->second.callback->RunCommand(text, phase, pen, button);
}

// ---- Bindings ---------------------------------------------------------------------------------

bool KISManagerHost::GetDefaultBinding(uint32_t family, const KIS_ACTION& action, std::u16string* text)
{
    std::lock_guard lock(m_commandLock);
    auto table = m_defaultBindings.find(family);
    if (table == m_defaultBindings.end()) return false;
    auto it = table->second.find(action);
    if (it == table->second.end()) return false;
    if (text != nullptr) *text = it->second;
    return true;
}

bool KISManagerHost::SetBinding(uint32_t flags, const char16_t* text, int32_t kind, int32_t key)
{
    const KIS_ACTION action{kind, key};
    {
        KISStateLock state(*this);
        std::lock_guard lock(m_commandLock);
        if (!(flags & KIS_BIND_DEFAULT)) {
            if (text != nullptr)
                m_userBindings[action] = text;
            else
                m_userBindings.erase(action);
            WriteCommands();
        } else {
            const uint32_t selector = (flags & KIS_BIND_FAMILY) ? (flags & 0xFF000000) : kFamilyAll;
            for (uint32_t family : {kFamilyBoard, kFamilyPanel}) {
                if (selector != kFamilyAll && selector != family) continue;
                if (text != nullptr)
                    m_defaultBindings[family][action] = text;
                else
                    m_defaultBindings[family].erase(action);
            }
        }
    }
    Cast(KIS_EVENT_BINDINGS_CHANGED);
    return true;
}

bool KISManagerHost::SetPenCommand(uint32_t key, const char16_t* command, uint32_t flags)
{
    return SetBinding(flags, command, 0, static_cast<int32_t>(key));
}

bool KISManagerHost::SetStylusCommand(uint32_t key, const char16_t* command, uint32_t flags)
{
    return SetBinding(flags, command, 1, static_cast<int32_t>(key));
}

bool KISManagerHost::SetEraserCommand(float width, const char16_t* command, uint32_t flags)
{
    return SetBinding(flags, command, 2, static_cast<int32_t>(width * 100.0f));
}

bool KISManagerHost::SetFunctionCommand(uint32_t key, const char16_t* command, uint32_t flags)
{
    return SetBinding(flags, command, 3, static_cast<int32_t>(key));
}

bool KISManagerHost::GetUserBinding(int32_t kind, int32_t key, KOSString** out)
{
    *out = nullptr;
    std::u16string text;
    {
        KISStateLock state(*this);
        std::lock_guard lock(m_commandLock);
        auto it = m_userBindings.find(KIS_ACTION{kind, key});
        if (it == m_userBindings.end()) return false;
        text = it->second;
    }
    KDKPtr<KOSString> s = NewString(text);
    if (!s.IsValid()) return false;
    *out = s.Get();
    (*out)->AddRef();
    return true;
}

bool KISManagerHost::GetPenCommand(uint32_t key, KOSString** command)
{
    return GetUserBinding(0, static_cast<int32_t>(key), command);
}

bool KISManagerHost::GetStylusCommand(uint32_t key, KOSString** command)
{
    return GetUserBinding(1, static_cast<int32_t>(key), command);
}

bool KISManagerHost::GetEraserCommand(float width, KOSString** command)
{
    return GetUserBinding(2, static_cast<int32_t>(width * 100.0f), command);
}

bool KISManagerHost::GetFunctionCommand(uint32_t key, KOSString** command)
{
    return GetUserBinding(3, static_cast<int32_t>(key), command);
}

void KISManagerHost::LoadDefaultBindings()
{
    const uint32_t board = KIS_BIND_DEFAULT | KIS_BIND_FAMILY | kFamilyBoard;
    const uint32_t panel = KIS_BIND_DEFAULT | KIS_BIND_FAMILY | kFamilyPanel;
    SetBinding(board, u"KIS_CMD_0x93", 0, 0x2);
    SetBinding(panel, u"KIS_CMD_0x93", 0, 0x2);
    SetBinding(board, u"KIS_CMD_0x00", 0, 0x4);
    SetBinding(panel, u"KIS_CMD_0x00", 0, 0x4);
    SetBinding(board, u"KIS_CMD_0x94", 0, 0x8);
    SetBinding(panel, u"KIS_CMD_0x94", 0, 0x6);
    for (uint32_t stylus : {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF800000u, 0xFFFF8000u,
                            0xFF800080u, 0xFFFFFF00u})
        SetBinding(board, u"KIS_CMD_0x93", 1, static_cast<int32_t>(stylus));
}

void KISManagerHost::BuildBindingMap(KISBindingMap& out, uint32_t flags)
{
    KISStateLock state(*this);
    std::lock_guard lock(m_commandLock);
    out.clear();
    std::map<KIS_ACTION, bool, KISActionLess> defined;
    for (const auto& [action, text] : m_userBindings) {
        KIS_COMMAND entry;
        if (GetCommandInfo(text.c_str(), entry, flags)) out[action] = entry;
        defined[action] = true;
        if (action.kind != 0) continue;
        // A pen button's binding also hides the defaults of every combination holding it.
        static const struct {
            int32_t bit;
            int32_t combinations[3];
        } marks[] = {{0x2, {6, 10, 14}}, {0x4, {6, 14, 12}}, {0x8, {10, 14, 12}}};
        for (const auto& m : marks)
            if (action.key & m.bit)
                for (int32_t combination : m.combinations) defined[KIS_ACTION{0, combination}] = true;
    }
    if (!m_current.IsValid()) return;
    auto table = m_defaultBindings.find(FamilyOf(m_current.Get()));
    if (table == m_defaultBindings.end()) return;
    for (const auto& [action, text] : table->second) {
        if (defined.count(action) != 0) continue;
        KIS_COMMAND entry;
        if (GetCommandInfo(text.c_str(), entry, flags)) out[action] = entry;
    }
}

// ---- The settings value "Commands" ------------------------------------------------------------

void KISManagerHost::WriteCommands()
{
    if (m_loading) return;
    KISBindingMap map;
    BuildBindingMap(map, KIS_INFO_NAME | KIS_INFO_TEXT);
    KDKPtr<KOSRegistry> key = OpenSettings(true);
    if (!key.IsValid()) return;
    key->DeleteKey(u"Commands", true);
    if (!key->CreateChild(u"Commands")) return;
    for (const auto& [action, entry] : map) WriteText(key.Get(), ActionName(action), entry.text);
}

void KISManagerHost::ReadCommands()
{
    m_loading = true;
    uint32_t version = 0;
    bool exists = false;
    KDKPtr<KOSRegistry> key = OpenSettings(false);
    if (key.IsValid()) {
        KDKGetSettingValue(key, u"Version", version);
        exists = key->OpenChild(u"Commands");
    }
    KDKPtr<KOSList> names;
    if (exists && key->GetValueNames(&names, 0) && names.IsValid()) {
        // Moves and removals go to a writable object on the same key.
        KDKPtr<KOSRegistry> writable;
        if (version < 2) {
            writable = OpenSettings(true);
            if (writable.IsValid() && !writable->CreateChild(u"Commands")) writable.Release();
        }
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        if (names->GetEnumeration(&walk))
            while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
                const std::u16string name = TextOf(static_cast<KOSString*>(item));
                std::u16string text;
                KIS_ACTION action{};
                if (!ReadText(key.Get(), name.c_str(), text)) continue;
                bool known = text.empty();
                {
                    std::lock_guard lock(m_commandLock);
                    known = known || m_commandTable.count(text) != 0;
                }
                if (!known || !ReadActionName(name, action)) continue;
                if (version < 2) {
                    bool moved = true;
                    if (action.kind == 0 && action.key == 0x3)
                        action.key = 0x4;
                    else if (action.kind == 0 && action.key == 0x4)
                        action.key = 0x8;
                    else if (action.kind == 3 && action.key == 0x2000)
                        action.key = 0x20000;
                    else
                        moved = false;
                    bool dropped = false;
                    {
                        std::lock_guard lock(m_commandLock);
                        auto& defaults = m_defaultBindings[kFamilyBoard];
                        auto d = defaults.find(action);
                        dropped = d != defaults.end() && d->second == text;
                    }
                    if ((moved || dropped) && writable.IsValid()) {
                        writable->RemoveValue(name.c_str());
                        if (!dropped) WriteText(writable.Get(), ActionName(action), text);
                    }
                    if (dropped) continue;
                }
                SetBinding(0, text.c_str(), action.kind, action.key);
            }
    }
    if (version < 2) WriteVersion(2);
    m_loading = false;
    if (!exists) {
        KISStateLock state(*this);
        std::lock_guard lock(m_commandLock);
        WriteCommands();
    }
}

void KISManagerHost::WriteVersion(uint32_t version)
{
    KDKPtr<KOSRegistry> key = OpenSettings(true);
    if (key.IsValid()) KDKSetSettingValue(key, u"Version", version);
}

// ---- Application commands ---------------------------------------------------------------------

void KISManagerHost::LoadApplicationCommands()
{
    KDKPtr<KOSList> applications;
    if (!KDKApplicationManager.IsValid() || !KDKApplicationManager->GetApplications(&applications, 0) ||
        !applications.IsValid())
        return;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (!applications->GetEnumeration(&walk)) return;
    while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
        auto* application = static_cast<KOSApplication*>(item);
        KDKPtr<KOSString> attribute;
        if (application == nullptr || !application->GetAttribute(u"INTERACTIVE", &attribute) || !attribute.IsValid())
            continue;
        // Empty tokens count.
        std::vector<std::u16string> tokens;
        const std::u16string value = TextOf(attribute.Get());
        size_t pos = 0;
        for (;;) {
            const size_t comma = value.find(u',', pos);
            tokens.push_back(value.substr(pos, comma == std::u16string::npos ? std::u16string::npos : comma - pos));
            if (comma == std::u16string::npos) break;
            pos = comma + 1;
        }
        if (tokens.size() % 2 == 0) continue;
        KDKPtr<KOSString> systemName;
        KDKPtr<KOSString> displayName;
        application->GetSystemName(&systemName);
        application->GetName(&displayName);
        const std::u16string text = TextOf(systemName.Get()) + u"::" + tokens[0];
        KDKPtr<KISApplicationCommandHandler> handler;
        handler.Attach(new KISApplicationCommandHandler(tokens[0], application));
        handler->text = text;
        AddCommand(TextOf(displayName.Get()).c_str(), text.c_str(), handler.Get());
        {
            std::lock_guard lock(m_commandLock);
            m_handlers.push_back(handler);
        }
        for (size_t i = 1; i + 1 < tokens.size(); i += 2) {
            uint32_t flags = 0;
            if (!ReadPrefixedHex(tokens[i], u"", flags)) flags = 0;
            const std::u16string& target = tokens[i + 1];
            uint32_t key = 0;
            if (target.compare(0, 6, u"STYLUS") == 0 || target.compare(0, 6, u"ERASER") == 0) continue;
            if (target.compare(0, 3, u"PEN") == 0) {
                if (!ReadPrefixedHex(target, u"PEN=", key)) key = 0;
                SetBinding(flags, text.c_str(), 0, static_cast<int32_t>(key));
            } else if (target.compare(0, 8, u"FUNCTION") == 0) {
                if (!ReadPrefixedHex(target, u"FUNCTION=", key)) key = 0;
                SetBinding(flags, text.c_str(), 3, static_cast<int32_t>(key));
            }
        }
    }
}

void KISManagerHost::RemoveApplicationCommands()
{
    std::vector<KDKPtr<KISApplicationCommandHandler>> handlers;
    {
        std::lock_guard lock(m_commandLock);
        handlers.swap(m_handlers);
    }
    for (auto& handler : handlers) RemoveCommand(handler->text.c_str());
}

// ---- The command manager's commands -----------------------------------------------------------

bool KISManagerHost::OnCommand(const char16_t* name, KOSXMLElement* command)
{
    if (name == nullptr || command == nullptr) return false;
    const std::u16string n(name);
    if (n == u"KIS_ENABLE_INTERACTIVE") return SetEnabled(true);
    if (n == u"KIS_CALIBRATE_INTERACTIVE") return Calibrate();
    if (n == u"KIS_COMMAND") {
        KDKPtr<KOSString> text;
        if (!command->GetAttribute(u"INTERACTIVE_COMMAND", &text) || !text.IsValid()) return false;
        uint8_t button = 0;
        RunCommandByText(text->GetBuffer(), KIS_PHASE_BUTTON, nullptr, &button);
        return true;
    }
    return false;
}
