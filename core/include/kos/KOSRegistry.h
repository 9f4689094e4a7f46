// KOSRegistry: a cursor on one open key of the settings registry, below the product key
// Software\kavra\Tarnel of the current user's or the machine's hive.
//
// As a KOSMetadata it reads and writes the values of the open key: every value is binary,
// written from a KOSData and read back as a new read-only KOSData; a value of another registry
// type is treated as absent. Its enumeration hands out the value names as KOSStrings.
//
// Key paths use '\' between levels. A key or value name longer than 254 characters, and a
// full path ("Software\kavra\Tarnel", section, sub-key) longer than 254, make the operation
// fail. Every failure is reported by the result; nothing is logged.
//
// A registry object is not locked: it belongs to the thread that uses it. Clones and
// enumerations share its open key, which is closed when the last of them lets it go (on any
// thread).
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSMetadata.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSRegistry, "{B004F716-309F-45D6-B301-1F4CF7A76275}");

// Root kinds (hives).
inline constexpr uint32_t KOS_REGISTRY_ROOT_NONE = 0;
inline constexpr uint32_t KOS_REGISTRY_ROOT_USER = 1;    // the current user's hive
inline constexpr uint32_t KOS_REGISTRY_ROOT_MACHINE = 2; // the machine hive

// Sections below the product key; any other number means no section.
inline constexpr uint32_t KOS_REGISTRY_NO_SECTION = 0;
inline constexpr uint32_t KOS_REGISTRY_SECTION_SYSTEM = 1;       // "System"
inline constexpr uint32_t KOS_REGISTRY_SECTION_APPLICATIONS = 2; // "Applications"

// Longest key name, value name and full key path, in characters.
inline constexpr uint32_t KOS_REGISTRY_MAX_NAME = 254;
inline constexpr uint32_t KOS_REGISTRY_MAX_PATH = 254;

// KOSMetadata on a key (nothing is done, and false or 0 is answered, while no key is open):
// - IsEmpty: true when the open key has no value.
// - GetCount: the number of values of the open key.
// - Clear: deletes every value of the open key.
// - GetEnumeration: the value names of the open key; the iterator keeps the key open.
// - SetValue: `value` must be a KOSData; its bytes are written as a binary value.
// - GetValue: a new read-only KOSData holding a copy of a binary value's bytes.
// - Clone: a new registry object on the same open key (shared, not reopened) with no root
//   kind until SetRoot; Compare: registries order by their shared open keys.
class KOSRegistry : public KOSMetadata {
public:
    // Selects the hive (KOS_REGISTRY_ROOT_USER or KOS_REGISTRY_ROOT_MACHINE) that Open and
    // Create start from; any other kind fails and changes nothing.
    virtual bool SetRoot(uint32_t kind) = 0;
    virtual uint32_t GetRoot() = 0;
    // Moves to the existing sub-key `name` of the open key; false when no key is open or it
    // does not exist (the object then stays where it was).
    virtual bool OpenChild(const char16_t* name) = 0;
    // Opens the product key's `section` key and below it `subKey` (empty: the section key
    // itself). A null `subKey` means Create(section, null). False when a key is already open
    // (that key stays open) or the key does not exist.
    virtual bool Open(uint32_t section, const char16_t* subKey) = 0;
    // Moves to the sub-key `name` of the open key, creating it when missing.
    virtual bool CreateChild(const char16_t* name) = 0;
    // As Open, creating every missing level. False when a key is already open.
    virtual bool Create(uint32_t section, const char16_t* subKey) = 0;
    // Lets the open key go; false when none is open.
    virtual bool Close() = 0;
    // Deletes the sub-key `name` of the open key. Without `recursive` a key that has sub-keys
    // is refused; with it the whole tree below goes first. True when the key was deleted.
    virtual bool DeleteKey(const char16_t* name, bool recursive) = 0;
    // A new list of KOSStrings: the names of the open key's values, or of its sub-keys, in
    // the registry's enumeration order; names longer than 254 characters are left out.
    // `flags` is reserved (pass 0). One reference to the caller; false (null) without an open
    // key or when the registry cannot be read.
    virtual bool GetValueNames(KOSList** out, uint32_t flags) = 0;
    virtual bool GetKeyNames(KOSList** out, uint32_t flags) = 0;
    // Writes `count` binary values of the open key, `names[i]` from the bytes of `values[i]`,
    // in one transaction of the store: a crash or a kill leaves the key with every new value
    // or with none of them. False, with nothing written, without an open key, for a null name
    // or value, or when the store fails.
    virtual bool SetValues(uint32_t count, const char16_t* const* names, KOSData* const* values) = 0;
};
