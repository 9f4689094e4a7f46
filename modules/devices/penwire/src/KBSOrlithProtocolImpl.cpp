#include "KBSOrlithProtocolImpl.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "kdk/KDKCore.h"
#include "kpl/format.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

constexpr uint32_t kPenIoTimeoutMs = 250;
constexpr uint32_t kHoldMs = 1500;
constexpr int kWriteTries = 2;
constexpr int kPumpTries = 4;

class SystemPenClock final : public KBSPenClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        if (KDKThreadManager.IsValid())
            KDKThreadManager->Sleep(milliseconds);
        else
            kpl::Sleep(milliseconds);
    }
    uint32_t Now() override { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : kpl::GetTickCount(); }
};

std::mutex g_penLogMutex;
std::function<void(const std::u16string&)> g_penLogHook;

void PenLog(uint32_t level, const char* function, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string line = kpl::FormatV(format, args);
    va_end(args);
    {
        std::lock_guard lock(g_penLogMutex);
        if (g_penLogHook) g_penLogHook(line);
    }
    if (KDKDebug.IsValid()) KDKDebug->Log("penwire", 0, function, level, KOS_LOG_RING, 0, nullptr, u"%ls", line.c_str());
}

int32_t PenNumber(uint8_t id)
{
    switch (id) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 4;
    case 4: return 3;
    case 5: return 6;
    case 6: return 7;
    case 7: return 8;
    case 8: return 9;
    case 64: return 10;
    case 129: return 1;
    default: return 0;
    }
}

int32_t ToolFlags(uint8_t id, uint8_t state)
{
    int32_t flags = (state & 1) != 0 ? 2 : 0;
    if (id == 128 || id == 129) {
        if ((state & 2) != 0) flags |= 4;
        if ((state & 4) != 0) flags |= 8;
    }
    return flags;
}

float Hundredths(const uint8_t* p) { return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 100.0f; }

// Button masks and their codes, in the order they are looked at.
constexpr std::array<std::pair<uint16_t, int32_t>, 5> kButtons{
    {{0x100, 0x40000}, {0x200, 0x40002}, {0x02, 0}, {0x04, 1}, {0x08, 2}}};

} // namespace

KBSPenClock* KBSPenSystemClock()
{
    static SystemPenClock clock;
    return &clock;
}

void KBSOrlithProtocolImpl::SetLogHook(std::function<void(const std::u16string&)> hook)
{
    std::lock_guard lock(g_penLogMutex);
    g_penLogHook = std::move(hook);
}

KBSOrlithProtocolImpl::KBSOrlithProtocolImpl()
{
    if (KDKEventFactory.IsValid()) {
        m_eventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_ORLITH);
        KDKEventFactory->CreateEventSource(static_cast<KBSProtocol*>(this), nullptr, &m_source);
    }
}

KBSOrlithProtocolImpl::~KBSOrlithProtocolImpl() { Close(); }

uint32_t KBSOrlithProtocolImpl::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t KBSOrlithProtocolImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KBSOrlithProtocolImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KBSProtocol || *id == IID_KOSInterface)
        *out = static_cast<KBSProtocol*>(this);
    else if (*id == IID_KCSOrlith)
        *out = static_cast<KCSOrlith*>(this);
    else
        return false;
    AddRef();
    return true;
}

bool KBSOrlithProtocolImpl::WritePacket(std::vector<uint8_t> packet)
{
    if (!m_io.IsValid()) return false;
    if (packet.size() < 4) packet.resize(4, 0);
    uint32_t position = 0;
    for (int tries = kWriteTries; tries > 0; --tries) {
        uint32_t written = 0;
        const bool ok = m_io->Write(packet.data() + position, 1, static_cast<uint32_t>(packet.size()) - position, &written);
        if (!ok && m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT) return false;
        position += written;
        if (position >= packet.size()) return true;
        if (written == 0) m_clock->Sleep(250);
    }
    return false;
}

