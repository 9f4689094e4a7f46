// The HTTP stream against a python3 server on 127.0.0.1 (http_fixture.py): reading to the end,
// sizes, the user agent, the two requests of each Open, refused URLs and redirects, stalls and
// bodies cut short or beyond their limit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KNSNetworkIOImpl.h"
#include "KOSModuleImpl.h"
#include "PortServer.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

extern char** environ;

namespace {

HeadlessTestCore lanpipeCore;

// The fixture server, started once for the test program.
struct HttpFixture {
    void Start()
    {
        char folder[] = "/tmp/lanpipe-fixture.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        log = dir + "/requests.log";
        StartPortServer(LANPIPE_FIXTURE, {log}, pid, port);
    }
    void Stop()
    {
        StopPortServer(pid);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::u16string Url(const std::string& path) const
    {
        return kpl::FromUtf8("http://127.0.0.1:" + std::to_string(port) + path);
    }
    // The logged requests: (path, user agent).
    std::vector<std::pair<std::string, std::string>> Requests() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            out.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
        }
        return out;
    }
    pid_t pid = 0;
    int port = 0;
    std::string dir, log;
};
HttpFixture fixture;

class LanpipeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        lanpipeCore.Start("lanpipe", 55400, {}, 2, {});
        fixture.Start();
    }
    void TearDown() override
    {
        fixture.Stop();
        lanpipeCore.Stop();
    }
};
const bool environmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LanpipeEnvironment);
    return true;
}();

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

class NetworkIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lanpipeCore.root, nullptr);
        ASSERT_GT(fixture.port, 0);
        module = new KOSModuleImpl(lanpipeCore.root);
        ASSERT_TRUE(module->Initialize());
        KDKPtr<KNSNetworkIOFactory> factory = RootService<KNSNetworkIOFactory>(lanpipeCore.root, IID_KNSNetworkIOFactory);
        ASSERT_TRUE(factory.IsValid());
        KDKPtr<KOSIO> io;
        ASSERT_TRUE(factory->CreateNetworkIO(&io));
        ASSERT_TRUE(io->QueryInterface(&IID_KNSNetworkIO, reinterpret_cast<void**>(&stream)));
        std::ofstream(fixture.log, std::ios::trunc).flush();
    }
    void TearDown() override
    {
        stream.Release();
        module->Uninitialize();
        module->Release();
    }
    // Reads until Read answers false, `chunk` bytes at a time.
    std::vector<uint8_t> ReadAll(uint32_t chunk = 1000)
    {
        std::vector<uint8_t> all;
        std::vector<uint8_t> buffer(chunk);
        uint32_t done = 0;
        while (stream->Read(buffer.data(), 1, chunk, &done)) all.insert(all.end(), buffer.begin(), buffer.begin() + done);
        return all;
    }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KNSNetworkIO> stream;
};

} // namespace

TEST_F(NetworkIOTest, AStreamStartsClosedWithItsDefaults)
{
    EXPECT_EQ(stream->GetMode(), KNS_IO_MODE_ASCII);
    uint32_t timeout = 0;
    EXPECT_TRUE(stream->GetTimeout(&timeout));
    EXPECT_EQ(timeout, KNS_IO_DEFAULT_TIMEOUT_MS);
    KDKPtr<KOSString> name;
    EXPECT_FALSE(stream->GetName(&name));
    EXPECT_FALSE(name.IsValid());
    EXPECT_FALSE(stream->IsOpen());
    uint32_t position = 0;
    EXPECT_FALSE(stream->SeekForward(1, &position));
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(stream->Flush());
}

TEST_F(NetworkIOTest, ReadingToTheEndGivesTheBodyThenFalseWithoutError)
{
    // Larger than the stream's buffer, so the transfer pauses and resumes on the way.
    const size_t n = 3 * KNSNetworkIOImpl::kBufferLimit + 123;
    ASSERT_TRUE(stream->Open(fixture.Url("/body?n=" + std::to_string(n)).c_str(), 0xE0000));
    EXPECT_TRUE(stream->IsOpen());
    uint32_t size = 0;
    EXPECT_TRUE(stream->GetSize(&size));
    EXPECT_EQ(size, n);
    EXPECT_EQ(ReadAll(65536), Pattern(n));
    EXPECT_EQ(stream->GetLastError(), 0u);
    uint8_t byte;
    uint32_t done = 7;
    EXPECT_FALSE(stream->Read(&byte, 1, 1, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream->GetLastError(), 0u);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(stream->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), fixture.Url("/body?n=" + std::to_string(n)));
    EXPECT_EQ(stream->GetMode(), 0xE0000u);
    EXPECT_TRUE(stream->Close());
    EXPECT_FALSE(stream->IsOpen());
}

