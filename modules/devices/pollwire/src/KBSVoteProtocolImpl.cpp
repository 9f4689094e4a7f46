#include "KBSVoteProtocolImpl.h"

#include <algorithm>
#include <cstdarg>

#include "kdk/KDKCore.h"
#include "kpl/format.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

constexpr uint32_t kIoTimeoutMs = 250;
constexpr uint32_t kRetryMs = 250;
constexpr int kWriteAttempts = 3;
constexpr int kReadAttempts = 3;
constexpr int kMissedReads = 6;
// The longest a wait for one answer may take: as long as its reads may go without a frame. A wait
// fails when it runs past its bound even while frames keep coming.
constexpr uint32_t kAnswerWaitMs = kMissedReads * kReadAttempts * kIoTimeoutMs;
// A channel scan measures at most the 15 channels, one answer each.
constexpr uint32_t kScanWaitMs = 15 * kAnswerWaitMs;
constexpr uint32_t kMostQuestions = 199;
constexpr uint32_t kPacketQuestions = 64;
constexpr uint8_t kUnmarked = 0x7F;

class SystemVoteClock final : public KBSVoteClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        if (KDKThreadManager.IsValid())
            KDKThreadManager->Sleep(milliseconds);
        else
            kpl::Sleep(milliseconds);
    }
    uint32_t Now() override { return KDKSystem.IsValid() ? KDKSystem->GetTickCount() : kpl::GetTickCount(); }
    void Seed(uint32_t seed) override
    {
        std::lock_guard lock(m_mutex);
        m_state = seed;
    }
    uint32_t Random() override
    {
        std::lock_guard lock(m_mutex);
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) & 0x7FFF;
    }

private:
    std::mutex m_mutex;
    uint32_t m_state = 1;
};

void VoteLog(uint32_t level, const char* function, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string line = kpl::FormatV(format, args);
    va_end(args);
    if (KDKDebug.IsValid())
        KDKDebug->Log("KBSVoteProtocolImpl", 0, function, level, KOS_LOG_RING, 0, nullptr, u"%ls", line.c_str());
}

uint32_t* MakeBlock(std::initializer_list<uint32_t> words, uint32_t extraWords = 0)
{
    auto* block = new uint32_t[words.size() + extraWords]();
    std::copy(words.begin(), words.end(), block);
    return block;
}

} // namespace

KBSVoteClock* KBSVoteSystemClock()
{
    static SystemVoteClock clock;
    return &clock;
}

KBSVoteProtocolImpl::KBSVoteProtocolImpl(KBSVoteClock* clock)
    : m_clock(clock != nullptr ? clock : KBSVoteSystemClock())
{
    m_states.fill(kUnmarked);
}

uint32_t KBSVoteProtocolImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KBSVoteProtocolImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KBSVoteProtocol)) return false;
    *out = static_cast<KBSVoteProtocol*>(this);
    AddRef();
    return true;
}

uint32_t KBSVoteProtocolImpl::State()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

uint16_t KBSVoteProtocolImpl::ModeWord(uint32_t flags)
{
    uint16_t mode = 0;
    if (flags & 0x800000) mode |= 0x008;
    if (!(flags & 0x20000)) mode |= 0x010;
    if (flags & 0x400000) mode |= 0x100;
    if (flags & 0x1000) mode |= 0x203;
    if (flags & 0x2000) mode |= 0x020;
    if (flags & 0x4000) mode |= 0x040;
    if (flags & 0x400) mode |= 0x004;
    if (flags & 0x800) mode |= 0x480;
    if (flags & 0x200) mode |= 0x400;
    return mode;
}

uint8_t KBSVoteProtocolImpl::QuestionFlags(uint32_t type, uint32_t answers, uint32_t assessmentFlags)
{
    uint8_t flags = 0;
    if (type == 1 || type == 2)
        flags = 0x60;
    else if (type == 4 || type == 8 || type == 16)
        flags = answers < 2 ? 0x01 : answers == 2 ? 0x03 : answers == 3 ? 0x07 : answers == 4 ? 0x0F : 0x1F;
    if (assessmentFlags & 0x40000) flags |= 0x80;
    return flags;
}

