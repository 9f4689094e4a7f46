// Feeds arbitrary bytes to the second pen protocol as packets from its link: ReadEvent must read
// only inside each packet and give only its result codes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KBSOrlithProtocolImpl.h"

namespace {

class FuzzPenIO final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
    FuzzPenIO(const uint8_t* data, size_t size) : m_data(data, data + size) {}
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
        if (m_position >= m_data.size()) return false;
        // Short reads, as a hub link's ring hands them out.
        const size_t n = std::min<size_t>({static_cast<size_t>(size) * count, m_data.size() - m_position, 7});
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
    uint32_t GetLastError() override { return KOS_IO_ERROR_SYSTEM; }

private:
    std::vector<uint8_t> m_data;
    size_t m_position = 0;
};

class FuzzPenClock final : public KBSPenClock {
public:
    void Sleep(uint32_t) override {}
    uint32_t Now() override { return now += 400; }
    uint32_t now = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzPenClock clock;
    KDKPtr<FuzzPenIO> io;
    io.Attach(new FuzzPenIO(data, size));
    KDKPtr<KBSOrlithProtocolImpl> protocol;
    protocol.Attach(new KBSOrlithProtocolImpl);
    protocol->SetClock(&clock);
    protocol->UseIO(io.Get());
    for (int i = 0; i < 4096; ++i) {
        int32_t pen = 0, flags = 0;
        float point[2] = {};
        const int32_t result = protocol->ReadEvent(&pen, &flags, point);
        if (result != 0 && result != 256 && result != 257 && result != 258 && result != 512 && result != 768)
            __builtin_trap();
        if (result == 768) break;
    }
    return 0;
}
