// Per-user shared tables of the window layer: string tables (global atoms, registered messages
// and class atoms) and the directory of top-level windows. Both live in POSIX shared memory of
// the user (kpl/named.h) behind a robust process-shared mutex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kpl/types.h"

namespace kpl::ui {

// ---- String tables ---------------------------------------------------------------------------
enum class StringTable { GlobalAtoms, Messages };

constexpr ATOM kFirstStringAtom = 0xC000;

// Adds a reference to the name's entry (creating it); the atom, or 0 with the last error set.
// Entries of the messages table are never removed, so adding there does not count.
ATOM TableAdd(StringTable table, std::u16string_view name);
// The name's atom or 0 (ERROR_FILE_NOT_FOUND).
ATOM TableFind(StringTable table, std::u16string_view name);
// Drops a reference; false (ERROR_INVALID_HANDLE) when the atom does not exist.
bool TableDelete(StringTable table, ATOM atom);
// The atom's name; false (ERROR_INVALID_HANDLE) when it does not exist.
bool TableName(StringTable table, ATOM atom, std::u16string& name);

// ---- Window directory ------------------------------------------------------------------------
// One entry per top-level window of every process of the user.
constexpr size_t kDirectoryClassMax = 256;
constexpr size_t kDirectoryTitleMax = 511;

struct DirectoryRecord {
    uint64_t hwnd = 0;
    uint32_t pid = 0;
    uint32_t tid = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int64_t userData = 0; // GWLP_USERDATA, so that other processes read flags kept there
    std::u16string className;
    std::u16string title;
    bool titleCut = false; // the title was longer than the directory keeps
};

// Adds or replaces the entry of a window of this process.
void DirectoryPublish(const DirectoryRecord& record);
// Removes the entry of a window of this process.
void DirectoryRemove(uint64_t hwnd);
// The live entries of other processes (entries of ended processes are removed on the way).
std::vector<DirectoryRecord> DirectoryOthers();
// The entry of one window of another process, when it is listed and its process lives.
bool DirectoryLookup(uint64_t hwnd, DirectoryRecord& record);

} // namespace kpl::ui
