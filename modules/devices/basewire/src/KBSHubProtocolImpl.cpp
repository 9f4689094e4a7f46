#include "KBSHubProtocolImpl.h"

#include <cstdlib>
#include <cstring>

#include "KBSHubLog.h"
#include "kdk/KDKCore.h"

bool KBSDeviceUniqueInformation::operator<(const KBSDeviceUniqueInformation& other) const
{
    const uint32_t mine[2] = {productId, deviceId};
    const uint32_t theirs[2] = {other.productId, other.deviceId};
    uint8_t a[8], b[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = static_cast<uint8_t>(mine[i / 4] >> (8 * (i % 4)));
        b[i] = static_cast<uint8_t>(theirs[i / 4] >> (8 * (i % 4)));
    }
    return std::memcmp(a, b, 8) < 0;
}

uint32_t KBSConnectionTypeOf(uint32_t productId)
{
    switch ((productId >> 16) & 0xFF) {
    case 1: return KBS_CONNECTION_HID;
    case 2: return KBS_CONNECTION_SECOND_PEN;
    case 3: return KBS_CONNECTION_VOTE;
    case 5: return KBS_CONNECTION_HUB_OTHER;
    default: return 0;
    }
}

uint32_t* KBSAllocateBlock(uint32_t code, uint32_t size)
{
    auto* block = static_cast<uint32_t*>(std::calloc(1, (size + 3) & ~3u));
    if (block == nullptr) return nullptr;
    block[0] = code;
    block[1] = size;
    return block;
}

void KBSFreeBlock(void* block) { std::free(block); }

uint32_t* KBSHubProtocolImpl::DeviceBlock(uint32_t code, uint16_t address, uint32_t productId, uint32_t deviceId,
                                          uint32_t size)
{
    uint32_t* block = KBSAllocateBlock(code, size);
    if (block == nullptr) return nullptr;
    block[2] = address;
    block[3] = KBSConnectionTypeOf(productId);
    block[4] = productId;
    block[5] = deviceId;
    return block;
}

KBSHubProtocolImpl::KBSHubProtocolImpl() = default;

KBSHubProtocolImpl::~KBSHubProtocolImpl() { Close(); }

bool KBSHubProtocolImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KBSHubProtocol, IID_KOSInterface);
}

bool KBSHubProtocolImpl::Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info,
                               KBSHubProtocolSetupCallback* callback)
{
    if (info != nullptr) *info = nullptr;
    if (!m_sender.Start(link, this)) {
        Close();
        return false;
    }
    auto hub = std::make_unique<KBSHubCommandProcessorImpl>(this);
    if (!hub->Setup(callback)) {
        Close();
        return false;
    }
    m_deviceId = hub->deviceId;
    m_shortAddress = hub->shortAddress;
    m_pan = hub->pan;
    const uint32_t version = hub->firmwareVersion;
    if (productId != nullptr) *productId = static_cast<int32_t>(hub->productId);
    if (deviceId != nullptr) *deviceId = static_cast<int32_t>(hub->deviceId);
    m_processors.push_back(std::move(hub));
    m_processors.push_back(std::make_unique<KBSDeviceCommandProcessorImpl>(this));
    if (info != nullptr && KDKObjectFactory.IsValid()) {
        KDKPtr<KOSList> list;
        KDKPtr<KOSData> data;
        const uint32_t numbers[4] = {version >> 24, (version >> 16) & 0xFF, version & 0x3FFF, 0};
        if (KDKObjectFactory->CreateList(&list) && KDKObjectFactory->CreateData(numbers, sizeof numbers, false, &data)) {
            list->AddTail(data.Get());
            *info = list.Get();
            (*info)->AddRef();
        }
    }
    return true;
}

