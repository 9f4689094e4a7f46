// The command processors of the hub protocol: incoming frames and outgoing command bodies pass
// through them in list order (the hub's own processor, then the radio devices').
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "KBSHubFrame.h"

class KBSHubProtocolImpl;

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
    // refuses, runs its boot loader or must be updated.
    bool Setup();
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
    // Sends a hub command as send only and judges the next valid frame.
    bool Command(uint16_t destination, uint8_t group, uint8_t id, const uint8_t* payload, uint32_t length);
    void Discard();
    bool HandleHubResponses(const uint8_t* frame);
    bool HandleFugResponses(const uint8_t* frame);

    KBSHubProtocolImpl* m_protocol;
    std::mutex m_mutex;
    std::deque<uint16_t> m_pending;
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
    bool HandleStatusReport(const uint8_t* frame, void** block, uint32_t* code);

    KBSHubProtocolImpl* m_protocol;
    uint8_t m_addressCounter = 0;
    uint32_t m_lastBindEvent;
};
