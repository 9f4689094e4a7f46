#include "KBSProtocolImpl.h"

#include <algorithm>
#include <cstring>

#include "KBSProtocolFactoryImpl.h"
#include "KBSStoredInk.h"
#include "KCSDownloadWindow.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

namespace {

// A link time-out (KOS_IO_ERROR_TIMEOUT) means nothing arrived yet.
constexpr uint32_t kTimeout = 2;
constexpr uint32_t kRetryMs = 10;
constexpr uint32_t kAnswerMs = 25000;
constexpr uint32_t kHoldMs = 1500;
constexpr int kWriteTries = 9;

class SystemClock final : public KBSBarClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        if (KDKThreadManager.IsValid()) KDKThreadManager->Sleep(milliseconds);
    }
    uint32_t Now() override { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : 0; }
};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

} // namespace

KBSBarClock* KBSBarSystemClock()
{
    static SystemClock clock;
    return &clock;
}

KBSProtocolImpl::KBSProtocolImpl(KBSProtocolFactoryImpl* factory, KBSBarClock* clock)
    : m_factory(factory), m_clock(clock != nullptr ? clock : KBSBarSystemClock())
{
    if (m_factory != nullptr) m_factory->AddRef();
    m_buttons.fill(0);
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventSource(static_cast<KBSProtocol*>(this), nullptr, &m_events);
        m_storageType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE);
        m_lostType = KDKEventFactory->GetEventType(&KBS_EVENT_TYPE_LINK_LOST);
        m_testType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_ENVIRONMENTAL_TEST);
    }
    if (KDKThreadFactory.IsValid()) KDKThreadFactory->CreateThreadEvent(false, false, &m_answer);
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateTranslation(0, 0, &m_transform);
}

KBSProtocolImpl::~KBSProtocolImpl()
{
    Close();
    if (m_factory != nullptr) m_factory->Release();
}

uint32_t KBSProtocolImpl::AddRef() { return static_cast<uint32_t>(++m_refs); }

uint32_t KBSProtocolImpl::Release()
{
    const int32_t n = --m_refs;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KBSProtocolImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KBSProtocol || *id == IID_KOSInterface)
        *out = static_cast<KBSProtocol*>(this);
    else if (*id == IID_KCSLocalStorage)
        *out = static_cast<KCSLocalStorage*>(this);
    else if (*id == IID_KCSEnvironmentalTest)
        *out = static_cast<KCSEnvironmentalTest*>(this);
    else if (*id == IID_KCSTrevik)
        *out = static_cast<KCSTrevik*>(this);
    else if (*id == IID_KCSDeviceSettings)
        *out = static_cast<KCSDeviceSettings*>(this);
    else
        return false;
    AddRef();
    return true;
}

// ---- link access ----

KDKPtr<KOSIO> KBSProtocolImpl::TakeIO()
{
    std::lock_guard lock(m_lock);
    return m_io;
}

bool KBSProtocolImpl::WritePacket(KOSIO* io, const uint8_t* p, uint32_t n, int tries)
{
    if (io == nullptr) return false;
    if (n == 0) n = KBSPacketLength(p[0]);
    for (;;) {
        uint32_t written = 0;
        const bool ok = io->Write(p, 1, std::min<uint32_t>(n, 8), &written);
        if (ok && written == n) return true;
        if (ok && written > 0 && written < n) {
            if (tries == 0) return false;
            p += written;
            n -= written;
            --tries;
            continue;
        }
        if (!ok && io->GetLastError() != kTimeout) return false;
        m_clock->Sleep(kRetryMs);
        if (tries == 0) return false;
        --tries;
    }
}

bool KBSProtocolImpl::SendBytes(KOSIO* io, std::vector<uint8_t> content)
{
    content.push_back(KBSCheckByte(content.data(), static_cast<uint32_t>(content.size())));
    return WritePacket(io, content.data(), static_cast<uint32_t>(content.size()), kWriteTries);
}

bool KBSProtocolImpl::Send(std::initializer_list<uint8_t> content)
{
    const KDKPtr<KOSIO> io = TakeIO();
    return io.IsValid() && SendBytes(io.Get(), std::vector<uint8_t>(content));
}

bool KBSProtocolImpl::FillRing(KOSIO* io, KBSPacketRing& ring, int tries, uint32_t wanted)
{
    wanted = std::min<uint32_t>(wanted, 128);
    for (;;) {
        if (tries == -1) return true;
        --tries;
        if (ring.Fill() >= wanted) return true;
        uint8_t buffer[8];
        uint32_t got = 0;
        const bool ok = io->Read(buffer, 1, sizeof buffer, &got);
        if (ok && got > 0) {
            for (uint32_t i = 0; i < got && i < sizeof buffer; ++i) {
                ring.bytes[ring.write] = buffer[i];
                ring.write = (ring.write + 1) & 0xFF;
            }
            if (ring.Fill() < wanted) continue;
            return true;
        }
        if (!ok && io->GetLastError() != kTimeout) return false;
        m_clock->Sleep(kRetryMs);
    }
}

