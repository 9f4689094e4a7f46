#include <algorithm>
#include <cstring>
#include <vector>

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
        if (group == 1 && id == 0x03) return HandleStatusReport(*device, frame, block, code);
        if (group == 5) HandleFirmwareUpgradeMessageReceived(frame, block, code);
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

bool KBSDeviceCommandProcessorImpl::HandleStatusReport(KBSDeviceData& device, const uint8_t* frame, void** block,
                                                       uint32_t* code)
{
    if (frame[11] < 8) return true; // too short to say what runs
    if ((frame[19] & 0x10) != 0)
        HandleDeviceInRunMode(device, frame, block, code);
    else
        HandleDeviceInFirmwareUpgradeMode(device, frame, block, code);
    return true;
}

void KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode(KBSDeviceData& device, const uint8_t* frame, void** block,
                                                          uint32_t* code)
{
    const uint16_t source = KBSFrameWord(frame, 7);
    const uint8_t info = frame[19];
    KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
              u"Device ProductID( %X ) DeviceID( %X ) devInfo:%X", device.productId, device.deviceId, info);
    // Component i's version lies at 20 + 8i: only the entries the payload holds are read.
    const uint32_t length = frame[11];
    const uint32_t fitting = length >= 12 ? (length - 12) / 8 + 1 : 0;
    const uint32_t count = std::min<uint32_t>(info & 0x0F, fitting);
    std::vector<std::pair<uint32_t, KDKPtr<KBSFirmware>>> components;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t version = KBSWireVersion(frame + 20 + 8 * i);
        KBSHubLog(KOS_LOG_TRACE, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                  u"Firmware for %ls( %X ) DeviceID:%X Index:%X FirmwareVersion:%X", u" ", device.productId,
                  device.deviceId, i, version);
        KDKPtr<KBSFirmware> image;
        image.Attach(new KBSFirmware(i));
        image->FindProductImage(m_protocol->FirmwareFolder(), device.productId, version);
        device.SetFirmware(i, image.Get());
        components.emplace_back(version, image);
    }
    for (const auto& [version, image] : components) {
        if (!image->available) continue;
        if ((version & 0x8000) == 0) {
            KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                      u"Device Needs wired upgrade. ProductID:%X, DeviceID:%X, Addr:%X", device.productId,
                      device.deviceId, source);
            device.SetState(KBS_STATE_WIRED_UPGRADE);
            return;
        }
        if (m_protocol->AnyDeviceUpgrading()) {
            device.SetState(KBS_STATE_WAITING);
            KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                      u"Firmware Upgrade In Progress for another device. Add device to Wait State. ProductID:%X, "
                      u"DeviceID:%X, Addr:%X",
                      device.productId, device.deviceId, source);
            return;
        }
        if ((version & 0x4000) != 0) {
            if (ProgramFirmware(source, 0, image.Get(), block, code)) {
                KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                          u"Upgrading Firmware In RunMode. ProductID:%X, DeviceID:%X, Addr:%X", device.productId,
                          device.deviceId, source);
                return;
            }
        } else {
            KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                      u"Upgrading Firmware by switching to Bootloader. ProductID:%X, DeviceID:%X, Addr:%X",
                      device.productId, device.deviceId, source);
            m_protocol->Sender().QueueMessage(KBSComposeBody(source, 1, 0x45, nullptr, 0), 0);
            return;
        }
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
                  u"Unbinding device In RunMode beacuse of Program Firmware Errors. ProductID:%X, DeviceID:%X, "
                  u"Addr:%X",
                  device.productId, device.deviceId, source);
        m_protocol->UnbindDevice(source);
        return;
    }
    KBSHubLog(KOS_LOG_TRACE, "KBSDeviceCommandProcessorImpl::HandleDeviceInRunMode",
              u"PASSED FIRMWARE UPGRADES for %ls(%X) DeviceID:%X", u" ", device.productId, device.deviceId);
    device.SetState(KBS_STATE_CONNECTED);
    *block = KBSHubProtocolImpl::DeviceBlock(KBS_HUB_DEVICE_JOINED, source, device.productId, device.deviceId);
    if (*block != nullptr) *code = KBS_HUB_DEVICE_JOINED;
}

