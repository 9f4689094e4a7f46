// The command processors of the hub protocol: incoming frames and outgoing command bodies pass
// through them in list order (the hub's own processor, then the radio devices').
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "KBSFirmware.h"
#include "KBSHubFrame.h"
#include "kdk/KDKPtr.h"

class KBSDeviceData;
class KBSHubProtocolImpl;
class KBSHubProtocolSetupCallback;

class KBSCommandProcessor {
public:
    virtual ~KBSCommandProcessor() = default;
    // True when the processor took the frame; it may leave an event (block and code).
    virtual bool HandleMessage(const uint8_t* frame, void** block, uint32_t* code) = 0;
    // True when it consumed a body that must not be sent.
    virtual bool HandleOutgoing(const KBSFrameBody& body) = 0;
    // True when it has an event ready without radio traffic.
    virtual bool GetPendingEvent(void** block, uint32_t* code) = 0;
};

// The hub's own command groups 0x80 (application) and 0x81 (boot loader).
class KBSHubCommandProcessorImpl final : public KBSCommandProcessor {
public:
    explicit KBSHubCommandProcessorImpl(KBSHubProtocolImpl* protocol) : m_protocol(protocol) {}
    // Identifies the hub and gives it its address and channel; false when it fails to answer,
    // refuses, runs its boot loader or must be updated. A hub with a newer image is sent to its
    // boot loader; one in its boot loader is programmed (up to six attempts). The firmware events
    // go to `callback` (may be null).
    bool Setup(KBSHubProtocolSetupCallback* callback);
    // Programs the image into the hub's boot loader; true when the hub confirmed the check value.
    bool ProgramFirmware(KBSHubProtocolSetupCallback* callback);
    bool HandleMessage(const uint8_t* frame, void** block, uint32_t* code) override;
    bool HandleOutgoing(const KBSFrameBody& body) override;
    bool GetPendingEvent(void** block, uint32_t* code) override;

    uint32_t productId = 0;
    uint32_t deviceId = 0;
    uint16_t shortAddress = 0;
    uint16_t pan = 0;
    uint32_t firmwareVersion = 0;
    uint8_t channel = 1;
    // 0 application, 1 boot loader, 2 not identified.
    uint32_t mode = 2;

private:
    // Sends a hub command as send only and judges the next valid frame; `answerId` (may be
    // null) receives the answer's message id.
    bool Command(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload, uint32_t length,
                 uint8_t* answerId = nullptr);
    void SetupEvent(KBSHubProtocolSetupCallback* callback, uint32_t code, uint32_t value);
    void Discard();
    bool HandleHubResponses(const uint8_t* frame);
    bool HandleFugResponses(const uint8_t* frame);

    KBSHubProtocolImpl* m_protocol;
    std::mutex m_mutex;
    std::deque<uint16_t> m_pending;
    KDKPtr<KBSFirmware> m_image;
    uint32_t m_attempts = 0;
};

// The radio devices: binding, addresses, repeated frames, and device data as events.
class KBSDeviceCommandProcessorImpl final : public KBSCommandProcessor {
public:
    explicit KBSDeviceCommandProcessorImpl(KBSHubProtocolImpl* protocol);
    bool HandleMessage(const uint8_t* frame, void** block, uint32_t* code) override;
    bool HandleOutgoing(const KBSFrameBody&) override { return false; }
    bool GetPendingEvent(void**, uint32_t*) override { return false; }

private:
    bool HandleBindRequest(const uint8_t* frame, void** block, uint32_t* code);
    void ComposeAndSendBindAccept(uint32_t productId, uint32_t deviceId);
    bool HandleStatusReport(KBSDeviceData& device, const uint8_t* frame, void** block, uint32_t* code);
    // The firmware check of the status report (group 1, 0x03) of `device`, the frame's sender.
    void HandleDeviceInRunMode(KBSDeviceData& device, const uint8_t* frame, void** block, uint32_t* code);
    void HandleDeviceInFirmwareUpgradeMode(KBSDeviceData& device, const uint8_t* frame, void** block, uint32_t* code);
    // Starts programming `image` into the device at `address`; `clearOptions` are taken off its
    // read options for the time of programming.
    bool ProgramFirmware(uint16_t address, uint32_t clearOptions, KBSFirmware* image, void** block, uint32_t* code);
    // A group-5 answer of the device being programmed.
    void HandleFirmwareUpgradeMessageReceived(const uint8_t* frame, void** block, uint32_t* code);
    void SendNextFirmwareFrame(bool more);
    // A firmware block {code, 28, address, type, product id, device id, value} for the device at
    // `address`; null when it is not in the table.
    uint32_t* UpgradeBlock(uint32_t code, uint16_t address, uint32_t value);
    void EndProgramming(uint16_t address);

    KBSHubProtocolImpl* m_protocol;
    uint8_t m_addressCounter = 0;
    uint32_t m_lastBindEvent;
    // Programming: the image, the address, the frames still to be acknowledged (in sending
    // order) and how many there were.
    KDKPtr<KBSFirmware> m_image;
    uint16_t m_programmedAddress = 0;
    std::deque<KBSFrameBody> m_frames;
    uint32_t m_frameTotal = 0;
};
