// The screen clipping window on the X display: a drag made with xdotool over a window of a known
// pattern gives an image object with the pattern's pixels. The core is loaded from a temporary
// install with the modules the editor needs; the test is skipped when there is no X display.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <future>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KSAScreenCaptureWindow.h"
#include "ShellCommand.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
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
        kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) return;
        rendezvous = "kavra-capture-x11-" + std::to_string(getpid());
        name = new EnvGuard("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = new EnvGuard("KAVRA_BUS_PORT", std::to_string(50009 + (getpid() % 1000) * 10));
        install = new TemporaryInstall("canvasedit-capture-x11", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "activitystandin.so"})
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
    }
    void SetUp() override
    {
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(started);
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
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
    static bool OnDisplay(const std::string& title)
    {
        std::string id = RunServed("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
        return !id.empty() && std::isdigit(static_cast<unsigned char>(id.front()));
    }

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

TEST_F(CaptureX11, ADragOverAWindowGivesAnImageOfItsPixels)
{
    const std::string title = "Pattern-" + std::to_string(getpid());
    PatternWindow pattern(kpl::FromUtf8(title).c_str(), 300, 200, 200, 150);
    ASSERT_NE(pattern.Window(), nullptr);
    pattern.Window()->Redraw(KWS_REDRAW_NOW, nullptr);
    Serve([&] { return OnDisplay(title); });
    ASSERT_TRUE(OnDisplay(title));

    KDKPtr<KSAScreenCaptureWindow> capture;
    capture.Attach(new KSAScreenCaptureWindow);
    ASSERT_NE(capture->Window(), nullptr);
    CaptureX11Events events;
    KDKPtr<KOSEventListener> listener;
    ASSERT_TRUE(KDKEventFactory->CreateEventListener(&events, false, &listener));
    capture->AddListener(listener.Get());
    capture->Show();
    const std::string clipping = kpl::ToUtf8(KOMText(KDKGetString(u"STR_SCREEN_CAPTURE_WINDOW_NAME")));
    Serve([&] { return OnDisplay(clipping); });
    ASSERT_TRUE(OnDisplay(clipping));

    // Across the middle of the pattern: 20 pixels of red, then 40 of blue.
    RunServed("xdotool mousemove 380 250 sleep 0.1 mousedown 1 sleep 0.1 mousemove 400 270 sleep 0.1 "
              "mousemove 420 290 sleep 0.1 mousemove 440 310 sleep 0.1 mouseup 1");
    Serve([&] { return !events.codes.empty() && events.codes.back() == std::make_pair(1u, 1u); });
    EXPECT_EQ(events.codes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {0, 0}, {1, 1}}));
    ASSERT_EQ(events.results.size(), 1u);
    auto object = KOMQuery<KOMImageObject>(events.results[0].Get(), IID_KOMImageObject);
    ASSERT_TRUE(object.IsValid());
    KGSImage* image = nullptr; // lent by the object
    ASSERT_TRUE(object->GetImage(&image));
    auto bitmap = KOMQuery<KGSBitmapImage>(image, IID_KGSBitmapImage);
    ASSERT_TRUE(bitmap.IsValid());
    ASSERT_EQ(bitmap->GetWidth(), 60u);
    ASSERT_EQ(bitmap->GetHeight(), 60u);
    std::vector<uint32_t> pixels(60 * 60);
    ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
    EXPECT_EQ(pixels[10 * 60 + 5], kRed);
    EXPECT_EQ(pixels[50 * 60 + 15], kRed);
    EXPECT_EQ(pixels[10 * 60 + 25], kBlue);
    EXPECT_EQ(pixels[50 * 60 + 55], kBlue);
    EXPECT_FALSE(capture->Window()->IsVisible());

    capture->RemoveListener(listener.Get());
    events.results.clear();
    capture.Release();
    Serve([] { return false; }, 50);
}
