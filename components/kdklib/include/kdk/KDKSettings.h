// One typed setting in the settings registry, read and written through the SDK's system object,
// and a block-scoped hold on a core lock.
//
// A setting is a binary registry value holding the bytes of its type in memory order (a u32 as
// 4 bytes little-endian, an f32 as its 4 IEEE-754 bytes). A value is read back with the type it
// was written with. A registry object belongs to the thread that uses it. Failures are answered
// by the result; nothing is logged.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kdk/KDKPtr.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSThread.h"

// A registry object of root kind `kind` (KOS_REGISTRY_ROOT_USER or KOS_REGISTRY_ROOT_MACHINE) on
// the key `subKey` of `section`, opened when it exists, else created. Null when the system
// object is not connected or the key can be neither opened nor created.
KDKPtr<KOSRegistry> KDKOpenSettings(uint32_t kind, uint32_t section, const char16_t* subKey);

// Writes `size` bytes from `bytes` as the binary value `name` of the open key. True only when
// the key holds exactly those bytes under `name` afterwards, as read back: a write that the
// registry did not carry out (no key open, a name too long, a hive that cannot be written) is
// false. False too for a null registry or name, or when the data object cannot be made.
bool KDKWriteSettingBytes(KOSRegistry* registry, const char16_t* name, const void* bytes, uint32_t size);

// Copies the first `size` bytes of the value `name` to `out`. False, with `out` untouched, for a
// null registry or name, a missing value, or a value shorter than `size` bytes.
bool KDKReadSettingBytes(KOSRegistry* registry, const char16_t* name, void* out, uint32_t size);

// A new string (one reference for the caller) with the text value `name`: UTF-16 units up to the
// first 0 (an odd last byte is dropped). False, out null, for a null registry or name, or a
// value that is missing or holds no text.
bool KDKGetSettingText(KOSRegistry* registry, const char16_t* name, KOSString** out);

// Stores `value` under `name`; true when the registry holds it afterwards (see
// KDKWriteSettingBytes).
template <class T>
bool KDKSetSettingValue(const KDKPtr<KOSRegistry>& registry, const char16_t* name, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "a setting holds the bytes of a plain value");
    return KDKWriteSettingBytes(registry.Get(), name, &value, sizeof(T));
}

// Reads the value `name` into `out`; false (out untouched) when it is missing or shorter than T.
template <class T>
bool KDKGetSettingValue(const KDKPtr<KOSRegistry>& registry, const char16_t* name, T& out)
{
    static_assert(std::is_trivially_copyable_v<T>, "a setting holds the bytes of a plain value");
    return KDKReadSettingBytes(registry.Get(), name, &out, sizeof(T));
}

// Holds `sync` locked from construction to the end of the block. The lock is not counted: it
// must outlive this object. A null lock makes both ends do nothing.
class KDKThreadSyncLock {
public:
    explicit KDKThreadSyncLock(KOSThreadSync* sync) : m_sync(sync)
    {
        if (m_sync != nullptr) m_sync->Lock();
    }
    ~KDKThreadSyncLock()
    {
        if (m_sync != nullptr) m_sync->Unlock();
    }
    KDKThreadSyncLock(const KDKThreadSyncLock&) = delete;
    KDKThreadSyncLock& operator=(const KDKThreadSyncLock&) = delete;

private:
    KOSThreadSync* const m_sync;
};
