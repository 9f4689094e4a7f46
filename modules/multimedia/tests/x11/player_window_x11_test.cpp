// Players in a real window on the X display: a plain window of the window module whose paint
// draws a clip's proxy and whose pointer input goes to it, the way a page draws and drives a clip.
// xdotool clicks and drags in it and xwd reads back what it shows: the video player's first frame
// and poster, the control bar coming and going, a drag on the bar, and a Flash movie's
// half-transparent frame over the window's background. Clips are made by the ffmpeg program; the
// Flash movie plays in the tests' own plug-in. Every test is skipped when there is no X display.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTestCore.h"
#include "KMSDirectShowPlayerImpl.h"
#include "KMSModuleGlobals.h"
#include "KMSMultimediaPlayerImpl.h"
#include "KOSModuleImpl.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "TestFlashMovie.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

// The core runs on the X display when there is one; without one every test is skipped.
HeadlessTestCore playerWindowCore;
bool onX11 = false;

class PlayerWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        onX11 = display != nullptr && *display != '\0' && kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        playerWindowCore.backend = onX11 ? kpl::DisplayBackend::X11 : kpl::DisplayBackend::Headless;
        playerWindowCore.Start("mediakit-x11", 54500, {"paintkit.so", "framekit.so"}, 2,
                               {IID_KGSGraphicsFactory, IID_KGSGraphicsManager, IID_KWSWindowFactory,
                                IID_KWSWindowManager, IID_KWSWindowSystem});
    }
    void TearDown() override { playerWindowCore.Stop(); }
};

const bool playerWindowEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new PlayerWindowEnvironment);
    return true;
}();

// Runs the window thread's messages until `done` holds or `ms` have passed; false on time-out.
bool Serve(const std::function<bool()>& done, uint32_t ms = 10000)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    while (true) {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        if (done()) return true;
        if (kpl::GetTickCount64() >= end) return false;
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

void ServeFor(uint32_t ms)
{
    Serve([] { return false; }, ms);
}

// A video of `width` x `height` at 25 fps of a solid colour, blue from `blueFrom` seconds on
// when that is not negative.
bool MakeVideoClip(const std::string& path, int width, int height, int seconds, const std::string& colour,
                   int blueFrom = -1)
{
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'color=c=" + colour + ":s=" +
                          std::to_string(width) + "x" + std::to_string(height) + ":r=25:d=" + std::to_string(seconds) + "'";
    if (blueFrom >= 0)
        command += " -vf 'drawbox=x=0:y=0:w=iw:h=ih:color=blue:t=fill:enable=gte(t\\," + std::to_string(blueFrom) + ")'";
    command += " -c:v mpeg4 -g 12 '" + path + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

// A plain movie of that size in pixels at 12 frames a second.
std::string Movie(uint32_t width, uint32_t height) { return mediakit_test::Movie(width, height, 0, 12); }

int Red(uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); }
int Green(uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); }
int Blue(uint32_t p) { return static_cast<int>(p & 0xFF); }
bool IsRed(uint32_t p) { return p != 0xFFFFFFFF && Red(p) > 200 && Green(p) < 60 && Blue(p) < 60; }
bool IsBlue(uint32_t p) { return p != 0xFFFFFFFF && Blue(p) > 200 && Red(p) < 60 && Green(p) < 60; }

// A borderless window of the window module that fills itself with `background` and draws the
// player over it; pointer input in it goes to the player, and every event of the player asks for a
// repaint, made on the window thread.
class PlayerWindow final : public KDKWindow<KWSWindow> {
public:
    PlayerWindow(const std::string& title, float width, float height, KMSMultimediaPlayer* player)
        : m_player(player), m_title(title)
    {
        m_player->AddRef();
        m_events = std::make_unique<PlayerEvents>(this);
        KDKPtr<KOSEventSource> source;
        if (KDKEventFactory->CreateEventListener(m_events.get(), false, &m_eventListener) &&
            KDKEventFactory->GetEventHost(&m_host) && m_player->GetEventSource(&source) && source.IsValid()) {
            m_source = source;
            m_host->AddListener(m_source.Get(), m_eventListener.Get());
        }
        if (KDKWindowFactory->CreateWindow(kpl::FromUtf8(title).c_str(), 40, 40, width, height, KWS_STYLE_VISIBLE, 0,
                                           nullptr, &m_window))
            m_window->AddListener(m_listener.Get());
        else
            m_window = nullptr;
    }
    ~PlayerWindow() override
    {
        if (m_host.IsValid() && m_source.IsValid()) m_host->RemoveListener(m_source.Get(), m_eventListener.Get());
        if (m_window != nullptr) {
            m_window->RemoveListener(m_listener.Get());
            m_window->Close();
            m_window->Release();
            m_window = nullptr;
        }
        m_player->Release();
    }
    bool Made() const { return m_window != nullptr; }

