#include "KBSHIDIOImpl.h"

#include <algorithm>
#include <cstring>

#include "kdk/KDKCore.h"
#include "kpl/text.h"

bool KBSHIDIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

bool KBSHIDIOImpl::Fail(uint32_t code)
{
    m_error = code;
    return false;
}

std::shared_ptr<kpl::HidLink> KBSHIDIOImpl::Link()
{
    std::lock_guard lock(m_linkMutex);
    return m_link;
}

bool KBSHIDIOImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_name.c_str(), out);
}

bool KBSHIDIOImpl::Open(const char16_t*, uint32_t mode)
{
    if (m_open) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    m_mode = mode;
    std::shared_ptr<kpl::HidLink> link = kpl::OpenFreeHidDevice(KBS_HID_VENDOR, KBS_HID_PRODUCT);
    if (!link) return Fail(KOS_IO_ERROR_NOT_FOUND);
    m_name = kpl::Utf8ToUtf16Lossy(link->Path());
    m_inputLength = link->InputReportLength();
    m_outputLength = link->OutputReportLength();
    if ((mode & KOS_IO_READ) != 0) {
        m_report.assign(std::max<uint32_t>(m_inputLength, 2), 0);
        m_readOffset = m_available = 0;
    }
    if ((mode & KOS_IO_WRITE) != 0) m_writeBuffer.assign(std::max<uint32_t>(m_outputLength, 1), 0);
    {
        std::lock_guard lock(m_linkMutex);
        m_link = std::move(link);
    }
    m_open = true;
    m_error = KOS_IO_ERROR_NONE;
    return true;
}

bool KBSHIDIOImpl::Close()
{
    if (!m_open) return Fail(KOS_IO_ERROR_NOT_OPEN);
    std::shared_ptr<kpl::HidLink> link;
    {
        std::lock_guard lock(m_linkMutex);
        link.swap(m_link);
    }
    // A Read waiting on another thread ends now; the device goes when its last holder does.
    if (link) link->AbortHidRead();
    link.reset();
    m_open = false;
    return true;
}

bool KBSHIDIOImpl::SetTimeout(uint32_t milliseconds)
{
    m_timeout = milliseconds;
    return true;
}

bool KBSHIDIOImpl::GetTimeout(uint32_t* milliseconds)
{
    *milliseconds = m_timeout;
    return true;
}

bool KBSHIDIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    std::shared_ptr<kpl::HidLink> link = Link();
    if (!m_open || !link) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_READ) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const uint64_t wanted = static_cast<uint64_t>(elementSize) * count;
    if (wanted > 0) std::memset(buffer, 0, wanted);
    if (m_available - m_readOffset < elementSize || m_available == 0) {
        uint32_t got = 0;
        switch (link->ReadReport(m_report.data(), static_cast<uint32_t>(m_report.size()), &got, m_timeout)) {
        case kpl::HidResult::Ok: break;
        case kpl::HidResult::Timeout: return Fail(KOS_IO_ERROR_TIMEOUT);
        default: return Fail(KOS_IO_ERROR_SYSTEM);
        }
        // The report id byte is never handed out.
        m_available = got;
        m_readOffset = std::min<uint32_t>(1, got);
    }
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(wanted, m_available - m_readOffset));
    std::memcpy(buffer, m_report.data() + m_readOffset, n);
    m_readOffset += n;
    if (done != nullptr) *done = elementSize == 0 ? 0 : n / elementSize;
    m_error = KOS_IO_ERROR_NONE;
    return true;
}

bool KBSHIDIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    std::shared_ptr<kpl::HidLink> link = Link();
    if (!m_open || !link) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((m_mode & KOS_IO_WRITE) == 0 || elementSize == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const uint32_t room = m_outputLength > 0 ? m_outputLength - 1 : 0;
    if (static_cast<uint64_t>(elementSize) * count > room) count = room / elementSize;
    const uint32_t bytes = elementSize * count;
    std::fill(m_writeBuffer.begin(), m_writeBuffer.end(), 0);
    if (m_writeBuffer.size() < bytes + 1u) m_writeBuffer.resize(bytes + 1u);
    m_writeBuffer[0] = 0; // report id
    std::memcpy(m_writeBuffer.data() + 1, buffer, bytes);
    uint32_t written = 0;
    if (link->WriteReport(m_writeBuffer.data(), bytes + 1, &written) != kpl::HidResult::Ok)
        return Fail(KOS_IO_ERROR_SYSTEM);
    const uint32_t data = written > 0 ? written - 1 : 0;
    if (done != nullptr) *done = data / elementSize;
    m_error = KOS_IO_ERROR_NONE;
    return true;
}

bool KBSHIDIOImpl::SeekForward(uint32_t, uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSHIDIOImpl::SeekBackward(uint32_t, uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSHIDIOImpl::GetPosition(uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSHIDIOImpl::SetPosition(uint32_t) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
bool KBSHIDIOImpl::GetSize(uint32_t*) { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
