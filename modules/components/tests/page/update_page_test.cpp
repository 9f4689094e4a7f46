// The software update page in a system-process core on the headless display, over a stand-in
// component manager whose events the tests cast: the grid a check fills, an installation asked
// from elsewhere, the error texts, the settings window's commands (help among them), the idle
// check, Details, the grid's columns on a resize, and the manager's wait events, which the page
// lets go of when it is deleted while the main thread does not pump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KCMComponentImpl.h"
#include "KCMModuleImpl.h"
#include "KOSModuleImpl.h"
#include "kce/KCESetupManager.h"
#include "KCMUpdateWindow.h"
#include "KOSRefCounted.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore hostCore;

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        hostCore.Start("updatepage", 61700, {"framekit.so", "paintkit.so"}, 1,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager});
    }
    void TearDown() override { hostCore.Stop(); }
};

const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
    return true;
}();

// A component manager that lists the components it is given and records the page's calls.
class StandInManager final : public KOSRefCounted<KCMComponentManager, KOSAtomicCount> {
public:
    StandInManager() { KDKEventFactory->CreateEventSource(this, nullptr, &source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr || id == nullptr || (*id != IID_KCMComponentManager && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<KCMComponentManager*>(this);
        return true;
    }
    void CheckForUpdates() override { ++checks; }
    bool GetComponents(uint32_t mask, KOSList** out, bool) override
    {
        KDKObjectFactory->CreateList(out);
        for (auto& c : components)
            if (c->GetInstallState() & mask) (*out)->AddTail(c.Get());
        return true;
    }
    bool InstallComponents(KOSList* list, bool) override
    {
        installed = list != nullptr ? list->GetCount() : 0;
        return true;
    }
    bool InstallComponent(KCMComponent*) override { return false; }
    bool CancelInstall() override
    {
        ++cancels;
        return true;
    }
    uint32_t GetUpdateFrequency() override { return frequency; }
    bool SetUpdateFrequency(uint32_t f) override
    {
        frequency = f;
        return true;
    }
    KOS_DATETIME* GetLastUpdateCheckTime(KOS_DATETIME* out) override { return out; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        source->AddRef();
        return true;
    }
    void ShowAbout(KWSWindow*, uint32_t, bool) override {}
    void ShowSplash(int32_t) override {}

    template <class Record>
    void Cast(Record record, uint8_t group, uint8_t code)
    {
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KCM_EVENT_TYPE), group, code);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        source->Cast(event.Get());
    }
    // Casts a wait event and waits until every receiver has let go of it.
    template <class Record>
    void CastAndWait(Record record, uint8_t group, uint8_t code)
    {
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KDKEventFactory->GetEventType(&KCM_EVENT_TYPE), group, code);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        KDKPtr<KOSWaitEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateWaitEvent(&record, &event));
        source->Cast(event.Get());
        event->Wait();
    }

    KDKPtr<KOSEventSource> source;
    std::vector<KDKPtr<KCMComponentImpl>> components;
    std::atomic<int> checks{0}, cancels{0};
    uint32_t installed = 0;
    uint32_t frequency = 5;
};

// A help service that records the topics it is asked to show.
class StandInHelp final : public KOSRefCounted<KDKHelpService, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr || id == nullptr || (*id != IID_KDKHelpService && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<KDKHelpService*>(this);
        return true;
    }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.push_back(topic != nullptr ? topic : u"");
        return true;
    }
    std::vector<std::u16string> topics;
};

class UpdatePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(hostCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(hostCore.root, u"plugincatalog.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        manager.Attach(new StandInManager);
    }
    void TearDown() override
    {
        page.reset();
        PumpUntil([] { return true; });
        manager.Release();
        KDKEventManager::Shutdown();
        // The window table and graphics objects live in modules the core unloads when it stops.
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }
    // An offered component (state `state`) grouping a part of `partKb`; its own package `kb`; its
    // web page `web` when one is given.
    void Offer(const char16_t* name, const char16_t* version, int kb, uint32_t state, int partKb,
               const char16_t* web = nullptr)
    {
        const std::u16string fits = u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>";
        const std::u16string part = std::u16string(name) + u"Part";
        auto make = [&](const std::u16string& xml, uint32_t s) {
            KDKPtr<KOSXMLDocument> document;
            KDKPtr<KOSXMLElement> root;
            KDKPtr<KCMComponentImpl> c;
            if (KDKXMLFromString(xml.c_str(), &document) && document->GetDocumentElement(&root))
                c.Attach(KCMComponentImpl::FromElement(root.Get(), {}, nullptr, s));
            return c;
        };
        auto main = make(u"<SOFTPKG NAME=\"" + std::u16string(name) + u"\" VERSION=\"" + version + u"\"><TITLE>" + name +
                             u"</TITLE><ABSTRACT>About " + name + u"</ABSTRACT>" +
                             (web != nullptr ? u"<WEBPAGE>" + std::u16string(web) + u"</WEBPAGE>" : u"") +
                             u"<IMPLEMENTATION>" + fits +
                             u"<DISKSIZE VALUE=\"" + kpl::FromUtf8(std::to_string(kb)) +
                             u"\"/><DEPENDENCY ACTION=\"GROUP\"><SOFTPKG NAME=\"" + part +
                             u"\" VERSION=\"1,0,0,0\"/></DEPENDENCY></IMPLEMENTATION></SOFTPKG>",
                         state);
        auto piece = make(u"<SOFTPKG NAME=\"" + part + u"\" VERSION=\"1,0,0,0\"><IMPLEMENTATION>" + fits +
                              u"<DISKSIZE VALUE=\"" + kpl::FromUtf8(std::to_string(partKb)) +
                              u"\"/></IMPLEMENTATION></SOFTPKG>",
                          KCM_STATE_AVAILABLE);
        ASSERT_TRUE(main.IsValid() && piece.IsValid());
        KDKPtr<KOSList> all;
        KDKObjectFactory->CreateList(&all);
        all->AddTail(static_cast<KCMComponent*>(piece.Get()));
        ASSERT_TRUE(KCMResolveDependencies(main.Get(), all.Get()));
        manager->components.push_back(main);
        manager->components.push_back(piece);
    }
    void MakePage()
    {
        page = std::make_unique<KCMUpdateWindow>(manager.Get());
        ASSERT_TRUE(page->IsCreated());
        ASSERT_NE(page->Grid(), nullptr);
    }
    static std::u16string Text(KWSWindow* window) { return KCMUpdateWindow::Shown(window); }
    std::u16string Cell(uint16_t index, uint16_t column)
    {
        KDKPtr<KOSString> text;
        KWSGridWindow* grid = page->Grid();
        return grid->GetCellText(grid->GetItemID(index), grid->GetColumnID(column), &text) && text.IsValid()
                   ? text->GetBuffer()
                   : u"(none)";
    }
    static std::u16string Str(const char16_t* name) { return KDKGetString(name); }
    void Pump()
    {
        PumpUntil([] { return true; });
    }

    // The modules open their own packages through the process's one set of SDK pointers (and
    // start the process's one event manager state themselves): the fixture lets them go, starts
    // the scheduler's module, and afterwards takes them back.
    void LeaveSdkToModules()
    {
        page.reset();
        KDKEventManager::Shutdown();
        KDKDisconnectCore();
        scheduler = new KOSModuleImpl(hostCore.root);
        ASSERT_TRUE(scheduler->Initialize());
        ASSERT_TRUE(scheduler->Start());
    }
    void TakeSdkBack()
    {
        scheduler->Stop();
        scheduler->Uninitialize();
        scheduler->Release();
        KDKDisconnectCore();
        ASSERT_TRUE(KDKConnectCore(hostCore.root, u"plugincatalog.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
    }
    // The manager's module started as the system program starts it, with update site 2 when
    // `site` is set.
    static KCMModuleImpl* StartModule(bool site)
    {
        auto* module = new KCMModuleImpl(hostCore.root);
        EXPECT_TRUE(module->Initialize());
        module->Manager()->SetStringLookup([site](const std::u16string& name) {
            return site && name == u"STR_KCM_UPDATE_SITE_2" ? u"http://127.0.0.1:9/" : u"";
        });
        EXPECT_TRUE(module->Start());
        return module;
    }
    static void StopModule(KCMModuleImpl* module)
    {
        module->Stop();
        module->Uninitialize();
        module->Release();
        // The manager's module let the SDK go; the scheduler's still needs it.
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
    }

    KDKPtr<StandInManager> manager;
    std::unique_ptr<KCMUpdateWindow> page;
    KOSModuleImpl* scheduler = nullptr;
};

} // namespace

TEST_F(UpdatePage, ACheckFillsTheGridWithUpdatesAndNewComponents)
{
    Offer(u"Suite", u"1,5,0,0", 999, KCM_STATE_UPDATE, 235);
    Offer(u"Extras", u"2,10,0,0", 12, KCM_STATE_AVAILABLE, 0);
    MakePage();
    EXPECT_EQ(page->Grid()->GetItemCount(), 0);
    EXPECT_FALSE(page->Control(u"BUTTON_INSTALL")->IsEnabled());

    page->OnCommand(page->Control(u"BUTTON_CHECK"), static_cast<KWSButtonWindow*>(page->Control(u"BUTTON_CHECK"))->GetCommandID());
    EXPECT_EQ(manager->checks, 1);
    EXPECT_EQ(page->Description(), Str(u"STR_CHECKING_FOR_UPDATES"));
    manager->Cast(KCM_RESULT_EVENT_DATA{{}, 1}, KCM_GROUP_CHECK, 1);
    ASSERT_TRUE(PumpUntil([&] { return page->Grid()->GetItemCount() == 2; }, 5));
    EXPECT_EQ(Cell(0, 0), u"Suite");
    EXPECT_EQ(Cell(0, 1), u"1.05");
    EXPECT_EQ(Cell(0, 2), u"1,234 KB"); // its own package and the part it groups
    EXPECT_EQ(Cell(1, 0), u"Extras" + Str(u"STR_NEW_SUFFIX"));
    EXPECT_EQ(Cell(1, 1), u"2.10");
    EXPECT_EQ(Cell(1, 2), u"12 KB");
    EXPECT_EQ(page->Description(), Str(u"STR_FOUND_UPDATES"));
    EXPECT_TRUE(page->Grid()->IsItemChecked(page->Grid()->GetItemID(0)));
    EXPECT_TRUE(page->Control(u"BUTTON_INSTALL")->IsEnabled());
    EXPECT_NE(Text(page->Control(u"TEXT_TOTAL_DOWNLOAD_SIZE")).find(u"1,246 KB"), std::u16string::npos);

    // Selecting a row shows its abstract.
    page->Grid()->SetSelectedItem(page->Grid()->GetItemID(1));
    page->OnSelectionChanged(page->Grid());
    EXPECT_EQ(page->Description(), u"About Extras");

    // Install hands the checked rows over and then cancels.
    page->OnCommand(page->Control(u"BUTTON_INSTALL"), 0);
    EXPECT_EQ(manager->installed, 2u);
    KDKPtr<KOSString> cancel;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%CANCEL%", &cancel));
    EXPECT_EQ(Text(page->Control(u"BUTTON_INSTALL")), cancel->GetBuffer());
    EXPECT_FALSE(page->Control(u"BUTTON_CHECK")->IsEnabled());
    page->OnCommand(page->Control(u"BUTTON_INSTALL"), 0);
    EXPECT_EQ(manager->cancels, 1);
}

TEST_F(UpdatePage, AnInstallationAskedFromElsewhereIsCancelledAndOffered)
{
    Offer(u"Suite", u"1,5,0,0", 10, KCM_STATE_UPDATE, 5);
    MakePage();
    manager->Cast(KOS_EVENT_DATA{}, KCM_GROUP_INSTALL, 0);
    auto worker = std::async(std::launch::async, [&] {
        manager->CastAndWait(KCM_INSTALL_LIST_EVENT_DATA{{}, nullptr, 15}, KCM_GROUP_INSTALL, 1);
    });
    ASSERT_TRUE(PumpUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5));
    EXPECT_EQ(manager->cancels, 1);
    EXPECT_EQ(page->Grid()->GetItemCount(), 1);
    EXPECT_EQ(page->Description(), Str(u"STR_INSTALL_COMPONENT"));
}