void KBSDeviceCommandProcessorImpl::HandleDeviceInFirmwareUpgradeMode(KBSDeviceData& device, const uint8_t* frame,
                                                                       void** block, uint32_t* code)
{
    const uint16_t source = KBSFrameWord(frame, 7);
    KDKPtr<KBSFirmware> image;
    image.Attach(new KBSFirmware(0));
    image->FindProductImage(m_protocol->FirmwareFolder(), device.productId, 0);
    device.SetFirmware(0, image.Get());
    if (image->available && m_protocol->AnyDeviceUpgrading()) {
        device.SetState(KBS_STATE_WAITING);
        KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInFirmwareUpgradeMode",
                  u"Firmware Upgrade In Progress for another device. Add device to Wait State. ProductID:%X, "
                  u"DeviceID:%X, Addr:%X",
                  device.productId, device.deviceId, source);
        return;
    }
    // The boot loader does not number its frames: no sequence check while it runs.
    if (image->available && ProgramFirmware(source, KBS_OPTION_DROP_REPEATED_SEQUENCE, image.Get(), block, code)) {
        KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceCommandProcessorImpl::HandleDeviceInFirmwareUpgradeMode",
                  u"Upgrading Firmware in Bootloader Mode. ProductID:%X, DeviceID:%X, Addr:%X", device.productId,
                  device.deviceId, source);
        return;
    }
    KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::HandleDeviceInFirmwareUpgradeMode",
              u"Unbinding device In Firmware Upgrade Mode beacuse of Program Firmware Errors. ProductID:%X, "
              u"DeviceID:%X, Addr:%X",
              device.productId, device.deviceId, source);
    device.ModifyOptions(KBS_OPTION_DROP_REPEATED_MESSAGE, KBS_OPTION_DROP_REPEATED_SEQUENCE);
    m_protocol->UnbindDevice(source);
}

uint32_t* KBSDeviceCommandProcessorImpl::UpgradeBlock(uint32_t code, uint16_t address, uint32_t value)
{
    const auto device = m_protocol->FindDeviceByAddress(address);
    if (!device) return nullptr;
    uint32_t* block = KBSHubProtocolImpl::DeviceBlock(code, address, device->productId, device->deviceId, 28);
    if (block != nullptr) block[6] = value;
    return block;
}

void KBSDeviceCommandProcessorImpl::EndProgramming(uint16_t address)
{
    if (const auto device = m_protocol->FindDeviceByAddress(address)) {
        device->SetUpgrading(false);
        device->ModifyOptions(KBS_OPTION_DROP_REPEATED_SEQUENCE, KBS_OPTION_DROP_REPEATED_MESSAGE);
        device->SetTimeouts(0, 0, 0);
    }
}

