// The video and sound player behind the proxy, with clips made by the ffmpeg program: sizes and
// the first frame, playing to the end with and without the loop flag, rates, seeking while
// paused, files that do not open, previews, and the on-picture controls driven by the pointer
// and drawn into a bitmap.
#include "KMSDirectShowPlayerImpl.h"
#include "KMSMultimediaPlayerImpl.h"
#include "MediaKitTest.h"
#include "TestEnvironment.h"

using namespace mediakit_test;

namespace {

// A video of `width` x `height` at `fps` of a solid colour; from `blueFrom` seconds on (when not
// negative) it is blue. `sound` adds a sine track.
bool MakeVideoClip(const std::string& path, int width, int height, double seconds, int fps, const std::string& colour,
                   double blueFrom = -1, bool sound = false)
{
    std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                          "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) +
                                              ":r=" + std::to_string(fps) + ":d=" + std::to_string(seconds)};
    if (sound)
        arguments.insert(arguments.end(),
                         {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:a", "mp3"});
    if (blueFrom >= 0)
        arguments.insert(arguments.end(), {"-vf", "drawbox=x=0:y=0:w=iw:h=ih:color=blue:t=fill:enable=gte(t\\," +
                                                      std::to_string(blueFrom) + ")"});
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-g", "12"});
    return Ffmpeg(arguments, path);
}

// A clip of a given kind over a file, whatever the file holds.
class VideoFileClip final : public UnusedClipOperations {
public:
    VideoFileClip(int32_t kind, std::string path) : m_kind(kind), m_path(std::move(path)) {}
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool Clone(KOSObject** out) override { return *out = this, true; }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    int32_t GetKind() override { return m_kind; }
    KOSIO* OpenStream() override
    {
        KOSIO* file = nullptr;
        if (!KDKIOFactory->CreateFileIO(&file)) return nullptr;
        if (!file->Open(U16(m_path).c_str(), KOS_IO_READ)) {
            file->Release();
            return nullptr;
        }
        return file;
    }

private:
    int32_t m_kind;
    std::string m_path;
};

struct Rgb {
    int r, g, b;
};
Rgb Channels(uint32_t pixel) { return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)}; }
bool IsRed(uint32_t pixel) { const Rgb c = Channels(pixel); return c.r > 200 && c.g < 60 && c.b < 60; }
bool IsBlue(uint32_t pixel) { const Rgb c = Channels(pixel); return c.b > 200 && c.r < 60 && c.g < 60; }

} // namespace

class VideoPlayerTest : public MediaKitTest {
protected:
    void SetUp() override
    {
        MediaKitTest::SetUp();
        silent = std::make_unique<EnvGuard>("KAVRA_ALSA_DEVICE", "kavra_no_such_pcm");
        // The module's own player, remembered so the tests can read its rate and controls.
        KMSSetRealPlayerMaker([this](int32_t kind, KMSMultimediaPlayerImpl* owner) -> KMSMultimediaPlayer* {
            if (kind != static_cast<int32_t>(KMS_MEDIA_VIDEO) && kind != static_cast<int32_t>(KMS_MEDIA_SOUND)) return nullptr;
            auto* made = new KMSDirectShowPlayerImpl(owner);
            real = made;
            return made;
        });
    }
    void TearDown() override
    {
        KMSSetRealPlayerMaker({});
        real = nullptr;
        silent.reset();
        MediaKitTest::TearDown();
    }
    KDKPtr<KMSMultimediaPlayer> OpenPlayer(KMSMultimediaClip* clip, uint32_t expected = KMS_OPEN_OK)
    {
        KDKPtr<KMSMultimediaPlayer> player;
        EXPECT_TRUE(factory->CreatePlayer(&player));
        EXPECT_EQ(player->Open(clip, nullptr), expected);
        return player;
    }
    // The player drawn into a new bitmap of its size.
    std::vector<uint32_t> Picture(KMSMultimediaPlayer* player, uint32_t* width = nullptr)
    {
        const KMS_SIZE size = player->GetSize();
        const auto w = static_cast<uint32_t>(size.width), h = static_cast<uint32_t>(size.height);
        if (width != nullptr) *width = w;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF000000u);
        KDKPtr<KGSBitmapImage> canvas;
        KDKPtr<KGSGraphics> graphics;
        if (!KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &canvas) ||
            !KDKGraphicsFactory->CreateImageGraphics(canvas.Get(), &graphics))
            return {};
        player->Draw(graphics.Get());
        graphics.Release();
        canvas->GetPixels(pixels.data());
        return pixels;
    }
    std::unique_ptr<EnvGuard> silent;
    std::atomic<KMSDirectShowPlayerImpl*> real{nullptr};
};

