#include "KOSRegistryImpl.h"

#include <iterator>
#include <new>
#include <string_view>

#include "KOSDataImpl.h"
#include "KOSStringImpl.h"

using namespace kpl;

namespace {

constexpr char16_t kDefaultCompany[] = u"kavra";
constexpr char16_t kSeparator = u'\\';

// Key and value names the store accepts: present and at most KOS_REGISTRY_MAX_NAME long.
bool ValidName(const char16_t* name)
{
    if (name == nullptr) return false;
    for (uint32_t i = 0; i <= KOS_REGISTRY_MAX_NAME; ++i)
        if (name[i] == 0) return true;
    return false;
}

std::u16string_view SectionName(uint32_t section)
{
    switch (section) {
    case KOS_REGISTRY_SECTION_SYSTEM:
        return u"System";
    case KOS_REGISTRY_SECTION_APPLICATIONS:
        return u"Applications";
    default:
        return {};
    }
}

// A value exists at `index` (its name may be longer than the store's names).
bool ValueExistsAt(HKEY key, uint32_t index)
{
    char16_t name[KOS_REGISTRY_MAX_NAME + 1];
    uint32_t length = std::size(name);
    LSTATUS status = RegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

// The whole name of the value at `index`; ERROR_NO_MORE_ITEMS past the last.
LSTATUS ValueNameAt(HKEY key, uint32_t index, std::u16string& out)
{
    char16_t name[KOS_REGISTRY_MAX_NAME + 1];
    uint32_t length = std::size(name);
    LSTATUS status = RegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) {
        out.assign(name, length);
    } else if (status == ERROR_MORE_DATA) {
        out.assign(kRegMaxValueName + 1, u'\0');
        length = static_cast<uint32_t>(out.size());
        status = RegEnumValue(key, index, out.data(), &length, nullptr, nullptr, nullptr);
        out.resize(status == ERROR_SUCCESS ? length : 0);
    }
    return status;
}

} // namespace

// ---- KOSRegistryKey ----

KOSRegistryKey* KOSRegistryKey::Create(HKEY key)
{
    auto* holder = new (std::nothrow) KOSRegistryKey(key);
    if (holder == nullptr) RegCloseKey(key);
    return holder;
}

// ---- KOSRegistryImpl ----

KOSRegistryImpl* KOSRegistryImpl::New(const std::u16string& company, KOSRegistryKey* key)
{
    KOSRegistryImpl* registry = nullptr;
    try {
        registry = new KOSRegistryImpl(company, key);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (key != nullptr) key->AddRef();
    return registry;
}

KOSRegistryImpl* KOSRegistryImpl::Make(const char16_t* company, uint32_t kind)
{
    KOSRegistryImpl* registry = nullptr;
    try {
        registry = New(company != nullptr ? company : kDefaultCompany, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (registry != nullptr) registry->SetRoot(kind);
    return registry;
}

HKEY KOSRegistryImpl::HiveOf(uint32_t kind)
{
    switch (kind) {
    case KOS_REGISTRY_ROOT_USER:
        return HKEY_CURRENT_USER;
    case KOS_REGISTRY_ROOT_MACHINE:
        return HKEY_LOCAL_MACHINE;
    default:
        return nullptr;
    }
}

bool KOSRegistryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSRegistry, IID_KOSMetadata, IID_KOSCollection, IID_KOSObject,
                          IID_KOSInterface);
}

bool KOSRegistryImpl::Clone(KOSObject** out)
{
    // The clone starts without a root, as a fresh object does until SetRoot.
    *out = New(m_company, m_key);
    return *out != nullptr;
}

int32_t KOSRegistryImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (int32_t c = KOSCompareTypeIds(GetTypeId(), other->GetTypeId())) return c;
    auto* theirs = dynamic_cast<KOSRegistryImpl*>(other);
    if (theirs == nullptr) return KOSCompareIdentity(this, other);
    return KOSCompareIdentity(m_key, theirs->m_key);
}

bool KOSRegistryImpl::IsEmpty()
{
    return m_key != nullptr && !ValueExistsAt(m_key->Handle(), 0);
}

uint32_t KOSRegistryImpl::GetCount()
{
    if (m_key == nullptr) return 0;
    uint32_t count = 0;
    while (ValueExistsAt(m_key->Handle(), count)) ++count;
    return count;
}

void KOSRegistryImpl::Clear()
{
    if (m_key == nullptr) return;
    std::u16string name;
    while (ValueNameAt(m_key->Handle(), 0, name) == ERROR_SUCCESS &&
           RegDeleteValue(m_key->Handle(), name.c_str()) == ERROR_SUCCESS) {
    }
}