bool KBSDeviceCommandProcessorImpl::ProgramFirmware(uint16_t address, uint32_t clearOptions, KBSFirmware* image,
                                                    void** block, uint32_t* code)
{
    const auto device = m_protocol->FindDeviceByAddress(address);
    if (!device) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::ProgramFirmware",
                  u"Unable to Set Firmware Upgrade In Progess for device:%X", address);
        return false;
    }
    device->SetUpgrading(true);
    device->ModifyOptions(KBS_OPTION_DROP_REPEATED_MESSAGE, clearOptions);
    device->SetTimeouts(20000, 20000, 20000);
    if (image == nullptr || !image->available) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::ProgramFirmware",
                  u"Invalid Firmware Information for device:%X", address);
        EndProgramming(address);
        return false;
    }
    m_image = image;
    m_programmedAddress = address;
    if (uint32_t* begun = UpgradeBlock(KBS_HUB_UPGRADE_BEGUN, address, 0)) {
        *block = begun;
        *code = KBS_HUB_UPGRADE_BEGUN;
    }
    m_frames.clear();
    const uint8_t start[2] = {0, 0};
    m_frames.push_back(KBSComposeBody(address, 5, 0x82, start, 2));
    for (size_t i = 0; i < image->blocks.size(); ++i) {
        const auto payload = image->BlockFrame(static_cast<uint32_t>(i));
        m_frames.push_back(KBSComposeBody(address, 5, 0xC3, payload.data(), payload.size()));
    }
    const auto finish = image->FinishFrame();
    m_frames.push_back(KBSComposeBody(address, 5, 0xC4, finish.data(), finish.size()));
    m_frames.push_back(KBSComposeBody(address, 5, 0x45, nullptr, 0));
    m_frameTotal = static_cast<uint32_t>(m_frames.size());
    SendNextFirmwareFrame(true);
    return true;
}

void KBSDeviceCommandProcessorImpl::SendNextFirmwareFrame(bool more)
{
    if (m_frames.empty()) return;
    const KBSFrameBody body = m_frames.front();
    if (body[10] == 0xC3 && m_image.IsValid()) m_image->currentBlock = KBSFrameWord(body.data(), 12);
    if (more) {
        m_protocol->Sender().QueueMessage(body, KBS_SEND_FRAME_PENDING);
        return;
    }
    m_protocol->Sender().QueueMessage(body, 0);
    m_protocol->UnbindDevice(m_programmedAddress);
    m_frames.clear();
}

void KBSDeviceCommandProcessorImpl::HandleFirmwareUpgradeMessageReceived(const uint8_t* frame, void** block,
                                                                         uint32_t* code)
{
    const uint16_t source = KBSFrameWord(frame, 7);
    const uint8_t* payload = frame + 12;
    bool sendMore = true;
    bool produced = false;
    auto dropFirst = [&] {
        if (!m_frames.empty()) m_frames.pop_front();
    };
    switch (frame[10]) {
    case 0x03: {
        const uint32_t sent = m_image.IsValid() ? m_image->currentBlock : 0xFFFF;
        const uint16_t received = KBSFrameWord(payload, 0);
        if (received == sent)
            dropFirst();
        else
            KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceCommandProcessorImpl::HandleFirmwareUpgradeMessageReceived",
                      u"Firmware upgrade Recd Block:%X for Block:%X sent", received, sent);
        break;
    }
    case 0x04:
        if (payload[0] == 1)
            KBSHubLog(KOS_LOG_TRACE, "KBSDeviceCommandProcessorImpl::HandleFirmwareUpgradeMessageReceived",
                      u"FAILED FIRMWARE UPGRADE for DeviceAddr:%X", source);
        dropFirst();
        EndProgramming(source);
        if (uint32_t* ended = UpgradeBlock(KBS_HUB_UPGRADE_ENDED, source, 100)) {
            *block = ended;
            *code = KBS_HUB_UPGRADE_ENDED;
            produced = true;
        }
        SendNextFirmwareFrame(false);
        m_image.Release();
        m_frameTotal = 0;
        sendMore = false;
        break;
    case 0x0F:
        if (payload[1] == 0)
            dropFirst();
        else
            sendMore = false;
        break;
    default: break;
    }
    if (!produced && m_frameTotal != 0) {
        const auto remaining = static_cast<uint32_t>(m_frames.size());
        if (uint32_t* progress =
                UpgradeBlock(KBS_HUB_UPGRADE_PROGRESS, source, (m_frameTotal - remaining) * 100 / m_frameTotal)) {
            *block = progress;
            *code = KBS_HUB_UPGRADE_PROGRESS;
        }
    }
    if (sendMore) SendNextFirmwareFrame(true);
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
