// KBSOrlithProtocolImpl: the second pen board's protocol on a hub link (type 0x20002). Packets in
// both directions: byte 0 class, byte 1 type, byte 2 payload length n, then n bytes (packets
// shorter than 4 bytes are padded with zeros when written); numbers little-endian.
//   class 1 type 3   device information: b3-b5 product id (low to high), b6-b9 device id,
//                    b10 low nibble entry count, then 8-byte entries
//   class 2 type 0/3 versions A/B (b3, b4); 2 reporting state (b3); 4 pen state (b3 pen id,
//                    b4 tip state, b5-b8 x, y in hundredths); 6 pen data (b3 pen id, b4 sequence
//                    in the low 5 bits and delta pair count in the high 3, b5-b8 x, y, then
//                    signed delta pairs); 7, 0x10, 0x11 raw reports; 9 status (b3-b5);
//                    0x0F acknowledgement (b3 command, b4 status, data from b5)
// A packet whose payload is shorter than its type needs is dropped unread.
#pragma once

#include <cstdint>
#include <functional>
#include <array>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "KBSPenClock.h"
#include "KOSRefCounted.h"
#include "kbs/KBSDeviceSource.h"
#include "kcs/KCSOrlith.h"
#include "kdk/KDKPtr.h"

class KBSOrlithProtocolImpl final : public KBSProtocol, public KCSOrlith {
public:
    KBSOrlithProtocolImpl();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info) override;
    bool Close() override;
    int32_t ReadEvent(int32_t* penOrCode, int32_t* flags, float point[2]) override;
    bool Command(uint32_t) override { return false; }

    void SetEventsEnabled(int32_t enabled) override { m_eventsEnabled = enabled; }
    int32_t GetEventsEnabled() override { return m_eventsEnabled; }
    KCS_ORLITH_VERSION GetVersionA() override { return m_versionA; }
    KCS_ORLITH_VERSION GetVersionB() override { return m_versionB; }
    bool SetReporting(int32_t on) override;
    bool RequestReportingState() override;
    int32_t GetReportingState() override { return m_reportingState; }
    bool RequestStatus() override;
    int32_t GetStatusWord() override { return m_statusWord; }
    bool SetParameter(uint8_t value) override;
    bool SendCommand(uint8_t command, const uint8_t* data, uint8_t count) override;
    bool Reserved() override { return false; }
    bool GetEventSource(KOSEventSource** out) override;

    // Tests and the module: the clock (not counted) and the editor's launch-button override
    // (none: the override is off).
    void SetClock(KBSPenClock* clock) { m_clock = clock != nullptr ? clock : KBSPenSystemClock(); }
    void SetOverrideLaunchButton(std::function<bool()> source) { m_override = std::move(source); }
    // For an IO without a link (fuzzing): reads packets from `io` as Setup would leave it.
    void UseIO(KOSIO* io) { m_io = io; }
    // Tests: sees every log line of the protocol, formatted. Empty: none.
    static void SetLogHook(std::function<void(const std::u16string&)> hook);

private:
    struct Pending {
        int32_t result, penOrCode, flags;
        float x, y;
    };
    enum class Packet { Read, None, LinkError };

    ~KBSOrlithProtocolImpl() override;
    bool WritePacket(std::vector<uint8_t> packet);
    bool ReadFully(uint8_t* buffer, uint32_t length);
    Packet ReadPacket(std::vector<uint8_t>& packet);
    bool PumpPackets(int tries);
    int32_t Dispatch(const std::vector<uint8_t>& packet, int32_t* penOrCode, int32_t* flags, float point[2]);
    void DeviceInformation(const std::vector<uint8_t>& packet);
    int32_t PenState(const std::vector<uint8_t>& packet, int32_t* penOrCode, int32_t* flags, float point[2]);
    int32_t PenData(const std::vector<uint8_t>& packet, int32_t* penOrCode, int32_t* flags, float point[2]);
    int32_t Status(const std::vector<uint8_t>& packet, int32_t* penOrCode);
    void Acknowledgement(const std::vector<uint8_t>& packet);
    int32_t Buttons(uint8_t high, uint8_t low, int32_t* penOrCode);
    int32_t IdleButtons(int32_t* penOrCode);
    bool Override() { return m_override ? m_override() : false; }
    void Cast(uint32_t group, const std::vector<uint8_t>& fields);

    std::atomic<int32_t> m_refCount{1};
    KBSPenClock* m_clock = KBSPenSystemClock();
    std::function<bool()> m_override;
    KDKPtr<KOSIO> m_io;
    uint32_t m_productId = 0;
    uint32_t m_deviceId = 0;
    KDKPtr<KOSList> m_info;
    std::vector<std::array<int32_t, 4>> m_infoRecords;
    bool m_handshake = false;
    std::map<uint8_t, uint8_t> m_penStates;
    uint16_t m_buttons = 0;
    uint32_t m_holdTick = 0;
    int32_t m_expectedSequence = 0;
    std::vector<Pending> m_pending; // a stack: the back is the head
    int32_t m_eventsEnabled = 0;
    KCS_ORLITH_VERSION m_versionA, m_versionB;
    int32_t m_reportingState = -1;
    int32_t m_statusWord = -1;
    KDKPtr<KOSEventSource> m_source;
    uint32_t m_eventType = 0;
};
