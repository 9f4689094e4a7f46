// Global memory blocks: a table of byte buffers behind handles that are never reused, so a stale
// handle is refused rather than followed.
#include <cassert>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "kpl/clipboard.h"
#include "kpl/error.h"

namespace kpl {
namespace {

struct Block {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    int locks = 0;
};

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<Block>> blocks;
    uintptr_t next = 0x10;
};

Table& T()
{
    static auto* table = new Table; // never destroyed: blocks may be freed while the process exits
    return *table;
}

Block* FindLocked(HGLOBAL h)
{
    auto it = T().blocks.find(reinterpret_cast<uintptr_t>(h));
    return it == T().blocks.end() ? nullptr : it->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    constexpr UINT known = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;
    if (flags & ~known) {
        assert(!"GlobalAlloc: unsupported flags");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto block = std::make_unique<Block>();
    try {
        // At least one byte, so that GlobalLock of an empty block still answers an address.
        block->bytes.assign(bytes == 0 ? 1 : bytes, 0); // always zeroed: never hand out stale bytes
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->size = bytes;
    std::lock_guard lk(T().lock);
    const uintptr_t id = T().next;
    T().next += 0x10;
    T().blocks.emplace(id, std::move(block));
    return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL h)
{
    std::lock_guard lk(T().lock);
    Block* b = FindLocked(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++b->locks;
    return b->bytes.data();
}

bool GlobalUnlock(HGLOBAL h)
{
    std::lock_guard lk(T().lock);
    Block* b = FindLocked(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (b->locks > 0) --b->locks;
    SetLastError(ERROR_SUCCESS);
    return b->locks > 0;
}

size_t GlobalSize(HGLOBAL h)
{
    std::lock_guard lk(T().lock);
    Block* b = FindLocked(h);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

HGLOBAL GlobalFree(HGLOBAL h)
{
    if (!h) return nullptr;
    std::lock_guard lk(T().lock);
    if (T().blocks.erase(reinterpret_cast<uintptr_t>(h)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    return nullptr;
}

} // namespace kpl
