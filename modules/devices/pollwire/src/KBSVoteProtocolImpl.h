// KBSVoteProtocolImpl: the vote pad protocol 1.0 with one vote base unit over a byte-stream link.
//
// Frames: u8 type | u8 command | u8 N | N payload bytes. Frames written are at least 4 bytes
// (zero-filled); a received frame is kept zero-filled to at least 8 bytes. A header whose type is
// 0 is no frame.
//
// Written (host to unit):
//   01 C3 00 00          identify (answered by 01 03, the base info)
//   F0 C0 00 00          ask for the current radio channel (answered by F0 00 c)
//   03 82 01 v           the low byte of the unit's handset base
//   03 83 N ...          question packet: mode word (2 bytes, little-endian) | total questions (low
//                        byte) | c (1 to 64) | index of its first question (low byte) | c flag bytes
//   03 85 00 00          start voting          03 86 00 00  stop voting
//   03 87 20 s0..s31     the handset state array
//   03 8A 01 c           set radio channel c (1 to 15)
//   03 CB 00 00          measure the noise on the current channel (answered by 03 0B r)
// Read (unit to host), offsets from the frame's first byte:
//   01 03  3-5 unit number (24 bits) | 6-9 device id | 10 low nibble r | r x 8-byte firmware
//          records from 11 (byte 0 a, byte 1 b, bytes 2-3 c & 0x3FFF)
//   03 01  voter data: 3 n | n x 6 bytes from 4: handset, question number, answer code, time (24 bits)
//   03 03  unit status: starts voting when the questions are loaded
//   03 0B  noise reading: 3 r
//   03 0F  command status: 3 the command (0x83 to 0x87), 4 the cause (0 = done)
//   F0 00  3 the current radio channel
// Counts that the frame cannot hold are cut to what it holds.
//
// Assessment states: 0 idle, 1 sending questions, 2 questions loaded, 4 start sent, 8 voting,
// 16 stop sent. A start that comes while a stop is on its way (stop sent, or held until voting
// starts) is held and sent once the unit acknowledges the stop, so a poll started right after
// another one stopped is not lost; a stop of that held start is held with it.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KBSVoteClock.h"
#include "kbs/KBSVoteProtocol.h"
#include "kdk/KDKPtr.h"

class KBSVoteProtocolImpl final : public KBSVoteProtocol {
public:
    explicit KBSVoteProtocolImpl(KBSVoteClock* clock = nullptr);

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool Setup(KBSConnection* link, uint32_t* unitCode, uint32_t* deviceId, KOSList** firmware,
               KVD_DEVICE_INFO* info) override;
    bool Close() override;
    uint32_t ReadEvent(uint32_t** block) override;
    void FreeEvent(uint32_t* block) override;
    bool SendCommand(const uint32_t* block) override;

    // Tests.
    uint32_t State();
    uint8_t HandsetState(uint32_t handset) const { return handset < 32 ? m_states[handset] : 0; }
    uint8_t CurrentChannel() const
    {
        std::lock_guard lock(m_scanLock);
        return m_channel;
    }
    uint8_t ChannelUnderTest() const
    {
        std::lock_guard lock(m_scanLock);
        return m_underTest;
    }
    static uint16_t ModeWord(uint32_t flags);
    static uint8_t QuestionFlags(uint32_t type, uint32_t answers, uint32_t assessmentFlags);
    static uint32_t AnswerBits(uint8_t code);
    static uint32_t VoterTime(uint32_t t);

private:
    enum class Read { Frame, None, Failed };