uint32_t KBSVoteProtocolImpl::AnswerBits(uint8_t code)
{
    switch (code) {
    case 1:
    case 7: return 0x1;
    case 2:
    case 6: return 0x2;
    case 3: return 0x4;
    case 4: return 0x8;
    case 5: return 0x10;
    case 8: return 0x10000;
    case 11: return 0x20000;
    default: return 0;
    }
}

uint32_t KBSVoteProtocolImpl::VoterTime(uint32_t t)
{
    t &= 0xFFFFFF;
    return (t & 0x800000) != 0 ? (t & 0x7FFFFF) << 7 : t;
}

// Frames.

bool KBSVoteProtocolImpl::WriteFrame(std::vector<uint8_t> frame)
{
    std::lock_guard order(m_writeLock);
    if (!m_io.IsValid()) return false;
    if (frame.size() < 4) frame.resize(4, 0);
    const auto size = static_cast<uint32_t>(frame.size());
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (attempt > 0) m_clock->Sleep(kRetryMs);
        uint32_t position = 0;
        while (position < size) {
            uint32_t written = 0;
            bool ok = false, timedOut = false;
            {
                std::lock_guard call(m_ioCallLock);
                ok = m_io->Write(frame.data() + position, 1, size - position, &written);
                timedOut = !ok && m_io->GetLastError() == KOS_IO_ERROR_TIMEOUT;
            }
            if (!ok && !timedOut) return false;
            if (written == 0) break; // nothing went: the whole frame again after a pause
            position += std::min(written, size - position);
        }
        if (position >= size) return true;
    }
    return false;
}

bool KBSVoteProtocolImpl::ReadBytes(uint8_t* buffer, uint32_t length, uint32_t& got)
{
    got = 0;
    for (int attempt = 0; attempt < kReadAttempts && got < length; ++attempt) {
        uint32_t done = 0;
        bool ok = false, timedOut = false;
        {
            std::lock_guard call(m_ioCallLock);
            ok = m_io->Read(buffer + got, 1, length - got, &done);
            timedOut = !ok && m_io->GetLastError() == KOS_IO_ERROR_TIMEOUT;
        }
        if (ok)
            got += std::min(done, length - got);
        else if (!timedOut)
            return false;
    }
    return true;
}

KBSVoteProtocolImpl::Read KBSVoteProtocolImpl::ReadFrame(std::vector<uint8_t>& frame)
{
    if (!m_io.IsValid()) return Read::Failed;
    std::lock_guard whole(m_frameLock);
    uint8_t header[3];
    uint32_t got = 0;
    if (!ReadBytes(header, 3, got)) return Read::Failed;
    if (got < 3 || header[0] == 0) return Read::None;
    frame.assign(header, header + 3);
    frame.resize(std::max<size_t>(3u + header[2], 8), 0);
    if (header[2] != 0 && (!ReadBytes(frame.data() + 3, header[2], got) || got < header[2])) return Read::Failed;
    return Read::Frame;
}

template <class Done>
bool KBSVoteProtocolImpl::WaitFor(uint32_t bound, Done done)
{
    const uint32_t start = m_clock->Now();
    int missed = 0;
    uint32_t handled = m_framesHandled;
    while (!done()) {
        if (m_clock->Now() - start >= bound) return false;
        std::vector<uint8_t> frame;
        const Read read = ReadFrame(frame);
        if (read == Read::Failed) return false;
        if (read == Read::None) {
            // A frame that another thread read and handled meanwhile counts as one that came.
            if (const uint32_t now = m_framesHandled; now != handled) {
                handled = now;
                missed = 0;
                continue;
            }
            if (++missed >= kMissedReads) return false;
            continue;
        }
        missed = 0;
        uint32_t* block = nullptr;
        const uint32_t code = HandleFrame(frame, &block);
        FreeEvent(block);
        if (code == KBS_VOTE_EVENT_LINK_LOST) return false;
    }
    return true;
}