    // Repaints asked for by the player since the last call, made now.
    void RepaintIfAsked()
    {
        if (m_window != nullptr && m_repaint.exchange(false)) m_window->Redraw(0, nullptr);
    }
    void Repaint()
    {
        if (m_window != nullptr) m_window->Redraw(0, nullptr);
    }
    void SetBackground(uint32_t colour)
    {
        m_background = colour;
        Repaint();
    }

    // The X window's id, as xdotool finds it by the title.
    std::string XId()
    {
        if (m_xid.empty()) Serve([&] { return !(m_xid = XWindowIdOf(m_title)).empty(); }, 5000);
        return m_xid;
    }

    // What the window shows, read back by xwd after its pending paints.
    XWindowShot Shot()
    {
        Serve([&] {
            RepaintIfAsked();
            return false;
        }, 60);
        return TakeXWindowShot(XId(), ::testing::TempDir());
    }

    // Runs the xdotool commands (placed relative to the window by "%W"), then serves the window
    // thread a while so that the input and the player's repaints are handled.
    // Presses are kept further apart than a double click, which the window reports instead of the
    // second press.
    bool Xdotool(std::string commands, uint32_t serveMs = 150)
    {
        const bool presses = commands.find("click") != std::string::npos || commands.find("mousedown") != std::string::npos;
        if (presses) SpaceFromLastPress();
        const std::string id = XId();
        for (size_t at = commands.find("%W"); at != std::string::npos; at = commands.find("%W", at))
            commands.replace(at, 2, id);
        const bool ok = RunCommandStatus("xdotool " + commands) == 0;
        if (presses) m_lastPress = kpl::GetTickCount64();
        Serve([&] {
            RepaintIfAsked();
            return false;
        }, serveMs);
        return ok;
    }

    // Serves the window thread until a press now would not make a double click.
    void SpaceFromLastPress()
    {
        const uint64_t free = m_lastPress + kpl::GetDoubleClickTime() + 100;
        const uint64_t now = kpl::GetTickCount64();
        if (m_lastPress != 0 && now < free) Serve([&] {
            RepaintIfAsked();
            return false;
        }, static_cast<uint32_t>(free - now));
    }

    void OnPaint(KWSWindow*, KGSGraphics* graphics, KOSRECT) override
    {
        float w = 0, h = 0;
        m_window->GetClientSize(&w, &h);
        graphics->FillRectangle(0, 0, w, h, m_background);
        m_player->Draw(graphics);
        ++paints;
    }
    void OnMouseDown(KWSWindow*, uint8_t key, float x, float y, uint32_t) override { m_player->OnMouseDown(key, x, y); }
    void OnMouseMove(KWSWindow*, uint8_t key, float x, float y, uint32_t) override { m_player->OnMouseMove(key, x, y); }
    void OnMouseUp(KWSWindow*, uint8_t key, float x, float y, uint32_t) override { m_player->OnMouseUp(key, x, y); }

    std::atomic<int> paints{0};

private:
    class PlayerEvents final : public KOSEventListenerCallback {
    public:
        explicit PlayerEvents(PlayerWindow* window) : m_window(window) {}
        void OnEvent(KOSEvent*) override { m_window->m_repaint = true; }

    private:
        PlayerWindow* m_window;
    };

    KMSMultimediaPlayer* m_player;
    std::string m_title, m_xid;
    uint32_t m_background = 0xFF000000;
    std::atomic<bool> m_repaint{false};
    uint64_t m_lastPress = 0;
    std::unique_ptr<PlayerEvents> m_events;
    KDKPtr<KOSEventListener> m_eventListener;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventSource> m_source;
};

} // namespace

