// The converter: its parsers on the program's output of old and current versions, the argument
// vectors it builds, a real conversion by the ffmpeg program, and stand-in programs in the
// module's folder for silence, the buffer-underflow retry and the stream-mapping probe.
#include <sys/stat.h>

#include "KMSFFMpegConverterImpl.h"
#include "MediaKitTest.h"
#include "kpl/media.h"

using namespace mediakit_test;

namespace {

// Parses only: every run answers false.
class ParsingConverter final : public KMSFFMpegConverterCommonImpl {
public:
    ParsingConverter() : KMSFFMpegConverterCommonImpl(u"/clips/in put.avi", nullptr) {}
    explicit ParsingConverter(KOSEventListener* listener) : KMSFFMpegConverterCommonImpl(u"/clips/in.avi", listener) {}

protected:
    bool RunFFMPeg(const std::vector<std::string>&, Mode) override { return false; }
};

std::vector<std::string> Tail(const std::vector<std::string>& command, size_t from)
{
    return std::vector<std::string>(command.begin() + static_cast<std::ptrdiff_t>(std::min(from, command.size())),
                                    command.end());
}

} // namespace

// The parsers need the module's event factory for the progress events.
class ConverterParseTest : public MediaKitTest {};

TEST_F(ConverterParseTest, DurationsAndBitRates)
{
    struct Case {
        const char* text;
        uint32_t duration;
        uint32_t bitrate;
    };
    for (const Case& c : {Case{"  Duration: 01:02:03.50, start: 0.000000, bitrate: 128 kb/s\n", 3723500, 128},
                          Case{"  Duration: N/A, bitrate: N/A\n", 0, 0},
                          Case{"  Duration: 00:00:02.00, start: 0.0\n", 2000, 0},
                          Case{"no duration at all, bitrate: 64 kb/s", 0, 64}}) {
        SCOPED_TRACE(c.text);
        ParsingConverter converter;
        converter.ParseInformation(c.text);
        EXPECT_EQ(converter.GetDuration(), c.duration);
        EXPECT_EQ(converter.GetBitrate(), c.bitrate);
    }
}

TEST_F(ConverterParseTest, StreamLinesOfOldAndCurrentVersions)
{
    ParsingConverter converter;
    converter.ParseInformation("Input #0, avi, from 'x.avi':\n"
                               "  Duration: 00:00:02.00, start: 0.000000, bitrate: 95 kb/s\n"
                               "  Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 321x241 [SAR 1:1 DAR 4:3], "
                               "90 kb/s, 12 fps, 12 tbr, 12 tbn\n"
                               "  Stream #0.1: Audio: mp3, 11025 Hz, mono, s16, 32 kb/s\n"
                               "  Stream #0:2(eng): Video: h264 (avc1 / 0x31637661), yuv420p, 323x243, 25 tbr\n"
                               "  Stream #0:3: Data: none\n"
                               "  Stream #0:4: Video: rawvideo (0xABx12 / 0x0), 320x240\n");
    const auto& streams = converter.GetStreams();
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(converter.GetVideoStreamCount(), 3);
    EXPECT_EQ(converter.GetAudioStreamCount(), 1);
    struct Expected {
        int32_t number, type, rate, bitrate;
        float fps, width, height;
    };
    const Expected expected[] = {{0, 2, 0, 90, 12, 320, 240}, {1, 1, 11025, 32, 0, 0, 0}, {2, 2, 0, 0, 25, 324, 244},
                                 {4, 2, 0, 0, 0, 320, 240}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(streams[i].number, expected[i].number);
        EXPECT_EQ(streams[i].type, expected[i].type);
        EXPECT_EQ(streams[i].sampleRate, expected[i].rate);
        EXPECT_EQ(streams[i].bitrate, expected[i].bitrate);
        EXPECT_EQ(streams[i].frameRate, expected[i].fps);
        EXPECT_EQ(streams[i].width, expected[i].width);
        EXPECT_EQ(streams[i].height, expected[i].height);
    }
    // A piece around whose "x" stand other than digits gives no size.
    ParsingConverter tag;
    tag.ParseStreamLine("Stream #0.0: Video: 0x1Fx2A, 12 tbr");
    ASSERT_EQ(tag.GetStreams().size(), 1u);
    EXPECT_EQ(tag.GetStreams()[0].width, 0);

    converter.ParseStreamMapping("Stream mapping:\n  Stream #0:2 -> #0:0 (h264 -> mpeg1video)\n  Stream #0.1 -> #0.1\n");
    EXPECT_EQ(converter.GetMappedVideoStream(), 2);
    EXPECT_EQ(converter.GetMappedAudioStream(), 1);
}

