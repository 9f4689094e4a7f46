#include "KBSMessageProcessor.h"

#include <algorithm>

#include "KBSHubLog.h"
#include "KBSHubProtocolImpl.h"

namespace {

constexpr uint32_t kIoTimeoutMs = 250;
constexpr int kAttempts = 5;
constexpr int32_t kWaitReachable = 0x1;
constexpr int32_t kWaitTransmit = 0x2;
constexpr int32_t kWaitStatus = 0x4;
constexpr int32_t kWaitReply = 0x8;

// One counter for the whole module, shared by every hub; wraps at 256.
std::atomic<uint8_t> g_sequence{0};

uint8_t NextSequence() { return g_sequence.fetch_add(1); }

int32_t Expectation(uint8_t id)
{
    if (id < 0x80) return kWaitReachable | kWaitTransmit;
    if (id < 0xC0) return kWaitReachable | kWaitTransmit | kWaitStatus;
    return kWaitReachable | kWaitTransmit | kWaitReply;
}

} // namespace

bool KBSMessageProcessor::Start(KBSConnection* link, KBSHubProtocolImpl* protocol)
{
    if (link == nullptr || !link->GetIO(&m_io) || !m_io.IsValid() || !m_io->IsOpen()) {
        m_io.Release();
        return false;
    }
    if (protocol == nullptr) {
        Stop();
        return false;
    }
    m_io->SetTimeout(kIoTimeoutMs);
    m_protocol = protocol;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void KBSMessageProcessor::Stop()
{
    m_running = false;
    {
        std::lock_guard lock(m_replyMutex);
        m_waitFlags = -1;
        m_replySignalled = true;
        m_replyChanged.notify_all();
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_queueChanged.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    m_io.Release();
    std::lock_guard lock(m_queueMutex);
    m_queue.clear();
    m_protocol = nullptr;
}

void KBSMessageProcessor::QueueMessage(const KBSFrameBody& body, uint32_t flags)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.emplace_back(body, flags);
    m_queueChanged.notify_all();
}

size_t KBSMessageProcessor::QueuedCount()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

void KBSMessageProcessor::ClearPendingAddress(uint16_t address)
{
    std::lock_guard lock(m_replyMutex);
    if (m_pendingAddress == address) m_pendingAddress = 0;
}

KBSMessageProcessor::Read KBSMessageProcessor::ReadData(uint8_t* buffer, uint32_t length, int retries)
{
    uint32_t position = 0;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        uint32_t got = 0;
        if (!m_io->Read(buffer + position, 1, length - position, &got)) {
            if (m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT) return Read::LinkFailed;
            continue;
        }
        position += std::min(got, length - position);
        if (position >= length) return Read::Complete;
    }
    return Read::Incomplete;
}

int KBSMessageProcessor::ReadMessage(bool keepReading, KBSFrameBody* out)
{
    KDKPtr<KOSIO> io = m_io;
    if (!io.IsValid()) return KBS_READ_LINK_FAILED;
    for (;;) {
        uint8_t frame[KBS_FRAME_SIZE] = {};
        uint32_t got = 0;
        Read result = Read::Incomplete;
        if (io->Read(frame, 1, KBS_FRAME_SIZE, &got)) {
            got = std::min(got, KBS_FRAME_SIZE);
            result = got == KBS_FRAME_SIZE ? Read::Complete : ReadData(frame + got, KBS_FRAME_SIZE - got, 1);
        } else if (io->GetLastError() == KOS_IO_ERROR_TIMEOUT) {
            result = ReadData(frame, KBS_FRAME_SIZE, 1);
        } else {
            return KBS_READ_LINK_FAILED;
        }
        if (result == Read::LinkFailed) return KBS_READ_LINK_FAILED;
        if (result == Read::Complete) {
            if (KBSMessage::ValidateChecksum(frame)) {
                MatchReply(frame);
                std::copy_n(frame, KBS_FRAME_BODY, out->begin());
                return KBS_READ_FRAME;
            }
            KBSHubLog(KOS_LOG_FAILURE, "KBSMessageProcessor::ReadMessage", u"Failed Checksum CmdGrp:%X, MsgID:%X",
                      frame[9], frame[10]);
        }
        if (!keepReading) return KBS_READ_NOTHING;
    }
}

bool KBSMessageProcessor::WriteData(const uint8_t* buffer, uint32_t length, int retries)
{
    uint32_t position = 0;
    for (;;) {
        uint32_t written = 0;
        const bool ok = m_io->Write(buffer + position, 1, length - position, &written);
        if (!ok && m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT) return false;
        position += std::min(written, length - position);
        if (position >= length) return true;
        if (retries-- <= 0) return false;
        if (written == 0) m_protocol->Clock()->Sleep(250);
    }
}