// The module object made in-process over the core, the window system connected, and a folder of
// the test's own for its clips.
class PlayerWindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onX11) GTEST_SKIP() << "no X display";
        ASSERT_NE(playerWindowCore.root, nullptr);
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwd"), 0)
            << "xdotool or xwd is missing (scripts/deps installs them)";
        silent = std::make_unique<EnvGuard>("KAVRA_ALSA_DEVICE", "kavra_no_such_pcm");
        BeforeInitialize();
        module = new KOSModuleImpl(playerWindowCore.root);
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(playerWindowCore.root->GetService(&IID_KMSMultimediaFactory, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KMSMultimediaFactory, reinterpret_cast<void**>(&factory)));
        std::string folder = ::testing::TempDir() + "mediakit-x11.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        files = folder;
    }
    void TearDown() override
    {
        window.reset();
        if (player.IsValid()) player->Close();
        player.Release();
        clip.Release();
        factory.Release();
        if (onX11) ServeFor(100); // closed windows go on the message loop
        KDKDisconnectWindowSystem();
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        AfterUninitialize();
        silent.reset();
        if (!files.empty()) std::filesystem::remove_all(files);
    }
    virtual void BeforeInitialize() {}
    virtual void AfterUninitialize() {}

    // Opens the file as a clip of the extension's kind in a new proxy, and a window of the given
    // size drawing it.
    void Host(const std::string& path, const char16_t* extension, float width, float height)
    {
        ASSERT_TRUE(factory->CreateClip(kpl::FromUtf8(path).c_str(), nullptr, extension, false, &clip));
        ASSERT_TRUE(factory->CreatePlayer(&player));
        ASSERT_EQ(player->Open(clip.Get(), nullptr), KMS_OPEN_OK);
        const std::string title = "kavra-mediakit-x11-" + std::to_string(getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        window = std::make_unique<PlayerWindow>(title, width, height, player.Get());
        ASSERT_TRUE(window->Made());
        ASSERT_FALSE(window->XId().empty());
        ASSERT_TRUE(Serve([&] { return window->paints.load() > 0; }, 5000));
    }

    std::unique_ptr<EnvGuard> silent;
    KOSModuleImpl* module = nullptr;
    KDKPtr<KMSMultimediaFactory> factory;
    KDKPtr<KMSMultimediaClip> clip;
    KDKPtr<KMSMultimediaPlayer> player;
    std::unique_ptr<PlayerWindow> window;
    std::string files;
};

