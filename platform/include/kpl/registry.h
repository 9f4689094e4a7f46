// The registry: hierarchical keys holding typed values, as the Windows registry functions
// (RegCreateKeyEx, RegOpenKeyEx, RegCloseKey, RegSetValueEx, RegQueryValueEx, RegEnumValue,
// RegEnumKeyEx, RegDeleteValue, RegDeleteKey) with their documented results.
//
// Each hive is one SQLite database file, shared safely by every process of the machine that
// opens it (rollback journal, write transactions taken up front, a busy time-out of 30 s):
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/kavra/registry.db (~/.config/kavra when XDG_CONFIG_HOME
//                       is unset or not absolute); folders made 0700, the file 0600.
//   HKEY_LOCAL_MACHINE  no default (calls fail with ERROR_CANTOPEN until RegSetHivePath names
//                       it); missing folders made 0755, the file 0644: only its owner writes it.
// A hive file is opened on first use. A symbolic link at the hive path is refused, never followed.
//
// Names are UTF-16, NUL-terminated. Key paths are separated by '\'. Key and value names compare
// case-insensitively (kpl::ToLower16 folding) and keep the case they were created with.
// Enumeration order: sub-keys by name compared case-insensitively (kpl::CompareNoCase16 order);
// values in the order they were first written (rewriting a value keeps its place).
//
// Handles are opaque table entries: a closed or made-up HKEY fails with ERROR_INVALID_HANDLE.
// A handle stays usable while its key exists; once the key is deleted (through any handle or
// process) every call on it fails with ERROR_KEY_DELETED. All calls are thread-safe. A child
// made by fork() may go on using the handles it inherited (it opens the hive files anew), as
// long as no other thread of the parent was inside a registry call at the time of the fork.
//
// Notes (shared by every call):
// - Results are the Windows error codes as uint32_t (LSTATUS), not a signed LONG.
// - There are no security descriptors: access to a hive is that of its file. Security
//   attributes, classes, volatile keys, links and last-write times are not provided.
// - Failures of the hive file map to: ERROR_TIMEOUT (another process held the hive locked for
//   more than the busy time-out), ERROR_ACCESS_DENIED (file not writable, or a symbolic link),
//   ERROR_BADDB (not a registry hive), ERROR_REGISTRY_CORRUPT (damaged content),
//   ERROR_CANTOPEN (cannot be opened or created), ERROR_REGISTRY_IO_FAILED (other I/O errors).
#pragma once

#include <cstdint>
#include <string_view>

#include "kpl/error.h"
#include "kpl/export.h"

namespace kpl {

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = uint32_t;
using LSTATUS = uint32_t;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

// Value types. Any other number is stored and reported back as given.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights. A handle allows only the calls its rights cover (ERROR_ACCESS_DENIED otherwise):
// KEY_QUERY_VALUE for RegQueryValueEx and RegEnumValue, KEY_SET_VALUE for RegSetValueEx and
// RegDeleteValue, KEY_ENUMERATE_SUB_KEYS for RegEnumKeyEx, KEY_CREATE_SUB_KEY for
// RegCreateKeyEx when it has to create a key. MAXIMUM_ALLOWED grants KEY_ALL_ACCESS; the
// predefined keys have every right.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100; // accepted; there is a single view
constexpr REGSAM KEY_WOW64_32KEY = 0x0200; // accepted; there is a single view
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

// Options and dispositions of RegCreateKeyEx.
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_OPTION_VOLATILE = 1;
constexpr uint32_t REG_OPTION_OPEN_LINK = 8;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Longest key name (one level of a path) and value name, in characters without the NUL.
constexpr uint32_t kRegMaxKeyName = 255;
constexpr uint32_t kRegMaxValueName = 16383;

// Sets the file of a hive (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE); an empty path restores the
// default. Calls that start from the predefined key use the new file from now on; handles
// already opened keep the file they were opened in. Returns ERROR_INVALID_HANDLE for any other
// key and ERROR_INVALID_PARAMETER for a path that is not absolute. The file is not touched until
// the hive is used.
KPL_API LSTATUS RegSetHivePath(HKEY root, std::string_view path);

// RegCreateKeyEx: opens `subKey` below `key`, creating every missing level. `*result` receives a
// new handle (null on failure); the caller closes it with RegCloseKey. `disposition`, when given,
// receives REG_CREATED_NEW_KEY when at least one level was created, else REG_OPENED_EXISTING_KEY.
// An empty `subKey` opens a new handle to `key` itself.
// Notes: no reserved, class or security-attributes parameters; `options` must be
// REG_OPTION_NON_VOLATILE (volatile keys fail with ERROR_NOT_SUPPORTED, asserting in debug
// builds), and so do access bits outside KEY_ALL_ACCESS, KEY_WOW64_* and MAXIMUM_ALLOWED. A path
// starting with '\' or holding an empty level fails with ERROR_BAD_PATHNAME (one trailing '\' is
// allowed); a level longer than kRegMaxKeyName or a null `subKey` fails with
// ERROR_INVALID_PARAMETER.
KPL_API LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, uint32_t options, REGSAM access,
                               HKEY* result, uint32_t* disposition = nullptr);

// RegOpenKeyEx: opens the existing key `subKey` below `key` (null or empty: a new handle to `key`
// itself). ERROR_FILE_NOT_FOUND when any level is missing; nothing is created. `*result` as
// RegCreateKeyEx.
// Notes: `options` must be 0 (REG_OPTION_OPEN_LINK fails with ERROR_NOT_SUPPORTED, asserting in
// debug builds); path rules as RegCreateKeyEx.
KPL_API LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, uint32_t options, REGSAM access,
                             HKEY* result);

