// KOSMessageFramer: cuts whole message bus packets out of the bytes a stream delivers, in
// whatever pieces they come. Bytes of a packet that has not arrived completely are kept in a
// buffer that grows only as they arrive, never to the size the packet announces, so a peer that
// announces a large packet and stops costs no more than what it actually sent.
#pragma once

#include <chrono>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KOSMessagePacket.h"

class KOSMessageFramer {
public:
    // Called for every whole packet, in stream order; the framer keeps no reference to it.
    template <class Handler>
    bool Feed(const uint8_t* data, size_t size, Handler&& handle)
    {
        while (size > 0) {
            if (!m_partial.empty() || size < KOS_MESSAGE_BUS_HEADER_SIZE) {
                size_t used = 0;
                KOSMessageBusPacket* packet = nullptr;
                if (!Complete(data, size, &used, &packet)) return false;
                data += used;
                size -= used;
                if (packet == nullptr) continue; // everything is kept
                handle(packet);
                packet->Release();
                continue;
            }
            // The common case: whole packets straight from the delivered bytes.
            KOS_MESSAGE_BUS_HEADER header;
            if (!KOSReadMessageBusHeader(data, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), &header))
                return false;
            if (header.size > size) {
                Keep(data, size);
                return true;
            }
            KOSMessageBusPacket* packet = KOSMessageBusPacket::FromBuffer(data, header.size);
            if (packet == nullptr) return false;
            data += header.size;
            size -= header.size;
            handle(packet);
            packet->Release();
        }
        return true;
    }

    // Bytes of an unfinished packet are waiting.
    bool HasPartial() const { return !m_partial.empty(); }
    // When the unfinished packet's first byte arrived (or when its wait was restarted).
    std::chrono::steady_clock::time_point PartialSince() const { return m_since; }
    // The unfinished packet's wait counts from now: its reader held it back meanwhile.
    void RestartWait() { m_since = std::chrono::steady_clock::now(); }
    // Bytes of memory the unfinished packet takes (none when there is none).
    size_t Held() const { return m_partial.empty() ? 0 : m_partial.capacity(); }

private:
    // Adds bytes to the unfinished packet: at most up to its end. A whole packet goes to `out`;
    // false when the size or the header cannot be a packet's.
    bool Complete(const uint8_t* data, size_t size, size_t* used, KOSMessageBusPacket** out);
    void Keep(const uint8_t* data, size_t size);

    std::vector<uint8_t> m_partial;
    std::chrono::steady_clock::time_point m_since{};
};
