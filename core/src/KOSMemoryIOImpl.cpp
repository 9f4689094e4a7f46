#include "KOSMemoryIOImpl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

KOSMemoryIOImpl* KOSMemoryIOImpl::Create() { return new (std::nothrow) KOSMemoryIOImpl(); }

bool KOSMemoryIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

bool KOSMemoryIOImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return Fail(KOS_IO_ERROR_NOT_ALLOWED);
}

bool KOSMemoryIOImpl::Open(const char16_t* name, uint32_t mode)
{
    if (m_open) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    m_mode = mode;
    m_open = true;
    return true;
}

bool KOSMemoryIOImpl::Close()
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    std::vector<uint8_t>().swap(m_content);
    m_position = 0;
    m_open = false;
    return true;
}

bool KOSMemoryIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_READ) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (buffer == nullptr || m_position >= m_content.size()) return Fail(KOS_IO_ERROR_END);
    if (elementSize == 0) return true;

    uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    uint64_t bytes = std::min<uint64_t>(wanted, m_content.size() - m_position);
    bytes -= bytes % elementSize;
    std::memcpy(buffer, m_content.data() + m_position, bytes);
    m_position += static_cast<uint32_t>(bytes);
    if (done != nullptr) *done = static_cast<uint32_t>(bytes / elementSize);
    return true;
}

bool KOSMemoryIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_WRITE) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
    if (buffer == nullptr || bytes == 0) return true;
    if (m_position + bytes > std::numeric_limits<uint32_t>::max()) return Fail(KOS_IO_ERROR_SYSTEM);

    const auto* from = static_cast<const uint8_t*>(buffer);
    size_t overwrite = std::min<uint64_t>(bytes, m_content.size() - m_position);
    try {
        // Grow first, so that a failed allocation leaves the content as it was.
        m_content.insert(m_content.end(), from + overwrite, from + bytes);
    } catch (const std::bad_alloc&) {
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    std::memcpy(m_content.data() + m_position, from, overwrite);
    m_position += static_cast<uint32_t>(bytes);
    if (done != nullptr) *done = count;
    return true;
}

bool KOSMemoryIOImpl::MoveTo(uint64_t position, uint32_t* out)
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (position > m_content.size()) return Fail(KOS_IO_ERROR_END);
    m_position = static_cast<uint32_t>(position);
    if (out != nullptr) *out = m_position;
    return true;
}

bool KOSMemoryIOImpl::SeekForward(uint32_t bytes, uint32_t* position)
{
    return MoveTo(static_cast<uint64_t>(m_position) + bytes, position);
}

bool KOSMemoryIOImpl::SeekBackward(uint32_t bytes, uint32_t* position)
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (bytes > m_position) return Fail(KOS_IO_ERROR_END);
    return MoveTo(m_position - bytes, position);
}

bool KOSMemoryIOImpl::SetPosition(uint32_t position) { return MoveTo(position, nullptr); }

bool KOSMemoryIOImpl::GetPosition(uint32_t* position)
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    *position = m_position;
    return true;
}

bool KOSMemoryIOImpl::Flush() { return m_open || Fail(KOS_IO_ERROR_NOT_OPEN); }

bool KOSMemoryIOImpl::GetSize(uint32_t* size)
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    *size = static_cast<uint32_t>(m_content.size());
    return true;
}
