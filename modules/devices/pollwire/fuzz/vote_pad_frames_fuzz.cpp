// Feeds arbitrary bytes as a vote base unit's side of the link into ReadEvent, in every
// assessment state the protocol reaches on its own: it must hand out only blocks whose size fits
// their count, and never read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "KBSVoteProtocolImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "kdk/KDKCore.h"

namespace {

class FuzzClock final : public KBSVoteClock {
public:
    void Sleep(uint32_t) override {}
    uint32_t Now() override { return now += 7; }
    void Seed(uint32_t) override {}
    uint32_t Random() override { return 3; }
    uint32_t now = 0;
};

class FuzzIO final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSIO); }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return false; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return true; }
    bool GetTimeout(uint32_t* ms) override { return *ms = 250, true; }
    bool Read(void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        *done = 0;
        if (in.empty()) return error = KOS_IO_ERROR_TIMEOUT, false;
        const uint32_t n = std::min<uint32_t>(size * count, static_cast<uint32_t>(in.size()));
        for (uint32_t i = 0; i < n; ++i) {
            static_cast<uint8_t*>(buffer)[i] = in.front();
            in.pop_front();
        }
        *done = n / size;
        return true;
    }
    bool Write(const void*, uint32_t, uint32_t count, uint32_t* done) override { return *done = count, true; }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t*) override { return false; }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t*) override { return false; }
    uint32_t GetLastError() override { return error; }
    std::deque<uint8_t> in;
    uint32_t error = 0;
};

class FuzzLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    explicit FuzzLink(KOSIO* io) : m_io(io) {}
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzClock clock;
    KDKPtr<FuzzIO> io;
    io.Attach(new FuzzIO);
    // The unit identifies itself first, so that the rest reaches ReadEvent.
    const uint8_t info[] = {0x01, 0x03, 0x08, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    io->in.insert(io->in.end(), info, info + sizeof info);
    io->in.insert(io->in.end(), data, data + size);
    KDKPtr<FuzzLink> link;
    link.Attach(new FuzzLink(io.Get()));
    KDKPtr<KBSVoteProtocolImpl> protocol;
    protocol.Attach(new KBSVoteProtocolImpl(&clock));
    uint32_t unitCode = 0, deviceId = 0;
    if (!protocol->Setup(link.Get(), &unitCode, &deviceId, nullptr, nullptr)) return 0;
    const uint32_t start[] = {KBS_VOTE_START_ASSESSMENT, 48, 0x20600, 2, 4, 1, 4, 0, 1, 2, 0, 0};
    protocol->SendCommand(start);
    for (int i = 0; i < 4096 && !io->in.empty(); ++i) {
        uint32_t* block = nullptr;
        const uint32_t code = protocol->ReadEvent(&block);
        if ((code == 0) != (block == nullptr)) abort();
        if (code == KBS_VOTE_EVENT_RESPONSES && block[1] != 16 * block[2] + 12) abort();
        protocol->FreeEvent(block);
        if (code == KBS_VOTE_EVENT_LINK_LOST) break;
    }
    return 0;
}
