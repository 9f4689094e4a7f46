// The audio player: MP3 clips decoded and played into ALSA's file PCM and read back, repeats,
// stops, queues per thread, disabling, volume through a fake mixer, and the AUDIOTABLE.
#include <atomic>

#include "KMSAudioClipImpl.h"
#include "KMSAudioPlayerImpl.h"
#include "MediaKitTest.h"
#include "RecordingLog.h"
#include "TestEnvironment.h"
#include "kos/KOSResource.h"
#include "kos/KOSResourceTables.h"

using namespace mediakit_test;

namespace {

// A volume control of 0 to 65535 with a mute switch, shared by every mixer the player opens.
struct FakeMixerState {
    long minimum = 0;
    long maximum = 65535;
    long value = 0;
    bool muted = false;
};

class FakeMixer final : public kpl::Mixer {
public:
    explicit FakeMixer(FakeMixerState& state) : m_state(state) {}
    bool GetRange(long* minimum, long* maximum) override
    {
        *minimum = m_state.minimum;
        *maximum = m_state.maximum;
        return true;
    }
    bool GetVolume(long* value) override { return *value = m_state.value, true; }
    bool SetVolume(long value) override { return m_state.value = value, true; }
    bool GetMute(bool* muted) override { return *muted = m_state.muted, true; }
    bool SetMute(bool muted) override { return m_state.muted = muted, true; }

private:
    FakeMixerState& m_state;
};

// Makes no threads; the rest comes from the real factory.
class NoThreads final : public KOSThreadFactory {
public:
    explicit NoThreads(KOSThreadFactory* real) : m_real(real) {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateThread(KOSThreadCallback*, const char16_t*, int32_t, uint32_t, KOSThread** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateThreadSync(KOSThreadSync** out) override { return m_real->CreateThreadSync(out); }
    bool CreateThreadExchange(KOSThreadExchange** out) override { return m_real->CreateThreadExchange(out); }
    bool CreateThreadEvent(bool autoReset, bool set, KOSThreadEvent** out) override
    {
        return m_real->CreateThreadEvent(autoReset, set, out);
    }

private:
    std::atomic<uint32_t> m_refs{1};
    KDKPtr<KOSThreadFactory> m_real;
};

} // namespace

class AudioTest : public MediaKitTest {
protected:
    void SetUp() override
    {
        MediaKitTest::SetUp();
        ASSERT_TRUE(system->GetAudioPlayer(&player));
    }
    void TearDown() override
    {
        if (player.IsValid()) player->Stop();
        player.Release();
        MediaKitTest::TearDown();
    }
    KDKPtr<KMSAudioClip> Mp3Clip(const std::string& name, int frequency, double seconds)
    {
        KDKPtr<KMSAudioClip> clip;
        const std::string path = File(name);
        EXPECT_TRUE(MakeSine(path, frequency, seconds));
        EXPECT_TRUE(factory->CreateAudioClipFromFile(U16(path).c_str(), nullptr, nullptr, &clip));
        return clip;
    }
    // Plays into a WAV file through ALSA's file PCM.
    std::unique_ptr<EnvGuard> OutputTo(const std::string& wav)
    {
        return std::make_unique<EnvGuard>("KAVRA_ALSA_DEVICE", "file:FILE=" + wav + ",FORMAT=wav");
    }
    // The silent sink, which takes as long as the sound lasts.
    std::unique_ptr<EnvGuard> Silent() { return std::make_unique<EnvGuard>("KAVRA_ALSA_DEVICE", "kavra_no_such_pcm"); }

    KDKPtr<KMSAudioPlayer> player;
};

TEST_F(AudioTest, AnMp3ClipPlaysItsToneForItsLength)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("a440.mp3", 440, 1.0);
    ASSERT_TRUE(clip.IsValid());
    const std::string wav = File("out.wav");
    auto output = OutputTo(wav);
    ASSERT_TRUE(player->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS));
    const WavSamples samples = ReadWav(wav);
    ASSERT_EQ(samples.rate, 44100);
    ASSERT_EQ(samples.channels, 2);
    EXPECT_NEAR(Frequency(samples.first, samples.rate), 440.0, 4.4);
    EXPECT_NEAR(static_cast<double>(samples.first.size()) / samples.rate, 1.0, 0.05);
}