// Setup and Close.

bool KBSVoteProtocolImpl::Setup(KBSConnection* link, uint32_t* unitCode, uint32_t* deviceId, KOSList** firmware,
                                KVD_DEVICE_INFO* info)
{
    if (firmware != nullptr) *firmware = nullptr;
    KDKPtr<KOSIO> io;
    if (link == nullptr || !link->GetIO(&io) || !io.IsValid() || !io->IsOpen()) return false;
    m_io = io;
    m_io->SetTimeout(kIoTimeoutMs);
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&m_firmware) ||
        !WriteFrame({0x01, 0xC3, 0x00, 0x00}) || !WaitFor(kAnswerWaitMs, [this] { return m_unitCode != 0 && m_deviceId != 0; })) {
        VoteLog(KOS_LOG_FAILURE, "KBSVoteProtocolImpl::Setup", u"Vote Setup Failed");
        Close();
        return false;
    }
    if (unitCode != nullptr) *unitCode = m_unitCode;
    if (deviceId != nullptr) *deviceId = m_deviceId;
    if (firmware != nullptr) {
        *firmware = m_firmware.Get();
        m_firmware->AddRef();
    }
    m_firmware.Release();
    if (info != nullptr) *info = KVD_DEVICE_INFO{0x37C67E07, 5, 32};
    return true;
}

bool KBSVoteProtocolImpl::Close()
{
    std::lock_guard order(m_writeLock);
    m_io.Release();
    m_unitCode = 0;
    m_deviceId = 0;
    m_firmware.Release();
    m_feedbackAck = false;
    m_stopAck = false;
    m_states.fill(kUnmarked);
    {
        std::lock_guard lock(m_lock);
        m_questions.clear();
        m_startTime = 0;
        m_startLimit = 0;
        m_awaiting = 0;
        m_state = 0;
        m_stopRequested = false;
        m_heldStart.clear();
        m_heldStop = false;
    }
    ResetScan();
    return true;
}

// Reading.

uint32_t KBSVoteProtocolImpl::ReadEvent(uint32_t** block)
{
    if (block == nullptr) return 0;
    *block = nullptr;
    std::vector<uint8_t> frame;
    const Read read = ReadFrame(frame);
    if (read == Read::Failed) return LinkLost(block);
    if (read == Read::Frame) {
        const uint32_t code = HandleFrame(frame, block);
        if (code != 0) return code;
    }
    return TestStartTimer(block);
}

void KBSVoteProtocolImpl::FreeEvent(uint32_t* block) { delete[] block; }

uint32_t KBSVoteProtocolImpl::LinkLost(uint32_t** block)
{
    *block = MakeBlock({KBS_VOTE_EVENT_LINK_LOST, 12, 0});
    return KBS_VOTE_EVENT_LINK_LOST;
}

uint32_t KBSVoteProtocolImpl::HandleFrame(const std::vector<uint8_t>& frame, uint32_t** block)
{
    ++m_framesHandled;
    const uint8_t type = frame[0], command = frame[1];
    if (type == 0x01 && command == 0x03) HandleBaseInfo(frame);
    if (type == 0x03 && command == 0x01) return HandleVoterData(frame, block);
    if (type == 0x03 && command == 0x03) {
        bool loaded = false;
        {
            std::lock_guard lock(m_lock);
            loaded = m_state == 2;
        }
        if (loaded) return StartVoting(block);
    }
    if (type == 0x03 && command == 0x0B) return HandleNoise(frame[3], block);
    if (type == 0x03 && command == 0x0F) return HandleVoteStatus(frame[3], frame[4], block);
    if (type == 0xF0 && command == 0x00) {
        std::lock_guard lock(m_scanLock);
        m_channel = frame[3];
    }
    return 0;
}

