// Feeds arbitrary bytes from a capture bar into the protocol's ReadEvent (framing, packets,
// restarts with a new set-up, downloads and the stored-ink decoder behind them, and, when the
// first byte is odd, an environmental test waiting for its answer): whatever the bar sends, the
// protocol must neither crash nor read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KBSProtocolImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSRefCounted.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

// A stream that hands out the input in pieces of up to 8 bytes and swallows every write.
class FuzzIO final : public KOSRefCounted<KOSIO> {
public:
    FuzzIO(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface); }
    bool GetName(KOSString** out) override { *out = nullptr; return false; }
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return false; }
    bool Close() override { return false; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return true; }
    bool GetTimeout(uint32_t* ms) override { *ms = 0; return true; }
    bool Read(void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        const size_t n = std::min<size_t>({size_t{size} * count, 8, m_size - m_at});
        std::copy(m_data + m_at, m_data + m_at + n, static_cast<uint8_t*>(buffer));
        m_at += n;
        *done = static_cast<uint32_t>(n);
        m_error = n == 0 ? KOS_IO_ERROR_TIMEOUT : 0;
        return n > 0;
    }
    bool Write(const void*, uint32_t, uint32_t count, uint32_t* done) override
    {
        *done = count;
        return true;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t*) override { return false; }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t*) override { return false; }
    uint32_t GetLastError() override { return m_error; }
    bool Exhausted() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint32_t m_error = 0;
};

class FuzzLink final : public KOSRefCounted<KBSConnection> {
public:
    explicit FuzzLink(FuzzIO* io) : m_io(io) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSConnection, IID_KOSInterface);
    }
    bool Open() override { return true; }
    bool GetIO(KOSIO** out) override
    {
        *out = m_io;
        m_io->AddRef();
        return true;
    }
    bool Close() override { return true; }
    void SetInUse(bool) override {}
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return KBS_CONNECTION_USB8; }
    int32_t GetLastError() override { return 0; }

private:
    FuzzIO* m_io;
};

// No sleeping: every wait of the protocol passes at once.
class NoClock final : public KBSBarClock {
public:
    void Sleep(uint32_t ms) override { m_now += ms; }
    uint32_t Now() override { return m_now; }

private:
    uint32_t m_now = 1;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NoClock clock;
    KDKPtr<FuzzIO> io;
    io.Attach(new FuzzIO(data, size));
    KDKPtr<FuzzLink> link;
    link.Attach(new FuzzLink(io.Get()));
    KDKPtr<KBSProtocolImpl> protocol;
    protocol.Attach(new KBSProtocolImpl(nullptr, &clock));
    // Set-up reads from the same bytes; whether it succeeds or not, ReadEvent runs on them.
    int32_t productId = 0, deviceId = 0;
    KOSInterface* info = nullptr;
    if (!protocol->Setup(link.Get(), &productId, &deviceId, &info)) protocol->Setup(link.Get(), &productId, &deviceId, &info);
    if (size > 0 && (data[0] & 1) != 0) protocol->StartTest();
    for (size_t calls = 0; calls < size + 16; ++calls) {
        int32_t code = 0, flags = 0;
        float point[2];
        if (protocol->ReadEvent(&code, &flags, point) == KBS_EVENT_LINK_LOST) break;
        if (io->Exhausted() && calls > size) break;
    }
    protocol->Close();
    return 0;
}
