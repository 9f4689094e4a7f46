// KOSRegistryImpl: the settings registry object over the platform registry, and its iterator
// over value names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KOSListImpl.h"
#include "KOSRefCounted.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSString.h"
#include "kpl/registry.h"

// One open key handle, shared by a registry object, its clones and its enumerations. The
// handle is closed by the destructor, run by whichever holder drops the last reference, on
// any thread: the count is atomic.
class KOSRegistryKey final : public KOSRefCounted<KOSInterface, KOSAtomicCount> {
public:
    // Takes over `key`; closes it and returns null when allocation fails.
    static KOSRegistryKey* Create(kpl::HKEY key);
    ~KOSRegistryKey() override { kpl::RegCloseKey(m_key); }

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSInterface);
    }
    kpl::HKEY Handle() const { return m_key; }

private:
    explicit KOSRegistryKey(kpl::HKEY key) : m_key(key) {}
    const kpl::HKEY m_key;
};

// Releases one reference when it goes out of scope.
struct KOSRegistryReleaser {
    void operator()(KOSInterface* p) const { p->Release(); }
};
template <class T>
using KOSRegistryRef = std::unique_ptr<T, KOSRegistryReleaser>;

class KOSRegistryImpl final : public KOSRefCounted<KOSRegistry> {
public:
    // A registry object for `company` (null: the suite's own, "kavra") with root kind `kind`
    // applied through SetRoot (an unknown kind leaves it without a root). No key is open.
    // Null when allocation fails.
    static KOSRegistryImpl* Make(const char16_t* company, uint32_t kind);
    // The hive of a root kind; null for any other kind.
    static kpl::HKEY HiveOf(uint32_t kind);
    ~KOSRegistryImpl() override { Close(); }

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSObject
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSRegistry; }
    // KOSCollection
    bool IsEmpty() override;
    uint32_t GetCount() override;
    void Clear() override;
    bool GetEnumeration(KOSEnumeration** out) override;
    // KOSMetadata
    void SetValue(const char16_t* name, KOSObject* value) override;
    void RemoveValue(const char16_t* name) override;
    bool GetValue(const char16_t* name, KOSObject** out) override;
    // KOSRegistry
    bool SetRoot(uint32_t kind) override;
    uint32_t GetRoot() override { return m_root; }
    bool OpenChild(const char16_t* name) override;
    bool Open(uint32_t section, const char16_t* subKey) override;
    bool CreateChild(const char16_t* name) override;
    bool Create(uint32_t section, const char16_t* subKey) override;
    bool Close() override;
    bool DeleteKey(const char16_t* name, bool recursive) override;
    bool GetValueNames(KOSList** out, uint32_t flags) override;
    bool GetKeyNames(KOSList** out, uint32_t flags) override;
    bool SetValues(uint32_t count, const char16_t* const* names, KOSData* const* values) override;

    // The status-reporting forms of GetValue and SetValue. ReadValue answers
    // ERROR_FILE_NOT_FOUND for a missing value and kWrongType for a value that is not binary;
    // `*out` receives a new read-only KOSData on success (null otherwise).
    static constexpr kpl::LSTATUS kWrongType = 1804; // ERROR_INVALID_DATATYPE
    kpl::LSTATUS ReadValue(const char16_t* name, KOSData** out);
    kpl::LSTATUS WriteValue(const char16_t* name, const void* bytes, uint32_t size);
    // The open key's handle, borrowed; null while no key is open.
    kpl::HKEY Handle() const { return m_key != nullptr ? m_key->Handle() : nullptr; }
    // The names of the open key's values or sub-keys, as GetValueNames and GetKeyNames.
    enum class Names { Values, Keys };
    bool CollectNames(Names which, std::vector<std::u16string>& out);

private:
    KOSRegistryImpl(std::u16string company, KOSRegistryKey* key)
        : m_company(std::move(company)), m_key(key)
    {
    }
    // A new object for `company` on `key` (null: none), adding a reference to the key.
    static KOSRegistryImpl* New(const std::u16string& company, KOSRegistryKey* key);
    // Opens (or, with `create`, creates) the full path of `section` and `subKey` in the hive.
    bool OpenPath(uint32_t section, const char16_t* subKey, bool create);
    // Opens (or creates) the sub-key `name` of the open key and moves to it.
    bool MoveToChild(const char16_t* name, bool create);
    // Takes over an open handle as the object's key; false (handle closed) when it cannot.
    bool Adopt(kpl::HKEY key);
    bool ListNames(KOSList** out, Names which);

    uint32_t m_root = KOS_REGISTRY_ROOT_NONE;
    std::u16string m_company;
    KOSRegistryKey* m_key; // shared with clones and enumerations; null while no key is open
};

// Walks the value names of one key; the names handed out stay alive in the iterator's list
// (borrowed by the caller). Keeps the key open until it is released.
class KOSRegistryEnumerationImpl final : public KOSRefCounted<KOSEnumeration> {
public:
    // Null when allocation fails. Adds its own reference to `key`.
    static KOSRegistryEnumerationImpl* Make(KOSRegistryKey* key);
    ~KOSRegistryEnumerationImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool HasMoreElements() override;
    bool GetNextElement(KOSInterface** out) override;

private:
    KOSRegistryEnumerationImpl(KOSRegistryKey* key, KOSListImpl* names);

    KOSRegistryKey* m_key;
    uint32_t m_index = 0;
    KOSListImpl* m_names; // every name handed out
};
