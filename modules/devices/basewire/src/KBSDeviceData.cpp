#include "KBSDeviceData.h"

#include <algorithm>

#include "KBSHubLog.h"

namespace {
constexpr uint32_t kStateSettleMs = 5000;
constexpr uint32_t kMaxFirmwareErrors = 5;
} // namespace

KBSDeviceData::KBSDeviceData(uint32_t product, uint32_t device, KBSHubClock* clock)
    : productId(product), deviceId(device), m_clock(clock), m_stateTime(clock->Now()), m_lastPoll(m_stateTime)
{
}

void KBSDeviceData::SetPoll()
{
    std::lock_guard lock(m_mutex);
    if (m_pollCount++ % 300 == 0)
        KBSHubLog(KOS_LOG_PROGRESS, "KBSDeviceData::SetPoll",
                  u"Poll Received from ProductID:%X, DeviceID:%X, Addr:%X, Options:%X", productId, deviceId, m_address,
                  m_options);
    m_lastPoll = m_clock->Now();
}

bool KBSDeviceData::IsMessageValid(const uint8_t* frame)
{
    SetPoll();
    std::lock_guard lock(m_mutex);
    const uint16_t source = static_cast<uint16_t>(frame[7] | (frame[8] << 8));
    if (m_state == KBS_STATE_DEFECTIVE) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceData::IsMessageValid",
                  u"Message dropped for Defective ProductID:%X, DeviceID:%X, Src Addr:%X CmdGrp:%X MsgID:%X",
                  productId, deviceId, source, frame[9], frame[10]);
        return false;
    }
    const uint16_t previous = m_lastSequence;
    m_lastSequence = frame[2];
    if ((m_options & KBS_OPTION_DROP_REPEATED_SEQUENCE) != 0 && previous == frame[2]) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceData::IsMessageValid",
                  u"Seq. Num %d repeated for ProductID:%X, DeviceID:%X, Src Addr:%X CmdGrp:%X MsgID:%X", frame[2],
                  productId, deviceId, source, frame[9], frame[10]);
        return false;
    }
    if ((m_options & KBS_OPTION_DROP_REPEATED_MESSAGE) != 0) {
        std::array<uint8_t, 115> message{};
        const uint32_t n = std::min<uint32_t>(frame[11] + 3u, 115);
        std::copy_n(frame + 9, n, message.begin());
        const bool repeated = message == m_lastMessage;
        m_lastMessage = message;
        if (repeated) {
            KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceData::IsMessageValid",
                      u"Msg repeated for ProductID:%X, DeviceID:%X, Src Addr:%X CmdGrp:%X MsgID:%X", productId,
                      deviceId, source, frame[9], frame[10]);
            return false;
        }
    }
    return true;
}

int KBSDeviceData::GetAction()
{
    std::lock_guard lock(m_mutex);
    const uint32_t now = m_clock->Now();
    if (now - m_lastPoll > m_pollTimeout || (m_disconnect && (m_state & 0xF000) != 0)) {
        KBSHubLog(KOS_LOG_FAILURE, "KBSDeviceData::GetAction",
                  u"Disconnect Device ProductID:%X, DeviceID:%X, Addr:%X, CurrentTime:%d, LastPollTime:%d, "
                  u"PollTimeOut:%d, Disconnect:%d, DeviceState:%X",
                  productId, deviceId, m_address, now, m_lastPoll, m_pollTimeout, m_disconnect ? 1 : 0, m_state);
        return KBS_ACTION_DISCONNECT;
    }
    if (now - m_stateTime <= kStateSettleMs) return KBS_ACTION_NONE;
    m_stateTime = now;
    switch (m_state) {
    case KBS_STATE_ADDRESSED: m_state = KBS_STATE_IDLE; return KBS_ACTION_NONE;
    case KBS_STATE_WIRED_UPGRADE: return KBS_ACTION_WIRED_UPGRADE;
    case KBS_STATE_WAITING: return KBS_ACTION_GO_ON;
    case KBS_STATE_DEFECTIVE: return KBS_ACTION_DEFECTIVE;
    default: return KBS_ACTION_NONE;
    }
}

