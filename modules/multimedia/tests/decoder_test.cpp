// The sound and video decoders on bytes they must not trust: stated rates and channel counts out
// of any real range, streams that change their rate and channels between frames, pictures
// stating sizes beyond any real video, and playlists or scripts naming other files and addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MediaKitTest.h"
#include "kpl/media.h"
#include "kpl/video.h"

using namespace mediakit_test;

namespace {

class BytesSource final : public kpl::MediaSource {
public:
    explicit BytesSource(std::string bytes) : m_bytes(std::move(bytes)) {}
    int Read(uint8_t* buffer, int size) override
    {
        const size_t count = std::min(static_cast<size_t>(size), m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, count);
        m_at += count;
        return static_cast<int>(count);
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(m_at) : whence == SEEK_END ? Size() : 0;
        if (base + offset < 0 || base + offset > Size()) return -1;
        m_at = static_cast<size_t>(base + offset);
        return static_cast<int64_t>(m_at);
    }
    int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::string m_bytes;
    size_t m_at = 0;
};

// A 16-bit PCM wave file stating that rate and channel count, holding `frames` frames of a ramp.
std::string Wave(uint32_t rate, uint16_t channels, uint32_t frames)
{
    std::string bytes;
    auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = frames * channels * 2u;
    bytes += "RIFF";
    put32(36 + data);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2u);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    bytes += "data";
    put32(data);
    for (uint32_t i = 0; i < frames * channels; ++i) put16(static_cast<uint16_t>(i * 97));
    return bytes;
}

// Every sample the decoder hands out, at 44.1 kHz stereo.
size_t DecodeAll(kpl::AudioDecoder& decoder)
{
    std::vector<int16_t> samples;
    while (decoder.Decode(samples)) {
    }
    return samples.size() / 2;
}

// An AVI file of uncompressed 4:2:0 video (I420) at 25 frames per second stating that size,
// holding `frames` frames of one colour; small pictures only, larger ones state their size alone.
std::string RawAvi(uint32_t width, uint32_t height, int frames, int y, int u, int v)
{
    const uint64_t luma = static_cast<uint64_t>(width) * height;
    const bool small = luma <= 4096;
    const auto frameSize = static_cast<uint32_t>(small ? luma + luma / 2 : 0);
    std::string movi = "movi";
    for (int f = 0; f < frames && small; ++f) {
        movi += "00dc";
        movi.append(reinterpret_cast<const char*>(&frameSize), 4);
        movi += std::string(luma, static_cast<char>(y));
        movi += std::string(luma / 4, static_cast<char>(u));
        movi += std::string(luma / 4, static_cast<char>(v));
        if (frameSize % 2 != 0) movi += '\0';
    }
    std::string bytes;
    auto put32 = [](std::string& to, uint32_t value) { to.append(reinterpret_cast<const char*>(&value), 4); };
    auto put16 = [](std::string& to, uint16_t value) { to.append(reinterpret_cast<const char*>(&value), 2); };
    auto chunk = [&](const std::string& id, const std::string& body) {
        std::string out = id;
        put32(out, static_cast<uint32_t>(body.size()));
        return out + body;
    };
    std::string avih;
    const auto count = static_cast<uint32_t>(frames);
    for (uint32_t value : {40000u, 0u, 0u, 0u, count, 0u, 1u, frameSize, width, height, 0u, 0u, 0u, 0u})
        put32(avih, value);
    std::string strh = "vidsI420";
    for (uint32_t value : {0u, 0u, 0u, 1u, 25u, 0u, count, frameSize, 0xFFFFFFFFu, 0u}) put32(strh, value);
    for (uint16_t value : {uint16_t{0}, uint16_t{0}, static_cast<uint16_t>(width), static_cast<uint16_t>(height)})
        put16(strh, value);
    std::string strf;
    put32(strf, 40);
    put32(strf, width);
    put32(strf, height);
    put16(strf, 1);
    put16(strf, 12);
    strf += "I420";
    for (uint32_t value : {frameSize, 0u, 0u, 0u, 0u}) put32(strf, value);
    const std::string strl = chunk("LIST", "strl" + chunk("strh", strh) + chunk("strf", strf));
    const std::string hdrl = chunk("LIST", "hdrl" + chunk("avih", avih) + strl);
    return chunk("RIFF", "AVI " + hdrl + chunk("LIST", movi));
}

} // namespace