    ~KBSVoteProtocolImpl() override { Close(); }
    bool WriteFrame(std::vector<uint8_t> frame);
    bool ReadBytes(uint8_t* buffer, uint32_t length, uint32_t& got);
    Read ReadFrame(std::vector<uint8_t>& frame);
    // Handles one frame; the code of the event block it made (in `block`), or 0.
    uint32_t HandleFrame(const std::vector<uint8_t>& frame, uint32_t** block);
    uint32_t HandleVoteStatus(uint8_t command, uint8_t cause, uint32_t** block);
    uint32_t HandleVoterData(const std::vector<uint8_t>& frame, uint32_t** block);
    uint32_t HandleNoise(uint8_t reading, uint32_t** block);
    void HandleBaseInfo(const std::vector<uint8_t>& frame);
    uint32_t TestStartTimer(uint32_t** block);
    uint32_t StartVoting(uint32_t** block);
    uint32_t LinkLost(uint32_t** block);
    // Reads and handles frames until `done` holds; false after six reads in a row without a
    // frame, a failed link, a lost-link block, or when `bound` milliseconds have passed.
    template <class Done>
    bool WaitFor(uint32_t bound, Done done);

    bool StartAssessment(const uint32_t* block);
    // Sends the handset states and the question packets of a start whose state is taken.
    bool SendQuestions(const uint32_t* block);
    bool StopAssessment();
    bool WriteStop();
    bool UpdateFeedback(const uint32_t* block);
    bool WriteStates();
    bool Restart();
    // The channel change (and the next measurement) that a noise reading calls for.
    struct ScanStep {
        bool pending = false;
        uint8_t use = 0;
        bool measureNext = false;
    };
    bool ChooseChannel();
    bool RunScan();
    void ResetScan();
    bool SetChannel(uint32_t channel);
    bool RunScanStep(const ScanStep& step);

    std::atomic<int32_t> m_refCount{1};
    KBSVoteClock* m_clock;
    KDKPtr<KOSIO> m_io;
    uint32_t m_unitCode = 0;
    uint32_t m_deviceId = 0;
    KDKPtr<KOSList> m_firmware;
    std::atomic<bool> m_feedbackAck{false};
    std::atomic<bool> m_stopAck{false};
    std::array<uint8_t, 32> m_states{};
    // Guards the assessment state, the question map, the start time and limit, the awaiting count,
    // the stop request and the held start.
    std::mutex m_lock;
    std::map<uint32_t, uint32_t> m_questions;
    uint32_t m_startTime = 0;
    uint32_t m_startLimit = 0;
    int32_t m_awaiting = 0;
    uint32_t m_state = 0;
    bool m_stopRequested = false;
    // The command block of a start held until the stop before it is acknowledged (empty when none),
    // and whether it was stopped while held.
    std::vector<uint32_t> m_heldStart;
    bool m_heldStop = false;
    // Held for each command and each frame written, so that commands of several threads do not
    // interleave on the link; re-entered when a command's wait handles frames that write.
    std::recursive_mutex m_writeLock;
    // Held around each read or write of the link together with the error code it left: the link
    // keeps one error code for all its callers, so a write of another thread could otherwise
    // overwrite a read's time-out and make it look like a failed link.
    std::mutex m_ioCallLock;
    // Held while one frame is read, header and body: the device thread reads events while a
    // restart from another thread reads its answers from the same link.
    std::mutex m_frameLock;
    // Frames handled by any thread, so that a wait sees the frames another thread took.
    std::atomic<uint32_t> m_framesHandled{0};
    // Channel scan: a restart on one thread and the device thread reading events both handle
    // its frames, so its state is kept under its own lock, never held while the link is used.
    mutable std::mutex m_scanLock;
    std::thread::id m_scanThread; // the restart's, while its scan runs
    ScanStep m_step;              // a reading's step left for the restart's thread
    bool m_scanDone = false;
    uint8_t m_channel = 255;
    uint8_t m_underTest = 255;
    uint8_t m_firstTested = 255;
    uint8_t m_best = 0;
    uint8_t m_lowest = 255;
};

class KBSVoteProtocolFactoryImpl final : public KBSVoteProtocolFactory {
public:
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetConnectionType() override { return KBS_CONNECTION_VOTE; }
    bool CreateProtocol(KBSVoteProtocol** out) override;

private:
    std::atomic<int32_t> m_refCount{1};
};