void KBSVoteProtocolImpl::HandleBaseInfo(const std::vector<uint8_t>& frame)
{
    const size_t length = 3u + frame[2];
    if (length < 11) return;
    m_unitCode = 0x01000000u | frame[3] | frame[4] << 8 | frame[5] << 16;
    m_deviceId = uint32_t{frame[6]} | uint32_t{frame[7]} << 8 | uint32_t{frame[8]} << 16 | uint32_t{frame[9]} << 24;
    if (!m_firmware.IsValid()) return;
    m_firmware->Clear();
    const uint32_t records = std::min<uint32_t>(frame[10] & 0x0F, static_cast<uint32_t>((length - 11) / 8));
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* record = frame.data() + 11 + 8 * i;
        const uint32_t version[4] = {record[0], record[1], ((uint32_t{record[3]} << 8) | record[2]) & 0x3FFF, 0};
        KDKPtr<KOSData> data;
        if (KDKObjectFactory->CreateData(version, sizeof version, false, &data)) m_firmware->AddTail(data.Get());
    }
}

uint32_t KBSVoteProtocolImpl::HandleVoterData(const std::vector<uint8_t>& frame, uint32_t** block)
{
    const size_t length = 3u + frame[2];
    const uint32_t n = length < 4 ? 0 : std::min<uint32_t>(frame[3], static_cast<uint32_t>((length - 4) / 6));
    uint32_t* out = MakeBlock({KBS_VOTE_EVENT_RESPONSES, 16 * n + 12, n}, 4 * n);
    bool voting = false;
    {
        std::lock_guard lock(m_lock);
        voting = m_state == 8 || m_state == 16;
    }
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = frame.data() + 4 + 6 * i;
        const uint8_t code = record[2];
        if (!voting && code != 11) continue;
        uint32_t questionId = 0;
        bool known = false;
        {
            std::lock_guard lock(m_lock);
            auto found = m_questions.find(record[1]);
            known = found != m_questions.end();
            if (known) questionId = found->second;
        }
        if (!known && code != 11)
            VoteLog(KOS_LOG_FAILURE, "KBSVoteProtocolImpl::HandleVoterData", u"Received Unknown Question %d from hardware",
                    record[1]);
        uint32_t* entry = out + 3 + 4 * taken;
        entry[0] = record[0];
        entry[1] = questionId;
        entry[2] = AnswerBits(code);
        entry[3] = VoterTime(uint32_t{record[3]} | uint32_t{record[4]} << 8 | uint32_t{record[5]} << 16);
        ++taken;
    }
    if (taken == 0) {
        FreeEvent(out);
        return 0;
    }
    out[1] = 16 * taken + 12;
    out[2] = taken;
    *block = out;
    return KBS_VOTE_EVENT_RESPONSES;
}

uint32_t KBSVoteProtocolImpl::HandleVoteStatus(uint8_t command, uint8_t cause, uint32_t** block)
{
    if (cause != 0) {
        VoteLog(KOS_LOG_FAILURE, "KBSVoteProtocolImpl::HandleVoteStatus", u"Received Status VoteCmd for id:%X, Cause:%X",
                command, cause);
        return 0;
    }
    switch (command) {
    case 0x83: {
        std::lock_guard lock(m_lock);
        if (m_awaiting-- == 1) {
            m_state = 2;
            m_startTime = m_clock->Now();
        }
        return 0;
    }
    case 0x85: {
        bool stop = false;
        {
            std::lock_guard lock(m_lock);
            stop = m_stopRequested;
            m_stopRequested = false;
            m_state = stop ? 16 : 8;
        }
        if (stop && !WriteStop()) return LinkLost(block);
        *block = MakeBlock({KBS_VOTE_EVENT_STARTED, 8});
        return KBS_VOTE_EVENT_STARTED;
    }
    case 0x86: {
        std::vector<uint32_t> held;
        {
            std::lock_guard lock(m_lock);
            m_state = 0;
            m_questions.clear();
            held.swap(m_heldStart);
            if (!held.empty()) {
                m_state = 1; // taken for the held start before any other command sees the unit idle
                m_stopRequested = m_heldStop;
            }
            m_heldStop = false;
        }
        m_stopAck = true;
        if (!held.empty() && !SendQuestions(held.data()))
            VoteLog(KOS_LOG_FAILURE, "KBSVoteProtocolImpl::HandleVoteStatus", u"Held Assessment Start Failed");
        *block = MakeBlock({KBS_VOTE_EVENT_STOPPED, 8});
        return KBS_VOTE_EVENT_STOPPED;
    }
    case 0x87: m_feedbackAck = true; return 0;
    default: return 0;
    }
}

