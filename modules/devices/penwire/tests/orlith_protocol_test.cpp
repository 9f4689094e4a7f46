// The second pen protocol over a scripted hub link: identification and reporting, pen states,
// lost pen data bridged by delta points, buttons with their hold rule, short packets and a lost
// link.
#include <gtest/gtest.h>

#include <deque>
#include <tuple>

#include "KBSOrlithProtocolImpl.h"

namespace {

class PenTestClock final : public KBSPenClock {
public:
    void Sleep(uint32_t) override {}
    uint32_t Now() override { return now; }
    uint32_t now = 1000;
};

// The board's side of the link: bytes to the host, and the packets the host wrote, which a
// responder may answer.
class PenPacketIO final : public KOSRefCounted<KOSIO, KOSAtomicCount> {
public:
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
        *done = 0;
        if (failed) return error = KOS_IO_ERROR_SYSTEM, false;
        if (in.empty()) return error = KOS_IO_ERROR_TIMEOUT, false;
        const uint32_t n = std::min<uint32_t>(size * count, static_cast<uint32_t>(in.size()));
        for (uint32_t i = 0; i < n; ++i) {
            static_cast<uint8_t*>(buffer)[i] = in.front();
            in.pop_front();
        }
        *done = n / size;
        return true;
    }
    bool Write(const void* buffer, uint32_t size, uint32_t count, uint32_t* done) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        written.emplace_back(bytes, bytes + size * count);
        *done = count;
        if (respond) respond(written.back());
        return true;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t*) override { return false; }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t*) override { return false; }
    uint32_t GetLastError() override { return error; }

    void Send(const std::vector<uint8_t>& packet) { in.insert(in.end(), packet.begin(), packet.end()); }

    std::deque<uint8_t> in;
    std::vector<std::vector<uint8_t>> written;
    std::function<void(const std::vector<uint8_t>&)> respond;
    bool failed = false;
    uint32_t timeout = 0;
    uint32_t error = 0;
};

class PenLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    explicit PenLink(KOSIO* io) : m_io(io) {}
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
    uint32_t GetType() override { return KBS_CONNECTION_SECOND_PEN; }
    int32_t GetLastError() override { return 0; }

private:
    KDKPtr<KOSIO> m_io;
};

struct Result {
    int32_t code = 0, pen = 0, flags = 0;
    float x = 0, y = 0;
};

class OrlithTest : public testing::Test {
protected:
    void SetUp() override
    {
        io.Attach(new PenPacketIO);
        link.Attach(new PenLink(io.Get()));
        protocol.Attach(new KBSOrlithProtocolImpl);
        protocol->SetClock(&clock);
        KBSOrlithProtocolImpl::SetLogHook([this](const std::u16string& line) { log.push_back(line); });
        io->respond = [this](const std::vector<uint8_t>& packet) {
            if (packet[0] == 1 && packet[1] == 0xC3) // device information: product 01 02 0001, device 0x777
                io->Send({1, 3, 16, 0x01, 0x00, 0x02, 0x77, 0x07, 0, 0, 0x11, 4, 2, 0x34, 0xC2, 0, 0, 0, 0});
            if (packet[0] == 2 && packet[1] == 0x81) io->Send({2, 0x0F, 2, 0x81, 0});
        };
    }
    void TearDown() override { KBSOrlithProtocolImpl::SetLogHook({}); }
    bool SetUpBoard()
    {
        int32_t productId = 0, deviceId = 0;
        return protocol->Setup(link.Get(), &productId, &deviceId, nullptr);
    }
    Result Next()
    {
        Result r;
        float point[2] = {};
        r.code = protocol->ReadEvent(&r.pen, &r.flags, point);
        r.x = point[0];
        r.y = point[1];
        return r;
    }
    // A pen state packet: pen id, tip state, x and y in hundredths.
    static std::vector<uint8_t> State(uint8_t id, uint8_t state, int16_t x, int16_t y)
    {
        return {2, 0x04, 6, id, state, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                static_cast<uint8_t>(y >> 8)};
    }
    static std::vector<uint8_t> Data(uint8_t id, uint8_t sequence, int16_t x, std::vector<uint8_t> deltas)
    {
        const auto pairs = static_cast<uint8_t>(deltas.size() / 2);
        std::vector<uint8_t> p{2, 0x06, static_cast<uint8_t>(6 + deltas.size()), id,
                               static_cast<uint8_t>(sequence | (pairs << 5)), static_cast<uint8_t>(x),
                               static_cast<uint8_t>(x >> 8), 0, 0};
        p.insert(p.end(), deltas.begin(), deltas.end());
        return p;
    }
    static std::vector<uint8_t> Status(uint8_t high, uint8_t low) { return {2, 0x09, 3, 0, high, low}; }

    PenTestClock clock;
    KDKPtr<PenPacketIO> io;
    KDKPtr<PenLink> link;
    KDKPtr<KBSOrlithProtocolImpl> protocol;
    std::vector<std::u16string> log;
};

TEST_F(OrlithTest, SetupIdentifiesTheBoardAndSwitchesReportingOn)
{
    int32_t productId = 0, deviceId = 0;
    ASSERT_TRUE(protocol->Setup(link.Get(), &productId, &deviceId, nullptr));
    EXPECT_EQ(productId, 0x01020001);
    EXPECT_EQ(deviceId, 0x777);
    EXPECT_EQ(io->timeout, 250u);
    ASSERT_EQ(io->written.size(), 2u);
    EXPECT_EQ(io->written[0], (std::vector<uint8_t>{1, 0xC3, 0, 0}));
    EXPECT_EQ(io->written[1], (std::vector<uint8_t>{2, 0x81, 1, 1}));
    EXPECT_EQ(protocol->GetReportingState(), 1);
}

