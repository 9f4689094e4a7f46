#include "kpl/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kpl/text.h"
#include "registry_hive.h"

namespace kpl {

namespace {

using reg::Hive;
using reg::HiveKind;

// What a handle stands for. Handles opened through the same hive share its connection.
struct KeyRef {
    std::shared_ptr<Hive> hive;
    int64_t id = 0;
    REGSAM access = 0;
};

struct RootSlot {
    std::string path;           // empty: the default
    std::shared_ptr<Hive> hive; // made on first use
};

struct State {
    std::mutex mutex;
    RootSlot roots[2]; // HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE
    std::unordered_map<uintptr_t, KeyRef> handles;
    uintptr_t next = 0x1000; // even values, never reused, so never a predefined key
};

// Never destroyed: handles may still be closed by static destructors of other libraries.
State& Global()
{
    static State* state = new State;
    return *state;
}

int RootIndex(HKEY key)
{
    if (key == HKEY_CURRENT_USER) return 0;
    if (key == HKEY_LOCAL_MACHINE) return 1;
    return -1;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// $XDG_CONFIG_HOME/kavra/registry.db; a relative XDG_CONFIG_HOME is ignored, as the XDG base
// directory rules say.
std::string DefaultUserHivePath()
{
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        base = HomeFolder();
        if (base.empty()) return {};
        base += "/.config";
    }
    return base + "/kavra/registry.db";
}

LSTATUS Resolve(HKEY key, KeyRef& out)
{
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    const int root = RootIndex(key);
    if (root >= 0) {
        RootSlot& slot = state.roots[root];
        if (!slot.hive) {
            std::string path = slot.path;
            if (path.empty() && root == 0) path = DefaultUserHivePath();
            if (path.empty()) return ERROR_CANTOPEN;
            slot.hive = std::make_shared<Hive>(std::move(path), root == 0 ? HiveKind::User : HiveKind::Machine);
        }
        out = {slot.hive, reg::kRootKey, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    const auto it = state.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == state.handles.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY AddHandle(KeyRef ref)
{
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    const uintptr_t value = state.next;
    state.next += 4;
    state.handles.emplace(value, std::move(ref));
    return reinterpret_cast<HKEY>(value);
}

LSTATUS GrantedAccess(REGSAM access, REGSAM& granted)
{
    constexpr REGSAM known = KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY | MAXIMUM_ALLOWED;
    if (access & ~known) {
        assert(!"unsupported: registry access rights outside KEY_ALL_ACCESS");
        return ERROR_NOT_SUPPORTED;
    }
    granted = (access & MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : (access & KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
}

// Splits a key path at '\'. Empty (or null) gives no level.
LSTATUS ParsePath(const char16_t* path, std::vector<std::u16string>& levels)
{
    levels.clear();
    if (!path || !*path) return ERROR_SUCCESS;
    if (path[0] == u'\\') return ERROR_BAD_PATHNAME;
    const std::u16string_view text(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string_view::npos) end = text.size();
        const size_t length = end - start;
        if (length == 0) return ERROR_BAD_PATHNAME;
        if (length > kRegMaxKeyName) return ERROR_INVALID_PARAMETER;
        levels.emplace_back(text.substr(start, length));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

LSTATUS ValueName(const char16_t* name, std::u16string_view& out)
{
    out = name ? std::u16string_view(name) : std::u16string_view();
    return out.size() > kRegMaxValueName ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Resolves `key` and checks that it allows `right`.
LSTATUS ResolveFor(HKEY key, REGSAM right, KeyRef& ref)
{
    const LSTATUS status = Resolve(key, ref);
    if (status != ERROR_SUCCESS) return status;
    return (ref.access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Copies a name into a caller's buffer of `*length` characters (NUL included).
LSTATUS CopyName(const std::u16string& name, char16_t* buffer, uint32_t* length)
{
    if (name.size() >= *length) return ERROR_MORE_DATA;
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *length = static_cast<uint32_t>(name.size());
    return ERROR_SUCCESS;
}

// The data half of RegQueryValueEx and RegEnumValue, once the value was read.
LSTATUS ReportValue(const reg::ValueRead& value, uint32_t* type, const void* data, uint32_t* size)
{
    if (type) *type = value.type;
    if (size) *size = value.size;
    return data && !value.copied ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

LSTATUS OpenOrCreate(HKEY key, const char16_t* subKey, bool create, REGSAM access, HKEY* result,
                     uint32_t* disposition)
{
    REGSAM granted = 0;
    LSTATUS status = GrantedAccess(access, granted);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> levels;
    status = ParsePath(subKey, levels);
    if (status != ERROR_SUCCESS) return status;
    KeyRef ref;
    status = Resolve(key, ref);
    if (status != ERROR_SUCCESS) return status;
    int64_t id = 0;
    bool created = false;
    status = ref.hive->FindKey(ref.id, levels, create, (ref.access & KEY_CREATE_SUB_KEY) != 0, id, created);
    if (status != ERROR_SUCCESS) return status;
    *result = AddHandle({ref.hive, id, granted});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegSetHivePath(HKEY root, std::string_view path)
{
    const int index = RootIndex(root);
    if (index < 0) return ERROR_INVALID_HANDLE;
    if (!path.empty() && (path[0] != '/' || path.find('\0') != std::string_view::npos))
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Hive> previous;
    {
        State& state = Global();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.roots[index].path = std::string(path);
        previous = std::move(state.roots[index].hive);
    }
    return ERROR_SUCCESS; // `previous` closes its file here unless handles still use it
}

LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, uint32_t options, REGSAM access,
                       HKEY* result, uint32_t* disposition)
{
    if (result) *result = nullptr;
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    if (options != REG_OPTION_NON_VOLATILE) {
        assert(!"unsupported: RegCreateKeyEx options other than REG_OPTION_NON_VOLATILE");
        return ERROR_NOT_SUPPORTED;
    }
    return OpenOrCreate(key, subKey, true, access, result, disposition);
}

LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, uint32_t options, REGSAM access, HKEY* result)
{
    if (result) *result = nullptr;
    if (!result) return ERROR_INVALID_PARAMETER;
    if (options != 0) {
        assert(!"unsupported: RegOpenKeyEx options");
        return ERROR_NOT_SUPPORTED;
    }
    return OpenOrCreate(key, subKey, false, access, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key)
{
    if (RootIndex(key) >= 0) return ERROR_SUCCESS;
    KeyRef closing; // dropped after the lock is released: it may close a hive file
    State& state = Global();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto it = state.handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == state.handles.end()) return ERROR_INVALID_HANDLE;
    closing = std::move(it->second);
    state.handles.erase(it);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const void* data, uint32_t size)
{
    std::u16string_view valueName;
    LSTATUS status = ValueName(name, valueName);
    if (status != ERROR_SUCCESS) return status;
    if (!data && size != 0) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    status = ResolveFor(key, KEY_SET_VALUE, ref);
    if (status != ERROR_SUCCESS) return status;
    return ref.hive->SetValue(ref.id, valueName, type, data, size);
}

LSTATUS RegSetValues(HKEY key, const RegValueWrite* values, uint32_t count)
{
    if (!values && count != 0) return ERROR_INVALID_PARAMETER;
    std::vector<reg::Hive::ValueWrite> writes;
    writes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string_view valueName;
        const LSTATUS status = ValueName(values[i].name, valueName);
        if (status != ERROR_SUCCESS) return status;
        if (!values[i].data && values[i].size != 0) return ERROR_INVALID_PARAMETER;
        writes.push_back({valueName, values[i].type, values[i].data, values[i].size});
    }
    KeyRef ref;
    const LSTATUS status = ResolveFor(key, KEY_SET_VALUE, ref);
    if (status != ERROR_SUCCESS) return status;
    return ref.hive->SetValues(ref.id, writes);
}

LSTATUS RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, void* data, uint32_t* size)
{
    std::u16string_view valueName;
    LSTATUS status = ValueName(name, valueName);
    if (status != ERROR_SUCCESS) return status;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    status = ResolveFor(key, KEY_QUERY_VALUE, ref);
    if (status != ERROR_SUCCESS) return status;
    reg::ValueRead value;
    value.buffer = data;
    value.capacity = data ? *size : 0;
    status = ref.hive->QueryValue(ref.id, valueName, value);
    if (status != ERROR_SUCCESS) return status;
    return ReportValue(value, type, data, size);
}

LSTATUS RegEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type,
                     void* data, uint32_t* size)
{
    if (!name || !nameLength || (data && !size)) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LSTATUS status = ResolveFor(key, KEY_QUERY_VALUE, ref);
    if (status != ERROR_SUCCESS) return status;
    std::u16string valueName;
    reg::ValueRead value;
    value.buffer = data;
    value.capacity = data ? *size : 0;
    status = ref.hive->EnumValue(ref.id, index, valueName, value);
    if (status != ERROR_SUCCESS) return status;
    status = CopyName(valueName, name, nameLength);
    if (status != ERROR_SUCCESS) return status;
    return ReportValue(value, type, data, size);
}

LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength)
{
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    LSTATUS status = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, ref);
    if (status != ERROR_SUCCESS) return status;
    std::u16string keyName;
    status = ref.hive->EnumKey(ref.id, index, keyName);
    if (status != ERROR_SUCCESS) return status;
    return CopyName(keyName, name, nameLength);
}

LSTATUS RegDeleteValue(HKEY key, const char16_t* name)
{
    std::u16string_view valueName;
    LSTATUS status = ValueName(name, valueName);
    if (status != ERROR_SUCCESS) return status;
    KeyRef ref;
    status = ResolveFor(key, KEY_SET_VALUE, ref);
    if (status != ERROR_SUCCESS) return status;
    return ref.hive->DeleteValue(ref.id, valueName);
}

LSTATUS RegDeleteKey(HKEY key, const char16_t* subKey)
{
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> levels;
    LSTATUS status = ParsePath(subKey, levels);
    if (status != ERROR_SUCCESS) return status;
    KeyRef ref;
    status = Resolve(key, ref);
    if (status != ERROR_SUCCESS) return status;
    return ref.hive->DeleteKey(ref.id, levels);
}

} // namespace kpl