// A 200 x 150 video clip in a window of its size; the module's own player behind the proxy is
// remembered so that the tests can read where its controls lie.
class VideoWindowX11 : public PlayerWindowX11 {
protected:
    void BeforeInitialize() override
    {
        KMSSetRealPlayerMaker([this](int32_t kind, KMSMultimediaPlayerImpl* owner) -> KMSMultimediaPlayer* {
            if (kind != static_cast<int32_t>(KMS_MEDIA_VIDEO) && kind != static_cast<int32_t>(KMS_MEDIA_SOUND)) return nullptr;
            auto* made = new KMSDirectShowPlayerImpl(owner);
            real = made;
            return made;
        });
    }
    void AfterUninitialize() override
    {
        KMSSetRealPlayerMaker({});
        real = nullptr;
    }
    void HostVideo(int blueFrom = -1)
    {
        const std::string path = files + "/clip.avi";
        ASSERT_TRUE(MakeVideoClip(path, kWidth, kHeight, 8, "red", blueFrom));
        Host(path, u"avi", kWidth, kHeight);
        ASSERT_NE(real.load(), nullptr);
        const KMS_SIZE size = player->GetSize();
        ASSERT_EQ(size.width, kWidth);
        ASSERT_EQ(size.height, kHeight);
    }
    // Clicks at a point of the window.
    bool Click(int x, int y)
    {
        return window->Xdotool("mousemove --window %W " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Whether the window shows the control bar: right of the button, the picture is not red.
    static bool BarShown(const XWindowShot& shot) { return shot.Valid() && !IsRed(shot.Pixel(180, kHeight - 12)); }
    bool WaitForBar(bool shown, uint32_t ms = 5000)
    {
        return Serve([&] { return BarShown(window->Shot()) == shown; }, ms);
    }

    static constexpr int kWidth = 200, kHeight = 150;
    std::atomic<KMSDirectShowPlayerImpl*> real{nullptr};
};

TEST_F(VideoWindowX11, BeforeTheFirstClickTheFirstFrameShowsWithThePosterInTheMiddle)
{
    HostVideo();
    XWindowShot shot;
    // The first frame arrives from the decoding thread.
    ASSERT_TRUE(Serve([&] { return IsRed((shot = window->Shot()).Pixel(5, 5)); }, 5000));
    ASSERT_EQ(shot.Width(), kWidth);
    ASSERT_EQ(shot.Height(), kHeight);
    EXPECT_EQ(player->GetState(), 0);
    // Every pixel that is not the frame's red lies in the poster's 64 x 64 box at
    // ((W - 64) / 2, (H - 64) / 2), and the box's middle is not red.
    const int left = (kWidth - 64) / 2, top = (kHeight - 64) / 2;
    int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!IsRed(shot.Pixel(x, y))) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "no poster";
    EXPECT_GE(minX, left);
    EXPECT_GE(minY, top);
    EXPECT_LT(maxX, left + 64);
    EXPECT_LT(maxY, top + 64);
    EXPECT_FALSE(IsRed(shot.Pixel(kWidth / 2, kHeight / 2)));
    // The poster is most of its box: it is not a few stray pixels.
    EXPECT_GE(maxX - minX, 32);
    EXPECT_GE(maxY - minY, 32);
    EXPECT_FALSE(BarShown(shot));
}

TEST_F(VideoWindowX11, TheFirstClickPlaysWithoutTheBarAndTheNextShowsIt)
{
    HostVideo();
    ASSERT_TRUE(Serve([&] { return IsRed(window->Shot().Pixel(5, 5)); }, 5000));
    ASSERT_TRUE(Click(kWidth / 2, 40));
    ASSERT_TRUE(Serve([&] { return player->GetState() == 1; }, 3000));
    // Playing, the picture is the clip's, without the poster or the bar.
    ServeFor(300);
    XWindowShot shot = window->Shot();
    EXPECT_TRUE(IsRed(shot.Pixel(kWidth / 2, kHeight / 2)));
    EXPECT_FALSE(BarShown(shot));
    EXPECT_FALSE(real.load()->AreControlsVisible());
    ASSERT_TRUE(Click(kWidth / 2, 40));
    EXPECT_TRUE(WaitForBar(true));
    EXPECT_TRUE(real.load()->AreControlsVisible());
    EXPECT_EQ(player->GetState(), 1);
}

TEST_F(VideoWindowX11, ADragOnTheBarSeeksOnlyOnRelease)
{
    HostVideo(3); // blue from 3 s on
    ASSERT_TRUE(Serve([&] { return IsRed(window->Shot().Pixel(5, 5)); }, 5000));
    ASSERT_TRUE(Click(kWidth / 2, 40)); // plays
    ASSERT_TRUE(Click(kWidth / 2, 40)); // shows the controls
    ASSERT_TRUE(WaitForBar(true));
    ASSERT_TRUE(player->Pause());
    ASSERT_TRUE(player->SetPosition(0));
    ASSERT_TRUE(Serve([&] { return player->GetPosition() < 100 && IsRed(window->Shot().Pixel(5, 5)); }, 5000));

    const KOSRECT track = real.load()->GetTrackRect();
    const int y = static_cast<int>((track.top + track.bottom) / 2);
    const auto at = [&](float part) { return std::to_string(static_cast<int>(track.left + (track.right - track.left) * part)); };
    ASSERT_TRUE(window->Xdotool("mousemove --window %W " + at(0.02f) + " " + std::to_string(y) + " mousedown 1"));
    // Moving along the bar with the button held changes neither the position nor the picture.
    for (float part : {0.25f, 0.5f, 0.75f, 0.6f}) {
        ASSERT_TRUE(window->Xdotool("mousemove --window %W " + at(part) + " " + std::to_string(y), 250));
        EXPECT_LT(player->GetPosition(), 100u) << part;
        EXPECT_TRUE(IsRed(window->Shot().Pixel(5, 5))) << part;
    }
    // The release seeks to where the pointer let go (0.6 of 8 s), and the picture there shows.
    ASSERT_TRUE(window->Xdotool("mouseup 1"));
    const double expected = player->GetDuration() * 0.6;
    EXPECT_TRUE(Serve([&] { return IsBlue(window->Shot().Pixel(5, 5)); }, 5000));
    EXPECT_NEAR(static_cast<double>(player->GetPosition()), expected, player->GetDuration() / 40.0);
    EXPECT_EQ(player->GetState(), 2);
}

TEST_F(VideoWindowX11, WhilePlayingTheBarHidesThreeSecondsAfterTheLastClick)
{
    HostVideo();
    ASSERT_TRUE(Serve([&] { return IsRed(window->Shot().Pixel(5, 5)); }, 5000));
    ASSERT_TRUE(Click(kWidth / 2, 40));
    ASSERT_TRUE(Serve([&] { return player->GetState() == 1; }, 3000));
    window->SpaceFromLastPress();
    const auto before = std::chrono::steady_clock::now(); // the activity follows
    ASSERT_TRUE(Click(kWidth / 2, 40));
    ASSERT_TRUE(WaitForBar(true));
    // Still there one and a half seconds on.
    ServeFor(static_cast<uint32_t>(std::max<int64_t>(
        0, 1500 - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count())));
    EXPECT_TRUE(BarShown(window->Shot()));
    ASSERT_TRUE(WaitForBar(false, 8000));
    const auto after = std::chrono::steady_clock::now();
    EXPECT_GE(after - before, std::chrono::milliseconds(3000));
    EXPECT_LT(after - before, std::chrono::milliseconds(6000));
    EXPECT_FALSE(real.load()->AreControlsVisible());
    EXPECT_EQ(player->GetState(), 1);
}

// The tests' own plug-in in the install's Flash folder, as the Flash player.
class FlashWindowX11 : public PlayerWindowX11 {
protected:
    void BeforeInitialize() override
    {
        flashFolder = playerWindowCore.install->Install() + "/system/mediakit/flash";
        std::filesystem::create_directories(flashFolder);
        std::filesystem::copy_file(KMS_TEST_FLASH_PLUGIN, flashFolder + "/FlashPlayer.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void AfterUninitialize() override
    {
        if (!flashFolder.empty()) std::filesystem::remove_all(flashFolder);
    }
    std::string flashFolder;
};

// The plug-in paints an opaque strip on the left, a middle strip it paints 0x80 over black and
// 0xBF over white (alpha 192 over channels 170) and leaves the right strip untouched. On screen the
// middle is that colour again over either background, and the right shows the background.
TEST_F(FlashWindowX11, TheFramesAlphaShowsOverTheWindowsBackground)
{
    const std::string path = files + "/movie.swf";
    std::ofstream(path, std::ios::binary) << Movie(90, 20);
    Host(path, u"swf", 90, 20);
    ASSERT_EQ(clip->GetKind(), static_cast<int32_t>(KMS_MEDIA_ANIMATION));
    int shown[2] = {-1, -1}; // the middle's green over black and over white
    for (const auto& [background, middle] : {std::pair<uint32_t, int>{0xFF000000u, 0x80}, {0xFFFFFFFFu, 0xBF}}) {
        SCOPED_TRACE(background);
        window->SetBackground(background);
        XWindowShot shot;
        ASSERT_TRUE(Serve([&] {
            window->Repaint();
            shot = window->Shot();
            return shot.Pixel(5, 10) == 0x336699u && shot.Pixel(85, 10) == (background & 0xFFFFFF);
        }, 5000)) << std::hex << shot.Pixel(5, 10) << " " << shot.Pixel(85, 10);
        const uint32_t p = shot.Pixel(45, 10);
        EXPECT_NEAR(Red(p), middle, 1) << std::hex << p;
        EXPECT_NEAR(Green(p), middle, 1) << std::hex << p;
        EXPECT_NEAR(Blue(p), middle, 1) << std::hex << p;
        shown[background == 0xFFFFFFFFu ? 1 : 0] = Green(p);
        for (int y : {0, 19}) {
            EXPECT_EQ(shot.Pixel(5, y), 0x336699u);
            EXPECT_EQ(shot.Pixel(45, y), p);
            EXPECT_EQ(shot.Pixel(85, y), background & 0xFFFFFF);
        }
    }
    // What the screen shows over black and white is the frame's alpha 192 over channels 170.
    const int alpha = 255 - (shown[1] - shown[0]);
    EXPECT_NEAR(alpha, 192, 2);
    ASSERT_GT(alpha, 0);
    EXPECT_NEAR(shown[0] * 255 / alpha, 170, 2);
}
