// Feeds arbitrary bytes to the hub protocol as frames from the link: ReadEvent must read only
// inside each frame and hand out only well-formed blocks, whatever the frames claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KBSHubProtocolImpl.h"

namespace {

// The input as a stream of 128-byte reads; the end of the input is a failed link.
class FuzzFrameIO final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    FuzzFrameIO(const uint8_t* data, size_t size) : m_data(data, data + size) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSIO); }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return false; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return true; }
    bool GetTimeout(uint32_t* ms) override { return *ms = 0, true; }
    bool Read(void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        *done = 0;
        if (m_position >= m_data.size()) {
            m_error = KOS_IO_ERROR_SYSTEM;
            return false;
        }
        const size_t n = std::min<size_t>(static_cast<size_t>(size) * count, m_data.size() - m_position);
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        *done = static_cast<uint32_t>(n / size);
        return true;
    }
    bool Write(const void*, uint32_t, uint32_t count, uint32_t* done) override { return *done = count, true; }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t*) override { return false; }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t*) override { return false; }
    uint32_t GetLastError() override { return m_error; }

private:
    std::vector<uint8_t> m_data;
    size_t m_position = 0;
    uint32_t m_error = 0;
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
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return KBS_CONNECTION_HID; }
    int32_t GetLastError() override { return 0; }

private:
    KDKPtr<KOSIO> m_io;
};

class StillClock final : public KBSHubClock {
public:
    uint32_t Now() override { return 0; }
    void Sleep(uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static StillClock clock;
    KDKPtr<FuzzFrameIO> io;
    io.Attach(new FuzzFrameIO(data, size));
    KDKPtr<FuzzLink> link;
    link.Attach(new FuzzLink(io.Get()));
    KDKPtr<KBSHubProtocolImpl> protocol;
    protocol.Attach(new KBSHubProtocolImpl);
    protocol->SetClock(&clock);
    if (!protocol->StartForTests(link.Get())) return 0;
    for (int i = 0; i < 64; ++i) {
        void* block = nullptr;
        const uint32_t code = protocol->ReadEvent(&block);
        if (code != 0 && block == nullptr) __builtin_trap();
        if (block != nullptr) {
            const uint32_t blockSize = KBSBlockWord(block, 4);
            if (KBSBlockWord(block, 0) != code || blockSize < 12 || blockSize > 19 + 118) __builtin_trap();
            if (code == KBS_HUB_DEVICE_DATA && KBSBlockWord(block, 12) + 19 != blockSize) __builtin_trap();
            protocol->FreeEvent(block);
        }
        if (code == KBS_HUB_LINK_FAILED) break;
    }
    protocol->Close();
    return 0;
}