TEST(DecoderTest, VideoFramesComeScaledToOpaquePixelsAtTheStatedSize)
{
    BytesSource source(RawAvi(8, 6, 3, 76, 84, 255)); // red
    auto decoder = kpl::VideoDecoder::Open(source);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->Width(), 8);
    EXPECT_EQ(decoder->Height(), 6);
    std::vector<uint32_t> pixels;
    int64_t at = -1;
    int frames = 0;
    std::vector<int64_t> times;
    while (decoder->Next(pixels, &at)) {
        ++frames;
        times.push_back(at);
        ASSERT_EQ(pixels.size(), 48u);
        for (uint32_t pixel : pixels) {
            EXPECT_EQ(pixel >> 24, 0xFFu);
            EXPECT_GT(pixel >> 16 & 0xFF, 200u);
            EXPECT_LT(pixel & 0xFF, 60u);
        }
    }
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 40, 80}));
}

TEST(DecoderTest, PicturesStatingSizesBeyondAnyRealVideoAreRefused)
{
    for (const auto& [width, height] : std::vector<std::pair<uint32_t, uint32_t>>{
             {100000, 8}, {8, 9000}, {8000, 8000}, {0, 8}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        BytesSource source(RawAvi(width, height, 1, 16, 128, 128));
        EXPECT_EQ(kpl::VideoDecoder::Open(source), nullptr);
    }
    BytesSource sound(Wave(44100, 1, 4410));
    EXPECT_EQ(kpl::VideoDecoder::Open(sound), nullptr); // no video at all
}

TEST(DecoderTest, StatedRatesAndChannelsOutsideRealSoundsAreRefused)
{
    struct Case {
        uint32_t rate;
        uint16_t channels;
        bool opens;
    } const cases[] = {
        {8000, 1, true},        {44100, 2, true},      {768000, 2, true},
        {768001, 2, false},     {2143922800u, 1, false}, {44100, 65, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        BytesSource source(Wave(c.rate, c.channels, 4000));
        auto decoder = kpl::AudioDecoder::Open(source, 44100, 2);
        EXPECT_EQ(decoder != nullptr, c.opens);
        if (decoder) {
            // 4000 frames at the stated rate last that long at 44.1 kHz, give or take the
            // resampler's edges.
            const double expected = 4000.0 * 44100 / c.rate;
            EXPECT_NEAR(static_cast<double>(DecodeAll(*decoder)), expected, expected * 0.02 + 64);
        }
    }
}

TEST(DecoderTest, AStreamThatChangesRateAndChannelsMidwayDecodesWhole)
{
    const std::string folder = testing::TempDir() + "decoder_test_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string first = folder + "/mono.mp3", second = folder + "/stereo.mp3";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "1"}, first));
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=22050", "-ac", "2"}, second));
    // MP3 frames each state their own rate and mode, so the two files joined are one stream
    // whose second half is stereo at half the rate.
    BytesSource source(ReadFile(first) + ReadFile(second));
    auto decoder = kpl::AudioDecoder::Open(source, 44100, 2);
    ASSERT_NE(decoder, nullptr);
    EXPECT_NEAR(static_cast<double>(DecodeAll(*decoder)), 2 * 44100.0, 44100 * 0.1);
    std::filesystem::remove_all(folder);
}

namespace {

// Notices every open of one file (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    ~OpenWatch()
    {
        if (m_fd >= 0) close(m_fd);
    }
    bool Valid() const { return m_fd >= 0 && m_watch >= 0; }
    // True when the file was opened or read since the last call.
    bool Touched()
    {
        bool touched = false;
        alignas(inotify_event) char events[4096];
        while (read(m_fd, events, sizeof events) > 0) touched = true;
        return touched;
    }

private:
    int m_fd;
    int m_watch = -1;
};

// Counts the connections made to a port of 127.0.0.1 and closes each at once; stops with the
// object.
class LocalServer {
public:
    LocalServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, 8) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd waiting{m_fd, POLLIN, 0};
                if (poll(&waiting, 1, 50) <= 0) continue;
                const int peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) continue;
                ++m_connections;
                close(peer);
            }
        });
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }
    // Connects to the server once, as a client would.
    bool Connect() const
    {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        const bool connected =
            client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (client >= 0) close(client);
        return connected;
    }
    std::string Address(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Runs in `folder` as the working folder, where a clip's relative names would lead.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

std::string Dash(const std::string& address)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT1S\" "
           "minBufferTime=\"PT1S\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
           "<Period><AdaptationSet mimeType=\"audio/mp4\" contentType=\"audio\"><Representation id=\"1\" "
           "bandwidth=\"1000\"><BaseURL>" +
           address + "</BaseURL></Representation></AdaptationSet></Period>\n</MPD>\n";
}

