#include <algorithm>

#include "KBSCommandProcessor.h"
#include "KBSHubLog.h"
#include "KBSHubProtocolImpl.h"
#include "KDKMiniDeviceInfo.h"
#include "kdk/KDKCore.h"

bool KBSHubCommandProcessorImpl::Command(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload,
                                         uint32_t length, uint8_t* answerId)
{
    const uint32_t flags = KBS_SEND_ONLY | (mode == 1 ? KBS_SEND_BOOT_LOADER : 0);
    if (!m_protocol->Sender().WriteNow(KBSComposeBody(destination, group, id, payload, length), flags)) return false;
    KBSFrameBody answer;
    // A link that fails while the hub should answer is no answer at all.
    if (m_protocol->Sender().ReadMessage(true, &answer) != KBS_READ_FRAME) return false;
    if (answerId != nullptr) *answerId = answer[10];
    if (answer[9] == 0x80) return HandleHubResponses(answer.data());
    if (answer[9] == 0x81) return HandleFugResponses(answer.data());
    return false;
}

void KBSHubCommandProcessorImpl::SetupEvent(KBSHubProtocolSetupCallback* callback, uint32_t code, uint32_t value)
{
    if (callback == nullptr) return;
    // The hub's own events: bits 16-31 of its product id stand in the address field; the final
    // failure names neither address nor device.
    const bool failed = code == KBS_HUB_UPGRADE_FAILED;
    uint32_t block[7] = {code, failed ? 24u : 28u, failed ? 0 : productId >> 16, KBSConnectionTypeOf(productId),
                         productId, failed ? 0 : deviceId, value};
    callback->OnSetupEvent(block);
}

void KBSHubCommandProcessorImpl::Discard()
{
    KBSFrameBody frame;
    while (m_protocol->Sender().ReadMessage(false, &frame) == KBS_READ_FRAME) {
    }
}

namespace {

// The product's name from its device package; a single space when there is none.
std::u16string ProductName(uint32_t productId)
{
    KDKPtr<KDKMiniDeviceInfo> package;
    if (!KDKMiniDeviceInfo::Create(KDKRoot.Get(), productId, &package) || !package.IsValid() ||
        !package->name.IsValid() || package->name->GetBuffer() == nullptr || package->name->GetLength() == 0)
        return u" ";
    return package->name->GetBuffer();
}

} // namespace

bool KBSHubCommandProcessorImpl::Setup(KBSHubProtocolSetupCallback* callback)
{
    const bool ok = [&] {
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
                  u"Firmware for %ls( %X ) DeviceID:%X Index:0 FirmwareVersion:%X", ProductName(productId).c_str(),
                  productId, deviceId, firmwareVersion);
        m_image.Attach(new KBSFirmware(0));
        const bool image = m_image->FindProductImage(m_protocol->FirmwareFolder(), productId, firmwareVersion);
        if (mode == 0 && image) {
            // The hub restarts in its boot loader and is attached again.
            SetupEvent(callback, KBS_HUB_UPGRADE_STARTING, 0);
            Command(shortAddress, 0x80, 0x28, nullptr, 0);
            return false;
        }
        if (mode == 1) {
            if (!image) return false;
            SetupEvent(callback, KBS_HUB_UPGRADE_STARTING, 0);
            for (;;) {
                const bool programmed = ProgramFirmware(callback);
                SetupEvent(callback, KBS_HUB_UPGRADE_ENDED, 100);
                ++m_attempts;
                if (programmed) break;
                if (m_attempts >= 6) {
                    KBSHubLog(KOS_LOG_FAILURE, "KBSHubCommandProcessorImpl::Setup",
                              u"Firmware update failed for ProductID:%X, FirmwareUpgradeCount:%d", productId,
                              m_attempts);
                    SetupEvent(callback, KBS_HUB_UPGRADE_FAILED, 0);
                    break;
                }
            }
            return false;
        }
        uint8_t address[4];
        KBSPutFrameWord(address, 0, pan);
        KBSPutFrameWord(address, 2, shortAddress);
        const uint8_t scan[2] = {0xF4, 0x01};
        const uint8_t on = 1;
        if (!Command(shortAddress, 0x80, 0x81, address, 4) || !Command(shortAddress, 0x80, 0xC4, scan, 2) ||
            !Command(shortAddress, 0x80, 0x85, &channel, 1) || !Command(shortAddress, 0x80, 0x82, &on, 1))
            return false;
        m_attempts = 0;
        return true;
    }();
    if (!ok) {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
    }
    m_image.Release();
    return ok;
}

bool KBSHubCommandProcessorImpl::ProgramFirmware(KBSHubProtocolSetupCallback* callback)
{
    if (!m_image.IsValid()) return false;
    SetupEvent(callback, KBS_HUB_UPGRADE_BEGUN, 0);
    const uint8_t start[2] = {0, 0};
    if (!Command(0, 0x81, 0x82, start, 2)) return false;
    const auto n = static_cast<uint32_t>(m_image->blocks.size());
    for (uint32_t i = 0; i < n; ++i) {
        SetupEvent(callback, KBS_HUB_UPGRADE_PROGRESS, 100 * i / n);
        const auto payload = m_image->BlockFrame(i);
        m_image->currentBlock = i;
        uint8_t answer = 0;
        if (!Command(0, 0x81, 0xC3, payload.data(), payload.size(), &answer) || answer != 0x03) return false;
    }
    const auto finish = m_image->FinishFrame();
    uint8_t answer = 0;
    if (!Command(0, 0x81, 0xC4, finish.data(), finish.size(), &answer) || answer != 0x04) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSHubCommandProcessorImpl::ProgramFirmware", u"Failed Firmware Upgrade");
        return false;
    }
    // The hub leaves its boot loader; its answer, if any, means nothing.
    Command(0, 0x81, 0x25, nullptr, 0);
    return true;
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
    case 0x03:
        // A block received: it must be the block just sent.
        return m_image.IsValid() && frame[11] >= 2 && KBSFrameWord(payload, 0) == m_image->currentBlock;
    case 0x04: {
        // The result: success and the image's check value.
        if (!m_image.IsValid() || frame[11] < 5 || payload[0] != 0) return false;
        const uint32_t check = static_cast<uint32_t>(payload[1] | (payload[2] << 8) | (payload[3] << 16)) |
                               (static_cast<uint32_t>(payload[4]) << 24);
        return check == m_image->checkValue;
    }
    default:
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
