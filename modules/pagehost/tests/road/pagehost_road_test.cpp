// The notebook page in a system process as the system program runs it: the real core and loader,
// the window, graphics and editor modules, the help viewer and the notebook settings module
// staged side by side, with the component manager and the suite's descriptor as the package
// installs it. Asked only for the window system, the loader takes the system-process modules, and
// with them the help viewer that the settings module requires.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "CoreTestHelpers.h"
#include "KCEFileTypeManagerImpl.h"
#include "KOSCommandHandlerImpl.h"
#include "TemporaryInstall.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kos/KOSCore.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kpl/display.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

KOSCore* s_started = nullptr;
KDKPtr<KCEFileTypeManagerImpl> s_fileTypes;

// Registers the file-type manager at the core's start, before the modules load, as the system
// program does (the component manager requires it), and runs the calls the window module carries
// to its GUI thread.
bool RoadCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind == KOS_APP_KIND_CORE_NOTIFICATION && message != nullptr && message->code == 0 && s_started != nullptr) {
        KDKPtr<KOSRoot> root;
        root.Attach(s_started->GetRoot());
        s_fileTypes.Attach(new KCEFileTypeManagerImpl(root.Get()));
        root->RegisterService(&IID_KCEFileTypeManager, s_fileTypes.Get());
        return true;
    }
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

class PageHostRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        s_install = new TemporaryInstall("pagehost_road", KAVRA_STAGE_DIR);
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, s_install->Root() + "/machine.db"), kpl::ERROR_SUCCESS);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module :
             {"framekit.so", "paintkit.so", "docmodel.so", "canvasedit.so", "mediakit.so", "helpview.so", "assetmodel.so",
              "packstore.so", "lessonbuilder.so", "pagehost.so", "taskclock.so", "lanpipe.so", "plugincatalog.so"})
            fs::copy_file(stage + "/system/" + module, s_install->Install() + "/system/" + module);
        // The suite's component, installed as the package's configure step leaves it.
        fs::create_directories(s_install->Install() + "/system/plugincatalog/installed");
        fs::copy_file(KAVRA_SUITE_DESCRIPTOR, s_install->Install() + "/system/plugincatalog/installed/app_kavrasuite.kcd");
        if (fs::exists(stage + "/system/canvasedit"))
            fs::copy(stage + "/system/canvasedit", s_install->Install() + "/system/canvasedit", fs::copy_options::recursive);
        fs::create_directories(s_install->Install() + "/help/Customizing");
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        s_core = create(KOS_CORE_SYSTEM_PROCESS);
        ASSERT_NE(s_core, nullptr);
        s_started = s_core;
        const GUID wanted[] = {IID_KWSWindowSystem};
        ASSERT_TRUE(s_core->Start(KOS_START_SERVICES, RoadCallback, nullptr, wanted, 1));
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) {
            s_core->Stop();
            s_core->Release();
        }
        s_fileTypes.Release();
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
    }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
};

TEST_F(PageHostRoad, TheSystemProcessShowsTheNotebookPageAndRegistersTheHelpService)
{
    ASSERT_NE(s_core, nullptr);
    KDKPtr<KOSRoot> root;
    root.Attach(s_core->GetRoot());

    KDKPtr<KDKHelpService> help = RootService<KDKHelpService>(root.Get(), IID_KDKHelpService);
    ASSERT_TRUE(help.IsValid()) << "the help viewer is loaded for the settings module";
    EXPECT_FALSE(help->ShowTopic(u"Customizing/Notebook Settings.htm")) << "no such page is installed";

    KDKPtr<KWSWindowSystem> windows = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    ASSERT_TRUE(windows.IsValid());
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(windows->GetSystemWindow(&settings));
    KDKPtr<KWSWindow> page, box;
    ASSERT_TRUE(settings->GetElement(u"PROPERTY_NOTEBOOK_SETTINGS", true, &page)) << "the settings module started";
    ASSERT_TRUE(page->GetElement(u"CHECK_BOX_OVERRIDE_LAUNCH_BUTTON", true, &box));
    KDKPtr<KWSButtonWindow> check;
    ASSERT_TRUE(box->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&check)));
    EXPECT_FALSE(check->IsChecked()) << "a fresh user has the editor's defaults";
}

