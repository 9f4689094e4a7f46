#include "shared_table.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "kpl/error.h"
#include "kpl/named.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace kpl::ui {
namespace {

// A robust, process-shared mutex at the head of a shared block. When a holder died, the next
// locker takes over; every writer below orders its stores so that a half-made change reads as
// "not there".
void InitSharedMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// The shared sections stay mapped for the life of the process: atoms, messages, directory.
SharedSection* g_sections[3] = {};

class SharedLockGuard {
public:
    explicit SharedLockGuard(pthread_mutex_t* mutex) : m_mutex(mutex)
    {
        int rc = pthread_mutex_lock(m_mutex);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(m_mutex);
    }
    ~SharedLockGuard() { pthread_mutex_unlock(m_mutex); }
    SharedLockGuard(const SharedLockGuard&) = delete;
    SharedLockGuard& operator=(const SharedLockGuard&) = delete;

private:
    pthread_mutex_t* m_mutex;
};

// ---- String tables ---------------------------------------------------------------------------
// Shared block "kpl-ui-atoms-1" / "kpl-ui-messages-1":
//   magic u32 | layout u32 (block size) | mutex | used u32 (slots ever in use) | slots[0x4000]
// A slot is live while refs > 0; its name and length are written before refs becomes 1.
constexpr size_t kSlots = 0x10000 - kFirstStringAtom;
constexpr uint32_t kTableMagic = 0x4D544F41; // "AOTM"

struct AtomSlot {
    uint32_t refs;
    uint16_t length;
    char16_t name[255];
};

struct AtomBlock {
    uint32_t magic;
    uint32_t layout;
    pthread_mutex_t mutex;
    uint32_t used;
    AtomSlot slots[kSlots];
};

AtomBlock* OpenTable(StringTable table)
{
    static std::once_flag once[2];
    static AtomBlock* blocks[2] = {};
    const int i = table == StringTable::GlobalAtoms ? 0 : 1;
    std::call_once(once[i], [i] {
        auto result = SharedSection::CreateOrOpen(i == 0 ? "kpl-ui-atoms-1" : "kpl-ui-messages-1", sizeof(AtomBlock),
                                                  [](void* view, size_t) {
                                                      auto* block = static_cast<AtomBlock*>(view);
                                                      InitSharedMutex(&block->mutex);
                                                      block->layout = sizeof(AtomBlock);
                                                      block->magic = kTableMagic;
                                                  });
        if (!result.section) return;
        auto* block = static_cast<AtomBlock*>(result.section->View());
        if (block->magic != kTableMagic || block->layout != sizeof(AtomBlock)) return;
        blocks[i] = block;
        g_sections[i] = result.section.release();
    });
    return blocks[i];
}

bool SameName(const AtomSlot& slot, std::u16string_view name)
{
    return slot.length == name.size() &&
           CompareNoCase16(std::u16string_view(slot.name, slot.length), name) == 0;
}

} // namespace

ATOM TableAdd(StringTable table, std::u16string_view name)
{
    AtomBlock* block = OpenTable(table);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SharedLockGuard lock(&block->mutex);
    const uint32_t used = block->used < kSlots ? block->used : kSlots;
    int freeSlot = -1;
    for (uint32_t i = 0; i < used; ++i) {
        AtomSlot& slot = block->slots[i];
        if (slot.refs == 0) {
            if (freeSlot < 0) freeSlot = static_cast<int>(i);
            continue;
        }
        if (SameName(slot, name)) {
            if (table == StringTable::GlobalAtoms && slot.refs < 0xFFFFFFFFu) ++slot.refs;
            return static_cast<ATOM>(kFirstStringAtom + i);
        }
    }
    if (freeSlot < 0) {
        if (used >= kSlots) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        freeSlot = static_cast<int>(used);
        block->used = used + 1;
    }
    AtomSlot& slot = block->slots[freeSlot];
    std::memcpy(slot.name, name.data(), name.size() * sizeof(char16_t));
    slot.length = static_cast<uint16_t>(name.size());
    __atomic_store_n(&slot.refs, 1u, __ATOMIC_RELEASE);
    return static_cast<ATOM>(kFirstStringAtom + freeSlot);
}