TEST_F(UpdatePage, ErrorsShowTheirTexts)
{
    MakePage();
    const struct {
        uint32_t kind;
        const char16_t* text;
    } cases[] = {{2, u"STR_ERROR_DOWNLOAD_PACKAGE"}, {3, u"STR_ERROR_CONNECTION"}, {4, u"STR_ERROR_ADMINISTRATOR"},
                 {KCM_ERROR_NO_DIGEST, u"STR_ERROR_NO_DIGEST"}, {KCM_ERROR_DIGEST_MISMATCH, u"STR_ERROR_DIGEST_MISMATCH"},
                 {KCM_ERROR_TOO_LARGE, u"STR_ERROR_TOO_LARGE"}, {KCM_ERROR_BAD_PACKAGE, u"STR_ERROR_BAD_PACKAGE"}};
    for (const auto& row : cases) {
        EXPECT_FALSE(Str(row.text).empty()) << row.kind;
        manager->Cast(KCM_ERROR_EVENT_DATA{{}, row.kind}, KCM_GROUP_ERROR, 0);
        EXPECT_TRUE(PumpUntil([&] { return page->Description() == Str(row.text); }, 5)) << row.kind;
    }
}

// An installation the manager refuses ends with the controls back and its reason still shown, not
// the selected row's abstract.
TEST_F(UpdatePage, ARefusedInstallationKeepsSayingWhy)
{
    Offer(u"Suite", u"1,5,0,0", 10, KCM_STATE_UPDATE, 5);
    MakePage();
    manager->Cast(KCM_RESULT_EVENT_DATA{{}, 1}, KCM_GROUP_CHECK, 1);
    ASSERT_TRUE(PumpUntil([&] { return page->Grid()->GetItemCount() == 1; }, 5));
    for (uint32_t kind : {KCM_ERROR_DIGEST_MISMATCH, KCM_ERROR_BAD_PACKAGE}) {
        page->Grid()->SetSelectedItem(page->Grid()->GetItemID(0));
        page->OnSelectionChanged(page->Grid());
        page->OnCommand(page->Control(u"BUTTON_INSTALL"), 0);
        ASSERT_NE(Text(page->Control(u"BUTTON_INSTALL")), Str(u"STR_BUTTON_INSTALL"));
        manager->Cast(KOS_EVENT_DATA{}, KCM_GROUP_INSTALL, 0);
        manager->Cast(KCM_ERROR_EVENT_DATA{{}, kind}, KCM_GROUP_ERROR, 0);
        manager->Cast(KCM_RESULT_EVENT_DATA{{}, 0}, KCM_GROUP_INSTALL, 4);
        // Installing, the Install button cancels; the end of the installation gives it back.
        ASSERT_TRUE(PumpUntil([&] { return Text(page->Control(u"BUTTON_INSTALL")) == Str(u"STR_BUTTON_INSTALL"); }, 5))
            << kind;
        const std::u16string reason = Str(kind == KCM_ERROR_BAD_PACKAGE ? u"STR_ERROR_BAD_PACKAGE" : u"STR_ERROR_DIGEST_MISMATCH");
        EXPECT_EQ(page->Description(), reason) << kind;
    }
}