TEST_F(NetworkIOTest, ALargeBodyReadInElementsArrivesWholeInBoundedMemory)
{
    // Many times the stream's buffer, read in elements of 1000 bytes: the bytes already read must
    // not stay buffered. The body ends with a part of an element: that read is not clean, and the
    // part stays to be read with a smaller element size.
    constexpr size_t n = 64u << 20;
    constexpr size_t rest = n % 1000;
    static_assert(rest != 0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_TRUE(stream->Open(fixture.Url("/body?n=" + std::to_string(n)).c_str(), 0xE0000));
    std::vector<uint8_t> piece(1000);
    uint64_t total = 0, wrong = 0;
    uint32_t done = 0;
    const auto check = [&] {
        for (uint32_t i = 0; i < done; ++i) wrong += piece[i] != (total + i) % 251;
        total += done;
    };
    while (stream->Read(piece.data(), 1000, 1, &done)) {
        EXPECT_EQ(done, 1u);
        done *= 1000;
        check();
    }
    EXPECT_EQ(total, n - rest);
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_FAILED) << "a part of an element is not a clean end";
    ASSERT_TRUE(stream->Read(piece.data(), 1, 1000, &done));
    check();
    EXPECT_FALSE(stream->Read(piece.data(), 1, 1000, &done));
    EXPECT_EQ(stream->GetLastError(), 0u);
    EXPECT_EQ(total, n);
    EXPECT_EQ(wrong, 0u);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The peak resident size (kilobytes) grew by far less than the body.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, static_cast<long>(n / 1024 / 4));
}

TEST_F(NetworkIOTest, ReadsMoveWholeElements)
{
    ASSERT_TRUE(stream->Open(fixture.Url("/body?n=10").c_str(), 2));
    uint8_t buffer[12];
    uint32_t done = 0;
    ASSERT_TRUE(stream->Read(buffer, 4, 3, &done));
    EXPECT_EQ(done, 2u); // 8 of the 10 bytes
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(Pattern(8)));
    EXPECT_FALSE(stream->Read(buffer, 4, 1, &done));
}

TEST_F(NetworkIOTest, WithoutContentLengthTheSizeIsUnknownAndTheBodyEndsAtTheClose)
{
    ASSERT_TRUE(stream->Open(fixture.Url("/unsized?n=5000").c_str(), 2));
    uint32_t size = 99;
    EXPECT_FALSE(stream->GetSize(&size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ReadAll(), Pattern(5000));
    EXPECT_EQ(stream->GetLastError(), 0u);
}

TEST_F(NetworkIOTest, EveryOpenMakesTwoRequestsWithTheUserAgent)
{
    ASSERT_TRUE(stream->Open(fixture.Url("/body?n=20").c_str(), 2));
    ReadAll();
    const auto requests = fixture.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& [path, agent] : requests) {
        EXPECT_EQ(path, "/body?n=20");
        EXPECT_EQ(agent, "kavra Network Services");
    }
}

TEST_F(NetworkIOTest, RefusedURLsFailWithTheirCodes)
{
    struct Case {
        std::u16string url;
        uint32_t mode;
        uint32_t error;
    };
    const Case cases[] = {
        {u"", 2, KNS_IO_ERROR_BAD_URL},
        {u"no scheme at all", 2, KNS_IO_ERROR_BAD_URL},
        {u"file:///etc/passwd", 2, KNS_IO_ERROR_BAD_URL},
        {u"ftp://127.0.0.1/x", 2, KNS_IO_ERROR_BAD_URL},
        // Secure mode takes https only.
        {fixture.Url("/body?n=1"), 0x140000, KNS_IO_ERROR_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(stream->Open(c.url.c_str(), c.mode)) << kpl::ToUtf8(c.url);
        EXPECT_EQ(stream->GetLastError(), c.error) << kpl::ToUtf8(c.url);
        EXPECT_FALSE(stream->IsOpen());
    }
    EXPECT_FALSE(stream->Open(nullptr, 2));
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_BAD_URL);
    EXPECT_TRUE(fixture.Requests().empty());
}

