// The screen clipping window on an X server of the tests' own (Xvfb) whose screen is split into two
// monitors side by side: a drag made with xdotool over a window of a known pattern, on either
// monitor, gives an image object with the pattern's pixels, and the page button of the second
// monitor gives a page whose background is that monitor's picture. The core is loaded from a
// temporary install with the modules the editor needs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KSAScreenCaptureWindow.h"
#include "ShellCommand.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "TwoMonitorXServer.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMContainers.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

bool CaptureX11ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// A borderless window whose left half is red and right half blue.
class PatternWindow final : public KDKWindow<KWSWindow> {
public:
    PatternWindow(const char16_t* name, float x, float y, float width, float height)
    {
        if (KDKWindowFactory->CreateWindow(name, x, y, width, height, KWS_STYLE_VISIBLE, 0, nullptr, &m_window))
            m_window->AddListener(m_listener.Get());
        else
            m_window = nullptr;
    }
    ~PatternWindow() override
    {
        if (m_window == nullptr) return;
        m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    void OnPaint(KWSWindow*, KGSGraphics* graphics, KOSRECT) override
    {
        float w = 0, h = 0;
        m_window->GetClientSize(&w, &h);
        graphics->FillRectangle(0, 0, w / 2, h, kRed);
        graphics->FillRectangle(w / 2, 0, w, h, kBlue);
    }
    KWSWindow* Window() const { return m_window; }
};

class CaptureX11Events final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        if (KOSEventTypeOf(code) != (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF)) return;
        codes.emplace_back(KOSEventGroupOf(code), KOSEventCodeOf(code));
        if (KOSEventGroupOf(code) == KOM_DOCUMENT_GROUP_IMPORT)
            results.emplace_back(static_cast<const KOM_IMPORT_EVENT*>(event->GetData())->object);
    }
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    std::vector<KDKPtr<KOSInterface>> results;
};