TEST_F(UpdatePage, SettingsCommandsStoreTheFrequency)
{
    MakePage();
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    auto* options = static_cast<KWSButtonWindow*>(page->Control(u"CHECK_BOX_UPDATE_OPTIONS"));
    EXPECT_TRUE(options->IsChecked()); // frequency 5
    options->SetChecked(false);
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandCancel);
    EXPECT_TRUE(options->IsChecked());
    EXPECT_EQ(manager->frequency, 5u);
    options->SetChecked(false);
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandApply);
    EXPECT_EQ(manager->frequency, 0u);
    options->SetChecked(true);
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandOk);
    EXPECT_EQ(manager->frequency, 5u);
}

TEST_F(UpdatePage, DeletingThePageLetsGoOfAWaitEventTheMainThreadHasNotHandled)
{
    // The manager's worker waits on its installation's end while the main thread does not pump
    // (as when it stops the manager): deleting the page releases the worker.
    MakePage();
    auto worker = std::async(std::launch::async,
                             [&] { manager->CastAndWait(KCM_RESULT_EVENT_DATA{{}, 1}, KCM_GROUP_INSTALL, 4); });
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    page.reset();
    EXPECT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The module makes the page at its service start only in a run that shows its windows (the
// system program registers its set-up manager then) and with an update site; a silent run's
// installation must not be cancelled by a page.
TEST_F(UpdatePage, TheModuleMakesNoPageInASilentRunOrWithoutAnUpdateSite)
{
    LeaveSdkToModules();
    KDKPtr<KOSList> setupStandIn; // only its presence counts
    ASSERT_TRUE(KDKObjectFactory->CreateList(&setupStandIn));
    const struct {
        bool setup;
        bool site;
        bool page;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& row : cases) {
        if (row.setup) {
            ASSERT_TRUE(hostCore.root->RegisterService(&IID_KCESetupManager, setupStandIn.Get()));
        }
        KCMModuleImpl* module = StartModule(row.site);
        EXPECT_EQ(module->UpdatePage() != nullptr, row.page) << row.setup << row.site;
        if (module->UpdatePage() != nullptr) {
            EXPECT_TRUE(module->UpdatePage()->IsCreated());
        }
        StopModule(module);
        if (row.setup) hostCore.root->UnregisterService(&IID_KCESetupManager);
    }
    TakeSdkBack();
}

// Another program's check request (through the bus object) brings the settings window to the
// front on the update page, whose check command asks the manager for the check.
TEST_F(UpdatePage, ACheckAskedForByAnotherProgramShowsThePageAndChecks)
{
    LeaveSdkToModules();
    KDKPtr<KOSList> setupStandIn;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&setupStandIn));
    ASSERT_TRUE(hostCore.root->RegisterService(&IID_KCESetupManager, setupStandIn.Get()));
    KCMModuleImpl* module = StartModule(true);
    KCMUpdateWindow* shown = module->UpdatePage();
    ASSERT_NE(shown, nullptr);
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    settings->SetVisible(false);
    Pump();
    ASSERT_FALSE(settings->IsVisible());
    EXPECT_FALSE(module->Manager()->HasWorker());

    KDKPtr<KCMComponentManagerImpl> other; // another program's manager: a client of the bus object
    other.Attach(KCMComponentManagerImpl::Create(false));
    ASSERT_TRUE(other.IsValid());
    ASSERT_TRUE(other->Start());
    other->CheckForUpdates();
    EXPECT_TRUE(PumpUntil([&] { return settings->IsVisible() && shown->PageWindow()->IsVisible(); }, 10))
        << "the settings window did not come forward on the page";
    // The page's check command ran: its status line and the manager's worker.
    EXPECT_TRUE(PumpUntil(
        [&] {
            const std::u16string text = shown->Description();
            return module->Manager()->HasWorker() &&
                   (text == Str(u"STR_CHECKING_FOR_UPDATES") || text == Str(u"STR_ERROR_CONNECTION"));
        },
        10))
        << kpl::ToUtf8(shown->Description());
    other->Stop();
    other.Release();
    settings->SetVisible(false);
    settings.Release();
    StopModule(module);
    hostCore.root->UnregisterService(&IID_KCESetupManager);
    TakeSdkBack();
}