bool KOSRegistryImpl::GetEnumeration(KOSEnumeration** out)
{
    *out = m_key != nullptr ? KOSRegistryEnumerationImpl::Make(m_key) : nullptr;
    return *out != nullptr;
}

void KOSRegistryImpl::SetValue(const char16_t* name, KOSObject* value)
{
    if (m_key == nullptr || value == nullptr) return;
    KOSData* data = nullptr;
    if (!value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data))) return;
    WriteValue(name, data->GetBuffer(), data->GetSize());
    data->Release();
}

void KOSRegistryImpl::RemoveValue(const char16_t* name)
{
    if (m_key == nullptr || !ValidName(name)) return;
    RegDeleteValue(m_key->Handle(), name);
}

bool KOSRegistryImpl::GetValue(const char16_t* name, KOSObject** out)
{
    KOSData* data = nullptr;
    bool found = ReadValue(name, &data) == ERROR_SUCCESS;
    *out = data;
    return found;
}

LSTATUS KOSRegistryImpl::ReadValue(const char16_t* name, KOSData** out)
{
    *out = nullptr;
    if (m_key == nullptr) return ERROR_INVALID_HANDLE;
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    // The size is read first; when another writer grows the value in between, read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint32_t type = REG_NONE, size = 0;
        LSTATUS status = RegQueryValueEx(m_key->Handle(), name, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return status;
        if (type != REG_BINARY) return kWrongType;
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
        if (!bytes) return ERROR_NOT_ENOUGH_MEMORY;
        status = RegQueryValueEx(m_key->Handle(), name, &type, bytes.get(), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return status;
        if (type != REG_BINARY) return kWrongType;
        return KOSDataImpl::Create(bytes.get(), size, true, out) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_MORE_DATA;
}

LSTATUS KOSRegistryImpl::WriteValue(const char16_t* name, const void* bytes, uint32_t size)
{
    if (m_key == nullptr) return ERROR_INVALID_HANDLE;
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    return RegSetValueEx(m_key->Handle(), name, REG_BINARY, bytes, size);
}

bool KOSRegistryImpl::SetValues(uint32_t count, const char16_t* const* names, KOSData* const* values)
{
    if (m_key == nullptr || (count != 0 && (names == nullptr || values == nullptr))) return false;
    std::vector<RegValueWrite> writes;
    try {
        writes.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] == nullptr || !ValidName(names[i])) return false;
        writes.push_back({names[i], REG_BINARY, values[i]->GetBuffer(), values[i]->GetSize()});
    }
    return RegSetValues(m_key->Handle(), writes.data(), count) == ERROR_SUCCESS;
}

bool KOSRegistryImpl::SetRoot(uint32_t kind)
{
    if (HiveOf(kind) == nullptr) return false;
    m_root = kind;
    return true;
}

bool KOSRegistryImpl::Adopt(HKEY key)
{
    KOSRegistryKey* holder = KOSRegistryKey::Create(key);
    if (holder == nullptr) return false;
    KOSSafeRelease(m_key);
    m_key = holder;
    return true;
}