bool KBSProtocolImpl::EnsureFrame(KBSPacketRing& ring, KOSIO* io, bool patient)
{
    if (ring.Fill() == 0) {
        if (!FillRing(io, ring, patient ? 10 : 0, 1)) return false;
        if (ring.Fill() == 0) return true;
    }
    return FillRing(io, ring, 10, KBSPacketLength(ring.bytes[ring.read]));
}

const uint8_t* KBSProtocolImpl::ReadFrame(KBSPacketRing& ring)
{
    const uint32_t count = ring.Fill();
    if (count == 0) return nullptr;
    const uint32_t length = KBSPacketLength(ring.bytes[ring.read]);
    if (count < length) return nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        ring.frame[i] = ring.bytes[ring.read];
        ring.read = (ring.read + 1) & 0xFF;
    }
    if (KBSCheckByte(ring.frame.data(), length - 1) != ring.frame[length - 1]) {
        // A broken frame reads as status 5, which restarts the link.
        static constexpr uint8_t kStatus5[4] = {0x92, 0x05, 0x00, 0x97};
        std::memcpy(ring.frame.data(), kStatus5, sizeof kStatus5);
    }
    return ring.frame.data();
}

const uint8_t* KBSProtocolImpl::TakeBytes(KBSPacketRing& ring, uint32_t max, uint32_t* count)
{
    *count = std::min(ring.Fill(), max);
    if (*count == 0) return nullptr;
    for (uint32_t i = 0; i < *count; ++i) {
        ring.frame[i] = ring.bytes[ring.read];
        ring.read = (ring.read + 1) & 0xFF;
    }
    return ring.frame.data();
}

void KBSProtocolImpl::DrainFrames(KOSIO* io)
{
    if (!m_ring) return;
    while (EnsureFrame(*m_ring, io, true) && ReadFrame(*m_ring) != nullptr) {
    }
}

// ---- set-up ----

const uint8_t* KBSProtocolImpl::Await(KOSIO* io)
{
    if (!EnsureFrame(*m_ring, io, true)) return nullptr;
    return ReadFrame(*m_ring);
}

bool KBSProtocolImpl::Request(KOSIO* io, std::initializer_list<uint8_t> content, uint8_t answerType,
                              const uint8_t** answer)
{
    if (!SendBytes(io, std::vector<uint8_t>(content))) return false;
    *answer = Await(io);
    return *answer != nullptr && (*answer)[0] == answerType;
}

bool KBSProtocolImpl::ReadParameter(KOSIO* io, uint16_t address, uint8_t length, std::vector<uint8_t>* out)
{
    const uint8_t* f = nullptr;
    const auto hi = static_cast<uint8_t>(address >> 8), lo = static_cast<uint8_t>(address);
    if (!Request(io, {0x13, hi, lo, length}, 0x1B, &f) || f[1] != hi || f[2] != lo || f[3] != length) return false;
    out->assign(f + 4, f + 4 + std::min<uint8_t>(length, 8));
    return true;
}

void KBSProtocolImpl::SetBoardTransform(const std::vector<uint8_t>& r)
{
    const double x1 = (r[0] << 8 | r[1]) / 100.0, y1 = (r[2] << 8 | r[3]) / 100.0;
    const double x2 = (r[4] << 8 | r[5]) / 100.0, y2 = (r[6] << 8 | r[7]) / 100.0;
    const double angle = KBSBoardAngle(x1, y1, x2, y2);
    std::lock_guard lock(m_lock);
    m_identity.boardAngle = angle;
    if (!m_transform.IsValid()) return;
    m_transform->SetIdentity();
    m_transform->Translate(x1, y1);
    m_transform->RotateAt(angle, x1, y1);
}

bool KBSProtocolImpl::Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface**)
{
    *productId = *deviceId = -1;
    if (link == nullptr) return false;
    link->AddRef();
    KDKPtr<KOSIO> io;
    {
        std::lock_guard lock(m_lock);
        m_link.Attach(link);
        link->GetIO(&io);
        m_io = io;
    }
    if (!io.IsValid() || !io->IsOpen()) {
        Close();
        return false;
    }
    m_ring = std::make_unique<KBSPacketRing>();
    bool identified = false;
    for (int attempt = 0; attempt < 5 && !identified; ++attempt) {
        if (!SendBytes(io.Get(), {0x11, 0x55})) {
            if (!ReopenLink()) break;
            io = TakeIO();
            continue;
        }
        if (m_ring->Fill() == 0) FillRing(io.Get(), *m_ring, 0, 1);
        if (m_ring->Fill() > 0) FillRing(io.Get(), *m_ring, 10, KBSPacketLength(m_ring->bytes[m_ring->read]));
        const uint8_t* f = ReadFrame(*m_ring);
        identified = f != nullptr && f[0] == 0x21;
    }
    if (!identified || !SetupSteps(io.Get(), productId, deviceId)) {
        *productId = *deviceId = -1;
        Close();
        return false;
    }
    return true;
}