TEST_F(AudioTest, AClipFromAStreamKeepsItsBytesAndSavesOnlyAsItsOwnKind)
{
    const std::string path = File("s.mp3");
    ASSERT_TRUE(MakeSine(path, 300, 0.2));
    KDKPtr<KOSIO> file, saved, other;
    ASSERT_TRUE(KDKIOFactory->CreateFileIO(&file) && file->Open(U16(path).c_str(), KOS_IO_READ));
    KDKPtr<KMSAudioClip> clip;
    ASSERT_TRUE(factory->CreateAudioClip(file.Get(), u"mp3", &clip));
    file->Close();
    ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&saved) && saved->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    EXPECT_FALSE(clip->SaveTo(saved.Get(), u"wav"));
    uint32_t size = 1;
    saved->GetSize(&size);
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(clip->SaveTo(saved.Get(), u"mp3"));
    saved->GetSize(&size);
    EXPECT_EQ(size, std::filesystem::file_size(path));
    KMSAudioClip* none = reinterpret_cast<KMSAudioClip*>(1);
    EXPECT_FALSE(factory->CreateAudioClip(file.Get(), u"wav", &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(AudioTest, ARepeatedClipPlaysUntilStop)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("short.mp3", 500, 0.1);
    const std::string wav = File("repeat.wav");
    auto output = OutputTo(wav);
    ASSERT_TRUE(player->PlayClip(clip.Get(), KMS_PLAY_REPEAT));
    // The file PCM takes samples as fast as they come: five plays of the clip are written soon.
    constexpr uintmax_t kOnePlay = 4410 * 4;
    EXPECT_TRUE(WaitFor([&] {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(wav, error);
        return !error && size > 5 * kOnePlay;
    }));
    EXPECT_TRUE(player->Stop());
    const uintmax_t stopped = std::filesystem::file_size(wav);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::filesystem::file_size(wav), stopped);
    EXPECT_TRUE(player->Stop());
}

TEST_F(AudioTest, StopEndsAnMp3PlayAtOnce)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("long.mp3", 500, 30.0);
    auto silent = Silent(); // real-time: the play would last 30 seconds
    ASSERT_TRUE(player->PlayClip(clip.Get(), 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(player->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(AudioTest, BothSynchronousAndRepeatAreRefused)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("r.mp3", 500, 0.1);
    EXPECT_FALSE(player->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS | KMS_PLAY_REPEAT));
    ASSERT_TRUE(player->Enqueue(clip.Get()));
    EXPECT_FALSE(player->PlayQueue(KMS_PLAY_SYNCHRONOUS | KMS_PLAY_REPEAT));
    // The refused queue is still there.
    auto silent = Silent();
    EXPECT_TRUE(player->PlayQueue(KMS_PLAY_SYNCHRONOUS));
}

TEST_F(AudioTest, APlayWhoseThreadCannotStartLeavesThePlayerIdle)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("no-thread.mp3", 440, 0.1);
    const KDKPtr<KOSThreadFactory> real = KDKThreadFactory;
    KDKThreadFactory.Attach(new NoThreads(real.Get()));
    auto* lonely = new KMSAudioPlayerImpl;
    KDKThreadFactory = real;
    EXPECT_FALSE(lonely->PlayClip(clip.Get(), 0));
    // Nothing plays, so Stop, a new play and the player's end do not wait for a play to end. Run
    // elsewhere, so that a wait for ever shows as a failure; a player left waiting is not freed.
    std::atomic<bool> done{false};
    bool stopped = false, again = false;
    std::thread([&] {
        stopped = lonely->Stop();
        auto silent = Silent();
        again = lonely->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS);
        lonely->Release();
        done = true;
    }).detach();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, std::chrono::seconds(10)))
        << "the player waits for a play that never ran";
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(again);
}