bool KBSHubProtocolImpl::StartForTests(KBSConnection* link)
{
    if (!m_sender.Start(link, this)) return false;
    m_processors.push_back(std::make_unique<KBSHubCommandProcessorImpl>(this));
    m_processors.push_back(std::make_unique<KBSDeviceCommandProcessorImpl>(this));
    return true;
}

bool KBSHubProtocolImpl::Close()
{
    m_deviceId = 0;
    m_rogueCounter = 0;
    m_shortAddress = 0;
    m_pan = 0;
    m_sender.Stop();
    m_processors.clear();
    std::lock_guard lock(m_tableMutex);
    m_table.clear();
    return true;
}

uint32_t KBSHubProtocolImpl::ReadEvent(void** block)
{
    *block = nullptr;
    uint32_t code = 0;
    for (auto& processor : m_processors)
        if (processor->GetPendingEvent(block, &code)) return code;
    KBSFrameBody frame;
    const int read = m_sender.ReadMessage(false, &frame);
    if (read == KBS_READ_LINK_FAILED) {
        uint32_t* failed = KBSAllocateBlock(KBS_HUB_LINK_FAILED, 12);
        *block = failed;
        return failed != nullptr ? KBS_HUB_LINK_FAILED : 0;
    }
    if (read == KBS_READ_FRAME) {
        for (auto& processor : m_processors)
            if (processor->HandleMessage(frame.data(), block, &code)) break;
    }
    if (code == 0) code = RunDeviceActions(block);
    if (code == 0 && *block != nullptr) {
        KBSFreeBlock(*block);
        *block = nullptr;
    }
    return code;
}

bool KBSHubProtocolImpl::SendCommand(const void* block)
{
    if (block == nullptr) return false;
    const uint32_t code = KBSBlockWord(block, 0);
    if (code == KBS_HUB_ACCEPT_BIND) {
        AcceptBind(block);
        return true;
    }
    const uint32_t n = KBSBlockWord(block, 12);
    if (n > KBS_FRAME_MAX_PAYLOAD + 1 || n < 3) return false;
    KBSFrameBody body{};
    KBSPutFrameWord(body.data(), 5, static_cast<uint16_t>(KBSBlockWord(block, 8)));
    std::memcpy(body.data() + 9, static_cast<const uint8_t*>(block) + 16, n);
    for (auto& processor : m_processors)
        if (processor->HandleOutgoing(body)) return true;
    m_sender.QueueMessage(body, 0);
    return true;
}

bool KBSHubProtocolImpl::AddDevice(uint32_t productId, uint32_t deviceId)
{
    std::lock_guard lock(m_tableMutex);
    const KBSDeviceUniqueInformation key{productId, deviceId};
    if (m_table.count(key) != 0) return false;
    m_table[key] = std::make_shared<KBSDeviceData>(productId, deviceId, m_clock);
    return true;
}

std::shared_ptr<KBSDeviceData> KBSHubProtocolImpl::FindDevice(const KBSDeviceUniqueInformation& key)
{
    std::lock_guard lock(m_tableMutex);
    const auto found = m_table.find(key);
    return found != m_table.end() ? found->second : nullptr;
}

std::shared_ptr<KBSDeviceData> KBSHubProtocolImpl::FindDeviceByAddress(uint16_t address)
{
    std::lock_guard lock(m_tableMutex);
    for (const auto& [key, data] : m_table)
        if (data->Address() == address) return data;
    return nullptr;
}

std::vector<KBSDeviceUniqueInformation> KBSHubProtocolImpl::DeviceKeys()
{
    std::lock_guard lock(m_tableMutex);
    std::vector<KBSDeviceUniqueInformation> keys;
    for (const auto& entry : m_table) keys.push_back(entry.first);
    return keys;
}