TEST_F(VideoPlayerTest, PlayersAreSizedFromTheVideoWithRoomForTheControls)
{
    const std::string small = File("small.avi"), large = File("large.avi"), sound = File("sound.mp3");
    ASSERT_TRUE(MakeVideoClip(small, 40, 30, 2, 25, "red"));
    ASSERT_TRUE(MakeVideoClip(large, 160, 120, 1, 25, "red"));
    ASSERT_TRUE(MakeSine(sound, 440, 1.0));
    struct Case {
        int32_t kind;
        std::string path;
        float width, height;
    };
    for (const Case& c : {Case{2, small, 60, 65}, Case{2, large, 160, 120}, Case{1, sound, 100, 100}}) {
        SCOPED_TRACE(c.path);
        VideoFileClip clip(c.kind, c.path);
        KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
        EXPECT_EQ(player->GetSize().width, c.width);
        EXPECT_EQ(player->GetSize().height, c.height);
        EXPECT_EQ(player->GetState(), 0);
        EXPECT_TRUE(player->CanSeek());
        player->Close();
    }
    VideoFileClip clip(2, small);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    EXPECT_NEAR(static_cast<double>(player->GetDuration()), 2000.0, 40.0);
    // The controls of a 60 x 65 player.
    const KOSRECT button = real.load()->GetButtonRect(), track = real.load()->GetTrackRect(), bar = real.load()->GetBarRect();
    EXPECT_EQ((std::vector<float>{button.left, button.top, button.right, button.bottom}), (std::vector<float>{14, 10, 46, 42}));
    EXPECT_EQ((std::vector<float>{track.left, track.top, track.right, track.bottom}), (std::vector<float>{24, 44, 36, 49}));
    EXPECT_EQ((std::vector<float>{bar.left, bar.top, bar.right, bar.bottom}), (std::vector<float>{10, 26, 50, 55}));
}

TEST_F(VideoPlayerTest, TheFirstFrameIsCuedAndDrawnCentredUnderThePoster)
{
    const std::string path = File("red.avi");
    ASSERT_TRUE(MakeVideoClip(path, 160, 120, 1, 25, "red"));
    VideoFileClip clip(2, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    uint32_t width = 0;
    const std::vector<uint32_t> picture = Picture(player.Get(), &width);
    ASSERT_EQ(picture.size(), 160u * 120u);
    EXPECT_TRUE(IsRed(picture[5 * width + 5]));
    EXPECT_TRUE(IsRed(picture[115 * width + 155]));
    // The poster's play symbol covers the middle: (160 - 64) / 2, (120 - 64) / 2.
    EXPECT_FALSE(IsRed(picture[60 * width + 80]));
    EXPECT_TRUE(IsRed(picture[27 * width + 47])); // just outside the poster's box
}

TEST_F(VideoPlayerTest, APlainFileClipTakesItsFirstFrameWithThePosterAsPreview)
{
    const std::string path = File("plain.avi");
    ASSERT_TRUE(MakeVideoClip(path, 160, 120, 1, 25, "red"));
    KMSSetRealPlayerMaker({}); // the module's own maker
    KDKPtr<KMSMultimediaClip> clip;
    ASSERT_TRUE(factory->CreateClip(U16(path).c_str(), nullptr, u"avi", false, &clip));
    KGSImage* preview = nullptr;
    ASSERT_EQ(clip->GetPreviewImage(&preview, nullptr), 0u);
    ASSERT_EQ(preview->GetWidth(), 160u);
    ASSERT_EQ(preview->GetHeight(), 120u);
    std::vector<uint32_t> pixels(160 * 120);
    ASSERT_TRUE(static_cast<KGSBitmapImage*>(preview)->GetPixels(pixels.data()));
    EXPECT_TRUE(IsRed(pixels[5 * 160 + 5]));
    EXPECT_FALSE(IsRed(pixels[60 * 160 + 80]));
}

TEST_F(VideoPlayerTest, ClipsThatCannotBePlayedFailToOpen)
{
    const std::string sound = File("only-sound.mp3"), junk = File("junk.avi");
    ASSERT_TRUE(MakeSine(sound, 440, 0.5));
    std::ofstream(junk) << std::string(4096, 'k');
    VideoFileClip noVideo(2, sound), garbage(2, junk), missing(2, File("none.avi"));
    for (VideoFileClip* clip : {&noVideo, &garbage, &missing}) {
        KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(clip, KMS_OPEN_FAILED);
        EXPECT_EQ(player->GetState(), -1);
        EXPECT_EQ(player->GetDuration(), 0u);
    }
}

TEST_F(VideoPlayerTest, TheEndStopsTheClipOrWithTheLoopFlagStartsItAgain)
{
    const std::string path = File("short.avi");
    ASSERT_TRUE(MakeVideoClip(path, 64, 48, 1.5, 25, "red", -1, true));
    VideoFileClip clip(2, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    const uint32_t duration = player->GetDuration();
    ASSERT_GT(duration, 1400u);
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitFor([&] { return player->GetState() == 0; }));
    EXPECT_EQ(player->GetPosition(), duration);
    // Play at the end starts from the beginning.
    ASSERT_TRUE(player->Play());
    EXPECT_EQ(player->GetState(), 1);
    EXPECT_LT(player->GetPosition(), duration * 2 / 3);
    ASSERT_TRUE(WaitFor([&] { return player->GetState() == 0; }));

    ASSERT_TRUE(player->ModifyFlags(KMS_PLAYER_LOOP, 0));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() > duration / 2; }));
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() < duration / 4; }));
    EXPECT_EQ(player->GetState(), 1);
    ASSERT_TRUE(player->Pause());
    EXPECT_EQ(player->GetState(), 2);
}