TEST_F(OrlithTest, SetupFailsOnASilentBoardOrALostLink)
{
    io->respond = nullptr;
    EXPECT_FALSE(SetUpBoard());
    EXPECT_EQ(log.back(), u"Orlith Setup Failed");
    io->failed = true;
    EXPECT_FALSE(SetUpBoard());
}

TEST_F(OrlithTest, PenStatesGiveDownMoveAndAMoveBeforeTheUp)
{
    ASSERT_TRUE(SetUpBoard());
    io->Send(State(1, 0, 100, 200)); // a pen never seen, lifted: nothing
    EXPECT_EQ(Next().code, 0);
    io->Send(State(1, 1, 100, 200));
    Result down = Next();
    EXPECT_EQ(std::tie(down.code, down.pen, down.flags), std::make_tuple(256, 2, 2));
    EXPECT_FLOAT_EQ(down.x, 1.0f);
    EXPECT_FLOAT_EQ(down.y, 2.0f);
    io->Send(State(1, 1, 150, 200));
    EXPECT_EQ(Next().code, 258);
    io->Send(State(1, 0, 160, 200));
    Result move = Next();
    EXPECT_EQ(std::tie(move.code, move.flags), std::make_tuple(258, 2));
    Result up = Next();
    EXPECT_EQ(std::tie(up.code, up.flags), std::make_tuple(257, 0));
    EXPECT_FLOAT_EQ(up.x, 1.6f);
}

TEST_F(OrlithTest, LostPenDataIsBridgedByItsDeltaPoints)
{
    ASSERT_TRUE(SetUpBoard());
    io->Send(State(1, 1, 0, 0)); // expected sequence 1
    Next();
    io->Send(Data(1, 1, 100, {}));
    io->Send(Data(1, 2, 100, {}));
    Next();
    Next();
    // Sequence 5 where 3 was expected, deltas (10, 0) twice.
    io->Send(Data(1, 5, 500, {10, 0, 10, 0}));
    for (const float x : {4.8f, 4.9f, 5.0f}) {
        const Result r = Next();
        EXPECT_EQ(r.code, 258);
        EXPECT_FLOAT_EQ(r.x, x);
    }
    // Sequence 9 where 3 is expected, with one delta pair.
    io->Send(State(1, 1, 0, 0));
    Next();
    io->Send(Data(1, 1, 100, {}));
    io->Send(Data(1, 2, 100, {}));
    Next();
    Next();
    io->Send(Data(1, 9, 300, {0xEC, 0})); // dx -20
    EXPECT_FLOAT_EQ(Next().x, 3.2f);
    EXPECT_FLOAT_EQ(Next().x, 3.0f);
    EXPECT_EQ(log.back(), u"6 PenData packets lost, only 1 delta points");
    // Data for a pen that is not down gives nothing.
    io->Send(Data(2, 0, 100, {}));
    EXPECT_EQ(Next().code, 0);
}

TEST_F(OrlithTest, ButtonsReportOnReleaseAndOnAHold)
{
    ASSERT_TRUE(SetUpBoard());
    bool override = false;
    protocol->SetOverrideLaunchButton([&] { return override; });
    struct Case {
        const char* what;
        uint8_t high;
        bool hold;
        bool overrideOn;
        int32_t atHold;    // -1: nothing
        int32_t atRelease; // -1: nothing
    } cases[] = {
        {"0x100 short", 0x01, false, false, -1, 0x40000},
        {"0x100 held", 0x01, true, false, 0x30001, -1},
        {"0x200 short", 0x02, false, false, -1, 0x40002},
        {"0x200 held", 0x02, true, false, -1, -1},
        {"0x200 short, override", 0x02, false, true, -1, 0},
        {"0x200 held, override", 0x02, true, true, 1, -1},
    };
    for (const Case& c : cases) {
        override = c.overrideOn;
        io->Send(Status(c.high, 0));
        EXPECT_EQ(Next().code, 0) << c.what;
        if (c.hold) {
            clock.now += 2000;
            const Result held = Next();
            EXPECT_EQ(held.code, c.atHold < 0 ? 0 : 512) << c.what;
            if (c.atHold >= 0) {
                EXPECT_EQ(held.pen, c.atHold) << c.what;
            }
            EXPECT_EQ(Next().code, 0) << c.what; // once
        }
        io->Send(Status(0, 0));
        const Result released = Next();
        EXPECT_EQ(released.code, c.atRelease < 0 ? 0 : 512) << c.what;
        if (c.atRelease >= 0) {
            EXPECT_EQ(released.pen, c.atRelease) << c.what;
        }
    }
}

TEST_F(OrlithTest, ShortPacketsAreDroppedAndALostLinkEndsTheDevice)
{
    ASSERT_TRUE(SetUpBoard());
    io->Send({2, 0x04, 5, 1, 1, 0, 0, 0}); // a pen state needs 6 bytes
    EXPECT_EQ(Next().code, 0);
    io->Send(State(1, 1, 0, 0));
    EXPECT_EQ(Next().code, 256); // the short packet left no state behind
    io->Send({2, 0x06, 6, 1, 0x40, 0, 0, 0, 0}); // two delta pairs announced, none there
    EXPECT_EQ(Next().code, 0);
    io->failed = true;
    const Result lost = Next();
    EXPECT_EQ(std::tie(lost.code, lost.pen), std::make_tuple(768, 0));
}

} // namespace
