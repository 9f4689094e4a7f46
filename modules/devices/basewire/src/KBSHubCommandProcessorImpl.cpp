#include <algorithm>

#include "KBSCommandProcessor.h"
#include "KBSHubLog.h"
#include "KBSHubProtocolImpl.h"

bool KBSHubCommandProcessorImpl::Command(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload,
                                         uint32_t length)
{
    const uint32_t flags = KBS_SEND_ONLY | (mode == 1 ? KBS_SEND_BOOT_LOADER : 0);
    if (!m_protocol->Sender().WriteNow(KBSComposeBody(destination, group, id, payload, length), flags)) return false;
    KBSFrameBody answer;
    // A link that fails while the hub should answer is no answer at all.
    if (m_protocol->Sender().ReadMessage(true, &answer) != KBS_READ_FRAME) return false;
    if (answer[9] == 0x80) return HandleHubResponses(answer.data());
    if (answer[9] == 0x81) return HandleFugResponses(answer.data());
    return false;
}

void KBSHubCommandProcessorImpl::Discard()
{
    KBSFrameBody frame;
    while (m_protocol->Sender().ReadMessage(false, &frame) == KBS_READ_FRAME) {
    }
}

bool KBSHubCommandProcessorImpl::Setup()
{
    const uint8_t off = 0;
    Command(shortAddress, 0x80, 0x82, &off, 1);
    Discard();
    if (!Command(shortAddress, 0x80, 0xC6, nullptr, 0)) return false;
    if (mode == 1) {
        Discard();
        if (!Command(0, 0x81, 0xC1, nullptr, 0)) return false;
    }
    if (mode == 2) return false;
    KBSHubLog(KOS_LOG_TRACE, "KBSHubCommandProcessorImpl::Setup",
              u"Firmware for %ls( %X ) DeviceID:%X Index:0 FirmwareVersion:%X", u" ", productId, deviceId,
              firmwareVersion);
    // No firmware image is looked for here, so a hub in its boot loader cannot be brought back.
    if (mode == 1) return false;
    uint8_t address[4];
    KBSPutFrameWord(address, 0, pan);
    KBSPutFrameWord(address, 2, shortAddress);
    const uint8_t scan[2] = {0xF4, 0x01};
    const uint8_t on = 1;
    return Command(shortAddress, 0x80, 0x81, address, 4) && Command(shortAddress, 0x80, 0xC4, scan, 2) &&
           Command(shortAddress, 0x80, 0x85, &channel, 1) && Command(shortAddress, 0x80, 0x82, &on, 1);
}

bool KBSHubCommandProcessorImpl::HandleMessage(const uint8_t* frame, void**, uint32_t*)
{
    if (frame[9] == 0x80) {
        HandleHubResponses(frame);
        return true;
    }
    if (frame[9] == 0x81) {
        HandleFugResponses(frame);
        return true;
    }
    return false;
}

bool KBSHubCommandProcessorImpl::HandleHubResponses(const uint8_t* frame)
{
    const uint8_t* payload = frame + 12;
    const uint32_t length = frame[11];
    switch (frame[10]) {
    case 0x04: {
        if (length < 3) return true;
        // Entries past the payload's end do not exist, whatever the count says.
        const uint32_t count = std::min<uint32_t>(payload[2], (length - 3) / 2);
        uint32_t best = UINT32_MAX;
        for (uint32_t i = 1; i < count; ++i) {
            const uint16_t word = KBSFrameWord(payload, 3 + 2 * i);
            const uint32_t value = (word & 0x8000) != 0 ? (word & 0x7FFFu) * 512 : word;
            if (value < best) {
                best = value;
                channel = static_cast<uint8_t>(i);
            }
        }
        return true;
    }
    case 0x05:
    case 0x07: return true;
    case 0x06:
        productId = 0x01000000u | frame[12] | (frame[13] << 8) | (frame[14] << 16);
        deviceId = static_cast<uint32_t>(frame[15] | (frame[16] << 8) | (frame[17] << 16)) |
                   (static_cast<uint32_t>(frame[18]) << 24);
        pan = static_cast<uint16_t>(deviceId & 0xFFFF);
        shortAddress = static_cast<uint16_t>(frame[17] << 8);
        firmwareVersion = (static_cast<uint32_t>(frame[20]) << 24) | (static_cast<uint32_t>(frame[21]) << 16) |
                          KBSFrameWord(frame, 22);
        mode = 0;
        return true;
    case 0x09:
    case 0x0A:
        if (mode == 0 && length >= 4 && KBSFrameWord(payload, 0) != 0xFFFF)
            m_protocol->SetDevicePoll(KBSFrameWord(payload, 2));
        return true;
    case 0x0F:
        if (payload[1] == 0) return true;
        if (payload[0] == 0xC6) {
            mode = 1;
            return true;
        }
        KBSHubLog(KOS_LOG_FAILURE, "KBSHubCommandProcessorImpl::HandleHubResponses",
                  u"Received Status HubCmd for id:%X, Cause:%X \n", payload[0], payload[1]);
        return false;
    default:
        KBSHubLog(KOS_LOG_FAILURE, "KBSHubCommandProcessorImpl::HandleHubResponses",
                  u"Unsupported Hub Response. MsgID:%X", frame[10]);
        return false;
    }
}

bool KBSHubCommandProcessorImpl::HandleFugResponses(const uint8_t* frame)
{
    const uint8_t* payload = frame + 12;
    switch (frame[10]) {
    case 0x01:
        mode = 1;
        productId = 0x01000000u | frame[12] | (frame[13] << 8) | (frame[14] << 16);
        return true;
    case 0x0F:
        if (payload[1] == 0) return true;
        if (payload[0] == 0xC6) {
            mode = 1;
            return true;
        }
        return false;
    default:
        // Block answers (0x03, 0x04) only mean something while an image is programmed.
        KBSHubLog(KOS_LOG_FAILURE, "KBSHubCommandProcessorImpl::HandleFugResponses",
                  u"Unsupported Fug Response. MsgID:%X", frame[10]);
        return false;
    }
}

bool KBSHubCommandProcessorImpl::HandleOutgoing(const KBSFrameBody& body)
{
    if (body[9] != 0xF0 || body[10] != 0xC0) return false;
    std::lock_guard lock(m_mutex);
    m_pending.push_back(KBSFrameWord(body.data(), 5));
    return true;
}

bool KBSHubCommandProcessorImpl::GetPendingEvent(void** block, uint32_t* code)
{
    uint16_t address;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty()) return false;
        address = m_pending.front();
        m_pending.pop_front();
    }
    if (address == 0) return false;
    auto* answer = KBSAllocateBlock(KBS_HUB_DEVICE_DATA, 19 + 4);
    if (answer == nullptr) return false;
    answer[2] = address;
    answer[3] = 4;
    auto* bytes = reinterpret_cast<uint8_t*>(answer + 4);
    bytes[0] = 0xF0;
    bytes[1] = 0x00;
    bytes[2] = 1;
    bytes[3] = channel;
    *block = answer;
    *code = KBS_HUB_DEVICE_DATA;
    return true;
}