ATOM TableFind(StringTable table, std::u16string_view name)
{
    if (AtomBlock* block = OpenTable(table)) {
        SharedLockGuard lock(&block->mutex);
        const uint32_t used = block->used < kSlots ? block->used : kSlots;
        for (uint32_t i = 0; i < used; ++i)
            if (block->slots[i].refs != 0 && SameName(block->slots[i], name))
                return static_cast<ATOM>(kFirstStringAtom + i);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

bool TableDelete(StringTable table, ATOM atom)
{
    AtomBlock* block = OpenTable(table);
    if (block && atom >= kFirstStringAtom) {
        SharedLockGuard lock(&block->mutex);
        AtomSlot& slot = block->slots[atom - kFirstStringAtom];
        if (slot.refs != 0) {
            if (table == StringTable::GlobalAtoms) --slot.refs;
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

bool TableName(StringTable table, ATOM atom, std::u16string& name)
{
    AtomBlock* block = OpenTable(table);
    if (block && atom >= kFirstStringAtom) {
        SharedLockGuard lock(&block->mutex);
        const AtomSlot& slot = block->slots[atom - kFirstStringAtom];
        if (slot.refs != 0) {
            name.assign(slot.name, slot.length);
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// ---- Window directory ------------------------------------------------------------------------
// Shared block "kpl-ui-windows-2":
//   magic u32 | layout u32 | mutex | entries[kEntries]
// An entry is live while hwnd != 0; every other field is written before hwnd. The process's start
// time tells an ended process from a newcomer that got its id.
namespace {

constexpr size_t kEntries = 1024;
constexpr uint32_t kDirectoryMagic = 0x52494457; // "WDIR"

struct DirectoryEntry {
    uint64_t hwnd;
    uint64_t startTime;
    uint32_t pid;
    uint32_t tid;
    uint32_t style;
    uint32_t exStyle;
    int64_t userData;
    uint16_t classLength;
    uint16_t titleLength;
    uint32_t titleCut;
    char16_t className[kDirectoryClassMax];
    char16_t title[kDirectoryTitleMax];
};

struct DirectoryBlock {
    uint32_t magic;
    uint32_t layout;
    pthread_mutex_t mutex;
    DirectoryEntry entries[kEntries];
};

DirectoryBlock* OpenDirectory()
{
    static DirectoryBlock* block = [] () -> DirectoryBlock* {
        auto result = SharedSection::CreateOrOpen("kpl-ui-windows-2", sizeof(DirectoryBlock), [](void* view, size_t) {
            auto* b = static_cast<DirectoryBlock*>(view);
            InitSharedMutex(&b->mutex);
            b->layout = sizeof(DirectoryBlock);
            b->magic = kDirectoryMagic;
        });
        if (!result.section) return nullptr;
        auto* b = static_cast<DirectoryBlock*>(result.section->View());
        if (b->magic != kDirectoryMagic || b->layout != sizeof(DirectoryBlock)) return nullptr;
        g_sections[2] = result.section.release();
        return b;
    }();
    return block;
}

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), 0 when it
// does not exist.
uint64_t ProcessStartTime(uint32_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // The fields up to the start time fit well within this; the name (field 2) is at most 64
    // bytes.
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* nameEnd = std::strrchr(text, ')');
    if (nameEnd == nullptr) return 0;
    // Fields after the name start at 3 (state); the start time is field 22.
    const char* at = nameEnd + 1;
    for (int i = 3; i <= 22; ++i) {
        while (*at == ' ') ++at;
        if (*at == '\0') return 0;
        if (i == 22) return std::strtoull(at, nullptr, 10);
        while (*at != ' ' && *at != '\0') ++at;
    }
    return 0;
}

uint64_t OwnStartTime()
{
    static const uint64_t start = ProcessStartTime(static_cast<uint32_t>(getpid()));
    return start;
}

bool EntryAlive(const DirectoryEntry& e)
{
    if (e.pid == static_cast<uint32_t>(getpid())) return e.startTime == OwnStartTime();
    if (kill(static_cast<pid_t>(e.pid), 0) != 0 && errno == ESRCH) return false;
    return ProcessStartTime(e.pid) == e.startTime;
}

DirectoryRecord ToRecord(const DirectoryEntry& e)
{
    DirectoryRecord r;
    r.hwnd = e.hwnd;
    r.pid = e.pid;
    r.tid = e.tid;
    r.style = e.style;
    r.exStyle = e.exStyle;
    r.userData = e.userData;
    r.className.assign(e.className, e.classLength);
    r.title.assign(e.title, e.titleLength);
    r.titleCut = e.titleCut != 0;
    return r;
}

} // namespace

void DirectoryPublish(const DirectoryRecord& record)
{
    DirectoryBlock* block = OpenDirectory();
    if (!block) return;
    SharedLockGuard lock(&block->mutex);
    DirectoryEntry* target = nullptr;
    for (DirectoryEntry& e : block->entries) {
        if (e.hwnd == record.hwnd) {
            target = &e;
            break;
        }
    }
    // A free entry first: looking whether an entry's process lives reads a file of /proc, and
    // the entries before the first free one are mostly other programs' living windows.
    for (DirectoryEntry& e : block->entries) {
        if (target) break;
        if (e.hwnd == 0) target = &e;
    }
    for (DirectoryEntry& e : block->entries) {
        if (target) break;
        if (!EntryAlive(e)) target = &e;
    }
    if (!target) return; // full: the window is only found from inside its own process
    __atomic_store_n(&target->hwnd, 0, __ATOMIC_RELEASE);
    target->startTime = OwnStartTime();
    target->pid = record.pid;
    target->tid = record.tid;
    target->style = record.style;
    target->exStyle = record.exStyle;
    target->userData = record.userData;
    const size_t classLength = std::min(record.className.size(), kDirectoryClassMax);
    std::memcpy(target->className, record.className.data(), classLength * sizeof(char16_t));
    target->classLength = static_cast<uint16_t>(classLength);
    const size_t titleLength = std::min(record.title.size(), kDirectoryTitleMax);
    std::memcpy(target->title, record.title.data(), titleLength * sizeof(char16_t));
    target->titleLength = static_cast<uint16_t>(titleLength);
    target->titleCut = record.title.size() > kDirectoryTitleMax ? 1 : 0;
    __atomic_store_n(&target->hwnd, record.hwnd, __ATOMIC_RELEASE);
}

void DirectoryRemove(uint64_t hwnd)
{
    DirectoryBlock* block = OpenDirectory();
    if (!block) return;
    SharedLockGuard lock(&block->mutex);
    for (DirectoryEntry& e : block->entries)
        if (e.hwnd == hwnd) e.hwnd = 0;
}

std::vector<DirectoryRecord> DirectoryOthers()
{
    std::vector<DirectoryRecord> out;
    DirectoryBlock* block = OpenDirectory();
    if (!block) return out;
    const uint32_t self = static_cast<uint32_t>(getpid());
    SharedLockGuard lock(&block->mutex);
    for (DirectoryEntry& e : block->entries) {
        if (e.hwnd == 0) continue;
        if (!EntryAlive(e)) {
            e.hwnd = 0;
            continue;
        }
        if (e.pid != self) out.push_back(ToRecord(e));
    }
    return out;
}

bool DirectoryLookup(uint64_t hwnd, DirectoryRecord& record)
{
    DirectoryBlock* block = OpenDirectory();
    if (!block) return false;
    SharedLockGuard lock(&block->mutex);
    for (DirectoryEntry& e : block->entries) {
        if (e.hwnd != hwnd) continue;
        if (!EntryAlive(e)) {
            e.hwnd = 0;
            return false;
        }
        record = ToRecord(e);
        return true;
    }
    return false;
}

} // namespace kpl::ui