bool KBSProtocolImpl::SetupSteps(KOSIO* io, int32_t* productId, int32_t* deviceId)
{
    DrainFrames(io);
    const uint8_t* f = nullptr;
    if (!Request(io, {0x53, 0x55, 0x00, 0x00}, 0x92, &f) || f[1] == 2 || f[1] == 3) return false;
    Identity id;
    if (!Request(io, {0x43, 0x55, 0x00, 0x00}, 0x23, &f)) return false;
    id.firmwareGeneration = f[1];
    id.firmwareRevision = f[2];
    const auto pm = KBSPMVersion(f[3]);
    id.pmMajor = pm[0];
    id.pmMinor = pm[1];
    if (!Request(io, {0x33, 0x55, 0x00, 0x00}, 0xE2, &f)) return false;
    id.dspMajor = f[1];
    id.dspMinor = f[2];
    std::vector<uint8_t> data;
    if (!ReadParameter(io, 94, 2, &data)) return false;
    id.scratchpadMinor = data[0] << 8 | data[1];
    if (!ReadParameter(io, 4, 3, &data)) return false;
    id.productId = data[0] << 16 | data[1] << 8 | data[2];
    if (!ReadParameter(io, 0, 4, &data)) return false;
    id.deviceId = static_cast<int32_t>(BigEndian32(data.data()));
    if (!ReadParameter(io, 13, 8, &data)) return false;
    SetBoardTransform(data);
    if (!ReadParameter(io, 77, 1, &data)) return false;
    id.memoryPresent = data[0] == 0;
    if (!Request(io, {0xF1, 0x55}, 0x1E, &f)) return false;
    std::array<int32_t, 14> buttons{};
    for (int i = 0; i < 14; ++i) buttons[i] = KBSButtonCode(f[1 + i]);
    if (!Request(io, {0x52, 0x55, 0x00}, 0x45, &f)) return false;
    const uint32_t stored = BigEndian32(f + 1);
    id.keyValues = id.firmwareGeneration > 3 || (id.firmwareGeneration == 3 && id.dspMinor > 9);
    std::map<uint8_t, uint32_t> keys;
    {
        std::lock_guard lock(m_lock);
        id.boardAngle = m_identity.boardAngle;
        m_identity = id;
        m_buttons = buttons;
        m_capacity = KBS_STORAGE_CAPACITY;
        m_storedSize = stored;
        m_downloaded = 0;
        keys = m_keys;
    }
    if (id.keyValues)
        for (const auto& [key, value] : keys)
            if (!SendBytes(io, {0x25, key, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}))
                return false;
    if (!SendBytes(io, {0x31, 0x55})) return false;
    *productId = id.productId == 0xFFFFFF ? -1 : id.productId;
    *deviceId = id.deviceId;
    return true;
}

bool KBSProtocolImpl::Close()
{
    std::lock_guard lock(m_lock);
    m_link.Release();
    m_io.Release();
    m_ring.reset();
    m_lastParameter.reset();
    return true;
}

bool KBSProtocolImpl::ReopenLink()
{
    KDKPtr<KOSIO> io = TakeIO();
    KDKPtr<KBSConnection> link;
    {
        std::lock_guard lock(m_lock);
        link = m_link;
    }
    if (!io.IsValid() || !io->IsOpen() || !link.IsValid()) return false;
    io->Flush();
    io.Release();
    {
        std::lock_guard lock(m_lock);
        m_io.Release();
    }
    if (link->Close() && link->Open()) link->GetIO(&io);
    if (!io.IsValid()) return false;
    {
        std::lock_guard lock(m_lock);
        m_io = io;
    }
    m_clock->Sleep(3000);
    DrainFrames(io.Get());
    return true;
}

bool KBSProtocolImpl::Restart(bool waitFirst)
{
    if (waitFirst) m_clock->Sleep(3000);
    KDKPtr<KBSConnection> link;
    {
        std::lock_guard lock(m_lock);
        link = m_link;
    }
    Close();
    int32_t productId = -1, deviceId = -1;
    KOSInterface* info = nullptr;
    return link.IsValid() && Setup(link.Get(), &productId, &deviceId, &info) && productId != 0;
}

// ---- events ----