TEST_F(ConverterParseTest, ProgressInSecondsAndClockTimeWithErrorPhrases)
{
    ProgressListener listener;
    ParsingConverter converter(&listener);
    converter.ParseInformation("Duration: 00:00:10.00, bitrate: 1 kb/s");
    EXPECT_TRUE(converter.ParseProgress("frame=  1 time=2.50 bitrate=1\r"));
    EXPECT_TRUE(converter.ParseProgress("frame= 20 time=00:00:05.00 bitrate=1\r"));
    EXPECT_TRUE(converter.ParseProgress("frame= 21 time=00:00:05.01 bitrate=1\r")); // still 50: not sent again
    EXPECT_TRUE(converter.ParseProgress("time=00:00:12.00"));
    EXPECT_TRUE(converter.ParseProgress("no progress here"));
    EXPECT_EQ(listener.values, (std::vector<uint32_t>{25, 50, 100}));
    // The first underflow stops the program; a second is only noise.
    EXPECT_FALSE(converter.ParseProgress("[mpeg @ 0x1] buffer underflow i=1"));
    EXPECT_TRUE(converter.SawBufferUnderflow());
    EXPECT_TRUE(converter.ParseProgress("buffer underflow"));
    for (const char* phrase : {"x: Invalid data found when processing input", "Unknown format", "Unsupported codec id"})
        EXPECT_FALSE(converter.ParseProgress(phrase)) << phrase;

    ProgressListener none;
    ParsingConverter unknownLength(&none);
    unknownLength.ParseInformation("Duration: N/A, bitrate: N/A");
    EXPECT_TRUE(unknownLength.ParseProgress("time=00:00:03.00 "));
    EXPECT_EQ(none.values, (std::vector<uint32_t>{0}));
}

TEST_F(ConverterParseTest, CommandsAreArgumentVectorsWithTheFileProtocolNamed)
{
    ParsingConverter converter;
    converter.ParseInformation("Stream #0:0: Video: mpeg4, 321x241, 12 tbr\nStream #0:1: Audio: mp3, 11025 Hz\n");
    converter.ParseStreamMapping("Stream mapping:\n Stream #0:0 -> #0:0\n Stream #0:1 -> #0:1\n");
    const std::vector<std::string> information = converter.InformationCommand();
    ASSERT_EQ(information.size(), 7u);
    EXPECT_EQ(Tail(information, 1),
              (std::vector<std::string>{"-format_whitelist", kpl::kPlayedFormats, "-protocol_whitelist", "file", "-i",
                                        "file:/clips/in put.avi"}));
    // An output path holding spaces, quotes and what would be a size option stays one argument.
    EXPECT_EQ(Tail(converter.ConversionCommand(u"/out/a \" -s 9x9.mpg"), 7),
              (std::vector<std::string>{"-s", "320x240", "-r", "25", "-ar", "22050", "-q:v", "2", "-y",
                                        "file:/out/a \" -s 9x9.mpg"}));
    EXPECT_EQ(Tail(converter.PreviewCommand(u"/tmp/p.png"), 7),
              (std::vector<std::string>{"-r", "1", "-f", "image2", "-vframes", "1", "-pix_fmt", "rgb32", "-s", "320x240",
                                        "-y", "file:/tmp/p.png"}));
    EXPECT_EQ(Tail(converter.StreamMappingCommand(u"/tmp/m.mpeg"), 7),
              (std::vector<std::string>{"-vframes", "1", "-y", "file:/tmp/m.mpeg"}));

    // 25 fps and 44.1 kHz need neither; a video without a size still converts with 0x0.
    ParsingConverter usual;
    usual.ParseInformation("Stream #0:0: Video: mpeg4, 25 tbr\nStream #0:1: Audio: mp3, 44100 Hz\n");
    usual.ParseStreamMapping("Stream mapping:\n Stream #0:0 -> #0:0\n Stream #0:1 -> #0:1\n");
    EXPECT_EQ(Tail(usual.ConversionCommand(u"o.mpg"), 7),
              (std::vector<std::string>{"-s", "0x0", "-q:v", "2", "-y", "file:o.mpg"}));
}

class ConverterTest : public MediaKitTest {
protected:
    void SetUp() override
    {
        MediaKitTest::SetUp();
        KMSModule().clipConversion = true;
        folder = kpl::ToUtf8(KMSGetModuleFolder());
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove(folder + "/ffmpeg");
        KMSFFMpegConverterImpl::SetSilenceLimit(60000);
        KMSModule().clipConversion = false;
        MediaKitTest::TearDown();
    }
    // A stand-in converter program: it appends its arguments to `arguments.log`, then runs `body`.
    void StandIn(const std::string& body)
    {
        const std::string path = folder + "/ffmpeg";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << File("arguments.log") << "'\necho >> '"
                            << File("arguments.log") << "'\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        std::ifstream log(File("arguments.log"));
        for (std::string line; std::getline(log, line);) runs.push_back(line);
        return runs;
    }
    std::string folder;
};