TEST_F(AudioTest, ADisabledPlayerAnswersTrueAndWritesNothing)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("d.mp3", 440, 0.2);
    const std::string wav = File("disabled.wav");
    auto output = OutputTo(wav);
    ASSERT_TRUE(player->SetEnabled(false));
    EXPECT_FALSE(player->IsEnabled());
    EXPECT_TRUE(player->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS));
    EXPECT_FALSE(std::filesystem::exists(wav));
    ASSERT_TRUE(player->SetEnabled(true));
    EXPECT_TRUE(player->IsEnabled());
    EXPECT_TRUE(player->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS));
    EXPECT_TRUE(std::filesystem::exists(wav));
}

TEST_F(AudioTest, WavClipsAreNotPlayedHere)
{
    // No serializer makes WAV clips; a stream-backed clip of that kind is refused by the player.
    const std::string path = File("tone.wav");
    ASSERT_TRUE(MakeSine(path, 440, 0.1));
    KDKPtr<KMSAudioClip> wav;
    wav.Attach(new KMSIOAudioClipImpl(U16(path).c_str(), nullptr, u"wav"));
    EXPECT_FALSE(player->PlayClip(wav.Get(), KMS_PLAY_SYNCHRONOUS));
}

TEST_F(AudioTest, QueuesBelongToTheirThread)
{
    KDKPtr<KMSAudioClip> clip = Mp3Clip("q.mp3", 440, 0.1);
    ASSERT_TRUE(player->Enqueue(clip.Get()));
    ASSERT_TRUE(player->Enqueue(clip.Get()));
    bool other = true;
    std::thread([&] { other = player->PlayQueue(KMS_PLAY_SYNCHRONOUS); }).join();
    EXPECT_FALSE(other);
    const std::string wav = File("queue.wav");
    auto output = OutputTo(wav);
    ASSERT_TRUE(player->PlayQueue(KMS_PLAY_SYNCHRONOUS));
    // Both clips of this thread's queue were played into the one output of each play.
    EXPECT_TRUE(std::filesystem::exists(wav));
    EXPECT_FALSE(player->PlayQueue(KMS_PLAY_SYNCHRONOUS)); // taken
    ASSERT_TRUE(player->Enqueue(clip.Get()));
    EXPECT_TRUE(player->ClearQueue());
    EXPECT_FALSE(player->PlayQueue(0));
}

TEST_F(AudioTest, SystemSoundsPlayTheModulesOwnSounds)
{
    KDKPtr<KMSAudioClip> clip;
    ASSERT_TRUE(system->CreateSystemAudioClip(u"SND_SYSTEM_INFORMATION", &clip));
    const std::string wav = File("system.wav");
    auto output = OutputTo(wav);
    ASSERT_TRUE(player->PlayClip(clip.Get(), KMS_PLAY_SYNCHRONOUS));
    const WavSamples samples = ReadWav(wav);
    EXPECT_NEAR(Frequency(samples.first, samples.rate), 880.0, 8.8);
}

TEST_F(AudioTest, VolumeFollowsTheControlsRangeAndMuteItsSwitch)
{
    FakeMixerState state;
    auto* impl = static_cast<KMSAudioPlayerImpl*>(player.Get());
    impl->SetMixerMaker([&] { return std::make_unique<FakeMixer>(state); });
    ASSERT_TRUE(player->SetVolume(50));
    EXPECT_EQ(state.value, 32767);
    EXPECT_EQ(player->GetVolume(), 49u);
    state.minimum = 100;
    state.maximum = 200;
    ASSERT_TRUE(player->SetVolume(25));
    EXPECT_EQ(state.value, 125);
    ASSERT_TRUE(player->SetMute(true));
    EXPECT_TRUE(player->IsMuted());
    ASSERT_TRUE(player->SetMute(false));
    EXPECT_FALSE(player->IsMuted());
    impl->SetMixerMaker([] { return std::unique_ptr<kpl::Mixer>(); });
    EXPECT_EQ(player->GetVolume(), 0u);
    EXPECT_FALSE(player->SetVolume(10));
    impl->SetMixerMaker({});
}