void KBSProtocolImpl::CastRecord(const KOS_EVENT_DATA& record)
{
    KDKPtr<KOSEvent> event;
    if (m_events.IsValid() && KDKEventFactory->CreateEvent(&record, &event)) m_events->Cast(event.Get());
}

void KBSProtocolImpl::CastDisconnect()
{
    CastRecord({sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_lostType, 0, 0), m_events.Get(), KOSEventAccessor});
}

void KBSProtocolImpl::Cast(uint32_t groupAndCode)
{
    CastRecord({sizeof(KOS_EVENT_DATA), KCSEventCode(m_storageType, groupAndCode), m_events.Get(), KOSEventAccessor});
}

void KBSProtocolImpl::CastProgress(uint32_t groupAndCode, uint32_t total, uint32_t done)
{
    KCS_STORAGE_PROGRESS_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(m_storageType, groupAndCode);
    record.context = m_events.Get();
    record.accessor = KOSEventAccessor;
    record.total = total;
    record.done = done;
    CastRecord(record);
}

int32_t KBSProtocolImpl::Buttons(const uint8_t* packet, int32_t* penOrCode)
{
    const uint32_t now = m_clock->Now();
    if (packet != nullptr) {
        const auto state = static_cast<uint16_t>(packet[1] << 8 | packet[2]);
        const uint16_t changed = (state ^ m_buttonState) & 0x3FFF;
        if (changed != 0) {
            int bit = 0;
            while ((changed >> bit & 1) == 0) ++bit;
            if ((state >> bit & 1) != 0) {
                m_holdStart = now == 0 ? 1 : now;
            } else {
                if (!m_holdReported) *penOrCode = m_buttons[bit];
                m_holdStart = 0;
            }
            m_holdReported = false;
        }
        m_buttonState = state;
    } else if (m_holdStart != 0 && now - m_holdStart > kHoldMs && !m_holdReported) {
        // A held button reports once per hold.
        for (int i = 0; i < 14; ++i)
            if (m_buttons[i] == KBS_BUTTON_HOLD && (m_buttonState >> i & 1) != 0) {
                *penOrCode = KBS_BUTTON_HELD;
                m_holdReported = true;
            }
    }
    return *penOrCode != -1 ? KBS_EVENT_COMMAND : KBS_EVENT_NONE;
}

int32_t KBSProtocolImpl::ReadEvent(int32_t* penOrCode, int32_t* flags, float point[2])
{
    *penOrCode = -1;
    if (m_disconnectRequest) {
        CastDisconnect();
        *penOrCode = 0;
        return KBS_EVENT_LINK_LOST;
    }
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid() || !m_ring) {
        CastDisconnect();
        *penOrCode = 0;
        return KBS_EVENT_LINK_LOST;
    }
    KBSPacketRing& ring = *m_ring;
    const uint8_t* f = ReadFrame(ring);
    if (f == nullptr) {
        if (!EnsureFrame(ring, io.Get(), true)) {
            const uint32_t error = io->GetLastError();
            if (error != 0 && error != kTimeout) {
                if (Restart(false)) return KBS_EVENT_NONE;
                CastDisconnect();
                *penOrCode = 0;
                return KBS_EVENT_LINK_LOST;
            }
        } else {
            f = ReadFrame(ring);
        }
    }
    CheckTest(f);
    if (f == nullptr) return Buttons(nullptr, penOrCode);

    auto ack = [&](bool dropAnswer) {
        if (dropAnswer) {
            std::lock_guard lock(m_lock);
            m_lastParameter.reset();
        }
        if (m_answer.IsValid()) m_answer->Set();
        return KBS_EVENT_NONE;
    };
    switch (f[0]) {
    case 0x1B: {
        {
            std::lock_guard lock(m_lock);
            const uint8_t n = std::min<uint8_t>(f[3], 8);
            if (n == 0)
                m_lastParameter.reset();
            else
                m_lastParameter.emplace(f + 4, f + 4 + n);
        }
        return ack(false);
    }
    case 0x22:
        if (f[1] == 1) {
            const KBSPen pen = KBSPenFromByte(f[2]);
            m_pen = pen.pen;
            m_toolFlags = pen.flags;
            if (pen.pen >= 0) m_firstPoint = true;
        }
        return KBS_EVENT_NONE;
    case 0x24: {
        if (m_pen < 0) return KBS_EVENT_NONE;
        KOS_POINTF p{};
        KBSPointFromBytes(f + 1, &p.x, &p.y);
        {
            std::lock_guard lock(m_lock);
            if (m_transform.IsValid()) m_transform->TransformPoint(&p);
        }
        point[0] = p.x;
        point[1] = p.y;
        *penOrCode = m_pen;
        *flags = m_toolFlags;
        const bool first = m_firstPoint;
        m_firstPoint = false;
        return first ? KBS_EVENT_PEN_DOWN : KBS_EVENT_PEN_MOVE;
    }
    case 0x25: {
        {
            std::lock_guard lock(m_lock);
            m_keys[f[1]] = BigEndian32(f + 2);
        }
        return ack(true);
    }
    case 0x42: return f[1] == 4 || f[1] == 5 ? ack(true) : KBS_EVENT_NONE;
    case 0x44:
    case 0xA1: return ack(true);
    case 0x51:
        if (m_pen < 0) return KBS_EVENT_NONE;
        *penOrCode = m_pen;
        *flags = m_toolFlags;
        m_pen = m_toolFlags = -1;
        return KBS_EVENT_PEN_UP;
    case 0x64: return Download(io.Get(), f, penOrCode);
    case 0x92:
        if (f[1] == 0) return KBS_EVENT_NONE;
        if (f[1] == 1) {
            *penOrCode = KBS_STATUS_ONE;
            return KBS_EVENT_COMMAND;
        }
        if (Restart(true)) return KBS_EVENT_NONE;
        CastDisconnect();
        *penOrCode = 0;
        return KBS_EVENT_LINK_LOST;
    case 0xB2: return Buttons(f, penOrCode);
    default: return KBS_EVENT_NONE;
    }
}

