#include "KBSUSBIO.h"

#include <algorithm>
#include <cstring>

#include "kdk/KDKCore.h"

namespace {

constexpr int32_t kReaderPriority = 6;
constexpr uint32_t kRingPackets = 32;
// A device claims at most this many of the bus's matching devices per scan.
constexpr uint32_t kMaxDevices = 4;

void Log(const char* function, const char16_t* text)
{
    if (KDKDebug.IsValid()) KDKDebug->Log(__FILE__, __LINE__, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, nullptr, text);
}

// Counts a Read or Write in progress, which Close waits out.
struct InProgress {
    std::atomic<int32_t>& count;
    explicit InProgress(std::atomic<int32_t>& c) : count(c) { ++count; }
    ~InProgress() { --count; }
};

} // namespace

KBSUSBIO::KBSUSBIO() = default;

KBSUSBIO::~KBSUSBIO()
{
    if (m_open) Close();
}

bool KBSUSBIO::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

bool KBSUSBIO::Fail(uint32_t code)
{
    m_error = code;
    return false;
}

bool KBSUSBIO::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

bool KBSUSBIO::Open(const char16_t*, uint32_t mode)
{
    if (m_open) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    m_mode = mode;
    m_link = kpl::OpenFreeUsbDevice(KBS_USB_VENDOR, KBS_USB_PRODUCT, kMaxDevices);
    if (!m_link) return Fail(KOS_IO_ERROR_NOT_FOUND);
    m_name.assign(m_link->Path().begin(), m_link->Path().end());
    m_ring.assign(static_cast<size_t>(m_link->PacketSize()) * kRingPackets, 0);
    m_readIndex = m_writeIndex = 0;
    m_fill = 0;
    m_failed = false;
    m_consumed = true;
    if (!KDKThreadFactory->CreateThreadEvent(true, false, &m_resume) ||
        !KDKThreadFactory->CreateThreadEvent(true, false, &m_data) ||
        !KDKThreadFactory->CreateThread(this, u"USB Read", kReaderPriority, 0, &m_reader)) {
        m_resume.Release();
        m_data.Release();
        m_link.reset();
        return Fail(KOS_IO_ERROR_NOT_FOUND);
    }
    m_open = true;
    if (!m_reader->Start()) {
        m_open = false;
        m_reader.Release();
        m_resume.Release();
        m_data.Release();
        m_link.reset();
        return Fail(KOS_IO_ERROR_NOT_FOUND);
    }
    return true;
}

uint32_t KBSUSBIO::Run()
{
    std::vector<uint8_t> packet(m_link->PacketSize());
    m_resume->Wait(0);
    while (m_open && !m_failed) {
        if (m_fill == 0) {
            uint32_t got = 0;
            if (m_link->ReadPacket(packet.data(), static_cast<uint32_t>(packet.size()), &got) != kpl::UsbResult::Ok) {
                m_failed = true;
            } else {
                for (uint32_t i = 0; i < got; ++i) {
                    m_ring[m_writeIndex] = packet[i];
                    m_writeIndex = (m_writeIndex + 1) % static_cast<uint32_t>(m_ring.size());
                }
                m_fill += got;
            }
        }
        m_data->Set();
        if (m_failed) break;
        m_resume->Wait(0);
        if (!m_open) return 0;
    }
    m_error = KOS_IO_ERROR_SYSTEM;
    return 0;
}

bool KBSUSBIO::Admit(const char* function, uint32_t modeBit, const char16_t* disabled, bool failed)
{
    if (!m_open) {
        Log(function, u"Not valid");
        return Fail(KOS_IO_ERROR_NOT_OPEN);
    }
    if ((m_mode & modeBit) == 0) {
        Log(function, disabled);
        return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    }
    if (failed) {
        Log(function, u"Error signalled");
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    return true;
}

bool KBSUSBIO::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    const InProgress counted(m_inProgress);
    // Bytes already taken from the device are still handed out after a failure.
    if (!Admit("KBSUSBIO::Read", KOS_IO_READ, u"Reads disabled", m_failed && m_fill == 0)) return false;
    if (elementSize == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    if (m_consumed) {
        m_consumed = false;
        m_resume->Set();
    }
    if (!m_data->Wait(m_timeout)) return Fail(KOS_IO_ERROR_TIMEOUT);
    m_consumed = true;
    const uint32_t wanted = elementSize * count;
    const uint32_t n = std::min<uint32_t>(m_fill, wanted);
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = m_ring[m_readIndex];
        m_readIndex = (m_readIndex + 1) % static_cast<uint32_t>(m_ring.size());
    }
    m_fill -= n;
    // Bytes left over stay for the next Read, which finds them without a new device read.
    if (m_fill > 0) {
        m_consumed = false;
        m_data->Set();
    }
    if (done != nullptr) *done = n / elementSize;
    if (n == 0 && m_failed) {
        Log("KBSUSBIO::Read", u"Error signalled");
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    return true;
}

bool KBSUSBIO::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    const InProgress counted(m_inProgress);
    if (!Admit("KBSUSBIO::Write", KOS_IO_WRITE, u"Writes disabled", m_failed)) return false;
    uint32_t written = 0;
    const kpl::UsbResult result =
        m_link->WritePacket(static_cast<const uint8_t*>(buffer), elementSize * count, &written, m_timeout);
    if (result == kpl::UsbResult::Ok) {
        if (done != nullptr && elementSize != 0) *done = written / elementSize;
        return true;
    }
    if (result == kpl::UsbResult::Timeout) return Fail(KOS_IO_ERROR_TIMEOUT);
    m_failed = true;
    Log("KBSUSBIO::Write", u"_Write failure");
    return Fail(6);
}

bool KBSUSBIO::Close()
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    m_failed = true;
    m_link->AbortUsbPipes();
    m_open = false;
    m_resume->Set();
    m_reader->Stop();
    while (m_inProgress > 0) {
        m_data->Set();
        if (KDKThreadManager.IsValid()) KDKThreadManager->Sleep(20);
    }
    m_reader.Release();
    m_resume.Release();
    m_data.Release();
    m_ring.clear();
    m_fill = 0;
    m_link.reset();
    return true;
}

bool KBSUSBIO::SetTimeout(uint32_t milliseconds)
{
    m_timeout = milliseconds;
    return true;
}

bool KBSUSBIO::GetTimeout(uint32_t* milliseconds)
{
    *milliseconds = m_timeout;
    return true;
}

bool KBSUSBIO::Flush()
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    // The reader may be inside a transfer; aborting would end it, so only the halt state is
    // cleared here.
    m_link->ResetUsbPipes();
    return true;
}

bool KBSUSBIO::SeekForward(uint32_t, uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSUSBIO::SeekBackward(uint32_t, uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSUSBIO::GetPosition(uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSUSBIO::SetPosition(uint32_t) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSUSBIO::GetSize(uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
