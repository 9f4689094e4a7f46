#include <cstring>

#include "KBSCommandProcessor.h"
#include "KBSHubLog.h"
#include "KBSHubProtocolImpl.h"

namespace {
constexpr uint32_t kBindEventGapMs = 5000;
} // namespace

KBSDeviceCommandProcessorImpl::KBSDeviceCommandProcessorImpl(KBSHubProtocolImpl* protocol)
    : m_protocol(protocol), m_lastBindEvent(protocol->Clock()->Now())
{
}

bool KBSDeviceCommandProcessorImpl::HandleMessage(const uint8_t* frame, void** block, uint32_t* code)
{
    const uint8_t group = frame[9];
    const uint8_t id = frame[10];
    const uint16_t source = KBSFrameWord(frame, 7);
    if (group == 0x80) return false;
    if (group == 1 && id == 0x01) return HandleBindRequest(frame, block, code);
    if (group == 1 && id == 0x02) {
        if (const auto device = m_protocol->FindDeviceByAddress(source)) {
            device->SetState(KBS_STATE_CHECKING);
            m_protocol->Sender().QueueMessage(KBSComposeBody(source, 1, 0xC3, nullptr, 0), 0);
        }
        return true;
    }
    const auto device = m_protocol->FindDeviceByAddress(source);
    if (!device || !device->IsMessageValid(frame)) return false;
    if (device->State() == KBS_STATE_CHECKING) {
        if (group == 1 && id == 0x03) return HandleStatusReport(frame, block, code);
        return true;
    }
    const uint32_t n = frame[11] + 3u;
    auto* data = KBSAllocateBlock(KBS_HUB_DEVICE_DATA, n + 19);
    if (data == nullptr) return true;
    data[2] = source;
    data[3] = n;
    std::memcpy(data + 4, frame + 9, n);
    *block = data;
    *code = KBS_HUB_DEVICE_DATA;
    return true;
}

// The firmware check of a device that announced itself. No firmware image is looked for here:
// a device running its application passes, one in its boot loader cannot be programmed and is
// unbound.
bool KBSDeviceCommandProcessorImpl::HandleStatusReport(const uint8_t* frame, void** block, uint32_t* code)
{
    const uint16_t source = KBSFrameWord(frame, 7);
    const auto device = m_protocol->FindDeviceByAddress(source);
    if (!device) return true;
    if ((frame[19] & 0x10) == 0) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::HandleDeviceInFirmwareUpgradeMode",
                  u"Unbinding device In Firmware Upgrade Mode beacuse of Program Firmware Errors. ProductID:%X, "
                  u"DeviceID:%X, Addr:%X",
                  device->productId, device->deviceId, source);
        device->ModifyOptions(KBS_OPTION_DROP_REPEATED_MESSAGE, KBS_OPTION_DROP_REPEATED_SEQUENCE);
        m_protocol->UnbindDevice(source);
        return true;
    }
    KBSHubLog(KOS_LOG_TRACE, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
              u"PASSED FIRMWARE UPGRADES for %ls(%X) DeviceID:%X", u" ", device->productId, device->deviceId);
    device->SetState(KBS_STATE_CONNECTED);
    *block = KBSHubProtocolImpl::DeviceBlock(KBS_HUB_DEVICE_JOINED, source, device->productId, device->deviceId);
    if (*block != nullptr) *code = KBS_HUB_DEVICE_JOINED;
    return true;
}

bool KBSDeviceCommandProcessorImpl::HandleBindRequest(const uint8_t* frame, void** block, uint32_t* code)
{
    if (frame[11] < 13) return true; // too short to name the device
    const uint32_t productId = 0x01000000u | frame[14] | (frame[15] << 8) | (frame[16] << 16);
    uint32_t deviceId, bindingId;
    std::memcpy(&deviceId, frame + 17, 4);
    std::memcpy(&bindingId, frame + 21, 4);
    const uint32_t hub = m_protocol->HubDeviceId();
    if (bindingId != hub && bindingId != 0xFFFFFFFF && deviceId != hub) return true;
    m_protocol->AddDevice(productId, deviceId);
    const auto device = m_protocol->FindDevice({productId, deviceId});
    if (!device) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::HandleBindRequest",
                  u"Unable to create device with ProductID:%X, DeviceID:%X", productId, deviceId);
        return true;
    }
    switch (device->GetBindAction(bindingId == hub || deviceId == hub)) {
    case KBS_BIND_REMOVE: *code = m_protocol->RemoveDevice({productId, deviceId}, block); break;
    case KBS_BIND_ASK_HOST: {
        const uint32_t now = m_protocol->Clock()->Now();
        if (now - m_lastBindEvent <= kBindEventGapMs) break;
        m_lastBindEvent = now;
        uint32_t* ask = KBSHubProtocolImpl::DeviceBlock(KBS_HUB_BIND_REQUEST, 0, productId, deviceId);
        if (ask == nullptr) break;
        ask[2] = 0xFFFFFFFF;
        *block = ask;
        *code = KBS_HUB_BIND_REQUEST;
        break;
    }
    case KBS_BIND_ACCEPT: ComposeAndSendBindAccept(productId, deviceId); break;
    default: break;
    }
    return true;
}

void KBSDeviceCommandProcessorImpl::ComposeAndSendBindAccept(uint32_t productId, uint32_t deviceId)
{
    const uint16_t hub = m_protocol->HubShortAddress();
    uint16_t address;
    // The counter runs through 1 to 254: one round without a free address refuses the bind.
    for (int tried = 0;; ++tried) {
        m_addressCounter = static_cast<uint8_t>(m_addressCounter + 1);
        if (m_addressCounter == 255) m_addressCounter = 1;
        if (tried == 254) {
            KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::ComposeAndSendBindAccept",
                      u"Unable to provide Device Address for Binding ");
            return;
        }
        address = static_cast<uint16_t>((hub & 0xFF00) | m_addressCounter);
        if (!m_protocol->FindDeviceByAddress(address)) break;
    }
    uint8_t payload[14];
    KBSPutFrameWord(payload, 0, m_protocol->HubPan());
    KBSPutFrameWord(payload, 2, address);
    KBSPutFrameWord(payload, 4, hub);
    const uint32_t hubDevice = m_protocol->HubDeviceId();
    std::memcpy(payload + 6, &deviceId, 4);
    std::memcpy(payload + 10, &hubDevice, 4);
    m_protocol->Sender().QueueMessage(KBSComposeBody(0xFFFE, 1, 0xC2, payload, 14),
                                      KBS_SEND_BROADCAST_PAN | KBS_SEND_ONLY);
    if (const auto device = m_protocol->FindDevice({productId, deviceId})) device->SetAddress(address);
}