// Reads `length` bytes in at most three reads; false when they did not all come.
bool KBSOrlithProtocolImpl::ReadFully(uint8_t* buffer, uint32_t length)
{
    uint32_t position = 0;
    for (int attempt = 0; attempt < 3 && position < length; ++attempt) {
        uint32_t got = 0;
        if (m_io->Read(buffer + position, 1, length - position, &got))
            position += std::min(got, length - position);
        else if (m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT)
            return false;
    }
    return position >= length;
}

KBSOrlithProtocolImpl::Packet KBSOrlithProtocolImpl::ReadPacket(std::vector<uint8_t>& packet)
{
    if (!m_io.IsValid()) return Packet::LinkError;
    uint8_t header[3];
    uint32_t position = 0;
    for (int attempt = 0; attempt < 3 && position < 3; ++attempt) {
        uint32_t got = 0;
        if (m_io->Read(header + position, 1, 3 - position, &got))
            position += std::min(got, 3 - position);
        else if (m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT)
            return Packet::LinkError;
    }
    if (position < 3) return Packet::None;
    packet.assign(header, header + 3);
    packet.resize(3u + header[2]);
    if (header[2] > 0 && !ReadFully(packet.data() + 3, header[2])) return Packet::LinkError;
    if (packet.size() < 4) packet.resize(4, 0);
    return Packet::Read;
}

bool KBSOrlithProtocolImpl::PumpPackets(int tries)
{
    for (; tries > 0; --tries) {
        std::vector<uint8_t> packet;
        const Packet got = ReadPacket(packet);
        if (got == Packet::LinkError) return false;
        if (got == Packet::Read) {
            int32_t pen = 0, flags = 0;
            float point[2] = {};
            Dispatch(packet, &pen, &flags, point);
            return true;
        }
    }
    return false;
}

bool KBSOrlithProtocolImpl::Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info)
{
    if (info != nullptr) *info = nullptr;
    m_io.Release();
    if (link == nullptr || !link->GetIO(&m_io) || !m_io.IsValid() || !m_io->IsOpen()) {
        m_io.Release();
        return false;
    }
    m_io->SetTimeout(kPenIoTimeoutMs);
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_info);
    m_infoRecords.clear();
    m_productId = m_deviceId = 0;
    bool ok = WritePacket({0x01, 0xC3, 0x00, 0x00});
    while (ok && (m_productId == 0 || m_deviceId == 0)) ok = PumpPackets(kPumpTries);
    if (ok) {
        m_handshake = false;
        SetReporting(1);
        while (ok && !m_handshake) ok = PumpPackets(kPumpTries);
    }
    if (!ok) {
        PenLog(KOS_LOG_FAILURE, "KBSOrlithProtocolImpl::Setup", u"Orlith Setup Failed");
        Close();
        return false;
    }
    *productId = static_cast<int32_t>(m_productId);
    *deviceId = static_cast<int32_t>(m_deviceId);
    if (info != nullptr && m_info.IsValid()) {
        *info = m_info.Get();
        (*info)->AddRef();
    }
    m_info.Release();
    PenLog(KOS_LOG_PROGRESS, "KBSOrlithProtocolImpl::Setup", u"Orlith Setup Complete");
    return true;
}

bool KBSOrlithProtocolImpl::Close()
{
    m_io.Release();
    m_penStates.clear();
    m_buttons = 0;
    m_productId = m_deviceId = 0;
    m_info.Release();
    m_handshake = false;
    m_holdTick = 0;
    return true;
}

int32_t KBSOrlithProtocolImpl::ReadEvent(int32_t* penOrCode, int32_t* flags, float point[2])
{
    if (!m_pending.empty()) {
        const Pending p = m_pending.back();
        m_pending.pop_back();
        *penOrCode = p.penOrCode;
        *flags = p.flags;
        point[0] = p.x;
        point[1] = p.y;
        return p.result;
    }
    std::vector<uint8_t> packet;
    const Packet got = ReadPacket(packet);
    if (got == Packet::LinkError) {
        *penOrCode = 0;
        return KBS_EVENT_LINK_LOST;
    }
    int32_t result = 0;
    if (got == Packet::Read) result = Dispatch(packet, penOrCode, flags, point);
    if (result == 0) result = IdleButtons(penOrCode);
    return result;
}

