#include "KOSMessageFramer.h"

#include <algorithm>
#include <new>

namespace {

// A buffer left this large after its packet went is given back instead of kept for the next.
constexpr size_t kKeepCapacity = 64 * 1024;

} // namespace

void KOSMessageFramer::Keep(const uint8_t* data, size_t size)
{
    if (m_partial.empty()) m_since = std::chrono::steady_clock::now();
    m_partial.insert(m_partial.end(), data, data + size);
}

bool KOSMessageFramer::Complete(const uint8_t* data, size_t size, size_t* used, KOSMessageBusPacket** out)
{
    *out = nullptr;
    *used = 0;
    try {
        // First the header, which says how much more belongs to this packet.
        if (m_partial.size() < KOS_MESSAGE_BUS_HEADER_SIZE) {
            const size_t take = std::min(size, KOS_MESSAGE_BUS_HEADER_SIZE - m_partial.size());
            Keep(data, take);
            *used = take;
            data += take;
            size -= take;
            if (m_partial.size() >= 4 && !KOSIsValidMessageBusSize(KOSLoadLittleEndianU32(m_partial.data())))
                return false;
            if (m_partial.size() < KOS_MESSAGE_BUS_HEADER_SIZE) return true;
        }
        KOS_MESSAGE_BUS_HEADER header;
        if (!KOSReadMessageBusHeader(m_partial.data(), static_cast<uint32_t>(m_partial.size()), &header))
            return false;
        const size_t take = std::min(size, header.size - m_partial.size());
        Keep(data, take);
        *used += take;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_partial.size() < KOSLoadLittleEndianU32(m_partial.data())) return true;
    *out = KOSMessageBusPacket::FromBuffer(m_partial.data(), static_cast<uint32_t>(m_partial.size()));
    m_partial.clear();
    if (m_partial.capacity() > kKeepCapacity) std::vector<uint8_t>().swap(m_partial);
    return *out != nullptr;
}
