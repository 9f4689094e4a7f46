#include "KOSMessagePacket.h"

#include <cstring>
#include <new>
#include <vector>

#include "KOSCoreGlobals.h"
#include "kos/KOSEvent.h"

uint32_t KOSLoadLittleEndianU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void KOSStoreLittleEndianU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

bool KOSIsValidMessageBusSize(uint32_t size)
{
    return size >= KOS_MESSAGE_BUS_OVERHEAD && size - KOS_MESSAGE_BUS_OVERHEAD <= KOS_MESSAGE_BUS_MAX_PAYLOAD;
}

bool KOSReadMessageBusHeader(const uint8_t* bytes, uint32_t available, KOS_MESSAGE_BUS_HEADER* out)
{
    if (bytes == nullptr || out == nullptr || available < KOS_MESSAGE_BUS_HEADER_SIZE) return false;
    KOS_MESSAGE_BUS_HEADER header;
    header.size = KOSLoadLittleEndianU32(bytes);
    header.sourceId = static_cast<int32_t>(KOSLoadLittleEndianU32(bytes + 4));
    header.targetId = static_cast<int32_t>(KOSLoadLittleEndianU32(bytes + 8));
    header.code = KOSLoadLittleEndianU32(bytes + 12);
    header.payloadLength = KOSLoadLittleEndianU32(bytes + 16);
    if (!KOSIsValidMessageBusSize(header.size)) return false;
    if (header.payloadLength > header.size - KOS_MESSAGE_BUS_OVERHEAD) return false;
    *out = header;
    return true;
}

KOSMessageBusPacket* KOSMessageBusPacket::Create(int32_t sourceId, int32_t targetId, uint32_t code,
                                                 const void* payload, uint32_t payloadLength)
{
    if (payloadLength > KOS_MESSAGE_BUS_MAX_PAYLOAD || (payload == nullptr && payloadLength != 0)) return nullptr;
    uint32_t size = payloadLength + KOS_MESSAGE_BUS_OVERHEAD;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]());
    if (!bytes) return nullptr;
    KOSStoreLittleEndianU32(bytes.get(), size);
    KOSStoreLittleEndianU32(bytes.get() + 4, static_cast<uint32_t>(sourceId));
    KOSStoreLittleEndianU32(bytes.get() + 8, static_cast<uint32_t>(targetId));
    KOSStoreLittleEndianU32(bytes.get() + 12, code);
    KOSStoreLittleEndianU32(bytes.get() + 16, payloadLength);
    if (payloadLength != 0) std::memcpy(bytes.get() + KOS_MESSAGE_BUS_HEADER_SIZE, payload, payloadLength);
    return new (std::nothrow) KOSMessageBusPacket(std::move(bytes));
}

KOSMessageBusPacket* KOSMessageBusPacket::FromBuffer(const uint8_t* buffer, uint32_t available)
{
    KOS_MESSAGE_BUS_HEADER header;
    if (!KOSReadMessageBusHeader(buffer, available, &header) || header.size > available) return nullptr;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[header.size]);
    if (!bytes) return nullptr;
    std::memcpy(bytes.get(), buffer, header.size);
    return new (std::nothrow) KOSMessageBusPacket(std::move(bytes));
}

bool KOSMessageBusPacket::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSInterface);
}

KOS_MESSAGE_BUS_HEADER KOSMessageBusPacket::GetHeader() const
{
    KOS_MESSAGE_BUS_HEADER header{};
    KOSReadMessageBusHeader(m_bytes.get(), KOSLoadLittleEndianU32(m_bytes.get()), &header);
    return header;
}

bool KOSCastMessageObjectEvent(KOSEventSource* source, int32_t sourceId, int32_t targetId, uint32_t code,
                               const void* payload, uint32_t payloadLength, KOSMessageObjectCast how)
{
    if (source == nullptr || kcore::g_eventFactory == nullptr || payloadLength > KOS_MESSAGE_BUS_MAX_PAYLOAD)
        return false;
    // The record is built in storage aligned for its pointers; the 4 bytes after the payload
    // stay zero.
    const size_t size = sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA) + payloadLength + 4;
    std::vector<uint64_t> storage((size + 7) / 8);
    auto* record = reinterpret_cast<KOS_MESSAGE_OBJECT_EVENT_DATA*>(storage.data());
    record->size = static_cast<uint32_t>(size);
    record->code = KOSMakeEventCode(kcore::g_messageObjectEventType, 0, 0);
    record->context = source;
    record->accessor = KOSEventAccessor;
    record->sourceId = sourceId;
    record->targetId = targetId;
    record->messageCode = code;
    record->payloadLength = payloadLength;
    if (payloadLength != 0)
        std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA), payload,
                    payloadLength);
    if (how == KOSMessageObjectCast::Wait) {
        KOSWaitEvent* event = nullptr;
        if (!kcore::g_eventFactory->CreateWaitEvent(record, &event)) return false;
        const bool cast = source->Cast(event);
        if (cast) event->Wait();
        event->Release();
        return cast;
    }
    KOSEvent* event = nullptr;
    if (!kcore::g_eventFactory->CreateEvent(record, &event)) return false;
    const bool cast = source->Cast(event);
    event->Release();
    return cast;
}

bool KOSCastMessageObjectEvent(KOSEventSource* source, const KOSMessageBusPacket* packet)
{
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    return KOSCastMessageObjectEvent(source, header.sourceId, header.targetId, header.code, packet->GetPayload(),
                                     header.payloadLength);
}

const KOS_MESSAGE_OBJECT_EVENT_DATA* KOSGetMessageObjectRecord(KOSEvent* event)
{
    if (event == nullptr || event->GetType() != KOSMakeEventCode(kcore::g_messageObjectEventType, 0, 0)) return nullptr;
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || data->size < sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA)) return nullptr;
    auto* record = static_cast<const KOS_MESSAGE_OBJECT_EVENT_DATA*>(data);
    if (record->payloadLength > data->size - sizeof(KOS_MESSAGE_OBJECT_EVENT_DATA)) return nullptr;
    return record;
}
