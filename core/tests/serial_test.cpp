// The serial port stream, on pseudo-terminal pairs: the stream opens the terminal side, the test
// plays the device on the master side, whose termios requests reach the terminal side's settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "KOSSerialIOImpl.h"
#include "StreamTestUtil.h"
#include "kos/KOSSerialIO.h"
#include "kpl/text.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class Pty {
public:
    Pty()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof name) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        path = name;
    }
    ~Pty()
    {
        if (m_master >= 0) close(m_master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    std::u16string Name() const { return kpl::FromUtf8(path); }

    // The terminal side's settings.
    termios Settings() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(m_master, &t), 0);
        return t;
    }
    void SetSettings(const termios& t) const { EXPECT_EQ(tcsetattr(m_master, TCSANOW, &t), 0); }

    void Send(const std::string& bytes) const
    {
        EXPECT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the stream wrote: `count` bytes, or fewer when they do not come within 5 s.
    std::string Receive(size_t count) const
    {
        std::string bytes;
        const auto start = Clock::now();
        while (bytes.size() < count && MillisecondsSince(start) < 5000) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_master, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }

    std::string path;

private:
    int m_master = -1;
};

// A stream of the test, released at the end.
class Serial {
public:
    Serial() : m_io(KOSSerialIOImpl::Create()) {}
    ~Serial()
    {
        if (m_io != nullptr) m_io->Release();
    }
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;
    KOSSerialIOImpl* operator->() const { return m_io; }
    KOSSerialIOImpl* get() const { return m_io; }

private:
    KOSSerialIOImpl* m_io;
};

constexpr uint32_t kReadWrite = KOS_IO_READ | KOS_IO_WRITE;
constexpr uint32_t U = KOS_SERIAL_UNCHANGED;

// ---- line settings as termios flags -----------------------------------------------------------

struct Line {
    uint32_t baud, parity, dataBits, stopBits, flow;
};

Line Read(const termios& t)
{
    Line l{~0u, ~0u, ~0u, ~0u, ~0u};
    KOSSerialIOImpl::ReadLineSettings(t, &l.baud, &l.parity, &l.dataBits, &l.stopBits, &l.flow);
    return l;
}

// 9600 bit/s, 8 data bits, no parity, one stop bit, no flow control, parity not checked.
termios Plain()
{
    termios t{};
    t.c_cflag = CS8 | CREAD | CLOCAL;
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    return t;
}

