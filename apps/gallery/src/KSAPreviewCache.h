// KSAPreviewCache: the decoded preview pictures the item grid paints, kept by file path up to a
// fixed number (the least recently used goes first). An entry remembers the file's modification
// time and size: a preview written again is read again. Any thread; one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"

class KSAPreviewCache {
public:
    // Enough 50 x 50 previews for several screens of the grid (about 10 KB each).
    static constexpr size_t DEFAULT_CAPACITY = 2048;
    explicit KSAPreviewCache(size_t capacity = DEFAULT_CAPACITY) : m_capacity(capacity == 0 ? 1 : capacity) {}

    // The picture of `path`: the kept one while the file is unchanged, else what `load` reads
    // (kept when it reads one). Null when the file is missing or `load` fails.
    KDKPtr<KGSImage> Get(const std::u16string& path, const std::function<bool(KGSImage** out)>& load);
    void Clear();
    size_t Size() const;

private:
    struct Entry {
        int64_t modified = 0;
        uint64_t size = 0;
        KDKPtr<KGSImage> image;
        std::list<std::u16string>::iterator use;
    };
    mutable std::mutex m_lock;
    size_t m_capacity;
    std::list<std::u16string> m_uses; // most recent first
    std::unordered_map<std::u16string, Entry> m_entries;
};