class CaptureX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TwoMonitorXServer;
        if (!server->Started()) return;
        display = new EnvGuard("DISPLAY", server->Display());
        kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) return;
        rendezvous = "kavra-capture-x11-" + std::to_string(getpid());
        name = new EnvGuard("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = new EnvGuard("KAVRA_BUS_PORT", std::to_string(50009 + (getpid() % 1000) * 10));
        install = new TemporaryInstall("canvasedit-capture-x11", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so",
                                   "assetmodel.so", "packstore.so", "lessonbuilder.so"})
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       install->Install() + "/system/" + module);
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        core = create != nullptr ? create(2) : nullptr;
        if (core == nullptr) return;
        const GUID wanted[] = {IID_KWSWindowManager,   IID_KWSWindowFactory,         IID_KWSWindowSystem,
                               IID_KGSGraphicsFactory, IID_KGSGraphicsManager,       IID_KOMObjectFactory,
                               IID_KOMSerializerManager, IID_KOMInkRecognitionManager, IID_KICActivityWizardFactory};
        started = core->Start(KOS_START_SERVICES, CaptureX11ApplicationCallback, nullptr, wanted, std::size(wanted));
        root = core->GetRoot();
        started = started && KDKConnectCore(root, u"canvasedit.krf") && KDKConnectGraphics() && KDKConnectWindowSystem();
        if (started) KOMResolveEditorEventTypes();
    }
    static void TearDownTestSuite()
    {
        KOMClearEditorModule();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        if (root != nullptr) root->Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        delete install;
        if (!rendezvous.empty()) {
            kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
            kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        }
        delete port;
        delete name;
        delete display;
        delete server; // the server ends after the last connection to it
        display = nullptr, server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->Started()) << server->Error();
        ASSERT_EQ(kpl::CurrentDisplayBackend(), kpl::DisplayBackend::X11);
        ASSERT_TRUE(started);
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        // What the platform reads of the server: two monitors, the virtual screen over both.
        ASSERT_EQ(KDKWindowSystem->GetMonitorCount(), 2u);
        const KOSRECT second = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, 1);
        ASSERT_EQ(second.left, 1920);
        ASSERT_EQ(second.right, 3840);
        const KOSRECT all = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
        ASSERT_EQ(all.right - all.left, 3840);
        ASSERT_EQ(all.bottom - all.top, 1080);
    }

    // Closed windows go on the message loop.
    void TearDown() override
    {
        if (started) Serve([] { return false; }, 200);
    }

    // Serves the window thread until `done` holds or `ms` have passed.
    static void Serve(const std::function<bool()>& done, uint32_t ms = 10000)
    {
        const uint64_t end = kpl::GetTickCount64() + ms;
        while (!done() && kpl::GetTickCount64() < end) {
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&message);
                kpl::DispatchMessage(&message);
            }
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
        }
    }
    // Runs a shell command while the window thread keeps serving its messages.
    static std::string RunServed(const std::string& command)
    {
        auto result = std::async(std::launch::async, [command] { return RunCommand(command); });
        Serve([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return result.get();
    }
    // The pixels of a result's image object.
    static bool PixelsOf(KOSInterface* result, uint32_t* w, uint32_t* h, std::vector<uint32_t>& pixels)
    {
        auto object = KOMQuery<KOMImageObject>(result, IID_KOMImageObject);
        KGSImage* image = nullptr; // lent by the object
        if (!object.IsValid() || !object->GetImage(&image) || image == nullptr) return false;
        auto bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
        if (!bitmap.IsValid()) return false;
        *w = bitmap->GetWidth(), *h = bitmap->GetHeight();
        pixels.assign(static_cast<size_t>(*w) * *h, 0);
        return bitmap->GetPixels(pixels.data());
    }
    // The clipping window's title.
    static std::string Clipping()
    {
        return kpl::ToUtf8(KOMText(KDKGetString(u"STR_SCREEN_CAPTURE_WINDOW_NAME")));
    }
    static bool OnDisplay(const std::string& title)
    {
        std::string id = RunServed("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
        return !id.empty() && std::isdigit(static_cast<unsigned char>(id.front()));
    }

    // A screen capture window over the screens with a listener recording its document events.
    struct ShownCapture {
        KDKPtr<KSAScreenCaptureWindow> window;
        CaptureX11Events events;
        KDKPtr<KOSEventListener> listener;
    };
    // Makes the capture window, listens to it and shows it until its clipping window is on display.
    static void ShowCapture(ShownCapture& capture)
    {
        capture.window.Attach(new KSAScreenCaptureWindow);
        ASSERT_NE(capture.window->Window(), nullptr);
        ASSERT_TRUE(KDKEventFactory->CreateEventListener(&capture.events, false, &capture.listener));
        capture.window->AddListener(capture.listener.Get());
        capture.window->Show();
        Serve([&] { return OnDisplay(Clipping()); });
        ASSERT_TRUE(OnDisplay(Clipping()));
    }
    // Stops listening and drops the results and the window.
    static void CloseCapture(ShownCapture& capture)
    {
        capture.window->RemoveListener(capture.listener.Get());
        capture.events.results.clear();
        capture.window.Release();
    }

    static inline TwoMonitorXServer* server = nullptr;
    static inline EnvGuard* display = nullptr;
    static inline std::string rendezvous;
    static inline EnvGuard* name = nullptr;
    static inline EnvGuard* port = nullptr;
    static inline TemporaryInstall* install = nullptr;
    static inline void* library = nullptr;
    static inline KOSCore* core = nullptr;
    static inline KOSRoot* root = nullptr;
    static inline bool started = false;
};

} // namespace

TEST_F(CaptureX11, ADragOverAWindowOnEitherMonitorGivesAnImageOfItsPixels)
{
    const struct {
        const char* name;
        int left; // of the 200 x 150 pattern window; its top is 200
    } cases[] = {{"first monitor", 300}, {"second monitor", 2220}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = "Pattern-" + std::to_string(getpid()) + "-" + std::to_string(c.left);
        auto pattern = std::make_unique<PatternWindow>(kpl::FromUtf8(title).c_str(), static_cast<float>(c.left), 200,
                                                       200, 150);
        ASSERT_NE(pattern->Window(), nullptr);
        pattern->Window()->Redraw(KWS_REDRAW_NOW, nullptr);
        Serve([&] { return OnDisplay(title); });
        ASSERT_TRUE(OnDisplay(title));

        ShownCapture capture;
        ASSERT_NO_FATAL_FAILURE(ShowCapture(capture));
        const CaptureX11Events& events = capture.events;

        // Across the middle of the pattern: 20 pixels of red, then 40 of blue.
        const int x = c.left + 80;
        RunServed("xdotool mousemove " + std::to_string(x) + " 250 sleep 0.1 mousedown 1 sleep 0.1 mousemove " +
                  std::to_string(x + 20) + " 270 sleep 0.1 mousemove " + std::to_string(x + 40) +
                  " 290 sleep 0.1 mousemove " + std::to_string(x + 60) + " 310 sleep 0.1 mouseup 1");
        Serve([&] { return !events.codes.empty() && events.codes.back() == std::make_pair(1u, 1u); });
        EXPECT_EQ(events.codes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 0}, {1, 1}}));
        ASSERT_EQ(events.results.size(), 1u);
        auto object = KOMQuery<KOMImageObject>(events.results[0].Get(), IID_KOMImageObject);
        ASSERT_TRUE(object.IsValid());
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(PixelsOf(object.Get(), &w, &h, pixels));
        ASSERT_EQ(w, 60u);
        ASSERT_EQ(h, 60u);
        EXPECT_EQ(pixels[10 * 60 + 5], kRed);
        EXPECT_EQ(pixels[50 * 60 + 15], kRed);
        EXPECT_EQ(pixels[10 * 60 + 25], kBlue);
        EXPECT_EQ(pixels[50 * 60 + 55], kBlue);
        EXPECT_FALSE(capture.window->Window()->IsVisible());

        CloseCapture(capture);
        pattern.reset();
        Serve([] { return false; }, 100);
    }
}