uint32_t KBSVoteProtocolImpl::TestStartTimer(uint32_t** block)
{
    bool due = false;
    {
        std::lock_guard lock(m_lock);
        due = m_state == 2 && m_clock->Now() - m_startTime > m_startLimit;
    }
    return due ? StartVoting(block) : 0;
}

uint32_t KBSVoteProtocolImpl::StartVoting(uint32_t** block)
{
    {
        std::lock_guard lock(m_lock);
        m_state = 4;
    }
    return WriteFrame({0x03, 0x85, 0x00, 0x00}) ? 0 : LinkLost(block);
}

// Commands.

bool KBSVoteProtocolImpl::SendCommand(const uint32_t* block)
{
    if (block == nullptr) return false;
    std::lock_guard order(m_writeLock);
    switch (block[0]) {
    case KBS_VOTE_SET_OPTION: return WriteFrame({0x03, 0x82, 0x01, static_cast<uint8_t>(block[2] & 0xFF)});
    case KBS_VOTE_RESTART: return Restart();
    case KBS_VOTE_START_ASSESSMENT: return StartAssessment(block);
    case KBS_VOTE_STOP_ASSESSMENT: return StopAssessment();
    case KBS_VOTE_UPDATE_FEEDBACK: return UpdateFeedback(block);
    default: return false;
    }
}

bool KBSVoteProtocolImpl::StartAssessment(const uint32_t* block)
{
    const uint32_t n = block[3];
    {
        std::lock_guard lock(m_lock);
        const bool stopping = m_state == 16 || ((m_state == 1 || m_state == 2 || m_state == 4) && m_stopRequested);
        if (m_state != 0 && !(stopping && m_heldStart.empty())) return false;
        if (n > kMostQuestions) return false;
        if (m_state != 0) {
            // The unit is still stopping: the start goes once it has stopped.
            m_heldStart.assign(block, block + 4 + 4 * n);
            m_heldStop = false;
            return true;
        }
        m_state = 1; // taken: no other start goes meanwhile
    }
    return SendQuestions(block);
}

bool KBSVoteProtocolImpl::SendQuestions(const uint32_t* block)
{
    std::lock_guard order(m_writeLock);
    const uint32_t flags = block[2];
    const uint32_t n = block[3];
    {
        std::lock_guard lock(m_lock);
        m_questions.clear();
    }
    m_states.fill(kUnmarked);
    if (!WriteStates()) {
        std::lock_guard lock(m_lock);
        m_state = 0;
        m_stopRequested = false;
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_awaiting = static_cast<int32_t>((n + kPacketQuestions - 1) / kPacketQuestions);
        m_startLimit = 20 * n;
        if (n == 0) {
            // No packet will be acknowledged: the (empty) questions are loaded at once.
            m_state = 2;
            m_startTime = m_clock->Now();
        }
    }
    const uint16_t mode = ModeWord(flags);
    for (uint32_t first = 0; first < n; first += kPacketQuestions) {
        const uint32_t count = std::min(kPacketQuestions, n - first);
        std::vector<uint8_t> packet = {0x03,
                                       0x83,
                                       static_cast<uint8_t>(count + 5),
                                       static_cast<uint8_t>(mode & 0xFF),
                                       static_cast<uint8_t>(mode >> 8),
                                       static_cast<uint8_t>(n & 0xFF),
                                       static_cast<uint8_t>(count),
                                       static_cast<uint8_t>(first & 0xFF)};
        for (uint32_t i = first; i < first + count; ++i) {
            const uint32_t* question = block + 4 + 4 * i;
            packet.push_back(QuestionFlags(question[0], question[2], flags));
            std::lock_guard lock(m_lock);
            m_questions[i] = question[1];
        }
        if (!WriteFrame(std::move(packet))) {
            std::lock_guard lock(m_lock);
            m_state = 0;
            m_stopRequested = false;
            return false;
        }
    }
    return true;
}