TEST_F(ConverterTest, AClipThatNamesAnotherFileIsNotReadThroughIt)
{
    // A clip whose bytes are a concat script naming a video beside it: the program must not take
    // the other video's streams for the clip's.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=12:duration=1", "-c:v", "mpeg4"}, File("other.avi")));
    const std::string clip = File("clip.avi");
    std::ofstream(clip) << "ffconcat version 1.0\nfile other.avi\n";
    KMSFFMpegConverterImpl converter(U16(clip).c_str(), nullptr);
    int32_t kind = 0;
    EXPECT_FALSE(converter.Probe(&kind, nullptr));
    EXPECT_EQ(kind, -1);
    EXPECT_TRUE(converter.GetStreams().empty());
    EXPECT_FALSE(converter.Convert(U16(File("out.mpg")).c_str()));
}

TEST_F(ConverterTest, TheRealProgramConvertsATwelveFrameClipAtTwentyFive)
{
    const std::string input = File("twelve.avi"), output = File("out.mpg");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=12:duration=2", "-c:v", "mpeg4"}, input));
    ProgressListener progress;
    KMSFFMpegConverterImpl converter(U16(input).c_str(), &progress);
    int32_t kind = 0;
    KGSImage* preview = nullptr;
    ASSERT_TRUE(converter.Probe(&kind, &preview));
    EXPECT_EQ(kind, 2);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 64u);
    preview->Release();
    ASSERT_EQ(converter.GetStreams().size(), 1u);
    EXPECT_EQ(converter.GetStreams()[0].frameRate, 12);
    ASSERT_TRUE(converter.Convert(U16(output).c_str()));
    ASSERT_FALSE(progress.values.empty());
    EXPECT_EQ(progress.values.front(), 0u);
    EXPECT_EQ(progress.values.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));

    KMSFFMpegConverterImpl result(U16(output).c_str(), nullptr);
    ASSERT_TRUE(result.Probe(&kind, nullptr));
    ASSERT_EQ(result.GetStreams().size(), 1u);
    EXPECT_EQ(result.GetStreams()[0].frameRate, 25);
    EXPECT_NEAR(static_cast<double>(result.GetDuration()), 2000.0, 100.0);
}

TEST_F(ConverterTest, AProgramSilentTooLongIsStoppedAndTheConversionFails)
{
    StandIn("case \"$*\" in *-q:v*) exec sleep 30 ;; *) echo '  Stream #0:0: Audio: mp3, 44100 Hz' ;; esac");
    KMSFFMpegConverterImpl::SetSilenceLimit(300);
    ProgressListener progress;
    KMSFFMpegConverterImpl converter(U16(File("in.mp3")).c_str(), &progress);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(converter.Convert(U16(File("out.mp3")).c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(progress.values, (std::vector<uint32_t>{0, 100}));
    EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(ConverterTest, ABufferUnderflowIsRetriedOnceAtAFixedBitRate)
{
    StandIn("case \"$*\" in\n"
            "  *4000k*) printf 'Unknown format\\n' ;;\n"
            "  *-q:v*) printf '[mpeg] buffer underflow\\n'; exec sleep 30 ;;\n"
            "  *) printf '  Duration: 00:00:02.00, bitrate: 9 kb/s\\n  Stream #0:0: Video: mpeg4, 64x48, 25 tbr\\n' ;;\n"
            "esac");
    ProgressListener progress;
    KMSFFMpegConverterImpl converter(U16(File("in.avi")).c_str(), &progress);
    EXPECT_FALSE(converter.Convert(U16(File("out.mpg")).c_str()));
    const std::vector<std::string> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NE(runs[1].find("-q:v|2|"), std::string::npos);
    EXPECT_NE(runs[2].find("-b|4000k|-minrate|4000k|-maxrate|4000k|-bufsize|1835k|"), std::string::npos);
    EXPECT_EQ(progress.values, (std::vector<uint32_t>{0, 100}));
    EXPECT_FALSE(converter.SawBufferUnderflow());
}

TEST_F(ConverterTest, TwoSoundStreamsAreMappedThroughAProbeIntoARemovedCacheFile)
{
    StandIn("case \"$*\" in\n"
            "  *-aframes*) printf 'Stream mapping:\\n  Stream #0:1 -> #0:0 (mp3 -> mp3)\\n' ;;\n"
            "  *) printf '  Stream #0:0: Audio: mp3, 44100 Hz\\n  Stream #0:1: Audio: aac, 48000 Hz\\n' ;;\n"
            "esac");
    KMSFFMpegConverterImpl converter(U16(File("two.mka")).c_str(), nullptr);
    int32_t kind = 0;
    KGSImage* preview = nullptr;
    ASSERT_TRUE(converter.Probe(&kind, &preview));
    EXPECT_EQ(kind, 1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 100u);
    preview->Release();
    EXPECT_EQ(converter.GetMappedAudioStream(), 1);
    const std::vector<std::string> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    const size_t output = runs[1].find("-aframes|1|-y|file:");
    ASSERT_NE(output, std::string::npos);
    const std::string cache = runs[1].substr(output + 19, runs[1].size() - output - 20);
    EXPECT_EQ(cache.substr(cache.size() - 4), ".mp3");
    EXPECT_FALSE(std::filesystem::exists(cache));
}