bool KBSMessageProcessor::WriteSendOnly(const uint8_t* frame)
{
    uint32_t written = 0;
    const bool ok = m_io->Write(frame, 1, KBS_FRAME_SIZE, &written);
    if (!ok && m_io->GetLastError() != KOS_IO_ERROR_TIMEOUT) return false;
    if (written >= KBS_FRAME_SIZE) return true;
    if (written == 0) {
        m_protocol->Clock()->Sleep(250);
        return WriteData(frame, KBS_FRAME_SIZE, 1);
    }
    return WriteData(frame + written, KBS_FRAME_SIZE - written, 1);
}

std::unique_ptr<KBSMessage> KBSMessageProcessor::Build(const KBSFrameBody& body, uint32_t flags)
{
    uint16_t source = m_protocol->HubShortAddress();
    uint16_t pan = m_protocol->HubPan();
    if ((flags & KBS_SEND_BROADCAST_PAN) != 0) pan = 0xFFFF;
    if ((flags & KBS_SEND_BOOT_LOADER) != 0) source = pan = 0;
    auto message = std::make_unique<KBSMessage>(source, body, pan, false);
    message->SetSequence(NextSequence());
    return message;
}

bool KBSMessageProcessor::WriteNow(const KBSFrameBody& body, uint32_t flags)
{
    if (!m_io.IsValid() || m_protocol == nullptr) return false;
    return WriteSendOnly(Build(body, flags)->Frame());
}

bool KBSMessageProcessor::TakeNextMessage(std::unique_ptr<KBSMessage>& message, uint32_t& flags)
{
    bool sameDevice = false;
    KBSFrameBody body;
    {
        std::unique_lock lock(m_queueMutex);
        m_queueChanged.wait(lock, [&] { return !m_running || !m_queue.empty(); });
        lock.unlock();
        m_protocol->Clock()->Sleep(5);
        lock.lock();
        if (!m_running || m_queue.empty()) return false;
        body = m_queue.front().first;
        flags = m_queue.front().second;
        m_queue.pop_front();
        if (!m_queue.empty()) sameDevice = KBSFrameWord(m_queue.front().first.data(), 5) == KBSFrameWord(body.data(), 5);
    }
    message = Build(body, flags);
    if ((flags & KBS_SEND_ONLY) == 0 && (sameDevice || (flags & KBS_SEND_FRAME_PENDING) != 0) && body[10] >= 0x80) {
        message->Frame()[0] = 0x71;
        message->Frame()[1] = 0x88;
    }
    return true;
}

bool KBSMessageProcessor::WaitReply(uint32_t milliseconds)
{
    std::unique_lock lock(m_replyMutex);
    return m_replyChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_replySignalled; });
}

bool KBSMessageProcessor::SendAndAwait(KBSMessage& message)
{
    uint8_t* frame = message.Frame();
    const uint16_t address = KBSFrameWord(frame, 5);
    const int32_t expectation = Expectation(frame[10]);
    {
        std::lock_guard lock(m_replyMutex);
        m_awaitedAddress = address;
        m_awaitedGroup = frame[9];
        m_awaitedId = frame[10];
        m_waitFlags = 0;
    }
    bool sent = false;
    for (int attempt = 0; attempt < kAttempts && !sent && m_running; ++attempt) {
        if (attempt > 0) message.SetSequence(NextSequence());
        bool awake;
        {
            std::lock_guard lock(m_replyMutex);
            awake = m_pendingAddress == address && address != 0;
            m_waitFlags = expectation;
            m_pendingAddress = 0;
            m_replySignalled = false;
        }
        uint32_t pollTimeout = 0, replyTimeout = 0;
        if (!m_protocol->GetDeviceTimeouts(address, &pollTimeout, &replyTimeout)) {
            KBSHubLog(KOS_LOG_FAILURE, "KBSMessageProcessor::Run", u"No TimeInfo available for DeviceAddr:%X", address);
            break;
        }
        if (awake) {
            std::lock_guard lock(m_replyMutex);
            if (m_waitFlags > 0) m_waitFlags &= ~kWaitReachable;
        } else if ((expectation & kWaitReachable) != 0) {
            uint8_t payload[4];
            KBSPutFrameWord(payload, 0, m_protocol->HubPan());
            KBSPutFrameWord(payload, 2, address);
            KBSMessage poll(m_protocol->HubShortAddress(), KBSComposeBody(address, 0x80, 0x29, payload, 4),
                            m_protocol->HubPan(), true);
            poll.SetSequence(NextSequence());
            if (!WriteData(poll.Frame(), KBS_FRAME_SIZE, 2) || !WaitReply(pollTimeout)) continue;
            std::lock_guard lock(m_replyMutex);
            if (m_waitFlags < 0 || (m_waitFlags & kWaitReachable) != 0) continue;
        }
        if ((expectation & kWaitTransmit) != 0) {
            std::lock_guard lock(m_replyMutex);
            m_replySignalled = false;
        }
        if (!WriteData(frame, KBS_FRAME_SIZE, 2)) continue;
        if ((expectation & kWaitTransmit) != 0) {
            if (!WaitReply(replyTimeout)) continue;
            bool again = false;
            {
                std::lock_guard lock(m_replyMutex);
                if (m_waitFlags < 0 || (m_waitFlags & kWaitTransmit) != 0) continue;
                if (m_waitFlags != 0) {
                    m_replySignalled = false;
                    again = true;
                }
            }
            if (again) {
                WaitReply(replyTimeout);
                std::lock_guard lock(m_replyMutex);
                sent = m_waitFlags == 0;
            } else {
                sent = true;
            }
        } else {
            sent = true;
        }
        std::lock_guard lock(m_replyMutex);
        m_waitFlags = 0;
    }
    std::lock_guard lock(m_replyMutex);
    m_awaitedAddress = 0;
    m_awaitedGroup = m_awaitedId = 0;
    m_waitFlags = 0;
    return sent;
}