TEST_F(VideoPlayerTest, FastForwardAndRewindStepThroughTheirRates)
{
    const std::string path = File("rates.avi");
    ASSERT_TRUE(MakeVideoClip(path, 64, 48, 2, 25, "red"));
    VideoFileClip clip(2, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    KMSDirectShowPlayerImpl* impl = real.load();
    std::vector<double> rates;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(player->FastForward());
        rates.push_back(impl->GetRate());
    }
    EXPECT_EQ(rates, (std::vector<double>{2, 4, 8, 1}));
    player->FastForward();
    player->FastForward();
    ASSERT_EQ(impl->GetRate(), 4);
    ASSERT_TRUE(player->Rewind());
    EXPECT_EQ(impl->GetRate(), -2);
    rates.clear();
    for (int i = 0; i < 3; ++i) {
        player->Rewind();
        rates.push_back(impl->GetRate());
    }
    EXPECT_EQ(rates, (std::vector<double>{-4, -8, 1}));
}

TEST_F(VideoPlayerTest, FastRatesRunAheadAndNegativeRatesRunBackToTheStart)
{
    const std::string path = File("fast.avi");
    ASSERT_TRUE(MakeVideoClip(path, 64, 48, 4, 25, "red", -1, true));
    VideoFileClip clip(2, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(player->FastForward()); // 2
    ASSERT_TRUE(player->FastForward()); // 4
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return player->GetState() == 0; }));
    // Four seconds at rate 4 end well before they would at rate 1.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));

    ASSERT_TRUE(player->SetPosition(1500));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(player->Rewind()); // -2: back to the start, where the play ends
    ASSERT_TRUE(WaitFor([&] { return player->GetState() == 0; }));
    EXPECT_EQ(player->GetPosition(), 0u);
}