bool KBSVoteProtocolImpl::StopAssessment()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_heldStart.empty()) {
            // The stop belongs to the held start: it is sent once that start's voting begins.
            if (m_heldStop) return false;
            m_heldStop = true;
            return true;
        }
        switch (m_state) {
        case 0:
        case 16: return false;
        case 1:
        case 2:
        case 4: m_stopRequested = true; return true;
        case 8: m_state = 16; break;
        default: break;
        }
    }
    return WriteStop();
}

bool KBSVoteProtocolImpl::WriteStop()
{
    if (WriteFrame({0x03, 0x86, 0x00, 0x00})) return true;
    std::lock_guard lock(m_lock);
    m_state = 8;
    return false;
}

bool KBSVoteProtocolImpl::UpdateFeedback(const uint32_t* block)
{
    const uint32_t n = block[2];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* record = block + 3 + 3 * i;
        const uint32_t handset = record[0], state = record[1], value = record[2];
        if (handset >= m_states.size()) continue; // the unit has no state for it
        uint8_t& shown = m_states[handset];
        const uint8_t mark = shown & 0x80;
        switch (state & 0xFF000000) {
        case 0x01000000: shown = mark | 125; break;
        case 0x02000000: shown = mark | 127; break;
        case 0x04000000: shown = static_cast<uint8_t>(mark | std::min<uint32_t>(value, 120)); break;
        case 0x10000000: shown = mark | 126; break;
        case 0x20000000: shown = (state & 0x2) != 0 ? shown & 0x7F : shown | 0x80; break;
        default: break;
        }
    }
    return WriteStates();
}

bool KBSVoteProtocolImpl::WriteStates()
{
    std::vector<uint8_t> frame = {0x03, 0x87, 0x20};
    frame.insert(frame.end(), m_states.begin(), m_states.end());
    return WriteFrame(std::move(frame));
}

// Restart and the channel scan.

bool KBSVoteProtocolImpl::Restart()
{
    {
        // The restart stops the unit whatever it was doing: nothing held is to follow.
        std::lock_guard lock(m_lock);
        m_heldStart.clear();
        m_heldStop = false;
    }
    m_stopAck = false;
    m_feedbackAck = false;
    if (!WriteStop()) return false;
    if (!WaitFor(kAnswerWaitMs, [this] { return m_stopAck.load(); }) || !WriteStates() ||
        !WaitFor(kAnswerWaitMs, [this] { return m_feedbackAck.load(); }))
        return false;
    return ChooseChannel();
}

bool KBSVoteProtocolImpl::ChooseChannel()
{
    ResetScan();
    {
        std::lock_guard lock(m_scanLock);
        m_scanThread = std::this_thread::get_id();
    }
    const bool chosen = RunScan();
    std::lock_guard lock(m_scanLock);
    m_scanThread = {};
    m_step = {};
    return chosen;
}