// The system's presence change (group 0, code 16 of its events) makes the page post its idle
// command, which asks the manager for a check; the system's other events do not.
TEST_F(UpdatePage, ThePresenceChangeOfTheSystemChecksThroughTheIdleCommand)
{
    MakePage();
    const uint32_t systemType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
    ASSERT_NE(systemType, 0u);
    const struct {
        uint8_t code;
        int checks;
    } cases[] = {{KOS_SYSTEM_EVENT_USER_PRESENCE, 1}, {KOS_SYSTEM_EVENT_USER_PRESENCE - 1, 0}};
    for (const auto& row : cases) {
        manager->checks = 0;
        KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(systemType, 0, row.code), nullptr,
                              KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        page->OnEvent(event.Get());
        EXPECT_EQ(manager->checks, 0) << "the check runs from the posted command, not in the event";
        Pump();
        if (row.checks > 0) {
            EXPECT_TRUE(PumpUntil([&] { return manager->checks == row.checks; }, 5)) << int(row.code);
        }
        Pump();
        EXPECT_EQ(manager->checks, row.checks) << int(row.code);
    }
}

// Details is enabled for a selected row whose component names a web page, and opens that page
// through the desktop's opener (a stand-in first on PATH that records its argument).
TEST_F(UpdatePage, DetailsOpensTheSelectedComponentsWebPage)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kcm_details_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    const std::filesystem::path opened = dir / "opened.txt";
    {
        std::ofstream script(dir / "bin/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened.string() << ".tmp' && mv '" << opened.string()
               << ".tmp' '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms(0755));
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);

    Offer(u"Suite", u"1,5,0,0", 10, KCM_STATE_UPDATE, 5, u"http://127.0.0.1:9/suite.html");
    Offer(u"Extras", u"2,0,0,0", 10, KCM_STATE_AVAILABLE, 5);
    MakePage();
    manager->Cast(KCM_RESULT_EVENT_DATA{{}, 1}, KCM_GROUP_CHECK, 1);
    ASSERT_TRUE(PumpUntil([&] { return page->Grid()->GetItemCount() == 2; }, 5));
    KWSWindow* details = page->Control(u"BUTTON_DETAILS");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->IsEnabled()) << "nothing selected";

    page->Grid()->SetSelectedItem(page->Grid()->GetItemID(1));
    page->OnSelectionChanged(page->Grid());
    EXPECT_FALSE(details->IsEnabled()) << "Extras has no web page";
    page->OnCommand(details, 0);

    page->Grid()->SetSelectedItem(page->Grid()->GetItemID(0));
    page->OnSelectionChanged(page->Grid());
    EXPECT_TRUE(details->IsEnabled());
    page->OnCommand(details, 0);

    std::string line;
    for (int i = 0; i < 100 && line.empty(); ++i) {
        std::ifstream in(opened);
        std::getline(in, line);
        if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(line, "http://127.0.0.1:9/suite.html") << "only the page of the row that has one is opened";
    std::filesystem::remove_all(dir);
}