void KBSHubProtocolImpl::SetDevicePoll(uint16_t address)
{
    if (const auto device = FindDeviceByAddress(address)) {
        device->SetPoll();
        m_sender.ClearPendingAddress(address);
        return;
    }
    const uint32_t rogue = ++m_rogueCounter;
    if (FindDevice({0xFFFFFFFF, rogue})) return;
    KBSHubLog(KOS_LOG_PROGRESS, "KBSHubProtocolImpl::SetDevicePoll", u"Set Rogue Poll ProductID:%X, DeviceID:%X, Addr:%X",
              0xFFFFFFFFu, rogue, address);
    AddDevice(0xFFFFFFFF, rogue);
    if (const auto device = FindDevice({0xFFFFFFFF, rogue})) device->SetAddress(address);
    UnbindDevice(address);
}

void KBSHubProtocolImpl::UnbindDevice(uint16_t address)
{
    if (const auto device = FindDeviceByAddress(address)) device->SetState(KBS_STATE_UNBINDING);
    m_sender.QueueMessage(KBSComposeBody(address, 1, 0x4E, nullptr, 0), 0);
}

void KBSHubProtocolImpl::AcceptBind(const void* block)
{
    if (const auto device = FindDevice({KBSBlockWord(block, 16), KBSBlockWord(block, 20)}))
        device->SetState(KBS_STATE_BIND_ACCEPTED);
}

uint32_t KBSHubProtocolImpl::RemoveDevice(const KBSDeviceUniqueInformation& key, void** block)
{
    std::shared_ptr<KBSDeviceData> device;
    {
        std::lock_guard lock(m_tableMutex);
        const auto found = m_table.find(key);
        if (found == m_table.end()) return 0;
        device = found->second;
        m_table.erase(found);
    }
    uint32_t* gone = KBSAllocateBlock(KBS_HUB_DEVICE_GONE, 12);
    if (gone == nullptr) return 0;
    gone[2] = device->Address();
    *block = gone;
    return KBS_HUB_DEVICE_GONE;
}

bool KBSHubProtocolImpl::GetDeviceTimeouts(uint16_t address, uint32_t* pollRequestTimeout, uint32_t* replyTimeout)
{
    const auto device = FindDeviceByAddress(address);
    if (!device) return false;
    device->Timeouts(pollRequestTimeout, replyTimeout);
    return true;
}

bool KBSHubProtocolImpl::SetDeviceTimeouts(uint16_t address, uint32_t pollTimeout, uint32_t pollRequestTimeout,
                                           uint32_t replyTimeout)
{
    const auto device = FindDeviceByAddress(address);
    if (!device) return false;
    device->SetTimeouts(pollTimeout, pollRequestTimeout, replyTimeout);
    return true;
}

void KBSHubProtocolImpl::SetDeviceDisconnect(uint16_t address)
{
    if (const auto device = FindDeviceByAddress(address)) device->SetDisconnect();
}

bool KBSHubProtocolImpl::AnyDeviceUpgrading()
{
    std::lock_guard lock(m_tableMutex);
    for (const auto& [key, data] : m_table)
        if (data->Upgrading()) return true;
    return false;
}

uint32_t KBSHubProtocolImpl::RunDeviceActions(void** block)
{
    for (const KBSDeviceUniqueInformation& key : DeviceKeys()) {
        const auto device = FindDevice(key);
        if (!device) continue;
        switch (device->GetAction()) {
        case KBS_ACTION_DISCONNECT: return RemoveDevice(key, block);
        case KBS_ACTION_WIRED_UPGRADE:
        case KBS_ACTION_DEFECTIVE: {
            const uint32_t code =
                device->State() == KBS_STATE_DEFECTIVE ? KBS_HUB_UPGRADE_FAILED : KBS_HUB_WIRED_UPGRADE;
            *block = DeviceBlock(code, device->Address(), key.productId, key.deviceId);
            return *block != nullptr ? code : 0;
        }
        case KBS_ACTION_GO_ON:
            if (AnyDeviceUpgrading()) continue;
            UnbindDevice(device->Address());
            return 0;
        default: continue;
        }
    }
    return 0;
}
