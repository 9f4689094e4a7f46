// KBSHubProtocolImpl: one radio hub on a HID link. Setup identifies the hub and starts the send
// side; ReadEvent turns the hub's frames into event blocks through the command processors and,
// when nothing else happened, lets the device table act (drop silent devices, report
// upgrades); SendCommand turns command blocks into frames.
//
// Locks: the device table lock (re-entrant) is taken before a device's own lock, never after.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KBSCommandProcessor.h"
#include "KBSDeviceData.h"
#include "KBSHubClock.h"
#include "KBSMessageProcessor.h"
#include "KOSRefCounted.h"
#include "kbs/KBSHubProtocol.h"

// The device table's key: product id then device id, compared as their little-endian bytes.
struct KBSDeviceUniqueInformation {
    uint32_t productId = 0;
    uint32_t deviceId = 0;
    bool operator<(const KBSDeviceUniqueInformation& other) const;
};

// Connection type of a radio device by its product id's class byte; 0 for an unknown class.
uint32_t KBSConnectionTypeOf(uint32_t productId);

// A new event block of `words` u32 (code and size first); free with KBSFreeBlock.
uint32_t* KBSAllocateBlock(uint32_t code, uint32_t size);
void KBSFreeBlock(void* block);

class KBSHubProtocolImpl final : public KOSRefCounted<KBSHubProtocol, KOSAtomicCount> {
public:
    KBSHubProtocolImpl();

    bool QueryInterface(const GUID* id, void** out) override;
    bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info,
               KBSHubProtocolSetupCallback* callback) override;
    bool Close() override;
    uint32_t ReadEvent(void** block) override;
    void FreeEvent(void* block) override { KBSFreeBlock(block); }
    bool SendCommand(const void* block) override;

    // Tests: the clock of the device table and the sleeps (not counted; must outlive the use).
    void SetClock(KBSHubClock* clock) { m_clock = clock != nullptr ? clock : KBSHubSystemClock(); }
    KBSHubClock* Clock() const { return m_clock; }
    // The folder of the firmware images (empty: none). Set before Setup.
    void SetFirmwareFolder(std::string folder) { m_firmwareFolder = std::move(folder); }
    const std::string& FirmwareFolder() const { return m_firmwareFolder; }

    uint16_t HubShortAddress() const { return m_shortAddress; }
    uint16_t HubPan() const { return m_pan; }
    uint32_t HubDeviceId() const { return m_deviceId; }
    KBSMessageProcessor& Sender() { return m_sender; }
    // Fuzzing: the send side and both processors on `link`, without the hub's set-up.
    bool StartForTests(KBSConnection* link);

    // The device table.
    bool AddDevice(uint32_t productId, uint32_t deviceId);
    std::shared_ptr<KBSDeviceData> FindDevice(const KBSDeviceUniqueInformation& key);
    std::shared_ptr<KBSDeviceData> FindDeviceByAddress(uint16_t address);
    void SetDevicePoll(uint16_t address);
    void UnbindDevice(uint16_t address);
    void AcceptBind(const void* block);
    uint32_t RemoveDevice(const KBSDeviceUniqueInformation& key, void** block);
    bool GetDeviceTimeouts(uint16_t address, uint32_t* pollRequestTimeout, uint32_t* replyTimeout);
    bool SetDeviceTimeouts(uint16_t address, uint32_t pollTimeout, uint32_t pollRequestTimeout, uint32_t replyTimeout);
    void SetDeviceDisconnect(uint16_t address);
    bool AnyDeviceUpgrading();
    std::vector<KBSDeviceUniqueInformation> DeviceKeys();
    uint32_t RunDeviceActions(void** block);
    // A new event block {code, size, address, connection type, product id, device id}; a `size`
    // above 24 leaves room for further words, cleared.
    static uint32_t* DeviceBlock(uint32_t code, uint16_t address, uint32_t productId, uint32_t deviceId,
                                 uint32_t size = 24);

private:
    ~KBSHubProtocolImpl() override;

    KBSHubClock* m_clock = KBSHubSystemClock();
    std::string m_firmwareFolder;
    std::atomic<uint32_t> m_deviceId{0};
    std::atomic<uint32_t> m_rogueCounter{0};
    std::atomic<uint16_t> m_shortAddress{0};
    std::atomic<uint16_t> m_pan{0};
    KBSMessageProcessor m_sender;
    std::vector<std::unique_ptr<KBSCommandProcessor>> m_processors;
    std::recursive_mutex m_tableMutex;
    std::map<KBSDeviceUniqueInformation, std::shared_ptr<KBSDeviceData>> m_table;

    friend class KBSHubCommandProcessorImpl;
    friend class KBSDeviceCommandProcessorImpl;
};