std::string Hls(const std::string& address)
{
    return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n" + address + "\n";
}

} // namespace

TEST(DecoderTest, EverySupportedContainerStillOpens)
{
    const std::string folder = testing::TempDir() + "decoder_containers_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=duration=0.2:size=176x144:rate=25"};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=duration=0.2"};
    auto with = [](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        bool video;
    };
    const std::vector<Case> cases = {
        {"a.avi", picture, true},
        {"a.mpg", picture, true},
        {"b.mpg", with(picture, {"-f", "mpegts"}), true},
        {"a.m2v", picture, true},
        {"a.wmv", picture, true},
        {"a.mp4", picture, true},
        {"a.mov", picture, true},
        {"a.3gp", picture, true},
        {"a.rm", picture, true},
        {"a.flv", picture, true},
        {"a.ogv", with(picture, {"-c:v", "libtheora"}), true},
        {"a.wav", sound, false},
        {"a.mp3", sound, false},
        {"a.mp2", sound, false},
        {"a.au", sound, false},
        {"a.aiff", sound, false},
        {"a.aac", sound, false},
        {"a.caf", sound, false},
        {"a.wma", sound, false},
        {"a.m4a", sound, false},
        {"a.ogg", sound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        ASSERT_TRUE(Ffmpeg(c.arguments, path));
        BytesSource source(ReadFile(path));
        if (c.video) EXPECT_NE(kpl::VideoDecoder::Open(source), nullptr);
        else EXPECT_NE(kpl::AudioDecoder::Open(source, 44100, 2), nullptr);
    }
    std::filesystem::remove_all(folder);
}

TEST(DecoderTest, ClipsNamingOtherFilesOrAddressesReadNothingButTheirOwnBytes)
{
    const std::string folder = testing::TempDir() + "decoder_nested_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // A sound a clip's bytes could name by a name relative to the working folder.
    const std::string sentinel = folder + "/private.mp4";
    std::ofstream(sentinel, std::ios::binary) << Wave(44100, 1, 4410);
    OpenWatch watch(sentinel);
    ASSERT_TRUE(watch.Valid());
    ASSERT_FALSE(watch.Touched());
    std::ifstream(sentinel).get();
    ASSERT_TRUE(watch.Touched()) << "the watch notices an open";
    LocalServer server;
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(server.Connect());
    ASSERT_TRUE(WaitFor([&] { return server.Connections() == 1; })) << "the server counts a connection";
    const std::string subfile = "subfile,,start,0,end,64,,:private.mp4";

    const std::vector<std::pair<std::string, std::string>> clips = {
        {"ffconcat", "ffconcat version 1.0\nfile 'private.mp4'\n"},
        {"ffconcat with an address", "ffconcat version 1.0\nfile '" + server.Address("a.mp4") + "'\n"},
        {"HLS", Hls("private.mp4")},
        {"HLS file:", Hls("file:private.mp4")},
        {"HLS subfile:", Hls(subfile)},
        {"HLS address", Hls(server.Address("a.m3u8"))},
        {"DASH", Dash("private.mp4")},
        {"DASH file:", Dash("file:private.mp4")},
        {"DASH subfile:", Dash(subfile)},
        {"DASH address", Dash(server.Address("a.mp4"))},
    };
    WorkingFolder working(folder);
    for (const auto& [name, bytes] : clips) {
        SCOPED_TRACE(name);
        const int connections = server.Connections();
        BytesSource sound(bytes);
        EXPECT_EQ(kpl::AudioDecoder::Open(sound, 44100, 2), nullptr);
        BytesSource video(bytes);
        EXPECT_EQ(kpl::VideoDecoder::Open(video), nullptr);
        EXPECT_FALSE(watch.Touched());
        // A connection the decoders made is counted by now: the server closed it, so they
        // could not return before.
        EXPECT_EQ(server.Connections(), connections);
    }
    std::filesystem::remove_all(folder);
}