int32_t KBSOrlithProtocolImpl::Dispatch(const std::vector<uint8_t>& p, int32_t* penOrCode, int32_t* flags,
                                        float point[2])
{
    const uint32_t n = p[2]; // payload bytes actually read: p.size() >= 3 + n
    if (p[0] == 1) {
        if (p[1] == 3 && n >= 8 && n >= 8u + 8u * (p[10] & 0x0F)) DeviceInformation(p);
        return 0;
    }
    if (p[0] != 2) return 0;
    switch (p[1]) {
    case 0x00:
        if (n >= 2) m_versionA = {p[3], p[4], 0, 0};
        return 0;
    case 0x03:
        if (n >= 2) m_versionB = {p[3], p[4], 0, 0};
        return 0;
    case 0x02: {
        if (n < 1) return 0;
        m_reportingState = p[3] == 0 ? 0 : p[3] == 1 ? 1 : -1;
        int32_t value = m_reportingState;
        std::vector<uint8_t> fields(4);
        std::memcpy(fields.data(), &value, 4);
        Cast(2, fields);
        return 0;
    }
    case 0x04: return n >= 6 ? PenState(p, penOrCode, flags, point) : 0;
    case 0x06: return n >= 6 && n >= 6u + 2u * (p[4] >> 5) ? PenData(p, penOrCode, flags, point) : 0;
    case 0x07:
    case 0x10:
    case 0x11: {
        std::vector<uint8_t> fields(4);
        const int32_t count = static_cast<int32_t>(n + 2);
        std::memcpy(fields.data(), &count, 4);
        fields.insert(fields.end(), p.begin() + 1, p.begin() + 3 + n);
        Cast(3, fields);
        return 0;
    }
    case 0x09: return n >= 3 ? Status(p, penOrCode) : 0;
    case 0x0F:
        if (n >= 2) Acknowledgement(p);
        return 0;
    default: return 0;
    }
}

void KBSOrlithProtocolImpl::DeviceInformation(const std::vector<uint8_t>& p)
{
    m_productId = 0x01000000u | (static_cast<uint32_t>(p[5]) << 16) | (static_cast<uint32_t>(p[4]) << 8) | p[3];
    std::memcpy(&m_deviceId, p.data() + 6, 4);
    if (!m_info.IsValid()) return;
    m_info->Clear();
    for (uint32_t i = 0; i < (p[10] & 0x0Fu); ++i) {
        const uint8_t* entry = p.data() + 11 + 8 * i;
        const int32_t record[4] = {entry[0], entry[1], (entry[2] | (entry[3] << 8)) & 0x3FFF, 0};
        KDKPtr<KOSData> data;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateData(record, sizeof record, false, &data))
            m_info->AddTail(data.Get());
    }
}

int32_t KBSOrlithProtocolImpl::PenState(const std::vector<uint8_t>& p, int32_t* penOrCode, int32_t* flags,
                                        float point[2])
{
    const uint8_t id = p[3];
    const uint8_t state = p[4] & 7;
    const float x = Hundredths(&p[5]);
    const float y = Hundredths(&p[7]);
    const auto found = m_penStates.find(id);
    const uint8_t old = found != m_penStates.end() ? found->second : 0;
    if (old == 0 && state == 0) return 0;
    m_expectedSequence = 1;
    m_penStates[id] = state;
    *penOrCode = PenNumber(id);
    *flags = ToolFlags(id, state);
    point[0] = x;
    point[1] = y;
    if (old == 0) return KBS_EVENT_PEN_DOWN;
    if (state != 0) return KBS_EVENT_PEN_MOVE;
    // The up follows on the next call; this one moves to the point with the old state.
    m_pending.push_back({KBS_EVENT_PEN_UP, *penOrCode, *flags, x, y});
    *flags = ToolFlags(id, old);
    return KBS_EVENT_PEN_MOVE;
}

