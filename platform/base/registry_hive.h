// One registry hive: a SQLite database file holding a tree of keys with their values.
//
// Database layout (application_id 0x4B524547 "KREG", user_version 1):
//   keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, name BLOB, folded BLOB,
//        UNIQUE(parent, folded))
//     The root key has id 1 and parent 0; every other key's parent is an existing id. Ids are
//     never reused, so a handle that names a deleted id can tell that its key is gone.
//   vals(key INTEGER, name BLOB, folded BLOB, type INTEGER, data BLOB, UNIQUE(key, folded))
//     rowid order is the order the values were first written.
//   name:   the name as created, UTF-16 big-endian, 1..255 units for keys, 0..16383 for values.
//   folded: the name lower-cased by ToLower16, UTF-16 big-endian, so that comparing the bytes
//           compares the names case-insensitively in unit order.
//   type:   0..0xFFFFFFFF.  data: the value's bytes as written.
// Everything read back is checked against these bounds; a row outside them makes the call fail
// with ERROR_REGISTRY_CORRUPT.
//
// Several processes share a hive through SQLite's file locks: the rollback journal (which keeps
// a hive that only its owner may write readable by everyone), write transactions started with
// BEGIN IMMEDIATE (so that no reader ever has to upgrade its lock) and a busy time-out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kpl::reg {

constexpr int64_t kRootKey = 1;

enum class HiveKind { User, Machine };

// A value read back. The caller sets buffer and capacity; the bytes are copied only when they
// fit (copied is then true). type and size are always filled on success.
struct ValueRead {
    void* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t type = 0;
    uint32_t size = 0;
    bool copied = false;
};

class Hive {
public:
    Hive(std::string path, HiveKind kind);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    // Every call opens the file when needed (creating it and its folders), runs in one
    // transaction and returns a Windows error code. `levels` are validated key names.
    // A `key` that no longer exists gives ERROR_KEY_DELETED.

    // Walks `levels` from `key`. With `create`, makes every missing level (created reports
    // whether one was made); `mayCreate` false turns the need to create into
    // ERROR_ACCESS_DENIED. Without `create`, a missing level gives ERROR_FILE_NOT_FOUND.
    LSTATUS FindKey(int64_t key, const std::vector<std::u16string>& levels, bool create,
                    bool mayCreate, int64_t& found, bool& created);
    // Deletes the key at `levels` below `key` and its values; refuses the root and a key with
    // sub-keys (ERROR_ACCESS_DENIED).
    LSTATUS DeleteKey(int64_t key, const std::vector<std::u16string>& levels);
    LSTATUS EnumKey(int64_t key, uint32_t index, std::u16string& name);

    LSTATUS SetValue(int64_t key, std::u16string_view name, uint32_t type, const void* data,
                     uint32_t size);
    // The values of `key` in one transaction: all of them or none.
    struct ValueWrite {
        std::u16string_view name;
        uint32_t type;
        const void* data;
        uint32_t size;
    };
    LSTATUS SetValues(int64_t key, const std::vector<ValueWrite>& values);
    LSTATUS QueryValue(int64_t key, std::u16string_view name, ValueRead& value);
    LSTATUS EnumValue(int64_t key, uint32_t index, std::u16string& name, ValueRead& value);
    LSTATUS DeleteValue(int64_t key, std::u16string_view name);

private:
    enum Stmt : int {
        kFindChild,
        kKeyExists,
        kAddKey,
        kHasChild,
        kDropKey,
        kDropValues,
        kEnumKey,
        kGetValue,
        kPutValue,
        kDropValue,
        kEnumValue,
        kStmtCount
    };
    class Query;
    class Transaction;

    LSTATUS Open();
    void UseWriteAheadLog();
    LSTATUS PrepareFile() const;
    LSTATUS InitSchema();
    void Abandon();
    LSTATUS CheckKey(int64_t key);
    LSTATUS Walk(int64_t key, const std::vector<std::u16string>& levels, int64_t& found,
                 size_t& matched);
    LSTATUS ReadValue(sqlite3_stmt* stmt, int typeColumn, ValueRead& value);

    std::mutex m_mutex; // serialises the connection; held for a whole call
    const std::string m_path;
    const HiveKind m_kind;
    sqlite3* m_db = nullptr;
    pid_t m_pid = 0; // process that opened m_db; a forked child opens its own
    sqlite3_stmt* m_stmts[kStmtCount] = {};
};

} // namespace kpl::reg