TEST_F(VideoPlayerTest, SeekingWhilePausedShowsTheFrameThere)
{
    const std::string path = File("red-blue.avi");
    ASSERT_TRUE(MakeVideoClip(path, 64, 48, 2, 25, "red", 1.0));
    VideoFileClip clip(2, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    player->OnMouseDown(KMS_KEY_LEFT_BUTTON, 1, 1); // past the poster (and playing)
    player->OnMouseUp(KMS_KEY_LEFT_BUTTON, 1, 1);
    ASSERT_TRUE(player->Pause());
    ASSERT_TRUE(player->SetPosition(1500));
    EXPECT_EQ(player->GetPosition(), 1500u);
    ASSERT_TRUE(WaitFor([&] { return IsBlue(Picture(player.Get())[12 * 64 + 2]); }));
    ASSERT_TRUE(player->SetPosition(200));
    ASSERT_TRUE(WaitFor([&] { return IsRed(Picture(player.Get())[12 * 64 + 2]); }));
    EXPECT_EQ(player->GetState(), 2);
}

TEST_F(VideoPlayerTest, ASoundClipPlaysOnTheSinksClockUnderItsPicture)
{
    const std::string path = File("tone.mp3");
    ASSERT_TRUE(MakeSine(path, 440, 1.0));
    VideoFileClip clip(1, path);
    KDKPtr<KMSMultimediaPlayer> player = OpenPlayer(&clip);
    EXPECT_NEAR(static_cast<double>(player->GetDuration()), 1000.0, 60.0);
    player->OnMouseDown(KMS_KEY_LEFT_BUTTON, 50, 10); // past the poster: plays
    player->OnMouseUp(KMS_KEY_LEFT_BUTTON, 50, 10);
    EXPECT_EQ(player->GetState(), 1);
    ASSERT_TRUE(WaitFor([&] { return player->GetPosition() > 300; }));
    // The sound picture: white around a dark loudspeaker.
    const std::vector<uint32_t> picture = Picture(player.Get());
    ASSERT_EQ(picture.size(), 100u * 100u);
    EXPECT_EQ(picture[2 * 100 + 2] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(picture[50 * 100 + 25] & 0xFFFFFFu, 0x404040u);
    ASSERT_TRUE(WaitFor([&] { return player->GetState() == 0; }));
    EXPECT_EQ(player->GetPosition(), player->GetDuration());
}

class VideoControlsTest : public VideoPlayerTest {
protected:
    void SetUp() override
    {
        VideoPlayerTest::SetUp();
        const std::string path = File("controls.avi");
        ASSERT_TRUE(MakeVideoClip(path, 200, 150, 8, 25, "red"));
        clip = std::make_unique<VideoFileClip>(2, path);
        player = OpenPlayer(clip.get());
        impl = real.load();
        ASSERT_NE(impl, nullptr);
    }
    void TearDown() override
    {
        if (player.IsValid()) player->Close();
        player.Release();
        VideoPlayerTest::TearDown();
    }
    void Click(float x, float y)
    {
        player->OnMouseDown(KMS_KEY_LEFT_BUTTON, x, y);
        player->OnMouseUp(KMS_KEY_LEFT_BUTTON, x, y);
    }
    // Whether the control bar shows: its middle, right of the button, is no longer red.
    bool BarShown()
    {
        const std::vector<uint32_t> picture = Picture(player.Get());
        return !picture.empty() && !IsRed(picture[static_cast<size_t>(150 - 12) * 200 + 180]);
    }
    std::unique_ptr<VideoFileClip> clip;
    KDKPtr<KMSMultimediaPlayer> player;
    KMSDirectShowPlayerImpl* impl = nullptr;
};

TEST_F(VideoControlsTest, TheFirstClickPlaysWithoutControlsAndTheNextShowsThem)
{
    EXPECT_FALSE(BarShown());
    Click(100, 40);
    EXPECT_EQ(player->GetState(), 1);
    EXPECT_FALSE(impl->AreControlsVisible());
    EXPECT_FALSE(BarShown());
    Click(100, 40);
    EXPECT_TRUE(impl->AreControlsVisible());
    EXPECT_TRUE(BarShown());
    // A press outside the controls hides them; the button pauses.
    Click(100, 40);
    EXPECT_FALSE(impl->AreControlsVisible());
    Click(100, 40);
    const KOSRECT button = impl->GetButtonRect();
    Click((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    EXPECT_EQ(player->GetState(), 2);
    // A press on the button released outside it does nothing.
    player->OnMouseDown(KMS_KEY_LEFT_BUTTON, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    player->OnMouseMove(KMS_KEY_LEFT_BUTTON, 5, 5);
    player->OnMouseUp(KMS_KEY_LEFT_BUTTON, 5, 5);
    EXPECT_EQ(player->GetState(), 2);
}

TEST_F(VideoControlsTest, ADragOnTheBarSeeksOnceOnRelease)
{
    Click(100, 40); // plays
    Click(100, 40); // shows the controls
    ASSERT_TRUE(player->Pause());
    ASSERT_TRUE(player->SetPosition(0));
    const KOSRECT track = impl->GetTrackRect();
    const float middle = (track.top + track.bottom) / 2;
    player->OnMouseDown(KMS_KEY_LEFT_BUTTON, track.left + 1, middle);
    player->OnMouseMove(KMS_KEY_LEFT_BUTTON, track.left + (track.right - track.left) / 4, middle);
    player->OnMouseMove(KMS_KEY_LEFT_BUTTON, track.left + (track.right - track.left) / 2, middle);
    EXPECT_EQ(player->GetPosition(), 0u); // no seek while dragging
    player->OnMouseUp(KMS_KEY_LEFT_BUTTON, track.left + (track.right - track.left) / 2, middle);
    EXPECT_NEAR(static_cast<double>(player->GetPosition()), player->GetDuration() / 2.0, 20.0);
    // Beyond the track's end the bar position is the end.
    player->OnMouseDown(KMS_KEY_LEFT_BUTTON, track.right - 2, middle);
    player->OnMouseUp(KMS_KEY_LEFT_BUTTON, track.right + 40, middle);
    EXPECT_EQ(player->GetPosition(), player->GetDuration());
}

TEST_F(VideoControlsTest, WhilePlayingTheControlsHideThreeSecondsAfterTheLastActivity)
{
    Click(100, 40);
    const auto shown = std::chrono::steady_clock::now();
    Click(100, 40);
    ASSERT_TRUE(impl->AreControlsVisible());
    ASSERT_TRUE(WaitFor([&] { return !impl->AreControlsVisible(); }, std::chrono::seconds(10)));
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(3000));
    EXPECT_FALSE(BarShown());
}
