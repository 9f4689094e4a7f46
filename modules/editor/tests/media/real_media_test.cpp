// A document manager with the real multimedia module in the core: clips made by it from sound
// files are readied (copied) in one run with their progress, and the board's buttons play the
// editor's own sounds on its audio player, which writes them into ALSA's file PCM.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../board/BoardTest.h"
#include "KOSSystemImpl.h"
#include "TestEnvironment.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMMultimediaObject.h"
#include "kpl/text.h"

namespace {

// A 16-bit mono PCM WAV file of exactly `size` bytes (a 440 Hz tone).
bool WriteWav(const std::string& path, uint32_t size)
{
    const uint32_t data = size - 44;
    const uint32_t rate = 22050;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(size - 8);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < data / 2; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1254))));
    return static_cast<bool>(out);
}

// Whether the WAV file that ALSA's file PCM wrote holds a sample louder than a whisper.
bool HeardIn(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    if (data == std::string::npos) return false;
    for (size_t at = data + 8; at + 2 <= bytes.size(); at += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + at, 2);
        if (sample > 1000 || sample < -1000) return true;
    }
    return false;
}

} // namespace

class RealMediaTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        KOMSetModuleSoundPlayer(nullptr); // the module's own player, not the recording one
        ASSERT_TRUE(KDKConnectMultimedia());
        ASSERT_TRUE(KDKMultimediaSystem->GetAudioPlayer(&player));
    }
    void TearDown() override
    {
        if (player.IsValid()) player->Stop();
        player.Release();
        KDKDisconnectMultimedia();
        BoardTest::TearDown();
    }
    KDKPtr<KMSMultimediaClip> FileClip(const std::string& name, uint32_t size)
    {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(WriteWav(path, size));
        KDKPtr<KMSMultimediaClip> clip;
        EXPECT_TRUE(KDKMultimediaFactory->CreateClip(kpl::FromUtf8(path).c_str(), nullptr, u"wav", false, &clip));
        return clip;
    }
    std::vector<int64_t> Progress()
    {
        std::vector<int64_t> out;
        for (const DocCall& c : boardControl->log.All())
            if (c.what == "OnConvertProgress") out.push_back(c.value);
        return out;
    }

    KDKPtr<KMSAudioPlayer> player;
};

TEST_F(RealMediaTest, InsertedSoundClipsAreCopiedInOneRunWithTheProgressOverAllClips)
{
    MakeBoard();
    // Copied in 8192-byte blocks: one block, two (the first at 50 %) and four.
    KDKPtr<KMSMultimediaClip> clips[] = {FileClip("one.wav", 8192), FileClip("two.wav", 16384), FileClip("four.wav", 32768)};
    KDKPtr<KOSList> members;
    KDKObjectFactory->CreateList(&members);
    for (auto& clip : clips) {
        ASSERT_TRUE(clip.IsValid());
        EXPECT_FALSE(clip->IsReady()) << "a plain file needs its copy";
        KDKPtr<KOMObject> media;
        ASSERT_TRUE(factory->CreateMultimedia(0, 0, 100, 80, 0, clip.Get(), nullptr, 0, &media));
        members->AddTail(media.Get());
    }
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(members.Get(), &group));
    Layer(0)->AddObject(group.Get());
    EXPECT_EQ(manager->PendingClipCount(), 3u);
    ASSERT_TRUE(PumpUntil([&] { return boardControl->log.Count("OnConvertEnd") == 1; }));
    ASSERT_TRUE(WaitIdle());

    // The second clip's first block is (100 + 50) / 300 of the run.
    EXPECT_EQ(Progress(), (std::vector<int64_t>{33, 50, 67, 75, 83, 92, 100}));
    for (auto& clip : clips) EXPECT_TRUE(clip->IsReady());
    EXPECT_EQ(board->log.Count("RefreshMultimediaObject"), 3u);
    EXPECT_EQ(boardControl->log.Count("OnConvertBegin"), 1u);
    EXPECT_EQ(manager->PendingClipCount(), 0u);

    // Ready clips inserted again start no run.
    KDKPtr<KOMObject> again;
    ASSERT_TRUE(factory->CreateMultimedia(0, 0, 100, 80, 0, clips[0].Get(), nullptr, 0, &again));
    Layer(0)->AddObject(again.Get());
    EXPECT_EQ(manager->PendingClipCount(), 0u);
}

// The system's shut-down cannot be undone: this test stays the program's last.
TEST_F(RealMediaTest, BoardButtonsPlayTheirSoundOnTheAudioPlayerOnlyWithFeedbackAndNotAtShutDown)
{
    const std::string pdf = folder + "/board.pdf";
    EnvGuard printer("LPDEST", "file:" + pdf);
    struct Case {
        const char* name;
        uint32_t button;
        bool audio;
        bool shuttingDown;
        bool heard;
    };
    const Case cases[] = {
        {"new page", 0, true, false, true},
        {"print", 2, true, false, true},
        {"feedback off", 0, false, false, false},
        {"shutting down", 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFeedback(c.audio);
        if (c.shuttingDown) static_cast<KOSSystemImpl*>(KDKSystem.Get())->SetForcedShuttingDown();
        MakeBoard();
        KDKPtr<BoardDevice> device = AddDevice(1);
        manager->ConnectDevice(device.Get());
        const std::string wav = folder + "/" + std::to_string(c.button) + (c.audio ? "on" : "off") +
                                (c.shuttingDown ? "down" : "") + ".wav";
        EnvGuard output("KAVRA_ALSA_DEVICE", "file:FILE=" + wav + ",FORMAT=wav");
        Button(c.button);
        if (c.button == 0) {
            EXPECT_EQ(Document()->GetChildCount(), 2u) << "the page is added either way";
        }
        if (c.heard) {
            EXPECT_TRUE(PumpUntil([&] { return HeardIn(wav); })) << "the sound reaches the PCM";
        } else {
            Pump(1000);
            EXPECT_FALSE(HeardIn(wav));
        }
        player->Stop();
        DropBoard();
        devices->devices.clear();
    }
}