int32_t KBSOrlithProtocolImpl::PenData(const std::vector<uint8_t>& p, int32_t* penOrCode, int32_t* flags,
                                       float point[2])
{
    const uint8_t id = p[3];
    const auto found = m_penStates.find(id);
    if (found == m_penStates.end() || found->second == 0) return 0;
    const int32_t pen = PenNumber(id);
    const int32_t tool = ToolFlags(id, found->second);
    float x = Hundredths(&p[5]);
    float y = Hundredths(&p[7]);
    const int32_t sequence = p[4] & 0x1F;
    const int32_t count = p[4] >> 5;
    if (sequence != m_expectedSequence) {
        int32_t missing = (sequence - m_expectedSequence + 32) % 32;
        if (missing > count) {
            PenLog(KOS_LOG_FAILURE, "KBSOrlithProtocolImpl::HandlePenData", u"%d PenData packets lost, only %d delta points",
                   missing, count);
            missing = count;
        }
        for (int32_t i = 0; i < missing; ++i) {
            m_pending.push_back({KBS_EVENT_PEN_MOVE, pen, tool, x, y});
            x -= static_cast<float>(static_cast<int8_t>(p[9 + 2 * i])) / 100.0f;
            y -= static_cast<float>(static_cast<int8_t>(p[10 + 2 * i])) / 100.0f;
        }
    }
    m_expectedSequence = (sequence + 1) % 32;
    *penOrCode = pen;
    *flags = tool;
    point[0] = x;
    point[1] = y;
    return KBS_EVENT_PEN_MOVE;
}

int32_t KBSOrlithProtocolImpl::Status(const std::vector<uint8_t>& p, int32_t* penOrCode)
{
    static constexpr int32_t kLow[4] = {0x1, 0x2, 0x4, 0x8};
    static constexpr int32_t kHigh[4] = {0x10, 0x20, 0x40, 0};
    int32_t word = kLow[p[3] & 3] | kHigh[(p[3] & 0xC0) >> 6];
    if ((p[4] & 3) == 1) word |= 0x100;
    if ((p[4] & 3) == 2) word |= 0x200;
    switch (p[5] & 0x1F) {
    case 1: word |= 0x1000; break;
    case 2: word |= 0x10000; break;
    case 4: word |= 0x20000; break;
    case 8: word |= 0x40000; break;
    case 16: word |= 0x100000; break;
    default: break;
    }
    m_statusWord = word;
    std::vector<uint8_t> fields(4);
    std::memcpy(fields.data(), &word, 4);
    Cast(1, fields);
    if (p[4] == 0xFF && p[5] == 0xFF) return 0; // an idle report: the caller runs the hold check
    return Buttons(p[4], p[5], penOrCode);
}

void KBSOrlithProtocolImpl::Acknowledgement(const std::vector<uint8_t>& p)
{
    const uint8_t command = p[3];
    const uint8_t status = p[4];
    if (command == 0x81 && status == 0) m_handshake = true;
    std::vector<uint8_t> fields(4);
    const int32_t minusOne = -1;
    std::memcpy(fields.data(), &minusOne, 4);
    if (command == 0xC2) {
        m_reportingState = -1;
        Cast(2, fields);
        return;
    }
    if (command == 0xC9) {
        m_statusWord = -1;
        Cast(1, fields);
        return;
    }
    int32_t code;
    switch (command) {
    case 0x81: code = 0; break;
    case 0x85: code = 0x100; break;
    case 0x97: code = 0x101; break;
    case 0x8E: code = 0x1000; break;
    case 0x51:
    case 0xD0:
    case 0xD1: code = command; break;
    default: return;
    }
    std::memcpy(fields.data(), &code, 4);
    if (status == 0) {
        Cast(0, fields);
        return;
    }
    fields.insert(fields.end(), {status, 0, 0, 0});
    const uint32_t n = p[2] >= 2 ? p[2] - 2u : 0;
    const auto count = static_cast<int32_t>(n);
    fields.resize(fields.size() + 4);
    std::memcpy(fields.data() + 8, &count, 4);
    fields.insert(fields.end(), p.begin() + 5, p.begin() + 5 + n);
    Cast(0x100, fields); // group 0, code 1
}

