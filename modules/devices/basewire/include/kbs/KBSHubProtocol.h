// The hub protocol: what the device source's hub links call to set a radio hub up, read what its
// radio devices report and send them commands. Event and command blocks are byte blocks that
// start with a u32 code and a u32 size (native byte order, in memory only):
//
// events (ReadEvent; given back through FreeEvent)
//   0x10000  24  short address, connection type, product id, device id   device joined
//   0x10001  12  short address                                           device gone
//   0x20000  19+n short address, n, then n bytes: group, id, length, payload   device data
//   0x30000  24  0xFFFFFFFF, connection type, product id, device id       bind request
//   0x40000  24  as 0x10000                                              wired upgrade needed
//   0x50000..0x50003 28  as 0x10000, then a value (0, 0, 100, progress)   firmware upgrade
//   0x60000  24  as 0x10000                                              upgrade failed for good
//   0xFF0000 12  0                                                       the link failed
// commands (SendCommand; the caller keeps them)
//   0x30001  24  (ignored), (ignored), product id, device id             accept a bind
//   other    8+4+4+n  short address, n (at most 116), n bytes: group, id, length, payload
#pragma once

#include <cstdint>
#include <cstring>

#include "kbs/KBSDeviceSource.h"

KOS_DEFINE_ID(IID_KBSHubProtocol, "{5B91139D-F55A-408C-B855-B8DBFF76DEDF}");

inline constexpr uint32_t KBS_HUB_DEVICE_JOINED = 0x10000;
inline constexpr uint32_t KBS_HUB_DEVICE_GONE = 0x10001;
inline constexpr uint32_t KBS_HUB_DEVICE_DATA = 0x20000;
inline constexpr uint32_t KBS_HUB_BIND_REQUEST = 0x30000;
inline constexpr uint32_t KBS_HUB_ACCEPT_BIND = 0x30001;
inline constexpr uint32_t KBS_HUB_WIRED_UPGRADE = 0x40000;
inline constexpr uint32_t KBS_HUB_UPGRADE_STARTING = 0x50000;
inline constexpr uint32_t KBS_HUB_UPGRADE_BEGUN = 0x50001;
inline constexpr uint32_t KBS_HUB_UPGRADE_ENDED = 0x50002;
inline constexpr uint32_t KBS_HUB_UPGRADE_PROGRESS = 0x50003;
inline constexpr uint32_t KBS_HUB_UPGRADE_FAILED = 0x60000;
inline constexpr uint32_t KBS_HUB_LINK_FAILED = 0xFF0000;

// The u32 at byte `offset` of a block.
inline uint32_t KBSBlockWord(const void* block, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
    return value;
}

// Receives the hub radio's own firmware events during Setup; it frees nothing of them.
class KBSHubProtocolSetupCallback {
public:
    virtual ~KBSHubProtocolSetupCallback() = default;
    virtual void OnSetupEvent(const void* block) = 0;
};

class KBSHubProtocol : public KOSInterface {
public:
    // Sets the hub on `link` up. `info` receives a KOSList with one KOSData of four u32 (the
    // firmware version's major, minor, build & 0x3FFF, 0), one reference to the caller.
    virtual bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info,
                       KBSHubProtocolSetupCallback* callback) = 0;
    virtual bool Close() = 0;
    // The event code (0: nothing, no block); the block goes back through FreeEvent.
    virtual uint32_t ReadEvent(void** block) = 0;
    virtual void FreeEvent(void* block) = 0;
    virtual bool SendCommand(const void* block) = 0;
};