// The version the package ships is recorded for the notebook: the descriptor's four numbers under
// the machine's Applications\Notebook "Version".
TEST_F(PageHostRoad, TheVersionOfTheShippedSuiteIsRecordedForTheNotebook)
{
    ASSERT_NE(s_core, nullptr);
    std::ifstream in(KAVRA_SUITE_DESCRIPTOR);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch match;
    const std::string descriptor = text.str();
    ASSERT_TRUE(std::regex_search(descriptor, match, std::regex(R"re(VERSION="(\d+),(\d+),(\d+),(\d+)")re")))
        << descriptor;
    uint32_t shipped[4];
    for (int i = 0; i < 4; ++i) shipped[i] = static_cast<uint32_t>(std::stoul(match[i + 1].str()));

    KDKPtr<KOSRoot> root;
    root.Attach(s_core->GetRoot());
    ASSERT_TRUE(RootService<KCMComponentManager>(root.Get(), IID_KCMComponentManager).IsValid())
        << "the component manager did not start";
    KDKPtr<KOSSystem> system = RootService<KOSSystem>(root.Get(), IID_KOSSystem);
    ASSERT_TRUE(system.IsValid());
    KDKPtr<KOSRegistry> registry;
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    ASSERT_TRUE(system->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) && registry.IsValid());
    ASSERT_TRUE(registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"Notebook") && registry->GetValue(u"Version", &value) &&
                value.IsValid() && value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        << "no version record for the notebook";
    ASSERT_EQ(data->GetSize(), sizeof(uint32_t) * 4);
    uint32_t stored[4];
    std::memcpy(stored, data->GetBuffer(), sizeof stored);
    EXPECT_EQ(std::vector<uint32_t>(stored, stored + 4), std::vector<uint32_t>(shipped, shipped + 4));
}

TEST_F(PageHostRoad, TheSettingsCommandShowsTheNotebookPageAmongOthers)
{
    ASSERT_NE(s_core, nullptr);
    KDKPtr<KOSRoot> root;
    root.Attach(s_core->GetRoot());
    KDKPtr<KWSWindowSystem> windows = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    KDKPtr<KWSWindowFactory> factory = RootService<KWSWindowFactory>(root.Get(), IID_KWSWindowFactory);
    ASSERT_TRUE(windows.IsValid() && factory.IsValid());
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(windows->GetSystemWindow(&settings));
    KDKPtr<KWSWindow> page;
    ASSERT_TRUE(settings->GetElement(u"PROPERTY_NOTEBOOK_SETTINGS", true, &page));

    // Another module's page is the one shown.
    KDKPtr<KWSWindow> other;
    ASSERT_TRUE(factory->CreateWindow(u"other page", 0, 0, 100, 80, 0, 0, settings.Get(), &other));
    ASSERT_TRUE(settings->AddPage(u"Other", nullptr, other.Get()));
    ASSERT_TRUE(settings->ShowPage(other.Get()));
    ASSERT_FALSE(page->IsVisible());

    EXPECT_FALSE(KOSCommandHandlerImpl::ShowSettings(root.Get(), u"NO_SUCH_PAGE"));
    ASSERT_TRUE(KOSCommandHandlerImpl::ShowSettings(root.Get(), u"PROPERTY_NOTEBOOK_SETTINGS"));
    EXPECT_TRUE(settings->IsVisible());
    EXPECT_TRUE(page->IsVisible());
    EXPECT_FALSE(other->IsVisible());

    settings->SetVisible(false);
    settings->RemovePage(other.Get());
}

} // namespace