int KBSDeviceData::GetBindAction(bool boundHere)
{
    SetPoll();
    std::lock_guard lock(m_mutex);
    switch (m_state) {
    case KBS_STATE_IDLE:
    case KBS_STATE_BIND_ASKED:
        if (boundHere) return KBS_BIND_ACCEPT;
        StoreState(KBS_STATE_BIND_ASKED);
        return KBS_BIND_ASK_HOST;
    case KBS_STATE_BIND_ACCEPTED: return KBS_BIND_ACCEPT;
    case KBS_STATE_CONNECTED:
    case KBS_STATE_CHECKING: return KBS_BIND_REMOVE;
    case KBS_STATE_UNBINDING:
    case KBS_STATE_PROGRAMMED: StoreState(KBS_STATE_IDLE); return KBS_BIND_ACCEPT;
    default: return KBS_BIND_IGNORE;
    }
}

void KBSDeviceData::StoreState(uint32_t state)
{
    if (m_state == KBS_STATE_DEFECTIVE) return;
    m_state = state;
    m_stateTime = m_clock->Now();
}

void KBSDeviceData::CountFirmwareError()
{
    if (m_state == KBS_STATE_DEFECTIVE) return;
    StoreState(++m_firmwareErrors > kMaxFirmwareErrors ? KBS_STATE_DEFECTIVE : KBS_STATE_PROGRAMMED);
}

void KBSDeviceData::SetState(uint32_t state)
{
    std::lock_guard lock(m_mutex);
    if (m_state == KBS_STATE_DEFECTIVE) return;
    if (state == KBS_STATE_PROGRAMMED) {
        CountFirmwareError();
        return;
    }
    if (state == KBS_STATE_CONNECTED) m_firmwareErrors = 0;
    StoreState(state);
}

void KBSDeviceData::SetAddress(uint16_t address)
{
    std::lock_guard lock(m_mutex);
    m_address = address;
    StoreState(KBS_STATE_ADDRESSED);
}

void KBSDeviceData::SetTimeouts(uint32_t pollTimeout, uint32_t pollRequestTimeout, uint32_t replyTimeout)
{
    std::lock_guard lock(m_mutex);
    m_pollTimeout = pollTimeout != 0 ? pollTimeout : 4500;
    m_pollRequestTimeout = pollRequestTimeout != 0 ? pollRequestTimeout : 4500;
    m_replyTimeout = replyTimeout != 0 ? replyTimeout : 600;
}

void KBSDeviceData::SetUpgrading(bool upgrading)
{
    std::lock_guard lock(m_mutex);
    m_upgrading = upgrading;
    if (!upgrading) CountFirmwareError();
}

void KBSDeviceData::ModifyOptions(uint32_t set, uint32_t clear)
{
    std::lock_guard lock(m_mutex);
    m_options = (m_options | set) & ~clear;
}

void KBSDeviceData::SetDisconnect()
{
    std::lock_guard lock(m_mutex);
    m_disconnect = true;
}

void KBSDeviceData::SetFirmware(uint32_t index, KBSFirmware* image)
{
    std::lock_guard lock(m_mutex);
    m_firmware[index] = image;
}

uint16_t KBSDeviceData::Address()
{
    std::lock_guard lock(m_mutex);
    return m_address;
}

uint32_t KBSDeviceData::State()
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

uint32_t KBSDeviceData::Options()
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

bool KBSDeviceData::Upgrading()
{
    std::lock_guard lock(m_mutex);
    return m_upgrading;
}

void KBSDeviceData::Timeouts(uint32_t* pollRequestTimeout, uint32_t* replyTimeout)
{
    std::lock_guard lock(m_mutex);
    *pollRequestTimeout = m_pollRequestTimeout;
    *replyTimeout = m_replyTimeout;
}