TEST_F(NetworkIOTest, RedirectsAreFollowedFiveTimesAndOnlyToHttp)
{
    ASSERT_TRUE(stream->Open(fixture.Url("/redirect?k=5").c_str(), 2));
    EXPECT_EQ(ReadAll(), Pattern(10));
    stream->Close();
    EXPECT_FALSE(stream->Open(fixture.Url("/redirect?k=6").c_str(), 2));
    EXPECT_FALSE(stream->Open(fixture.Url("/redirect-file").c_str(), 2));
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_FALSE(stream->Open(fixture.Url("/missing").c_str(), 2));
}

TEST_F(NetworkIOTest, AStalledServerEndsTheReadWithinTheTimeOut)
{
    ASSERT_TRUE(stream->SetTimeout(500));
    ASSERT_TRUE(stream->Open(fixture.Url("/stall?n=100").c_str(), 2));
    const auto begin = std::chrono::steady_clock::now();
    const std::vector<uint8_t> got = ReadAll();
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(got, Pattern(10));
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_FAILED);
    EXPECT_LT(elapsed, std::chrono::milliseconds(500 + 1000));
}

TEST_F(NetworkIOTest, AServerThatNeverAnswersFailsTheOpenWithinTheTimeOut)
{
    ASSERT_TRUE(stream->SetTimeout(500));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(stream->Open(fixture.Url("/silent").c_str(), 2));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500 + 1000));
    EXPECT_FALSE(stream->IsOpen());
    // The connection test gave up: the request itself was never sent.
    EXPECT_EQ(fixture.Requests().size(), 1u);
}

TEST_F(NetworkIOTest, ABodyCutShortOrBeyondItsLimitEndsWithAnError)
{
    ASSERT_TRUE(stream->Open(fixture.Url("/truncated?n=1000").c_str(), 2));
    EXPECT_EQ(ReadAll(), Pattern(500));
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_FAILED);
    stream->Close();

    stream->SetBodyLimit(4096);
    ASSERT_TRUE(stream->Open(fixture.Url("/body?n=4096").c_str(), 2));
    EXPECT_EQ(ReadAll(), Pattern(4096));
    EXPECT_EQ(stream->GetLastError(), 0u);
    stream->Close();
    // Announced longer than the limit: refused by the Open, before any of it is read.
    EXPECT_FALSE(stream->Open(fixture.Url("/body?n=100000").c_str(), 2));
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_TOO_LARGE);
    EXPECT_FALSE(stream->IsOpen());
    // Not announced: read up to the limit, then refused.
    ASSERT_TRUE(stream->Open(fixture.Url("/unsized?n=100000").c_str(), 2));
    EXPECT_LE(ReadAll().size(), 4096u);
    EXPECT_EQ(stream->GetLastError(), KNS_IO_ERROR_TOO_LARGE);
}

TEST_F(NetworkIOTest, AnUnreachableServerFailsTheOpenWithinTheTimeOut)
{
    // A port nobody listens on: the connection test fails at once, the error stays as it was.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
    stream->SetTimeout(1000);
    EXPECT_FALSE(stream->Open(kpl::FromUtf8(url).c_str(), 2));
    EXPECT_EQ(stream->GetLastError(), 0u);
    close(probe);
}

TEST(NetworkIOCanonical, URLsAreMadeCanonical)
{
    EXPECT_EQ(KNSNetworkIOImpl::Canonical(u"HTTP://Example.COM:80/a/../b", false), "http://Example.COM:80/b");
    EXPECT_EQ(KNSNetworkIOImpl::Canonical(u"https://example.com", true), "https://example.com/");
    EXPECT_EQ(KNSNetworkIOImpl::Canonical(u"http://example.com/", true), "");
    EXPECT_EQ(KNSNetworkIOImpl::Canonical(u"", false), "");
}
