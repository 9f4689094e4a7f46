#include "KBSHubIOImpl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"

KBSHubIOImpl::KBSHubIOImpl(KBSHubProtocol* protocol, uint32_t deviceHandle) : m_protocol(protocol), m_handle(deviceHandle)
{
}

bool KBSHubIOImpl::GetName(KOSString** out)
{
    *out = nullptr;
    std::lock_guard io(m_ioLock);
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out) && *out != nullptr;
}

uint32_t KBSHubIOImpl::GetMode()
{
    std::lock_guard io(m_ioLock);
    return m_mode;
}

bool KBSHubIOImpl::Open(const char16_t* name, uint32_t mode)
{
    std::lock_guard io(m_ioLock);
    if (m_open) {
        m_lastError = KOS_IO_ERROR_ALREADY_OPEN;
        return false;
    }
    m_name = name != nullptr ? name : u"";
    m_mode = mode;
    {
        std::lock_guard ring(m_ringLock);
        m_ring = std::make_unique<std::array<uint8_t, kRingSize>>();
        m_read = m_held = 0;
        m_closing = false;
    }
    m_open = true;
    m_lastError = KOS_IO_ERROR_NONE;
    return true;
}

bool KBSHubIOImpl::Close()
{
    {
        // A Read waiting for data gives up at once.
        std::lock_guard ring(m_ringLock);
        m_closing = true;
        m_dataReady.notify_all();
    }
    std::lock_guard io(m_ioLock);
    if (!m_open) {
        m_lastError = KOS_IO_ERROR_NOT_OPEN;
        return false;
    }
    m_open = false;
    std::lock_guard ring(m_ringLock);
    m_ring.reset();
    m_read = m_held = 0;
    return true;
}

bool KBSHubIOImpl::SetTimeout(uint32_t milliseconds)
{
    std::lock_guard io(m_ioLock);
    m_timeout = milliseconds == 0xFFFFFFFF ? 0 : milliseconds;
    return true;
}

bool KBSHubIOImpl::GetTimeout(uint32_t* milliseconds)
{
    std::lock_guard io(m_ioLock);
    *milliseconds = m_timeout == 0 ? 0xFFFFFFFF : m_timeout;
    return true;
}

bool KBSHubIOImpl::Read(void* buffer, uint32_t itemSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    std::lock_guard io(m_ioLock);
    if (!m_open) {
        m_lastError = KOS_IO_ERROR_NOT_OPEN;
        return false;
    }
    if ((m_mode & KOS_IO_READ) == 0 || itemSize == 0) {
        m_lastError = KOS_IO_ERROR_NOT_ALLOWED;
        return false;
    }
    std::unique_lock ring(m_ringLock);
    auto ready = [&] { return m_held > 0 || m_closing; };
    if (m_timeout == 0)
        m_dataReady.wait(ring, ready);
    else if (!m_dataReady.wait_for(ring, std::chrono::milliseconds(m_timeout), ready)) {
        m_lastError = KOS_IO_ERROR_TIMEOUT;
        return false;
    }
    if (m_closing || !m_ring) {
        m_lastError = KOS_IO_ERROR_NOT_OPEN;
        return false;
    }
    const uint32_t items = std::min<uint64_t>(count, m_held / itemSize);
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t bytes = items * itemSize;
    const uint32_t first = std::min(bytes, kRingSize - m_read);
    std::memcpy(out, m_ring->data() + m_read, first);
    std::memcpy(out + first, m_ring->data(), bytes - first);
    m_read = (m_read + bytes) % kRingSize;
    m_held -= bytes;
    if (done != nullptr) *done = items;
    m_lastError = KOS_IO_ERROR_NONE;
    return true;
}

bool KBSHubIOImpl::Write(const void* buffer, uint32_t itemSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    std::lock_guard io(m_ioLock);
    if (!m_open) {
        m_lastError = KOS_IO_ERROR_NOT_OPEN;
        return false;
    }
    if ((m_mode & KOS_IO_WRITE) == 0) {
        m_lastError = KOS_IO_ERROR_NOT_ALLOWED;
        return false;
    }
    const uint64_t n = static_cast<uint64_t>(itemSize) * count;
    if (n > 0xFFFF) { // far beyond what one radio frame carries
        m_lastError = KOS_IO_ERROR_SYSTEM;
        return false;
    }
    // u32 code, u32 size (n + 19 as the protocol counts it), u32 device handle, u32 n, the bytes;
    // the block is as long as its size says.
    std::vector<uint8_t> block(19 + n);
    const uint32_t header[4] = {KBS_HUB_DEVICE_DATA, static_cast<uint32_t>(n + 19), m_handle, static_cast<uint32_t>(n)};
    std::memcpy(block.data(), header, sizeof header);
    if (n > 0) std::memcpy(block.data() + 16, buffer, n);
    if (!m_protocol->SendCommand(block.data())) {
        m_lastError = KOS_IO_ERROR_SYSTEM;
        return false;
    }
    if (done != nullptr) *done = count;
    m_lastError = KOS_IO_ERROR_NONE;
    return true;
}

void KBSHubIOImpl::Deliver(const uint8_t* bytes, uint32_t count)
{
    {
        std::lock_guard ring(m_ringLock);
        if (!m_ring || count == 0) return;
        const uint32_t free = kRingSize - m_held;
        if (count > free) {
            if (KDKDebug.IsValid())
                KDKDebug->Log("KBSHubIOImpl", 0, "CopyFromBuffer", KOS_LOG_FAILURE, KOS_LOG_RING, 0, this,
                              u"Not enough buffer to write data FreeSize:%d, SizeToWrite:%d ", free, count);
            return;
        }
        const uint32_t write = (m_read + m_held) % kRingSize;
        const uint32_t first = std::min(count, kRingSize - write);
        std::memcpy(m_ring->data() + write, bytes, first);
        std::memcpy(m_ring->data(), bytes + first, count - first);
        m_held += count;
    }
    m_dataReady.notify_all();
}