// ---- stored ink ----

int32_t KBSProtocolImpl::Download(KOSIO* io, const uint8_t* frame, int32_t* penOrCode)
{
    KBSPacketRing& ring = *m_ring;
    uint32_t total = BigEndian32(frame + 1);
    uint32_t received = 0;
    bool cancelled = false;
    bool failed = false;
    std::vector<uint8_t> data;
    if (total > static_cast<uint32_t>(KBS_STORAGE_CAPACITY)) {
        // More than the bar can hold: not taken; the bar is told to stop.
        SendBytes(io, {0xD1, 0x55});
        failed = true;
    } else {
        data.reserve(total);
        while (received < total) {
            {
                std::lock_guard lock(m_lock);
                cancelled = m_cancel;
            }
            if (cancelled) SendBytes(io, {0xD1, 0x55});
            uint32_t count = 0;
            const uint8_t* bytes = TakeBytes(ring, total - received, &count);
            if (bytes == nullptr) {
                if (FillRing(io, ring, 10, total - received)) bytes = TakeBytes(ring, total - received, &count);
                if (bytes == nullptr) {
                    total = received = 0;
                    break;
                }
            }
            data.insert(data.end(), bytes, bytes + count);
            received += count;
            if (!cancelled) {
                {
                    std::lock_guard lock(m_lock);
                    m_downloaded = received;
                }
                CastProgress(KCS_STORAGE_PROGRESS, total, received);
            }
        }
        failed = cancelled;
        if (!failed) {
            const uint8_t* end = ReadFrame(ring);
            if (end == nullptr && EnsureFrame(ring, io, true)) end = ReadFrame(ring);
            failed = end == nullptr || end[0] != 0x84;
        }
        if (!failed) {
            Cast(KCS_STORAGE_COMPLETE);
            bool ok = true;
            DecodeStored(data, &ok);
            failed = received == 0 && total == received;
        }
    }
    bool lost = false;
    if (failed) {
        Cast(KCS_STORAGE_FAILED);
        // Back in step with the bar: everything up to its identification is discarded.
        lost = true;
        if (SendBytes(io, {0x11, 0x55})) {
            while (EnsureFrame(ring, io, true)) {
                const uint8_t* f = ReadFrame(ring);
                if (f == nullptr) break;
                if (f[0] == 0x21) {
                    lost = false;
                    break;
                }
            }
        }
    }
    if (lost) {
        CastDisconnect();
        *penOrCode = 0;
        return KBS_EVENT_LINK_LOST;
    }
    SendBytes(io, {0x31, 0x55});
    std::lock_guard lock(m_lock);
    m_downloading = false;
    return KBS_EVENT_NONE;
}

void KBSProtocolImpl::DecodeStored(const std::vector<uint8_t>& bytes, bool* ok)
{
    const uint16_t savedButtons = m_buttonState;
    m_buttonState = 0;
    m_strokePens.clear();
    KBSStoredInkDecoder::Hooks hooks;
    hooks.stroke = [this](int32_t pen, std::vector<KBSInkPoint>& points) { CastStroke(pen, points); };
    hooks.button = [this](int32_t command) {
        KCS_STORAGE_BUTTON_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(m_storageType, KCS_STORAGE_BUTTON);
        record.context = m_events.Get();
        record.accessor = KOSEventAccessor;
        record.command = command;
        CastRecord(record);
    };
    const auto length = static_cast<uint32_t>(bytes.size());
    hooks.progress = [this, length](uint32_t position) {
        CastProgress(KCS_STORAGE_DECODE_PROGRESS, length, position);
        if (KDKThreadManager.IsValid()) KDKThreadManager->Yield(false);
        std::lock_guard lock(m_lock);
        return m_cancel;
    };
    KBSStoredInkDecoder decoder(GetButtons(), m_pen, std::move(hooks));
    *ok = decoder.Decode(bytes.data(), length);
    m_buttonState = savedButtons;
    Cast(*ok ? KCS_STORAGE_DECODED : KCS_STORAGE_DECODE_FAILED);
}

