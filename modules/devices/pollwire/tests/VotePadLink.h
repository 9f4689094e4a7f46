// The link of a simulated vote base unit for the protocol's tests: the unit's bytes to the host,
// what the host writes handed to the unit, and a clock and random source the test sets.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "KBSVoteClock.h"
#include "KOSRefCounted.h"
#include "SimVoteUnit.h"
#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKPtr.h"

class VoteTestClock final : public KBSVoteClock {
public:
    void Sleep(uint32_t) override {}
    uint32_t Now() override { return now; }
    void Seed(uint32_t value) override { seed = value; }
    uint32_t Random() override { return random; }
    uint32_t now = 1000;
    uint32_t seed = 0;
    uint32_t random = 0;
};

class VotePadIO final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    explicit VotePadIO(SimVoteUnit& unit) : m_unit(unit) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSIO); }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return false; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t ms) override { return timeout = ms, true; }
    bool GetTimeout(uint32_t* ms) override { return *ms = timeout, true; }
    bool Read(void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        std::unique_lock lock(m_mutex);
        *done = 0;
        if (ticking != nullptr) ticking->now += readMs;
        if (failed) return error = KOS_IO_ERROR_SYSTEM, false;
        if (in.empty()) in.insert(in.end(), chatter.begin(), chatter.end());
        if (in.empty()) {
            error = KOS_IO_ERROR_TIMEOUT;
            lock.unlock();
            if (quietMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
            return false;
        }
        const uint32_t n = std::min<uint32_t>(size * count, static_cast<uint32_t>(in.size()));
        for (uint32_t i = 0; i < n; ++i) {
            static_cast<uint8_t*>(buffer)[i] = in.front();
            in.pop_front();
        }
        *done = n / size;
        return true;
    }
    // At most `chunk` bytes go per call; a whole frame reaches the unit once its bytes are in.
    bool Write(const void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const uint32_t n = std::min(size * count, chunk);
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard lock(m_mutex);
            error = KOS_IO_ERROR_NONE; // one error code for every caller, as the hub's links keep it
            stream.insert(stream.end(), bytes, bytes + n);
            pending.insert(pending.end(), bytes, bytes + n);
            // Frames written are N + 3 bytes, and at least 4.
            while (pending.size() >= 3 && pending.size() >= std::max<size_t>(4, 3u + pending[2])) {
                const size_t length = std::max<size_t>(4, 3u + pending[2]);
                frames.emplace_back(pending.begin(), pending.begin() + static_cast<long>(length));
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
            }
        }
        for (const auto& frame : frames) m_unit.Receive(frame, [this](std::vector<uint8_t> answer) { Send(answer); });
        *done = n / size;
        return true;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t*) override { return false; }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t*) override { return false; }
    uint32_t GetLastError() override
    {
        std::lock_guard lock(m_mutex);
        return error;
    }

    void Send(const std::vector<uint8_t>& frame)
    {
        std::lock_guard lock(m_mutex);
        in.insert(in.end(), frame.begin(), frame.end());
    }

    std::deque<uint8_t> in;
    std::vector<uint8_t> stream;  // every byte written, in order
    std::vector<uint8_t> pending; // the part of a frame written so far
    uint32_t chunk = 0xFFFFFFFF;
    // A frame the unit sends again whenever it has nothing else to say.
    std::vector<uint8_t> chatter;
    // A clock that every read moves on by `readMs`.
    VoteTestClock* ticking = nullptr;
    uint32_t readMs = 0;
    // How long a read that finds nothing waits, as a link waits for its time-out.
    uint32_t quietMs = 0;
    bool failed = false;
    uint32_t timeout = 0;
    uint32_t error = 0;

private:
    SimVoteUnit& m_unit;
    std::mutex m_mutex;
};

class VotePadLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    explicit VotePadLink(KOSIO* io) : m_io(io) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KBSConnection); }
    bool Open() override { return true; }
    bool GetIO(KOSIO** out) override
    {
        *out = m_io.Get();
        (*out)->AddRef();
        return true;
    }
    bool Close() override { return true; }
    void SetInUse(bool) override {}
    int32_t GetNetID() override { return -1; }
    uint32_t GetType() override { return KBS_CONNECTION_VOTE; }
    int32_t GetLastError() override { return 0; }

private:
    KDKPtr<KOSIO> m_io;
};