TEST(SerialTest, SettingsMapOntoTermiosFlags)
{
    const tcflag_t lineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    struct Case {
        const char* name;
        Line given;          // the Configure arguments
        tcflag_t cflag;      // the line bits afterwards
        bool checking;       // INPCK afterwards
        speed_t speed;
        Line readBack;
    };
    const Case cases[] = {
        {"nothing changes", {U, U, U, U, U}, CS8, false, B9600, {9600, 0, 8, 0, 0}},
        {"parity none", {U, 0, U, U, U}, CS8, true, B9600, {9600, 0, 8, 0, 0}},
        {"parity even", {U, 1, U, U, U}, CS8 | PARENB, true, B9600, {9600, 1, 8, 0, 0}},
        {"parity odd", {U, 2, U, U, U}, CS8 | PARENB | PARODD, true, B9600, {9600, 2, 8, 0, 0}},
        {"parity mark", {U, 3, U, U, U}, CS8 | PARENB | CMSPAR | PARODD, true, B9600, {9600, 3, 8, 0, 0}},
        {"parity space", {U, 4, U, U, U}, CS8 | PARENB | CMSPAR, true, B9600, {9600, 4, 8, 0, 0}},
        {"unknown parity code: checking only", {U, 7, U, U, U}, CS8, true, B9600, {9600, 0, 8, 0, 0}},
        {"7 data bits", {U, U, 7, U, U}, CS7, false, B9600, {9600, 0, 7, 0, 0}},
        {"data bits from the low 8 bits", {U, U, 0x106, U, U}, CS6, false, B9600, {9600, 0, 6, 0, 0}},
        {"two stop bits", {U, U, U, 2, U}, CS8 | CSTOPB, false, B9600, {9600, 0, 8, 2, 0}},
        {"one and a half stop bits with 5 data bits", {U, U, 5, 1, U}, CS5 | CSTOPB, false, B9600, {9600, 0, 5, 1, 0}},
        {"unknown stop-bit code ignored", {U, U, U, 3, U}, CS8, false, B9600, {9600, 0, 8, 0, 0}},
        {"hardware flow control", {U, U, U, U, 1}, CS8 | CRTSCTS, false, B9600, {9600, 0, 8, 0, 1}},
        {"unknown flow code ignored", {U, U, U, U, 5}, CS8, false, B9600, {9600, 0, 8, 0, 0}},
        {"115200 bit/s", {115200, U, U, U, U}, CS8, false, B115200, {115200, 0, 8, 0, 0}},
        {"everything", {50, 2, 7, 2, 1}, CS7 | PARENB | PARODD | CSTOPB | CRTSCTS, true, B50, {50, 2, 7, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        termios t = Plain();
        ASSERT_EQ(KOSSerialIOImpl::ApplyLineSettings(t, c.given.baud, c.given.parity, c.given.dataBits,
                                                     c.given.stopBits, c.given.flow),
                  KOS_IO_ERROR_NONE);
        EXPECT_EQ(t.c_cflag & lineBits, c.cflag);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.checking);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        const Line l = Read(t);
        EXPECT_EQ(l.baud, c.readBack.baud);
        EXPECT_EQ(l.parity, c.readBack.parity);
        EXPECT_EQ(l.dataBits, c.readBack.dataBits);
        EXPECT_EQ(l.stopBits, c.readBack.stopBits);
        EXPECT_EQ(l.flow, c.readBack.flow);
    }
}

TEST(SerialTest, SettingsNoPortCanTakeAreRefused)
{
    const Line refused[] = {
        {U, U, U, U, 2},       // software flow control
        {0, U, U, U, U},       // 0 bit/s hangs up the line
        {12345, U, U, U, U},   // no such line speed
        {U, U, 9, U, U},       {U, U, 4, U, U},
        {U, U, U, 1, U},       // one and a half stop bits with 8 data bits
        {U, U, 5, 2, U},       // two stop bits with 5 data bits
    };
    for (const Line& l : refused) {
        SCOPED_TRACE(testing::Message() << l.baud << " " << l.dataBits << " " << l.stopBits << " " << l.flow);
        termios t = Plain();
        EXPECT_EQ(KOSSerialIOImpl::ApplyLineSettings(t, l.baud, l.parity, l.dataBits, l.stopBits, l.flow),
                  KOS_IO_ERROR_SYSTEM);
    }
}

// ---- the stream on a pseudo-terminal ----------------------------------------------------------

TEST(SerialTest, OpenRefusesWhatIsNoFreePort)
{
    IOTempDir dir;
    WriteWholeFile(dir.Path("plain"), "not a port");
    Pty pty;
    Serial holder;
    ASSERT_TRUE(holder->Open(pty.Name().c_str(), kReadWrite));

    struct Case {
        const char* name;
        std::u16string port;
        uint32_t error;
    };
    const Case cases[] = {
        {"missing device", u"/dev/kavra-no-such-port", KOS_IO_ERROR_NOT_FOUND},
        {"COM99: no 99th serial port", u"COM99", KOS_IO_ERROR_NOT_FOUND},
        {"empty name", u"", KOS_IO_ERROR_NOT_FOUND},
        {"a plain file", dir.Name("plain"), KOS_IO_ERROR_CANNOT_OPEN},
        {"a folder", kpl::FromUtf8(dir.Path("")), KOS_IO_ERROR_CANNOT_OPEN},
        {"a port another stream holds", pty.Name(), KOS_IO_ERROR_CANNOT_OPEN},
        {"the same port by its name in /dev", kpl::FromUtf8(pty.path.substr(5)), KOS_IO_ERROR_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serial s;
        EXPECT_FALSE(s->Open(c.port.c_str(), kReadWrite));
        EXPECT_EQ(s->GetLastError(), c.error);
        EXPECT_FALSE(s->IsOpen());
        // Name and mode are those of the attempt.
        EXPECT_EQ(s->GetMode(), kReadWrite);
        KOSString* name = nullptr;
        ASSERT_TRUE(s->GetName(&name));
        EXPECT_EQ(std::u16string(name->GetBuffer()), c.port);
        name->Release();
    }

    // Free again once its holder closes it; a name without a folder is looked up in /dev.
    EXPECT_FALSE(holder->Open(pty.Name().c_str(), kReadWrite));
    EXPECT_EQ(holder->GetLastError(), KOS_IO_ERROR_ALREADY_OPEN);
    ASSERT_TRUE(holder->Close());
    EXPECT_EQ(holder->GetMode(), 0u);
    Serial next;
    EXPECT_TRUE(next->Open(kpl::FromUtf8(pty.path.substr(5)).c_str(), KOS_IO_READ));
    EXPECT_TRUE(next->IsOpen());
    EXPECT_EQ(next->GetMode(), KOS_IO_READ);
}

TEST(SerialTest, OperationsAPortDoesNotHaveOrThatNeedItOpen)
{
    uint32_t u = 0;
    char buf[4] = {};
    struct Case {
        const char* name;
        std::function<bool(KOSSerialIO*)> call;
        uint32_t closed, open; // error when closed, when open (0: succeeds)
    };
    const Case cases[] = {
        {"GetSize", [&](KOSSerialIO* s) { return s->GetSize(&u); }, 9, 9},
        {"SetPosition", [](KOSSerialIO* s) { return s->SetPosition(0); }, 9, 9},
        {"GetPosition", [&](KOSSerialIO* s) { return s->GetPosition(&u); }, 9, 9},
        {"SeekForward", [&](KOSSerialIO* s) { return s->SeekForward(1, &u); }, 9, 9},
        {"SeekBackward", [&](KOSSerialIO* s) { return s->SeekBackward(1, &u); }, 9, 9},
        {"Flush", [](KOSSerialIO* s) { return s->Flush(); }, 9, 9},
        {"SetFlowControl(2)", [](KOSSerialIO* s) { return s->SetFlowControl(2); }, 1, 1},
        {"SetTimeout(0xFFFFFFFF)", [](KOSSerialIO* s) { return s->SetTimeout(0xFFFFFFFF); }, 1, 1},
        {"SetTimeout", [](KOSSerialIO* s) { return s->SetTimeout(10); }, 7, 0},
        {"GetTimeout", [&](KOSSerialIO* s) { return s->GetTimeout(&u); }, 7, 0},
        {"Configure", [](KOSSerialIO* s) { return s->Configure(U, U, U, U, 0); }, 7, 0},
        {"GetParity", [&](KOSSerialIO* s) { return s->GetParity(&u); }, 7, 0},
        {"Read", [&](KOSSerialIO* s) { return s->Read(buf, 1, 4, &u); }, 7, 9},
        {"Write", [&](KOSSerialIO* s) { return s->Write(buf, 1, 4, &u); }, 7, 0},
        {"Close", [](KOSSerialIO* s) { return s->Close(); }, 7, 0},
    };
    Pty pty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serial s;
        EXPECT_FALSE(c.call(s.get()));
        EXPECT_EQ(s->GetLastError(), c.closed);

        ASSERT_TRUE(s->Open(pty.Name().c_str(), KOS_IO_WRITE)); // write only: Read is refused
        s->SetTimeout(0);
        EXPECT_EQ(c.call(s.get()), c.open == 0);
        EXPECT_EQ(s->GetLastError(), c.open == 0 ? c.closed : c.open); // success leaves the code
        s->Close();
    }
    pty.Receive(4);
}

TEST(SerialTest, QueryInterfaceAnswersTheSerialStreamIds)
{
    Serial s;
    for (const GUID* id : {&IID_KOSSerialIO, &IID_KOSIO, &IID_KOSInterface}) {
        void* out = nullptr;
        EXPECT_TRUE(s->QueryInterface(id, &out));
        EXPECT_EQ(out, static_cast<KOSSerialIO*>(s.get()));
        s->Release();
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(s->QueryInterface(&IID_KOSIOFactory, &out));
    EXPECT_EQ(out, nullptr);
}

TEST(SerialTest, OpenMakesTheLineRawAndKeepsItsSettings)
{
    Pty pty;
    termios before = pty.Settings();
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON | INPCK;
    before.c_oflag |= OPOST | ONLCR;
    before.c_cflag |= CRTSCTS | CSTOPB;
    cfsetospeed(&before, B4800);
    cfsetispeed(&before, B4800);
    pty.SetSettings(before);

    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    const termios t = pty.Settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // The previous user's line settings stay.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CSTOPB), static_cast<tcflag_t>(CRTSCTS | CSTOPB));
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    uint32_t baud = 0, stop = 0, flow = 0;
    EXPECT_TRUE(s->GetBaudRate(&baud));
    EXPECT_TRUE(s->GetStopBits(&stop));
    EXPECT_TRUE(s->GetFlowControl(&flow));
    EXPECT_EQ(baud, 4800u);
    EXPECT_EQ(stop, KOS_SERIAL_STOP_BITS_TWO);
    EXPECT_EQ(flow, KOS_SERIAL_FLOW_HARDWARE);
}

TEST(SerialTest, SettingsReachTheTerminal)
{
    Pty pty;
    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    ASSERT_TRUE(s->Configure(9600, U, 8, 0, 0));

    struct Case {
        const char* name;
        std::function<bool()> set;
        tcflag_t cflag; // CSTOPB | CRTSCTS afterwards
        speed_t speed;
        bool checking;
    };
    const Case cases[] = {
        {"flow control on", [&] { return s->SetFlowControl(1); }, CRTSCTS, B9600, false},
        {"two stop bits", [&] { return s->SetStopBits(2); }, CRTSCTS | CSTOPB, B9600, false},
        {"115200 bit/s", [&] { return s->SetBaudRate(115200); }, CRTSCTS | CSTOPB, B115200, false},
        {"parity none, checked", [&] { return s->SetParity(0); }, CRTSCTS | CSTOPB, B115200, true},
        {"flow control off", [&] { return s->SetFlowControl(0); }, CSTOPB, B115200, true},
        {"one stop bit", [&] { return s->SetStopBits(0); }, 0, B115200, true},
        {"all at once", [&] { return s->Configure(2400, U, U, 2, 1); }, CRTSCTS | CSTOPB, B2400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.set());
        const termios t = pty.Settings();
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.checking);
    }
    uint32_t baud = 0, parity = 9, dataBits = 0, stopBits = 0, flow = 0;
    ASSERT_TRUE(s->GetConfiguration(&baud, &parity, &dataBits, &stopBits, &flow));
    EXPECT_EQ(baud, 2400u);
    EXPECT_EQ(parity, 0u);
    EXPECT_EQ(dataBits, 8u);
    EXPECT_EQ(stopBits, 2u);
    EXPECT_EQ(flow, 1u);
}

// What the device or the settings cannot take fails with error 1 and leaves the port as it was.
TEST(SerialTest, RefusedSettingsChangeNothing)
{
    Pty pty;
    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    ASSERT_TRUE(s->Configure(19200, 0, 8, 0, 1));
    const termios before = pty.Settings();

    const struct {
        const char* name;
        std::function<bool()> set;
    } cases[] = {
        // A pseudo-terminal has no parity bit and always 8 data bits.
        {"even parity", [&] { return s->SetParity(1); }},
        {"7 data bits", [&] { return s->Configure(9600, U, 7, U, 0); }},
        {"unknown speed with good settings", [&] { return s->Configure(12345, U, U, 2, 0); }},
        {"baud rate 0", [&] { return s->SetBaudRate(0); }},
        {"one and a half stop bits with 8 data bits", [&] { return s->SetStopBits(1); }},
        {"software flow control", [&] { return s->SetFlowControl(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.set());
        EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_SYSTEM);
        const termios after = pty.Settings();
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

TEST(SerialTest, BytesPassUnchangedBothWays)
{
    Pty pty;
    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    ASSERT_TRUE(s->SetTimeout(2000));
    // Line ends, interrupt and flow-control characters, NUL and 0xFF.
    const std::string bytes("a\r\nb\x03\x11\x13\x00\xff\x7f\x1a z", 14);

    uint32_t done = 0;
    ASSERT_TRUE(s->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done));
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(pty.Receive(bytes.size()), bytes);

    pty.Send(bytes);
    char in[14] = {};
    ASSERT_TRUE(s->Read(in, 1, sizeof in, &done));
    EXPECT_EQ(done, sizeof in);
    EXPECT_EQ(std::string(in, sizeof in), bytes);

    // 7 bytes for 16-bit elements: three whole ones when the time runs out, and the odd byte
    // leads the next read.
    ASSERT_TRUE(s->SetTimeout(100));
    pty.Send("1234567");
    char pairs[8] = {};
    ASSERT_TRUE(s->Read(pairs, 2, 4, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(pairs, 6), "123456");
    pty.Send("8");
    ASSERT_TRUE(s->Read(pairs, 2, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(std::string(pairs, 2), "78");
}

TEST(SerialTest, ReadTimeOuts)
{
    Pty pty;
    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    char in[16] = {};
    uint32_t done = 99, ms = 0;

    // Without a time-out set, a read waits for everything it asked for.
    pty.Send("ab");
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.Send("cd");
    });
    EXPECT_TRUE(s->Read(in, 1, 4, &done));
    late.join();
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(in, 4), "abcd");

    // Time-out 250: nothing comes, the read ends after about 250 + 4 ms with no element.
    ASSERT_TRUE(s->SetTimeout(250));
    ASSERT_TRUE(s->GetTimeout(&ms));
    EXPECT_EQ(ms, 250u);
    auto start = Clock::now();
    EXPECT_TRUE(s->Read(in, 1, 4, &done));
    long long waited = MillisecondsSince(start);
    EXPECT_EQ(done, 0u);
    EXPECT_GE(waited, 240);
    EXPECT_LT(waited, 5000);

    // Time-out 0: what has arrived, at once.
    ASSERT_TRUE(s->SetTimeout(0));
    ASSERT_TRUE(s->GetTimeout(&ms));
    EXPECT_EQ(ms, 0u);
    pty.Send("xyz");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = Clock::now();
    EXPECT_TRUE(s->Read(in, 1, sizeof in, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(in, 3), "xyz");
    EXPECT_TRUE(s->Read(in, 1, sizeof in, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_LT(MillisecondsSince(start), 1000);

    // The time-outs belong to the stream and outlive Close.
    ASSERT_TRUE(s->SetTimeout(300));
    ASSERT_TRUE(s->Close());
    ASSERT_TRUE(s->Open(pty.Name().c_str(), kReadWrite));
    ASSERT_TRUE(s->GetTimeout(&ms));
    EXPECT_EQ(ms, 300u);
}

TEST(SerialTest, WriteThatNothingTakesInTimeFailsWithTimeOut)
{
    Pty pty; // the master never reads: the terminal's output fills up
    Serial s;
    ASSERT_TRUE(s->Open(pty.Name().c_str(), KOS_IO_WRITE));
    ASSERT_TRUE(s->SetTimeout(10));
    const char byte = 'x';
    uint32_t done = 0;
    bool ok = true;
    for (int i = 0; ok && i < (1 << 22); ++i) ok = s->Write(&byte, 1, 1, &done);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s->GetLastError(), KOS_IO_ERROR_TIMEOUT);
    EXPECT_EQ(done, 0u);
}

} // namespace
