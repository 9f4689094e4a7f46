#include "KOSRegistryMigration.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "KOSRegistryImpl.h"

using namespace kpl;

namespace {

constexpr char16_t kFormerCompany[] = u"Orvane";

enum class Outcome { NoOldKey, Copied, Incomplete };

// Copies one value with its own type and bytes, whatever the type: settings other programs
// wrote under the old key (texts, numbers) move as they are.
LSTATUS CopyValue(HKEY from, HKEY to, const char16_t* name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint32_t type = 0, size = 0;
        LSTATUS status = RegQueryValueEx(from, name, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
        std::vector<uint8_t> bytes(size);
        status = RegQueryValueEx(from, name, &type, bytes.data(), &size);
        if (status == ERROR_MORE_DATA) continue; // grown meanwhile by another process
        if (status != ERROR_SUCCESS) return status;
        return RegSetValueEx(to, name, type, bytes.data(), size);
    }
    return ERROR_MORE_DATA;
}

// Every name of the values (or sub-keys) of `key`, whatever its length: the registry objects
// address names of at most 254 characters, but a value another program left with a longer name
// must move too, or it would be lost with the old key. False when the enumeration fails.
bool AllNames(HKEY key, KOSRegistryImpl::Names which, std::vector<std::u16string>& out)
{
    out.clear();
    std::vector<char16_t> name(std::max(kRegMaxValueName, kRegMaxKeyName) + 1);
    for (uint32_t index = 0;; ++index) {
        auto length = static_cast<uint32_t>(name.size());
        const LSTATUS status = which == KOSRegistryImpl::Names::Keys
                                   ? RegEnumKeyEx(key, index, name.data(), &length)
                                   : RegEnumValue(key, index, name.data(), &length, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return true;
        if (status != ERROR_SUCCESS) return false;
        out.emplace_back(name.data(), length);
    }
}

// Copies the old key at `subPath` (empty: the product key) and the trees below it into the
// same place of the new product key, deleting each old sub-key once it was copied completely.
// `old` receives the old key's object when it could be opened.
Outcome Migrate(uint32_t kind, const std::u16string& subPath, KOSRegistryRef<KOSRegistryImpl>& old)
{
    old.reset(KOSRegistryImpl::Make(kFormerCompany, kind));
    if (!old || !old->Open(KOS_REGISTRY_NO_SECTION, subPath.c_str())) return Outcome::NoOldKey;

    KOSRegistryRef<KOSRegistryImpl> target(KOSRegistryImpl::Make(nullptr, kind));
    if (!target || (!target->Open(KOS_REGISTRY_NO_SECTION, subPath.c_str()) &&
                    !target->Create(KOS_REGISTRY_NO_SECTION, subPath.c_str())))
        return Outcome::Incomplete;

    bool complete = true;
    std::vector<std::u16string> names;
    if (!AllNames(old->Handle(), KOSRegistryImpl::Names::Values, names)) complete = false;
    for (const std::u16string& name : names)
        if (CopyValue(old->Handle(), target->Handle(), name.c_str()) != ERROR_SUCCESS) complete = false;

    if (!AllNames(old->Handle(), KOSRegistryImpl::Names::Keys, names)) complete = false;
    for (const std::u16string& name : names) {
        std::u16string childPath = subPath.empty() ? name : subPath + u'\\' + name;
        KOSRegistryRef<KOSRegistryImpl> oldChild;
        // A sub-key that was listed but cannot be opened (a path too long) is not copied, so
        // it must not be deleted either.
        if (Migrate(kind, childPath, oldChild) == Outcome::Copied)
            complete = old->DeleteKey(name.c_str(), true) && complete;
        else
            complete = false;
    }
    return complete ? Outcome::Copied : Outcome::Incomplete;
}

} // namespace

bool KOSMigrateRegistry(uint32_t kind)
{
    HKEY hive = KOSRegistryImpl::HiveOf(kind);
    if (hive == nullptr) return false;
    KOSRegistryRef<KOSRegistryImpl> old;
    try {
        switch (Migrate(kind, std::u16string(), old)) {
        case Outcome::NoOldKey:
            return true;
        case Outcome::Incomplete:
            return false;
        case Outcome::Copied:
            break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    old->Close();
    old.reset();
    bool removed = RegDeleteKey(hive, u"Software\\Orvane\\Tarnel") == ERROR_SUCCESS;
    if (removed) RegDeleteKey(hive, u"Software\\Orvane"); // refused while other products remain
    return removed;
}
