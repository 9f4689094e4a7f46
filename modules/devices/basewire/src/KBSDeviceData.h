// KBSDeviceData: what the hub protocol knows of one radio device behind the hub: its address,
// last poll, time-outs, the last frame seen (to drop repeats) and the state of its binding and
// firmware check. Every field is guarded by the object's own lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "KBSFirmware.h"
#include "KBSHubClock.h"
#include "kdk/KDKPtr.h"

// Device states.
inline constexpr uint32_t KBS_STATE_IDLE = 0;
inline constexpr uint32_t KBS_STATE_BIND_ASKED = 1;
inline constexpr uint32_t KBS_STATE_BIND_ACCEPTED = 2;
inline constexpr uint32_t KBS_STATE_ADDRESSED = 4;
inline constexpr uint32_t KBS_STATE_CONNECTED = 0xF000;
inline constexpr uint32_t KBS_STATE_UNBINDING = 0xF001;
inline constexpr uint32_t KBS_STATE_CHECKING = 0xF002;
inline constexpr uint32_t KBS_STATE_PROGRAMMED = 0xF003;
inline constexpr uint32_t KBS_STATE_WIRED_UPGRADE = 0xF004;
inline constexpr uint32_t KBS_STATE_WAITING = 0xF005;
inline constexpr uint32_t KBS_STATE_DEFECTIVE = 0xF0000000;

// Options.
inline constexpr uint32_t KBS_OPTION_DROP_REPEATED_MESSAGE = 0x1;
inline constexpr uint32_t KBS_OPTION_DROP_REPEATED_SEQUENCE = 0x2;

// GetAction answers.
inline constexpr int KBS_ACTION_NONE = 0;
inline constexpr int KBS_ACTION_DISCONNECT = 1;
inline constexpr int KBS_ACTION_WIRED_UPGRADE = 4;
inline constexpr int KBS_ACTION_DEFECTIVE = 5;
inline constexpr int KBS_ACTION_GO_ON = 6;

// GetBindAction answers.
inline constexpr int KBS_BIND_IGNORE = 0;
inline constexpr int KBS_BIND_REMOVE = 1;
inline constexpr int KBS_BIND_ASK_HOST = 2;
inline constexpr int KBS_BIND_ACCEPT = 3;

class KBSDeviceData {
public:
    KBSDeviceData(uint32_t productId, uint32_t deviceId, KBSHubClock* clock);

    const uint32_t productId;
    const uint32_t deviceId;

    void SetPoll();
    bool IsMessageValid(const uint8_t* frame);
    int GetAction();
    int GetBindAction(bool boundHere);
    void SetState(uint32_t state);
    void SetAddress(uint16_t address);
    // 0 keeps the default of each.
    void SetTimeouts(uint32_t pollTimeout, uint32_t pollRequestTimeout, uint32_t replyTimeout);
    void SetUpgrading(bool upgrading);
    void ModifyOptions(uint32_t set, uint32_t clear);
    void SetDisconnect();
    // The image found for firmware component `index` at the last check (replaces an older one).
    void SetFirmware(uint32_t index, KBSFirmware* image);

    uint16_t Address();
    uint32_t State();
    uint32_t Options();
    bool Upgrading();
    void Timeouts(uint32_t* pollRequestTimeout, uint32_t* replyTimeout);

private:
    void StoreState(uint32_t state);
    void CountFirmwareError();

    std::recursive_mutex m_mutex;
    KBSHubClock* m_clock;
    uint16_t m_address = 0;
    uint32_t m_state = KBS_STATE_IDLE;
    uint32_t m_stateTime;
    bool m_disconnect = false;
    uint32_t m_lastPoll;
    uint32_t m_pollCount = 0;
    uint32_t m_pollTimeout = 4500;
    uint32_t m_pollRequestTimeout = 4500;
    uint32_t m_replyTimeout = 600;
    uint16_t m_lastSequence = 0xFFFF;
    uint32_t m_options = KBS_OPTION_DROP_REPEATED_SEQUENCE;
    bool m_upgrading = false;
    uint32_t m_firmwareErrors = 0;
    std::array<uint8_t, 115> m_lastMessage{};
    std::map<uint32_t, KDKPtr<KBSFirmware>> m_firmware;
};
