// libcurl is loaded by the first request of a stream, not when the module makes its factory, and
// a machine without it gets failed opens instead of a crash. Each case runs in a fresh process of
// its own (a death test in the "threadsafe" style runs the test program again), as a library once
// loaded stays.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KNSNetworkIOImpl.h"
#include "kpl/text.h"

namespace {

bool Mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// An HTTP URL on a local port nobody listens on, and the socket that holds the port.
struct RefusingPort {
    RefusingPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        url = kpl::FromUtf8("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x");
    }
    ~RefusingPort() { close(fd); }
    int fd = -1;
    std::u16string url;
};

// A stream made through the factory, as the module hands it out.
KOSIO* NewStream(KNSNetworkIOFactoryImpl& factory)
{
    KOSIO* stream = nullptr;
    return factory.CreateNetworkIO(&stream) ? stream : nullptr;
}

TEST(CurlLibrary, IsLoadedByTheFirstOpenNotWithTheFactory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* factory = new KNSNetworkIOFactoryImpl();
            KOSIO* stream = NewStream(*factory);
            if (stream == nullptr) _exit(2);
            if (Mapped("libcurl.so")) _exit(3);
            RefusingPort port;
            // The server refuses: the open fails, with curl loaded for it.
            if (stream->Open(port.url.c_str(), 2)) _exit(4);
            if (stream->GetLastError() != 0) _exit(5);
            _exit(Mapped("libcurl.so") ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CurlLibrary, WithoutItEveryOpenFails)
{
    // A file that is no library, found first under libcurl's name.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kns-no-curl-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "libcurl.so.4") << "not a library";
    const char* before = getenv("LD_LIBRARY_PATH");
    const std::string saved = before != nullptr ? before : "";
    setenv("LD_LIBRARY_PATH", (folder.string() + (saved.empty() ? "" : ":" + saved)).c_str(), 1);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* factory = new KNSNetworkIOFactoryImpl();
            KOSIO* stream = NewStream(*factory);
            if (stream == nullptr) _exit(2);
            RefusingPort port;
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (stream->Open(port.url.c_str(), 2)) _exit(3);
                if (stream->GetLastError() != KNS_IO_ERROR_FAILED) _exit(4);
                if (stream->IsOpen()) _exit(5);
            }
            if (!KNSNetworkIOImpl::Canonical(u"http://example.org/", false).empty()) _exit(6);
            _exit(Mapped("libcurl.so") ? 7 : 0);
        },
        testing::ExitedWithCode(0), "");

    if (before != nullptr)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    std::filesystem::remove_all(folder);
}

} // namespace