// RegCloseKey: releases a handle. Closing a predefined key does nothing and succeeds.
KPL_API LSTATUS RegCloseKey(HKEY key);

// RegSetValueEx: writes value `name` (null or empty: the key's default value) of `key` with
// `type` and `size` bytes of `data`, replacing a value of that name whatever its type. The bytes
// are stored as given; nothing checks them against the type.
// Notes: no reserved parameter. A name longer than kRegMaxValueName, or null `data` with a
// non-zero `size`, fails with ERROR_INVALID_PARAMETER.
KPL_API LSTATUS RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const void* data,
                              uint32_t size);

// One value of a RegSetValues batch.
struct RegValueWrite {
    const char16_t* name; // null or empty: the key's default value
    uint32_t type;
    const void* data;
    uint32_t size;
};

// RegSetValues: writes `count` values of `key` as RegSetValueEx would, all in one transaction:
// after a crash or a kill the key holds either every new value or none of them.
// Notes: our own call (the Windows registry has no batch write outside its transaction manager).
// Checks every entry before writing anything: a bad entry fails the whole call with
// ERROR_INVALID_PARAMETER, as does a null `values` with a non-zero `count`.
KPL_API LSTATUS RegSetValues(HKEY key, const RegValueWrite* values, uint32_t count);

// RegQueryValueEx: reads value `name` of `key`. `type` (optional) receives its type. With null
// `data`, `*size` (optional) receives the size in bytes. Otherwise `*size` is the buffer size on
// entry and the value's size on return; when the buffer is smaller the call fails with
// ERROR_MORE_DATA and copies nothing. ERROR_FILE_NOT_FOUND when there is no such value.
// Notes: no reserved parameter. `data` without `size` fails with ERROR_INVALID_PARAMETER.
KPL_API LSTATUS RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, void* data,
                                uint32_t* size);

// RegEnumValue: the value at `index` (from 0) in enumeration order. `*nameLength` is the size of
// `name` in characters including the NUL on entry and the name's length without the NUL on
// return; when the name does not fit the call fails with ERROR_MORE_DATA, leaving `*nameLength`
// unchanged. `type`, `data` and `size` as RegQueryValueEx (a buffer too small for the data fails
// with ERROR_MORE_DATA after the name was written). ERROR_NO_MORE_ITEMS past the last value.
// Notes: no reserved parameter.
KPL_API LSTATUS RegEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength,
                             uint32_t* type, void* data, uint32_t* size);

// RegEnumKeyEx: the name of the sub-key at `index` (from 0) in enumeration order; `name` and
// `nameLength` as RegEnumValue. ERROR_NO_MORE_ITEMS past the last sub-key.
// Notes: no reserved, class or last-write-time parameters.
KPL_API LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength);

// RegDeleteValue: removes value `name` (null or empty: the default value) of `key`;
// ERROR_FILE_NOT_FOUND when there is none.
KPL_API LSTATUS RegDeleteValue(HKEY key, const char16_t* name);

// RegDeleteKey: deletes the key `subKey` below `key` (a path) together with its values. A key
// that still has sub-keys is refused with ERROR_ACCESS_DENIED, as is a predefined key.
// ERROR_FILE_NOT_FOUND when it does not exist. Handles still open on it then fail with
// ERROR_KEY_DELETED.
// Notes: a null `subKey` fails with ERROR_INVALID_PARAMETER; an empty one deletes `key` itself.
KPL_API LSTATUS RegDeleteKey(HKEY key, const char16_t* subKey);

} // namespace kpl