KDKPtr<KOSTransform> KBSProtocolImpl::StrokeTransform(KCSDevice* device)
{
    KDKPtr<KOSTransform> stroke;
    {
        std::lock_guard lock(m_lock);
        if (!m_transform.IsValid() || !KDKGeometryFactory->CreateTranslation(0, 0, &stroke)) return {};
        stroke->Copy(m_transform.Get());
    }
    KDKPtr<KCSSimpleDevice> simple;
    KDKPtr<KCSMountingStyle> style;
    KDKPtr<KOSTransform> styleTransform;
    KDKPtr<KCSDeviceClass> deviceClass;
    KDKPtr<KOSShape> form, shape;
    if (device != nullptr && device->QueryInterface(&IID_KCSSimpleDevice, reinterpret_cast<void**>(&simple)) &&
        simple->GetMountingStyle(&style) && style.IsValid()) {
        // A style without a transform places the bar as it is.
        style->GetTransform(&styleTransform);
        if (styleTransform.IsValid()) stroke->Multiply(styleTransform.Get());
        if (device->GetDeviceClass(&deviceClass) && deviceClass->GetForm(&form) && form.IsValid() &&
            device->GetShape(&shape) && shape.IsValid()) {
            KOSRECT b{}, a{};
            shape->GetBounds(&b);
            if (styleTransform.IsValid()) styleTransform->TransformShape(form.Get());
            form->GetBounds(&a);
            const uint32_t align = style->GetAlignment();
            double dx = 0, dy = 0;
            if ((align & 0x10) != 0)
                dx = b.left - a.left;
            else if ((align & 0x20) != 0)
                dx = (b.right - b.left) / 2 - (a.right - a.left) / 2;
            else if ((align & 0x40) != 0)
                dx = b.right - a.right;
            if ((align & 0x1) != 0)
                dy = b.top - a.top;
            else if ((align & 0x2) != 0)
                dy = (b.bottom - b.top) / 2 - (a.bottom - a.top) / 2;
            else if ((align & 0x4) != 0)
                dy = b.bottom - a.bottom;
            stroke->Translate(dx, dy);
        }
    }
    return stroke;
}

void KBSProtocolImpl::CastStroke(int32_t penNumber, std::vector<KBSInkPoint>& points)
{
    // The bar's device and its class's pen of that number.
    KDKPtr<KCSDevice> device;
    KDKPtr<KCSPen> pen;
    KDKPtr<KOSInterface> service;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KOSList> devices;
    const Identity id = GetIdentity();
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCSDeviceManager, &service) &&
        service->QueryInterface(&IID_KCSDeviceManager, reinterpret_cast<void**>(&manager)) &&
        manager->GetDevices(0, 0, &devices, 0)) {
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* held = nullptr;
        if (devices->GetEnumeration(&walk))
            while (!device.IsValid() && walk->HasMoreElements() && walk->GetNextElement(&held) && held != nullptr) {
                KDKPtr<KCSDevice> candidate;
                KDKPtr<KCSDeviceClass> deviceClass;
                if (held->QueryInterface(&IID_KCSDevice, reinterpret_cast<void**>(&candidate)) &&
                    candidate->GetDeviceID() == static_cast<uint32_t>(id.deviceId) &&
                    candidate->GetDeviceClass(&deviceClass) && deviceClass.IsValid() &&
                    deviceClass->GetProductID() == static_cast<uint32_t>(id.productId)) {
                    device = candidate;
                    KDKPtr<KOSArray> pens;
                    KOSInterface* entry = nullptr;
                    if (penNumber >= 0 && deviceClass->GetPens(&pens, 0) &&
                        static_cast<uint32_t>(penNumber) < pens->GetCount() &&
                        pens->GetAt(static_cast<uint32_t>(penNumber), &entry) && entry != nullptr)
                        entry->QueryInterface(&IID_KCSPen, reinterpret_cast<void**>(&pen));
                }
            }
    }
    const KDKPtr<KOSTransform> transform = StrokeTransform(device.Get());
    const auto n = static_cast<uint32_t>(points.size());
    if (n >= 2 && pen.IsValid()) {
        std::vector<uint8_t> buffer(KCSStrokeRecordSize(n));
        auto* record = reinterpret_cast<KCS_STORAGE_STROKE_DATA*>(buffer.data());
        record->size = static_cast<uint32_t>(buffer.size());
        record->code = KCSEventCode(m_storageType, KCS_STORAGE_STROKE);
        record->context = m_events.Get();
        record->accessor = KOSEventAccessor;
        record->pen = pen.Get();
        record->penAccessor = KOSEventAccessor;
        record->count = n;
        for (uint32_t i = 0; i < n; ++i) {
            KOS_POINTF p{static_cast<float>(points[i].x / 100.0), static_cast<float>(points[i].y / 100.0)};
            if (transform.IsValid()) transform->TransformPoint(&p);
            std::memcpy(reinterpret_cast<uint8_t*>(record->points) + sizeof p * i, &p, sizeof p);
        }
        CastRecord(*record);
    }
    // The pens stay referenced until the next decode, so listeners can use the records' pens.
    if (pen.IsValid()) m_strokePens.push_back(pen);
    points.clear();
}