bool KOSRegistryImpl::OpenPath(uint32_t section, const char16_t* subKey, bool create)
{
    HKEY hive = HiveOf(m_root);
    if (hive == nullptr) return false;
    std::u16string path;
    try {
        path.append(u"Software").append(1, kSeparator).append(m_company).append(1, kSeparator).append(u"Tarnel");
        std::u16string_view sectionName = SectionName(section);
        if (!sectionName.empty()) path.append(1, kSeparator).append(sectionName);
        if (subKey != nullptr && subKey[0] != 0) {
            std::u16string_view sub(subKey);
            if (sub.size() > KOS_REGISTRY_MAX_PATH) return false;
            path.append(1, kSeparator).append(sub);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (path.size() > KOS_REGISTRY_MAX_PATH) return false;
    HKEY key = nullptr;
    LSTATUS status = create ? RegCreateKeyEx(hive, path.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key)
                            : RegOpenKeyEx(hive, path.c_str(), 0, MAXIMUM_ALLOWED, &key);
    return status == ERROR_SUCCESS && Adopt(key);
}

bool KOSRegistryImpl::MoveToChild(const char16_t* name, bool create)
{
    if (m_key == nullptr || !ValidName(name)) return false;
    HKEY child = nullptr;
    LSTATUS status = create ? RegCreateKeyEx(m_key->Handle(), name, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &child)
                            : RegOpenKeyEx(m_key->Handle(), name, 0, MAXIMUM_ALLOWED, &child);
    return status == ERROR_SUCCESS && Adopt(child);
}

bool KOSRegistryImpl::OpenChild(const char16_t* name) { return MoveToChild(name, false); }

bool KOSRegistryImpl::CreateChild(const char16_t* name) { return MoveToChild(name, true); }

bool KOSRegistryImpl::Open(uint32_t section, const char16_t* subKey)
{
    if (m_key != nullptr) return false;
    if (subKey == nullptr) return Create(section, nullptr);
    return OpenPath(section, subKey, false);
}

bool KOSRegistryImpl::Create(uint32_t section, const char16_t* subKey)
{
    if (m_key != nullptr) return false;
    return OpenPath(section, subKey, true);
}

bool KOSRegistryImpl::Close()
{
    if (m_key == nullptr) return false;
    KOSSafeRelease(m_key);
    return true;
}

bool KOSRegistryImpl::DeleteKey(const char16_t* name, bool recursive)
{
    if (m_key == nullptr || name == nullptr) return false;
    if (recursive) {
        // The sub-keys go first; each key's values go with the key itself, so a tree that
        // cannot be deleted completely keeps the values of what is left.
        KOSRegistryRef<KOSRegistryImpl> child(New(m_company, m_key));
        std::vector<std::u16string> keys;
        if (child && child->OpenChild(name) && child->CollectNames(Names::Keys, keys)) {
            for (const std::u16string& key : keys) child->DeleteKey(key.c_str(), true);
        }
    }
    return RegDeleteKey(m_key->Handle(), name) == ERROR_SUCCESS;
}

bool KOSRegistryImpl::CollectNames(Names which, std::vector<std::u16string>& out)
{
    out.clear();
    if (m_key == nullptr) return false;
    for (uint32_t index = 0;; ++index) {
        char16_t name[KOS_REGISTRY_MAX_NAME + 1];
        uint32_t length = std::size(name);
        LSTATUS status = which == Names::Keys
                             ? RegEnumKeyEx(m_key->Handle(), index, name, &length)
                             : RegEnumValue(m_key->Handle(), index, name, &length, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status == ERROR_MORE_DATA) continue; // longer than any name the store can address
        if (status != ERROR_SUCCESS) return false;
        try {
            out.emplace_back(name, length);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
}

bool KOSRegistryImpl::ListNames(KOSList** out, Names which)
{
    *out = nullptr;
    std::vector<std::u16string> names;
    if (!CollectNames(which, names)) return false;
    KOSListImpl* list = KOSListImpl::Create();
    if (list == nullptr) return false;
    for (const std::u16string& name : names) {
        KOSStringImpl* text = KOSStringImpl::Create(name.c_str());
        if (text == nullptr) {
            list->Release();
            return false;
        }
        list->AddTail(text);
        text->Release();
    }
    *out = list;
    return true;
}

bool KOSRegistryImpl::GetValueNames(KOSList** out, uint32_t) { return ListNames(out, Names::Values); }

bool KOSRegistryImpl::GetKeyNames(KOSList** out, uint32_t) { return ListNames(out, Names::Keys); }

// ---- KOSRegistryEnumerationImpl ----

KOSRegistryEnumerationImpl* KOSRegistryEnumerationImpl::Make(KOSRegistryKey* key)
{
    KOSListImpl* names = KOSListImpl::Create();
    if (names == nullptr) return nullptr;
    auto* enumeration = new (std::nothrow) KOSRegistryEnumerationImpl(key, names);
    if (enumeration == nullptr) names->Release();
    return enumeration;
}

KOSRegistryEnumerationImpl::KOSRegistryEnumerationImpl(KOSRegistryKey* key, KOSListImpl* names)
    : m_key(key), m_names(names)
{
    m_key->AddRef();
}

KOSRegistryEnumerationImpl::~KOSRegistryEnumerationImpl()
{
    m_names->Release();
    m_key->Release();
}

bool KOSRegistryEnumerationImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEnumeration, IID_KOSInterface);
}

bool KOSRegistryEnumerationImpl::HasMoreElements() { return ValueExistsAt(m_key->Handle(), m_index); }

bool KOSRegistryEnumerationImpl::GetNextElement(KOSInterface** out)
{
    *out = nullptr;
    std::u16string name;
    if (ValueNameAt(m_key->Handle(), m_index, name) != ERROR_SUCCESS) return false;
    KOSStringImpl* text = KOSStringImpl::Create(name.c_str());
    if (text == nullptr) return false;
    m_names->AddTail(text); // the list keeps the name alive; the caller's pointer is borrowed
    text->Release();
    ++m_index;
    *out = text;
    return true;
}
