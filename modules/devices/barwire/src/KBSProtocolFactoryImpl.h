// KBSProtocolFactoryImpl: makes one capture-bar protocol per USB link with 8-byte packets, and
// keeps the update files of the module folder (the firmware image and the configuration block of
// each product), each read at most once.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "KBSBarClock.h"
#include "KBSBarFormat.h"
#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"

class KBSProtocolFactoryImpl final : public KOSRefCounted<KBSProtocolFactory, KOSAtomicCount> {
public:
    // `folder`: the folder of the update files (UTF-8 path); `clock`: null for the system clock.
    KBSProtocolFactoryImpl(std::string folder, KBSBarClock* clock);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetConnectionType() override { return KBS_CONNECTION_USB8; }
    bool CreateProtocol(KBSProtocol** out) override;

    // 0 when the firmware file is missing or unreadable.
    uint32_t GetFirmwareBlockCount();
    // A copy of block `index` and its block number (address >> 12); false past the end.
    bool GetFirmwareBlock(uint32_t index, uint16_t* blockNumber, std::vector<uint8_t>* data);
    std::vector<uint8_t> GetFirmwareHeader();
    // A copy of the product's configuration block; nullopt when it has none.
    std::optional<std::vector<uint8_t>> GetConfigurationBlock(int32_t productId);

private:
    void LoadFirmware();

    std::string m_folder;
    KBSBarClock* m_clock;
    std::mutex m_mutex;
    bool m_firmwareRead = false;
    KBSFirmwareImage m_firmware;
    std::map<std::string, std::optional<std::vector<uint8_t>>> m_configurations;
};

// Reads a whole small file (at most 64 MiB); nullopt when it cannot be read.
std::optional<std::string> KBSReadFile(const std::string& path);
