#include "KOSReverseByteOrderIOImpl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

template <class T, T (*Swap)(T)>
void SwapEach(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i, bytes += sizeof(T)) {
        T v;
        std::memcpy(&v, bytes, sizeof(T));
        v = Swap(v);
        std::memcpy(bytes, &v, sizeof(T));
    }
}

uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

// Writes go out through a buffer of this size on the stack, in whole elements.
constexpr uint32_t kChunkBytes = 4096;

} // namespace

KOSReverseByteOrderIOImpl* KOSReverseByteOrderIOImpl::Create(KOSIO* inner)
{
    return new (std::nothrow) KOSReverseByteOrderIOImpl(inner);
}

KOSReverseByteOrderIOImpl::KOSReverseByteOrderIOImpl(KOSIO* inner) : m_inner(inner) { m_inner->AddRef(); }

KOSReverseByteOrderIOImpl::~KOSReverseByteOrderIOImpl()
{
    m_inner->Close();
    m_inner->Release();
}

bool KOSReverseByteOrderIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

void KOSReverseByteOrderIOImpl::ReverseElements(uint8_t* bytes, uint32_t elementSize, size_t count)
{
    switch (elementSize) {
    case 0:
    case 1:
        return;
    case 2:
        return SwapEach<uint16_t, Swap16>(bytes, count);
    case 4:
        return SwapEach<uint32_t, Swap32>(bytes, count);
    case 8:
        return SwapEach<uint64_t, Swap64>(bytes, count);
    default:
        for (size_t i = 0; i < count; ++i, bytes += elementSize) std::reverse(bytes, bytes + elementSize);
    }
}

bool KOSReverseByteOrderIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (elementSize <= 1) return m_inner->Read(buffer, elementSize, count, done);
    uint32_t got = 0;
    if (!m_inner->Read(buffer, elementSize, count, &got)) {
        if (done != nullptr) *done = got;
        return false;
    }
    ReverseElements(static_cast<uint8_t*>(buffer), elementSize, got);
    if (done != nullptr) *done = got;
    return true;
}

bool KOSReverseByteOrderIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (elementSize <= 1 || count == 0 || buffer == nullptr) return m_inner->Write(buffer, elementSize, count, done);

    // The reversed copy goes out in chunks of whole elements, so no write allocates the whole copy.
    uint8_t stackChunk[kChunkBytes];
    std::unique_ptr<uint8_t[]> heapChunk;
    uint8_t* chunk = stackChunk;
    uint32_t perChunk = kChunkBytes / elementSize;
    if (perChunk == 0) {
        heapChunk.reset(new (std::nothrow) uint8_t[elementSize]);
        if (!heapChunk) {
            if (done != nullptr) *done = 0;
            return false;
        }
        chunk = heapChunk.get();
        perChunk = 1;
    }

    const auto* from = static_cast<const uint8_t*>(buffer);
    uint32_t written = 0;
    bool ok = true;
    while (ok && written < count) {
        uint32_t n = std::min(perChunk, count - written);
        std::memcpy(chunk, from + static_cast<size_t>(written) * elementSize, static_cast<size_t>(n) * elementSize);
        ReverseElements(chunk, elementSize, n);
        uint32_t wrote = 0;
        ok = m_inner->Write(chunk, elementSize, n, &wrote);
        written += wrote;
        if (ok && wrote < n) break;
    }
    if (done != nullptr) *done = written;
    return ok;
}