void KBSMessageProcessor::Run()
{
    while (m_running) {
        std::unique_ptr<KBSMessage> message;
        uint32_t flags = 0;
        if (!TakeNextMessage(message, flags)) continue;
        const bool sent = (flags & KBS_SEND_ONLY) != 0 ? WriteSendOnly(message->Frame()) : SendAndAwait(*message);
        if (sent || !m_running) continue;
        const uint8_t* frame = message->Frame();
        const uint16_t address = KBSFrameWord(frame, 5);
        KBSHubLog(KOS_LOG_FAILURE, "KBSMessageProcessor::Run",
                  u"Unable to Send Message for DevAddr:%X, CmdGrp%X, MsgID:%X. Set Disconnect", address, frame[9],
                  frame[10]);
        m_protocol->SetDeviceDisconnect(address);
        RemoveDeviceMessages(address);
    }
}

void KBSMessageProcessor::RemoveDeviceMessages(uint16_t address)
{
    std::lock_guard lock(m_queueMutex);
    std::erase_if(m_queue, [&](const auto& entry) { return KBSFrameWord(entry.first.data(), 5) == address; });
}

void KBSMessageProcessor::MatchReply(const uint8_t* frame)
{
    const uint8_t group = frame[9];
    const uint8_t id = frame[10];
    const uint8_t* payload = frame + 12;
    std::lock_guard lock(m_replyMutex);
    auto signal = [&] {
        m_replySignalled = true;
        m_replyChanged.notify_all();
    };
    auto fail = [&] {
        m_pendingAddress = 0;
        m_waitFlags = -1;
        signal();
    };
    if (group == 0x80 && id == 0x07) {
        if (m_waitFlags <= 0 || (m_waitFlags & kWaitTransmit) == 0) return;
        if (payload[0] == 0) {
            m_waitFlags &= ~kWaitTransmit;
            signal();
        } else {
            fail();
        }
        return;
    }
    if (group == 0x80 && id == 0x09) {
        // Only the awaited device's poll report tells that it is reachable.
        if (m_waitFlags > 0 && (m_waitFlags & kWaitReachable) != 0 && KBSFrameWord(payload, 2) == m_awaitedAddress) {
            m_waitFlags &= ~kWaitReachable;
            signal();
        }
        return;
    }
    if (m_awaitedId == 0 || m_waitFlags <= 0 || KBSFrameWord(frame, 7) != m_awaitedAddress || group != m_awaitedGroup)
        return;
    if ((id & 0x1F) == (m_awaitedId & 0x1F) && (m_waitFlags & kWaitReply) != 0) {
        m_waitFlags &= ~kWaitReply;
        if ((frame[0] & 0x10) != 0) m_pendingAddress = KBSFrameWord(frame, 7);
        signal();
    } else if (id == 0x0F && payload[0] == m_awaitedId && (m_waitFlags & kWaitStatus) != 0) {
        if (payload[1] == 0) {
            m_waitFlags &= ~kWaitStatus;
            if ((frame[0] & 0x10) != 0) m_pendingAddress = KBSFrameWord(frame, 7);
            signal();
        } else {
            fail();
        }
    }
}
