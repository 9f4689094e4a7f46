// KBSMessageProcessor: the send side of one hub link. Frames queue in order and one thread
// ("Hub Protocol Send Thread") sends them one at a time: it wakes a sleeping device with a poll
// request, writes the frame and waits for the answers its message id calls for (the hub's
// transmit status; the device's status for ids 0x80-0xBF, its reply for 0xC0-0xFF), five
// attempts at most; then the device is marked for disconnection and its queued frames dropped.
// Answers are matched on the thread that reads frames (MatchReply).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "KBSHubFrame.h"
#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKPtr.h"

class KBSHubProtocolImpl;

// Queue entry flags.
inline constexpr uint32_t KBS_SEND_BROADCAST_PAN = 0x1;
inline constexpr uint32_t KBS_SEND_ONLY = 0x2;
inline constexpr uint32_t KBS_SEND_BOOT_LOADER = 0x4;
inline constexpr uint32_t KBS_SEND_FRAME_PENDING = 0x8;

// ReadMessage results.
inline constexpr int KBS_READ_NOTHING = 0;
inline constexpr int KBS_READ_FRAME = 1;
inline constexpr int KBS_READ_LINK_FAILED = 2;

class KBSMessageProcessor {
public:
    KBSMessageProcessor() = default;
    KBSMessageProcessor(const KBSMessageProcessor&) = delete;
    KBSMessageProcessor& operator=(const KBSMessageProcessor&) = delete;
    ~KBSMessageProcessor() { Stop(); }

    // Takes the link's open IO (time-out 250 ms) and starts the thread. False without an open IO
    // or a protocol.
    bool Start(KBSConnection* link, KBSHubProtocolImpl* protocol);
    void Stop();
    void QueueMessage(const KBSFrameBody& body, uint32_t flags);
    // KBS_READ_...; a whole frame is copied to `out`.
    int ReadMessage(bool keepReading, KBSFrameBody* out);
    // Writes one frame as send only, outside the queue (the hub's set-up).
    bool WriteNow(const KBSFrameBody& body, uint32_t flags);
    // A poll from `address` arrived: it is no longer the device known to be listening.
    void ClearPendingAddress(uint16_t address);
    // Entries still queued (tests).
    size_t QueuedCount();

private:
    enum class Read { Complete, Incomplete, LinkFailed };
    void Run();
    bool TakeNextMessage(std::unique_ptr<KBSMessage>& message, uint32_t& flags);
    std::unique_ptr<KBSMessage> Build(const KBSFrameBody& body, uint32_t flags);
    bool SendAndAwait(KBSMessage& message);
    bool WaitReply(uint32_t milliseconds);
    Read ReadData(uint8_t* buffer, uint32_t length, int retries);
    bool WriteData(const uint8_t* buffer, uint32_t length, int retries);
    bool WriteSendOnly(const uint8_t* frame);
    void MatchReply(const uint8_t* frame);
    void RemoveDeviceMessages(uint16_t address);

    KBSHubProtocolImpl* m_protocol = nullptr;
    KDKPtr<KOSIO> m_io;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<KBSFrameBody, uint32_t>> m_queue;

    // The message in flight and the answers it still waits for (-1: failed or stopping).
    std::mutex m_replyMutex;
    std::condition_variable m_replyChanged;
    bool m_replySignalled = true;
    uint16_t m_awaitedAddress = 0;
    uint8_t m_awaitedGroup = 0;
    uint8_t m_awaitedId = 0;
    int32_t m_waitFlags = 0;
    uint16_t m_pendingAddress = 0;
};