// ---- local storage ----

int32_t KBSProtocolImpl::GetCapacity()
{
    std::lock_guard lock(m_lock);
    return m_capacity;
}

uint32_t KBSProtocolImpl::GetStoredSize()
{
    std::lock_guard lock(m_lock);
    return m_storedSize;
}

uint32_t KBSProtocolImpl::GetDownloadedSize()
{
    std::lock_guard lock(m_lock);
    return m_downloaded;
}

int32_t KBSProtocolImpl::GetDownloadRate()
{
    std::lock_guard lock(m_lock);
    const uint32_t seconds = (m_clock->Now() - m_downloadStart) / 1000;
    if (seconds == 0) return 1;
    const auto rate = static_cast<int32_t>(m_downloaded / seconds);
    return rate == 0 ? 1 : rate;
}

bool KBSProtocolImpl::StartDownload()
{
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid()) return false;
    {
        std::lock_guard lock(m_lock);
        if (m_downloading) return false;
        m_downloading = true;
        m_downloaded = 0;
        m_cancel = false;
        m_downloadStart = m_clock->Now();
    }
    return SendBytes(io.Get(), {0x41, 0x55}) && SendBytes(io.Get(), {0x62, 0x55, 0x00});
}

bool KBSProtocolImpl::CancelDownload()
{
    std::lock_guard lock(m_lock);
    m_cancel = true;
    return true;
}

// The dialog needs the module's window table: without the window system there is none.
bool KBSProtocolImpl::ShowDownloadWindow(KWSWindow* parent)
{
    if (!KDKWindowTable.IsValid() || !KDKWindowSystem.IsValid()) return false;
    KCSDownloadWindow window(this);
    return window.Run(parent) == KCSDownloadWindow::kDownloaded;
}

bool KBSProtocolImpl::ClearStorage()
{
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid()) return false;
    {
        std::lock_guard lock(m_lock);
        if (m_downloading) return false;
        m_storedSize = 0;
    }
    Cast(KCS_STORAGE_CLEARED);
    return SendBytes(io.Get(), {0x72, 0x55, 0x00});
}

bool KBSProtocolImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_events.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

// ---- identity and keys ----

KBSProtocolImpl::Identity KBSProtocolImpl::GetIdentity()
{
    std::lock_guard lock(m_lock);
    return m_identity;
}

std::array<int32_t, 14> KBSProtocolImpl::GetButtons()
{
    std::lock_guard lock(m_lock);
    return m_buttons;
}

void KBSProtocolImpl::StoreKeyValue(uint8_t key, uint32_t value)
{
    std::lock_guard lock(m_lock);
    m_keys[key] = value;
}

std::optional<std::vector<uint8_t>> KBSProtocolImpl::LastParameterAnswer()
{
    std::lock_guard lock(m_lock);
    return m_lastParameter;
}

// ---- updates ----

bool KBSProtocolImpl::WaitAnswer() { return m_answer.IsValid() && m_answer->Wait(kAnswerMs); }

bool KBSProtocolImpl::IsConfigurationUpdateAvailable()
{
    const Identity id = GetIdentity();
    if (id.productId == 0 || id.productId == -1 || m_factory == nullptr) return false;
    const auto block = m_factory->GetConfigurationBlock(id.productId);
    if (!block) return false;
    const size_t n = block->size();
    return ((1 << 8) | id.scratchpadMinor) < ((*block)[n - 6] << 8 | (*block)[n - 5]);
}

bool KBSProtocolImpl::IsFirmwareUpdateAvailable()
{
    if (m_factory == nullptr) return false;
    const std::vector<uint8_t> header = m_factory->GetFirmwareHeader();
    const Identity id = GetIdentity();
    return header.size() >= 2 && ((id.dspMajor << 8) | id.dspMinor) < (header[0] << 8 | header[1]);
}