bool KBSVoteProtocolImpl::RunScan()
{
    auto known = [this] {
        std::lock_guard lock(m_scanLock);
        return m_channel != 255;
    };
    if (!WriteFrame({0xF0, 0xC0, 0x00, 0x00}) || !WaitFor(kAnswerWaitMs, known)) return false;
    m_clock->Seed(m_clock->Now());
    if (!SetChannel(m_clock->Random() % 15 + 1)) return false;
    {
        std::lock_guard lock(m_scanLock);
        m_firstTested = m_underTest;
    }
    if (!WriteFrame({0x03, 0xCB, 0x00, 0x00})) return false;
    // A reading that another thread handled left its step for this one, which holds the link's
    // write order for the whole restart.
    bool failed = false;
    auto done = [this, &failed] {
        ScanStep step;
        bool scanDone = false;
        {
            std::lock_guard lock(m_scanLock);
            step = m_step;
            m_step = {};
            scanDone = m_scanDone;
        }
        if (step.pending && !RunScanStep(step)) failed = true;
        return failed || scanDone;
    };
    return WaitFor(kScanWaitMs, done) && !failed;
}

void KBSVoteProtocolImpl::ResetScan()
{
    std::lock_guard lock(m_scanLock);
    m_scanDone = false;
    m_channel = m_underTest = m_firstTested = 255;
    m_best = 0;
    m_lowest = 255;
    m_step = {};
}

bool KBSVoteProtocolImpl::SetChannel(uint32_t channel)
{
    {
        std::lock_guard lock(m_scanLock);
        if (channel > 15) channel = 1;
        while (channel == m_channel || channel == 0) channel = channel >= 15 ? 1 : channel + 1;
    }
    if (!WriteFrame({0x03, 0x8A, 0x01, static_cast<uint8_t>(channel)})) return false;
    std::lock_guard lock(m_scanLock);
    m_underTest = static_cast<uint8_t>(channel);
    return true;
}

bool KBSVoteProtocolImpl::RunScanStep(const ScanStep& step)
{
    return SetChannel(step.use) && (!step.measureNext || WriteFrame({0x03, 0xCB, 0x00, 0x00}));
}

uint32_t KBSVoteProtocolImpl::HandleNoise(uint8_t reading, uint32_t** block)
{
    ScanStep step;
    {
        std::lock_guard lock(m_scanLock);
        if (m_firstTested == 255 || m_scanDone || m_step.pending) return 0; // no scan asked for it
        const uint8_t tested = m_underTest;
        if (reading == 0) {
            m_scanDone = true; // the unit stays on the quiet channel
            return 0;
        }
        if (reading < m_lowest) {
            m_lowest = reading;
            m_best = tested;
        }
        // The channel the unit was on is passed over; the scan is done when it comes round to the
        // first channel it measured (the start channel, or the one after it when the unit was on it).
        auto after = [](uint8_t channel) { return channel >= 15 ? uint8_t{1} : static_cast<uint8_t>(channel + 1); };
        uint8_t next = after(tested);
        if (next == m_channel) next = after(next);
        step.use = next;
        if (next == m_firstTested) {
            m_scanDone = true;
            step.use = m_best;
        }
        step.measureNext = !m_scanDone;
        step.pending = true;
        // Another thread than the restart's leaves the writes to it: the restart holds the
        // link's write order until it ends.
        if (std::this_thread::get_id() != m_scanThread) {
            m_step = step;
            return 0;
        }
    }
    return RunScanStep(step) ? 0 : LinkLost(block);
}

// The factory.

uint32_t KBSVoteProtocolFactoryImpl::Release()
{
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

bool KBSVoteProtocolFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KBSVoteProtocolFactory)) return false;
    *out = static_cast<KBSVoteProtocolFactory*>(this);
    AddRef();
    return true;
}

bool KBSVoteProtocolFactoryImpl::CreateProtocol(KBSVoteProtocol** out)
{
    if (out == nullptr) return false;
    *out = new KBSVoteProtocolImpl;
    return true;
}