// The settings window's help command shows the page's topic through the help service, only
// while the settings window shows the page.
TEST_F(UpdatePage, TheHelpCommandShowsTheTopicOnlyWhileThePageIsShown)
{
    MakePage();
    KDKPtr<StandInHelp> help;
    help.Attach(new StandInHelp);
    KDKPtr<KDKHelpService> previous = KDKHelpSystem;
    KDKHelpSystem = help.Get();
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));

    settings->SetVisible(false);
    Pump();
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandHelp);
    EXPECT_TRUE(help->topics.empty()) << "settings window hidden";

    settings->SetVisible(true);
    settings->ShowPage(page->PageWindow());
    Pump();
    ASSERT_TRUE(page->PageWindow()->IsVisible());
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandHelp);
    ASSERT_EQ(help->topics.size(), 1u);
    EXPECT_EQ(help->topics[0], u"Troubleshooting/Updating the Software.htm");

    // Another button's command of the settings window shows no help.
    page->OnCommand(settings.Get(), KCMUpdateWindow::kCommandOk);
    EXPECT_EQ(help->topics.size(), 1u);

    settings->SetVisible(false);
    Pump();
    KDKHelpSystem = previous.Get();
}

// Column 0 of the grid takes what columns 1 and 2 leave of its width, also after a resize.
TEST_F(UpdatePage, TheTitleColumnTakesTheRestOfTheGridsWidthOnAResize)
{
    MakePage();
    KWSGridWindow* grid = page->Grid();
    float width = 0, height = 0;
    grid->GetSize(&width, &height);
    for (float newWidth : {width + 150.0f, width + 40.0f}) {
        grid->SetSize(newWidth, height);
        Pump();
        float clientWidth = 0, clientHeight = 0;
        grid->GetClientSize(&clientWidth, &clientHeight);
        EXPECT_EQ(grid->GetColumnWidth(KWS_GRID_FIRST_COLUMN),
                  clientWidth - grid->GetColumnWidth(grid->GetColumnID(1)) - grid->GetColumnWidth(grid->GetColumnID(2)))
            << newWidth;
    }
}