bool KBSProtocolImpl::WriteConfiguration(int32_t productId, int32_t deviceId)
{
    const Identity id = GetIdentity();
    if (productId == -1) productId = id.productId;
    if (productId == 0 || productId == -1 || m_factory == nullptr) return false;
    if (deviceId == 0) deviceId = id.deviceId;
    auto block = m_factory->GetConfigurationBlock(productId);
    const KDKPtr<KOSIO> io = TakeIO();
    if (!block || !io.IsValid()) return false;
    std::vector<uint8_t>& b = *block;
    const auto n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(deviceId) >> (24 - 8 * i));
    const uint32_t crc = KBSCrc32(b.data(), n - 4);
    for (int i = 0; i < 4; ++i) b[n - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));

    bool ok = SendBytes(io.Get(), {0x41, 0x55});
    m_answer->Reset();
    ok = ok && SendBytes(io.Get(), {0x91, 0x02}) && WaitAnswer();
    m_answer->Reset();
    ok = ok && SendBytes(io.Get(), {0xA1, 0x55}) && WaitAnswer();
    for (uint32_t at = 0; ok && at < n; at += 8) {
        const uint32_t length = std::min<uint32_t>(8, n - at);
        std::vector<uint8_t> piece{0x1B, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at),
                                   static_cast<uint8_t>(length)};
        for (uint32_t i = 0; i < 8; ++i) piece.push_back(i < length ? b[at + i] : 0);
        ok = SendBytes(io.Get(), piece);
        m_clock->Sleep(300);
        {
            std::lock_guard lock(m_lock);
            m_lastParameter.reset();
        }
        m_answer->Reset();
        ok = ok && SendBytes(io.Get(), {0x13, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at),
                                        static_cast<uint8_t>(length)});
        // The write's own acknowledgement may still come first; the read's answer is the one
        // that brings the data.
        std::optional<std::vector<uint8_t>> answer;
        while (ok && !answer) {
            ok = WaitAnswer();
            answer = LastParameterAnswer();
            if (!answer) m_answer->Reset();
            answer = LastParameterAnswer();
        }
        ok = ok && answer->size() == length && std::equal(answer->begin(), answer->end(), b.begin() + at);
    }
    const bool ended = SendBytes(io.Get(), {0xB1, 0x55});
    const bool mode = SendBytes(io.Get(), {0x91, 0x01});
    const bool reporting = SendBytes(io.Get(), {0x31, 0x55});
    return ok && ended && mode && reporting;
}

bool KBSProtocolImpl::WriteBlock(KOSIO* io, const uint8_t* data, uint32_t length)
{
    for (uint32_t at = 0; at < length; at += 8)
        if (!WritePacket(io, data + at, std::min<uint32_t>(8, length - at), 10)) return false;
    return true;
}

bool KBSProtocolImpl::UpdateFirmware()
{
    const KDKPtr<KOSIO> io = TakeIO();
    if (!io.IsValid()) return false;
    const uint32_t count = m_factory != nullptr ? m_factory->GetFirmwareBlockCount() : 0;
    bool ok = count > 0 && SendBytes(io.Get(), {0x41, 0x55});
    m_answer->Reset();
    ok = ok && SendBytes(io.Get(), {0x91, 0x02}) && WaitAnswer();
    m_answer->Reset();
    ok = ok && SendBytes(io.Get(), {0xA1, 0x55}) && WaitAnswer();
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint16_t number = 0;
        std::vector<uint8_t> data;
        ok = m_factory->GetFirmwareBlock(i, &number, &data);
        if (!ok) break;
        const uint32_t crc = KBSCrc32(data.data(), data.size());
        const auto size = static_cast<uint32_t>(data.size());
        m_answer->Reset();
        ok = SendBytes(io.Get(), {0x16, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size),
                                  static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                  static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}) &&
             WaitAnswer();
        m_answer->Reset();
        ok = ok && WriteBlock(io.Get(), data.data(), size) && WaitAnswer();
        m_answer->Reset();
        ok = ok && SendBytes(io.Get(), {0x12, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)}) &&
             WaitAnswer();
        m_clock->Sleep(10);
    }
    const bool ended = SendBytes(io.Get(), {0xB1, 0x55}) && SendBytes(io.Get(), {0x91, 0x01});
    bool reporting = false;
    if (ended) {
        m_clock->Sleep(2500);
        reporting = SendBytes(io.Get(), {0x31, 0x55});
    }
    return ok && ended && reporting;
}

bool KBSProtocolImpl::UpdateFirmwareIfNeeded() { return IsFirmwareUpdateAvailable() ? UpdateFirmware() : true; }
