// The document manager's host window on the X display: the core loaded from a temporary install
// with the modules the editor needs, a host window and a manager with a recording view and
// control, and xdotool run while the window thread keeps serving. Every test is skipped when
// there is no X display.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <future>
#include <regex>

#include "DocumentRecorders.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMPageQueries.h"
#include "KOMSettingsManagerImpl.h"
#include "ShellCommand.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline bool X11ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

class DocumentX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) return;
        rendezvous = "kavra-editor-x11-" + std::to_string(getpid());
        name = new EnvGuard("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = new EnvGuard("KAVRA_BUS_PORT", std::to_string(50008 + (getpid() % 1000) * 10));
        install = new TemporaryInstall("canvasedit-x11", KAVRA_STAGE_DIR);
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
        started = core->Start(KOS_START_SERVICES, X11ApplicationCallback, nullptr, wanted, std::size(wanted));
        root = core->GetRoot();
        started = started && KDKConnectCore(root, u"canvasedit.krf") && KDKConnectWindowSystem();
        if (!started) return;
        KOMResolveEditorEventTypes();
        KDKEventManager::Startup();
        KOMEditorModule().settingsManager.Attach(KOMSettingsManagerImpl::Create());
    }
    static void TearDownTestSuite()
    {
        if (started) KDKEventManager::Shutdown();
        KOMClearEditorModule();
        KDKDisconnectWindowSystem();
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
    // The flags of the manager each test gets.
    virtual uint32_t ManagerFlags() const { return 0; }
    void SetUp() override
    {
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(started);
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        title = "Lesson-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(kpl::FromUtf8(title).c_str(), 60, 50, 500, 400,
                                                   KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION | KWS_STYLE_SIZING_FRAME, 0,
                                                   nullptr, &host));
        manager.Attach(KOMDocumentManagerImpl::Create(u"Lesson", host.Get(), ManagerFlags()));
        ASSERT_TRUE(manager.IsValid());
        view.Attach(new RecordingView());
        control.Attach(new RecordingControl());
        manager->AddControl(control.Get());
        manager->AddView(view.Get());
        manager->SetActiveView(view.Get());
        // The view has no window of its own here: the keys go to the host window.
        host->BringToForeground();
        host->SetFocus();
        Serve([&] { return !WindowId().empty(); });
        ASSERT_FALSE(WindowId().empty()) << "the host window is on the display";
    }
    void TearDown() override
    {
        if (manager.IsValid()) {
            manager->RemoveView(view.Get());
            manager->RemoveControl(control.Get());
        }
        manager.Release();
        view.Release();
        control.Release();
        if (host.IsValid()) {
            host->Close();
            Serve([&] { return !host->IsVisible(); });
        }
        host.Release();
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
    std::string WindowId()
    {
        std::string id = RunServed("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
        return id;
    }
    struct Geometry {
        int x = -1, y = -1, width = -1, height = -1;
        bool operator==(const Geometry&) const = default;
    };
    Geometry Where()
    {
        const std::string id = WindowId();
        const std::string info = RunServed("xwininfo -id " + id);
        Geometry g;
        std::smatch m;
        if (std::regex_search(info, m, std::regex("Absolute upper-left X: +(-?[0-9]+)"))) g.x = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Absolute upper-left Y: +(-?[0-9]+)"))) g.y = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Width: +([0-9]+)"))) g.width = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Height: +([0-9]+)"))) g.height = std::stoi(m[1]);
        return g;
    }
    Geometry Screen()
    {
        const std::string info = RunServed("xwininfo -root");
        Geometry g{0, 0, -1, -1};
        std::smatch m;
        if (std::regex_search(info, m, std::regex("Width: +([0-9]+)"))) g.width = std::stoi(m[1]);
        if (std::regex_search(info, m, std::regex("Height: +([0-9]+)"))) g.height = std::stoi(m[1]);
        return g;
    }
    void Type(const std::string& key)
    {
        const std::string id = WindowId();
        RunServed("timeout 20 xdotool windowfocus --sync " + id + " key " + key);
    }
    // Serves until the window's geometry is `want` or some seconds have passed.
    bool WaitFor(const Geometry& want)
    {
        const uint64_t end = kpl::GetTickCount64() + 10000;
        while (kpl::GetTickCount64() < end) {
            if (Where() == want) return true;
            Serve([] { return false; }, 50);
        }
        return Where() == want;
    }

    static inline std::string rendezvous;
    static inline EnvGuard* name = nullptr;
    static inline EnvGuard* port = nullptr;
    static inline TemporaryInstall* install = nullptr;
    static inline void* library = nullptr;
    static inline KOSCore* core = nullptr;
    static inline KOSRoot* root = nullptr;
    static inline bool started = false;

    std::string title;
    KDKPtr<KWSWindow> host;
    KDKPtr<KOMDocumentManagerImpl> manager;
    KDKPtr<RecordingView> view;
    KDKPtr<RecordingControl> control;
};