TEST_F(CaptureX11, ThePageButtonOfTheSecondMonitorGivesAPageOfThatMonitorsPicture)
{
    // The pattern on the second monitor, 280 pixels from its left edge; nothing on the first.
    const std::string title = "Pattern-" + std::to_string(getpid());
    PatternWindow pattern(kpl::FromUtf8(title).c_str(), 2200, 400, 200, 150);
    ASSERT_NE(pattern.Window(), nullptr);
    pattern.Window()->Redraw(KWS_REDRAW_NOW, nullptr);
    Serve([&] { return OnDisplay(title); });
    ASSERT_TRUE(OnDisplay(title));

    ShownCapture capture;
    ASSERT_NO_FATAL_FAILURE(ShowCapture(capture));
    const CaptureX11Events& events = capture.events;

    // The second monitor's page button spans 2918 to 2950 and 7 to 31.
    RunServed("xdotool mousemove 2930 18 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1");
    Serve([&] { return !events.codes.empty() && events.codes.back() == std::make_pair(1u, 1u); });
    EXPECT_EQ(events.codes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 2}, {1, 1}}));
    ASSERT_EQ(events.results.size(), 1u);
    auto page = KOMQuery<KOMPageObject>(events.results[0].Get(), IID_KOMPageObject);
    ASSERT_TRUE(page.IsValid());
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    page->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_EQ(bottomRight.x - topLeft.x, 1920);
    EXPECT_EQ(bottomRight.y - topLeft.y, 1080);
    EXPECT_EQ(page->GetBackgroundMode(), 0x11u);
    KDKPtr<KOMObject> background;
    ASSERT_TRUE(page->GetBackground(&background));
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(PixelsOf(background.Get(), &w, &h, pixels));
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    auto at = [&](uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(y) * w + x]; };
    EXPECT_EQ(at(290, 410), kRed);
    EXPECT_EQ(at(370, 540), kRed);
    EXPECT_EQ(at(390, 410), kBlue);
    EXPECT_EQ(at(470, 540), kBlue);
    EXPECT_NE(at(290, 560), kRed); // below the pattern
    EXPECT_NE(at(270, 410), kRed); // left of it
    EXPECT_FALSE(capture.window->Window()->IsVisible());

    CloseCapture(capture);
    Serve([] { return false; }, 50);
}
