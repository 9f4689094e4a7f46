// The state every image keeps: its lock, flags and content digest.
#pragma once

#include <cstdint>
#include <cstring>

#include "KGSCommon.h"
#include "kgs/KGSImage.h"
#include "kos/KOSThread.h"

// Holds an image's lock for a scope (the lock is re-entrant).
class KGSImageLock {
public:
    explicit KGSImageLock(KOSThreadSync* sync) : m_sync(sync)
    {
        if (m_sync != nullptr) m_sync->Lock();
    }
    ~KGSImageLock()
    {
        if (m_sync != nullptr) m_sync->Unlock();
    }
    KGSImageLock(const KGSImageLock&) = delete;
    KGSImageLock& operator=(const KGSImageLock&) = delete;

private:
    KOSThreadSync* m_sync;
};

template <class Interface>
class KGSImageCommonImpl : public KGSRefCounted<Interface> {
public:
    // The image's lock: held by every operation and by a drawing context on the image.
    KOSThreadSync* GetLock() const { return m_lock.Get(); }

    void ModifyFlags(uint32_t clear, uint32_t set) override
    {
        KGSImageLock hold(m_lock.Get());
        m_flags = set | (m_flags & ~clear);
    }
    uint32_t GetFlags() override
    {
        KGSImageLock hold(m_lock.Get());
        return m_flags;
    }
    // Copies the digest when it is up to date.
    bool GetDigest(uint8_t out[16])
    {
        KGSImageLock hold(m_lock.Get());
        if (m_digestValid) std::memcpy(out, m_digest, sizeof m_digest);
        return m_digestValid;
    }
    // Marks the digest stale and clears the flags (the content changed).
    void ContentChanged()
    {
        KGSImageLock hold(m_lock.Get());
        m_digestValid = false;
        m_flags = 0;
    }

protected:
    KGSImageCommonImpl()
    {
        if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThreadSync(&m_lock);
    }

    KDKPtr<KOSThreadSync> m_lock;
    uint32_t m_flags = 0;
    uint8_t m_digest[16] = {};
    bool m_digestValid = false;
};

// Orders two images of one kind (width, height, then digest) with both locks held, taken in
// address order so that two threads comparing the same pair cannot deadlock.
int32_t KGSCompareBytes(const void* a, const void* b, size_t size);