int32_t KBSOrlithProtocolImpl::Buttons(uint8_t high, uint8_t low, int32_t* penOrCode)
{
    const auto state = static_cast<uint16_t>((high << 8) | low);
    const uint16_t old = m_buttons;
    m_buttons = state;
    const uint32_t now = m_clock->Now();
    for (const auto& [mask, code] : kButtons) {
        if (((old ^ state) & mask) == 0) continue;
        const bool hold = code == 0x40000 || code == 0x40002;
        if ((state & mask) != 0) {
            if (hold) m_holdTick = now;
            continue;
        }
        if (hold) m_holdTick = 0;
        *penOrCode = code == 0x40002 && Override() ? 0 : code;
        return KBS_EVENT_COMMAND;
    }
    return 0;
}

int32_t KBSOrlithProtocolImpl::IdleButtons(int32_t* penOrCode)
{
    if (m_holdTick == 0 || m_clock->Now() - m_holdTick <= kHoldMs) return 0;
    m_holdTick = 0;
    for (const auto& [mask, code] : kButtons) {
        if ((m_buttons & mask) == 0) continue;
        m_buttons = static_cast<uint16_t>(m_buttons & ~mask);
        if (code == 0x40000) {
            *penOrCode = 0x30001;
            return KBS_EVENT_COMMAND;
        }
        if (code == 0x40002 && Override()) {
            *penOrCode = 1;
            return KBS_EVENT_COMMAND;
        }
    }
    return 0;
}

// `group` 0x100 stands for group 0, code 1.
void KBSOrlithProtocolImpl::Cast(uint32_t group, const std::vector<uint8_t>& fields)
{
    if (m_eventsEnabled != 1 || !m_source.IsValid() || !KDKEventFactory.IsValid()) return;
    const uint32_t code = group == 0x100 ? 1 : 0;
    if (group == 0x100) group = 0;
    std::vector<uint8_t> record(sizeof(KOS_EVENT_DATA) + fields.size());
    KOS_EVENT_DATA header{};
    header.size = static_cast<uint32_t>(record.size());
    header.code = KOSMakeEventCode(m_eventType, group, code);
    header.context = m_source.Get();
    header.accessor = KOSEventAccessor;
    std::memcpy(record.data(), &header, sizeof header);
    if (!fields.empty()) std::memcpy(record.data() + sizeof header, fields.data(), fields.size());
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(reinterpret_cast<const KOS_EVENT_DATA*>(record.data()), &event))
        m_source->Cast(event.Get());
}

bool KBSOrlithProtocolImpl::SetReporting(int32_t on)
{
    if (on != 0 && on != 1) return false;
    if (!WritePacket({0x02, 0x81, 0x01, static_cast<uint8_t>(on)})) return false;
    m_reportingState = on;
    return true;
}

bool KBSOrlithProtocolImpl::RequestReportingState() { return WritePacket({0x02, 0xC2, 0x00, 0x00}); }
bool KBSOrlithProtocolImpl::RequestStatus() { return WritePacket({0x02, 0xC9, 0x00, 0x00}); }
bool KBSOrlithProtocolImpl::SetParameter(uint8_t value) { return WritePacket({0x02, 0x85, 0x01, value}); }

bool KBSOrlithProtocolImpl::SendCommand(uint8_t command, const uint8_t* data, uint8_t count)
{
    if (count > 112) return false;
    std::vector<uint8_t> packet{0x02, command, count};
    if (count > 0) packet.insert(packet.end(), data, data + count);
    return WritePacket(std::move(packet));
}

bool KBSOrlithProtocolImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}