TEST_F(AudioTest, TheAudioTableKeepsTheFirstOfTwoEqualNamesAndLowercasesExtensions)
{
    const std::string first = File("first.mp3"), second = File("second.mp3");
    ASSERT_TRUE(MakeSine(first, 440, 0.1));
    ASSERT_TRUE(MakeSine(second, 660, 0.1));
    const std::string package = File("sounds.krf");
    ASSERT_TRUE(WriteZip(package, {{u"resource.xml", "<RESOURCE><AUDIOTABLE>"
                                                      "<AUDIO NAME=\"CHIME\" FILE=\"sounds/first.MP3\"/>"
                                                      "<AUDIO NAME=\"CHIME\" FILE=\"sounds/second.mp3\"/>"
                                                      "<AUDIO NAME=\"HALF\"/>"
                                                      "<AUDIO NAME=\"GONE\" FILE=\"sounds/missing.mp3\"/>"
                                                      "</AUDIOTABLE></RESOURCE>"},
                                   {u"sounds/first.MP3", ReadFile(first)},
                                   {u"sounds/second.mp3", ReadFile(second)}}));
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    KDKPtr<KOSDebug> previous = KDKDebug;
    KDKDebug = log.Get();
    KDKPtr<KOSResource> resource;
    ASSERT_TRUE(KDKResourceFactory->OpenResource(U16(package).c_str(), KOS_RESOURCE_DOCUMENT, &resource));
    KDKDebug = previous;
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(resource->GetProperty(KOS_RESOURCE_AUDIOTABLE, &property));
    auto* table = static_cast<KMSAudioClipTable*>(property.Get());
    int duplicates = 0;
    for (const LogEntry& entry : log->entries) duplicates += entry.text == "Duplicate image CHIME\n";
    EXPECT_EQ(duplicates, 1);

    KDKPtr<KMSAudioClip> chime, half, gone, unknown;
    ASSERT_TRUE(table->GetAudioClip(u"CHIME", &chime));
    EXPECT_FALSE(table->GetAudioClip(u"HALF", &half));
    EXPECT_FALSE(table->GetAudioClip(u"GONE", &gone));
    EXPECT_FALSE(table->GetAudioClip(u"NONE", &unknown));
    KDKPtr<KOSIO> saved;
    ASSERT_TRUE(KDKIOFactory->CreateMemoryIO(&saved) && saved->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE));
    ASSERT_TRUE(chime->SaveTo(saved.Get(), u"mp3"));
    uint32_t size = 0;
    saved->GetSize(&size);
    EXPECT_EQ(size, std::filesystem::file_size(first));
}

TEST_F(AudioTest, ClipsOfOnePackageEntryCompareEqual)
{
    KDKPtr<KMSAudioClip> a, b, c, plainA, plainB;
    ASSERT_TRUE(factory->CreateAudioClipFromFile(u"/p.zip", u"x.mp3", nullptr, &a));
    ASSERT_TRUE(factory->CreateAudioClipFromFile(u"/p.zip", u"x.mp3", nullptr, &b));
    ASSERT_TRUE(factory->CreateAudioClipFromFile(u"/p.zip", u"y.mp3", nullptr, &c));
    ASSERT_TRUE(factory->CreateAudioClipFromFile(u"/s.mp3", nullptr, nullptr, &plainA));
    ASSERT_TRUE(factory->CreateAudioClipFromFile(u"/s.mp3", nullptr, nullptr, &plainB));
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_NE(a->Compare(c.Get()), 0);
    EXPECT_EQ(a->Compare(c.Get()), -c->Compare(a.Get()));
    EXPECT_EQ(plainA->Compare(plainB.Get()), 0);
    EXPECT_NE(plainA->Compare(a.Get()), 0);
}
