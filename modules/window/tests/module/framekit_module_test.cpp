// The window module library as a program's core loads it: from the system folder of an install,
// with the graphics module it requires, started and stopped by the core. The test's thread runs
// the core's start, so it is the window system's GUI thread. Two processes of one desktop share
// the default monitor: the second process is this test program run again as a system process
// (KAVRA_FRAMEKIT_PEER names its install), driven by lines on its standard input and output.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "TemporaryInstall.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kos/KOSResource.h"
#include "kos/KOSRoot.h"
#include "kos/KOSSystem.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/named.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSTabWindow.h"
#include "kws/KWSWindowTable.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/clipboard.h"
#include "kpl/commdlg.h"
#include "kpl/controls.h"
#include "kpl/print.h"
#include "kws/KWSPrintWindow.h"

namespace {

// Runs the calls the window module carries to its GUI thread (this thread) at once.
bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

uint32_t CountOf(KOSList* list) { return list != nullptr ? list->GetCount() : 0; }

const GUID kWanted[] = {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem};

// The system process of the two-process test: starts a core with the system-process flag over the
// install, answers "ready", then "set N" (SetDefaultMonitor) and "get" (GetDefaultMonitor) with
// "value N" lines until "stop". Runs before the tests and ends the program.
int RunSystemPeer(const char* installDir)
{
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    void* library = dlopen((std::string(installDir) + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 2;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    KOSCore* core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
    if (core == nullptr || !core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, kWanted, 3)) {
        return 3;
    }
    int result = 0;
    {
        KDKPtr<KOSRoot> root;
        root.Attach(core->GetRoot());
        auto system = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
        if (!system.IsValid()) return 4;
        std::cout << "ready" << std::endl;
        std::string command;
        while (std::cin >> command && command != "stop") {
            if (command == "set") {
                int32_t monitor = 0;
                std::cin >> monitor;
                std::cout << "set " << (system->SetDefaultMonitor(monitor) ? 1 : 0) << std::endl;
            } else if (command == "get") {
                std::cout << "value " << system->GetDefaultMonitor() << std::endl;
            }
        }
    }
    if (!core->Stop()) result = 5;
    core->Release();
    return result;
}

const bool kPeerChecked = [] {
    if (const char* install = std::getenv("KAVRA_FRAMEKIT_PEER")) std::_Exit(RunSystemPeer(install));
    return true;
}();

// This test program run as the system peer, with pipes on its standard input and output.
class SystemPeer {
public:
    explicit SystemPeer(const std::string& install)
    {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back("KAVRA_FRAMEKIT_PEER=" + install);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~SystemPeer()
    {
        if (m_pid > 0) {
            Send("stop");
            if (!ExitedWithin(10000)) {
                ADD_FAILURE() << "the system peer did not stop";
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
    }
    SystemPeer(const SystemPeer&) = delete;
    SystemPeer& operator=(const SystemPeer&) = delete;

    bool Started() const { return m_pid > 0; }
    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        if (m_in < 0 || write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "cannot send " << command;
    }
    // The next line from the peer; empty when none comes within 10 s or the peer has ended.
    std::string Line()
    {
        const uint64_t end = kpl::GetTickCount64() + 10000;
        for (;;) {
            const size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const uint64_t now = kpl::GetTickCount64();
            pollfd fd{m_out, POLLIN, 0};
            if (now >= end || poll(&fd, 1, static_cast<int>(end - now)) <= 0) return {};
            char chunk[256];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            if (got <= 0) return {};
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    std::string Ask(const std::string& command)
    {
        Send(command);
        return Line();
    }

private:
    bool ExitedWithin(uint64_t milliseconds)
    {
        const uint64_t end = kpl::GetTickCount64() + milliseconds;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (kpl::GetTickCount64() > end) return false;
            usleep(20000);
        }
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "system peer status " << status;
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Sets a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        install = std::make_unique<TemporaryInstall>("framekit-module", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so"}) {
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       install->Install() + "/system/" + module);
        }
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        core = create(coreFlags);
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override
    {
        if (core != nullptr) {
            if (started) core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        install.reset();
    }

    // Starts the core with the window services wanted; its root, empty when the start failed.
    KDKPtr<KOSRoot> StartCore()
    {
        KDKPtr<KOSRoot> root;
        if (!core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, kWanted, 3)) return root;
        started = true;
        root.Attach(core->GetRoot());
        return root;
    }

    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    bool started = false;
    uint32_t coreFlags = 2; // a program's core; fixtures of the system process set 1
};

} // namespace

TEST_F(ModuleTest, TheCoreLoadsTheModuleAndItsThreeServicesAnswer)
{
    const GUID (&wanted)[3] = kWanted;
    KDKPtr<KOSRoot> root = StartCore();
    ASSERT_TRUE(root.IsValid());

    auto manager = RootService<KWSWindowManager>(root.Get(), IID_KWSWindowManager);
    auto factory = RootService<KWSWindowFactory>(root.Get(), IID_KWSWindowFactory);
    auto system = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    ASSERT_TRUE(manager.IsValid());
    ASSERT_TRUE(factory.IsValid());
    ASSERT_TRUE(system.IsValid());

    // The factory and the services are one object.
    KDKPtr<KWSWindowSystem> fromFactory;
    ASSERT_TRUE(factory->QueryInterface(&IID_KWSWindowSystem, reinterpret_cast<void**>(&fromFactory)));
    EXPECT_EQ(fromFactory.Get(), system.Get());

    // The factory took the first twelve ids (255 on) for the edit windows' context menus.
    EXPECT_EQ(system->AllocateCommandID(), 255 + 12);
    EXPECT_EQ(system->GetMonitorCount(), 1u);
    const KOSRECT desktop = system->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_PRIMARY);
    EXPECT_EQ(desktop.right - desktop.left, 1920.0f);
    EXPECT_EQ(desktop.bottom - desktop.top, 1080.0f);

    // A package's WINDOWTABLE is read by the module, with command ids from its services.
    KDKPtr<KOSResourceFactory> resources = RootService<KOSResourceFactory>(root.Get(), IID_KOSResourceFactory);
    ASSERT_TRUE(resources.IsValid());
    const std::string package = std::string(KAVRA_TEST_BINARY_DIR) + "/resources/window_table_test.krf";
    KDKPtr<KOSResource> resource;
    ASSERT_TRUE(resources->OpenResource(kpl::FromUtf8(package).c_str(), KOS_RESOURCE_DOCUMENT, &resource));
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(resource->GetProperty(KOS_RESOURCE_WINDOWTABLE, &property));
    KDKPtr<KWSWindowTable> table;
    ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&table)));
    EXPECT_GT(table->GetCommandID(u"MENU_OPEN"), 255);
    table.Reset();
    property.Reset();
    resource.Reset();

    // The service start made this process's notification-area window, its icons shown (not the
    // system process); it is the one window listed before any other.
    KDKPtr<KWSSystemTrayWindow> tray;
    ASSERT_TRUE(system->GetSystemTrayWindow(&tray));
    EXPECT_EQ(tray->GetType(), KWS_TYPE_NOTIFICATION_AREA);
    EXPECT_TRUE(tray->IsVisible());
    tray.Reset();
    KDKPtr<KWSSystemWindow> settings;
    EXPECT_FALSE(system->GetSystemWindow(&settings)); // only the system process has one

    // A window made by the factory is listed by the manager until it is closed.
    KDKPtr<KOSList> windows;
    ASSERT_TRUE(manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL));
    const uint32_t before = CountOf(windows.Get());
    EXPECT_EQ(before, 1u);
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(factory->CreateWindow(u"Module", 10, 10, 200, 100, 0, 0, nullptr, &window));
    windows.Reset();
    ASSERT_TRUE(manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL));
    EXPECT_EQ(CountOf(windows.Get()), before + 1);
    window.Reset(); // the creator's release closes it
    const uint64_t end = kpl::GetTickCount64() + 5000;
    do {
        kpl::MSG msg{};
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) kpl::DispatchMessage(&msg);
        windows.Reset();
        ASSERT_TRUE(manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL));
    } while (CountOf(windows.Get()) != before && kpl::GetTickCount64() < end);
    EXPECT_EQ(CountOf(windows.Get()), before);

    // Stopping unregisters the three services.
    manager.Reset();
    factory.Reset();
    system.Reset();
    fromFactory.Reset();
    windows.Reset();
    EXPECT_TRUE(core->Stop());
    started = false;
    for (const GUID& id : wanted) {
        KDKPtr<KOSInterface> service;
        EXPECT_FALSE(root->GetService(&id, &service));
    }
}

// A dialog of the test package's window table with a tab of two pages, each page a dialog of
// its own controls, built by the module the core loaded.
TEST_F(ModuleTest, ATabbedDialogBuildsFromTheWindowTableAndTabEntersTheShownPage)
{
    KDKPtr<KOSRoot> root = StartCore();
    ASSERT_TRUE(root.IsValid());
    KDKPtr<KOSResourceFactory> resources = RootService<KOSResourceFactory>(root.Get(), IID_KOSResourceFactory);
    ASSERT_TRUE(resources.IsValid());
    const std::string package = std::string(KAVRA_TEST_BINARY_DIR) + "/resources/window_table_test.krf";
    KDKPtr<KOSResource> resource;
    ASSERT_TRUE(resources->OpenResource(kpl::FromUtf8(package).c_str(), KOS_RESOURCE_DOCUMENT, &resource));
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(resource->GetProperty(KOS_RESOURCE_WINDOWTABLE, &property));
    KDKPtr<KWSWindowTable> table;
    ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&table)));

    auto pump = [](const std::function<bool()>& done) {
        const uint64_t end = kpl::GetTickCount64() + 3000;
        do {
            kpl::MSG msg{};
            while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&msg);
                kpl::DispatchMessage(&msg);
            }
            if (done()) return true;
            usleep(5000);
        } while (kpl::GetTickCount64() < end);
        return false;
    };
    {
        KDKPtr<KWSDialogWindow> dialog;
        ASSERT_TRUE(table->CreateDialogWindow(u"LAYOUT_PAGES", 100, 100, 500, 400, KWS_STYLE_VISIBLE, 0, nullptr,
                                              &dialog));
        ASSERT_TRUE(dialog->UpdateLayout(true));
        KDKPtr<KWSWindow> tabs;
        ASSERT_TRUE(dialog->GetElement(u"TABS", true, &tabs));
        KDKPtr<KWSTabWindow> tab;
        ASSERT_TRUE(tabs->QueryInterface(&IID_KWSTabWindow, reinterpret_cast<void**>(&tab)));
        ASSERT_EQ(tab->GetTabCount(), 2);
        KDKPtr<KWSWindow> pages[2];
        ASSERT_TRUE(tab->GetTabWindow(0, &pages[0]));
        ASSERT_TRUE(tab->GetTabWindow(1, &pages[1]));
        struct Expected {
            int page;
            const char16_t* name;
            uint32_t type;
        } expected[] = {{0, u"PAGE_EDIT", KWS_TYPE_EDIT},     {0, u"PAGE_COMBO", KWS_TYPE_COMBO_BOX},
                        {0, u"PAGE_SLIDER", KWS_TYPE_SLIDER}, {1, u"PAGE_GRID", KWS_TYPE_GRID},
                        {1, u"PAGE_TREE", KWS_TYPE_TREE}};
        for (const Expected& e : expected) {
            KDKPtr<KWSWindow> control;
            ASSERT_TRUE(pages[e.page]->GetElement(e.name, true, &control)) << kpl::ToUtf8(e.name);
            EXPECT_EQ(control->GetType(), e.type) << kpl::ToUtf8(e.name);
        }
        EXPECT_TRUE(pages[0]->IsVisible());
        EXPECT_FALSE(pages[1]->IsVisible());

        // From the tabs, the Tab key goes into the page on show.
        KDKPtr<KWSWindow> edit;
        ASSERT_TRUE(pages[0]->GetElement(u"PAGE_EDIT", true, &edit));
        dialog->BringToForeground();
        ASSERT_TRUE(tabs->SetFocus());
        ASSERT_TRUE(pump([&] { return tabs->HasFocus(); }));
        kpl::INPUT keys[2]{};
        keys[0].type = keys[1].type = kpl::INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = kpl::VK_TAB;
        keys[1].ki.dwFlags = kpl::KEYEVENTF_KEYUP;
        ASSERT_EQ(kpl::SendInput(2, keys, sizeof(kpl::INPUT)), 2u);
        EXPECT_TRUE(pump([&] { return edit->HasFocus(); })) << "the Tab key did not enter the shown page";
        dialog->Close();
        pump([] { return false; });
    }
    table.Reset();
    property.Reset();
    resource.Reset();
}

// A bus of the test's own, never a desktop's: set before the core is made.
class TwoProcessTest : public ModuleTest {
protected:
    void SetUp() override
    {
        rendezvous = "kavra-framekit-test-" + std::to_string(getpid());
        name.emplace("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port.emplace("KAVRA_BUS_PORT", std::to_string(30000 + (getpid() % 2000) * 10));
        ModuleTest::SetUp();
    }
    void TearDown() override
    {
        ModuleTest::TearDown();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
    }

    std::string rendezvous;
    std::optional<ScopedEnv> name, port;
};

TEST_F(TwoProcessTest, ADefaultMonitorSetInOneProcessArrivesInTheOther)
{
    SystemPeer system(install->Install());
    ASSERT_TRUE(system.Started());
    ASSERT_EQ(system.Line(), "ready");

    KDKPtr<KOSRoot> root = StartCore();
    ASSERT_TRUE(root.IsValid());
    auto services = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    ASSERT_TRUE(services.IsValid());

    const auto arrives = [](auto probe) {
        const uint64_t end = kpl::GetTickCount64() + 10000;
        while (!probe() && kpl::GetTickCount64() < end) usleep(20000);
        return probe();
    };
    // From the system process to this one, and back.
    ASSERT_EQ(system.Ask("set 5"), "set 1");
    EXPECT_TRUE(arrives([&] { return services->GetDefaultMonitor() == 5; })) << services->GetDefaultMonitor();
    EXPECT_TRUE(services->SetDefaultMonitor(7));
    EXPECT_TRUE(arrives([&] { return system.Ask("get") == "value 7"; }));
    // A refused value stays in neither.
    ASSERT_EQ(system.Ask("set -1"), "set 0");
    EXPECT_EQ(services->GetDefaultMonitor(), 7);

    services.Reset();
    EXPECT_TRUE(core->Stop()); // before the system process goes, so nothing waits for its host
    started = false;
}

// The print window of the loaded module, to a file: the document's pages reach the PDF and the
// chosen copies stay in the graphics manager's printer settings for the next dialog.
TEST_F(ModuleTest, PrintingThroughTheDialogToAFileKeepsThePagesAndTheCopies)
{
    KDKPtr<KOSRoot> root = StartCore();
    ASSERT_TRUE(root.IsValid());
    auto factory = RootService<KWSWindowFactory>(root.Get(), IID_KWSWindowFactory);
    auto manager = RootService<KGSGraphicsManager>(root.Get(), IID_KGSGraphicsManager);
    ASSERT_TRUE(factory.IsValid());
    ASSERT_TRUE(manager.IsValid());

    const std::string target = install->Root() + "/printed.pdf";
    kpl::SetCommonDialogScript([&](const kpl::CommonDialogRequest& r) {
        std::pair<int, kpl::HWND> found[3] = {{kpl::kPrintPrinterListId, nullptr},
                                              {kpl::kPrintFileNameId, nullptr},
                                              {kpl::kPrintCopiesId, nullptr}};
        kpl::EnumChildWindows(
            r.dialog,
            [](kpl::HWND child, kpl::LPARAM p) {
                for (auto& f : *reinterpret_cast<std::pair<int, kpl::HWND>(*)[3]>(p))
                    if (kpl::GetDlgCtrlID(child) == f.first) f.second = child;
                return kpl::TRUE;
            },
            reinterpret_cast<kpl::LPARAM>(&found));
        const kpl::LRESULT count = kpl::SendMessage(found[0].second, kpl::LB_GETCOUNT, 0, 0);
        kpl::SendMessage(found[0].second, kpl::LB_SETCURSEL, static_cast<kpl::WPARAM>(count - 1), 0);
        kpl::SetWindowText(found[1].second, kpl::FromUtf8(target).c_str());
        kpl::SetWindowText(found[2].second, u"2");
        return kpl::IDOK;
    });
    KDKPtr<KWSPrintWindow> dialog;
    ASSERT_TRUE(factory->CreatePrintWindow(1, 2, KWS_PRINT_ALL, &dialog));
    EXPECT_EQ(dialog->DoModal(nullptr), 1u);
    kpl::SetCommonDialogScript(nullptr);

    KDKPtr<KGSGraphics> graphics;
    ASSERT_TRUE(dialog->GetPrinterGraphics(&graphics));
    KDKPtr<KGSPrinterGraphics> printer;
    ASSERT_TRUE(graphics->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
    EXPECT_GT(printer->StartDocument(u"Two pages"), 0);
    for (int page = 0; page < 2; ++page) {
        EXPECT_GT(printer->StartPage(), 0);
        printer->FillRectangle(10, 10, 100, 100, 0xFF0000FF);
        EXPECT_GT(printer->EndPage(), 0);
    }
    EXPECT_GT(printer->EndDocument(), 0);
    printer.Reset();
    graphics.Reset();

    std::ifstream file(target, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string pdf = bytes.str();
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(pages, 2u);

    KGS_PRINTER_SETTINGS settings{};
    ASSERT_TRUE(manager->GetPrinterSettings(&settings));
    const auto* mode = static_cast<const kpl::DEVMODEW*>(kpl::GlobalLock(static_cast<kpl::HGLOBAL>(settings.devMode)));
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->dmFields & kpl::DM_COPIES);
    EXPECT_EQ(mode->dmCopies, 2);
    kpl::GlobalUnlock(static_cast<kpl::HGLOBAL>(settings.devMode));

    dialog.Reset();
    factory.Reset();
    manager.Reset();
    EXPECT_TRUE(core->Stop());
    started = false;
}

// The system process of a bus of the test's own: its settings window takes pages, and after the
// core's shut-down request it cannot be shown again.
class SystemProcessTest : public TwoProcessTest {
protected:
    SystemProcessTest() { coreFlags = KOS_CORE_SYSTEM_PROCESS; }
};

TEST_F(SystemProcessTest, TheSettingsWindowStaysHiddenAfterTheShutDownRequest)
{
    KDKPtr<KOSRoot> root = StartCore();
    ASSERT_TRUE(root.IsValid());
    auto system = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    auto factory = RootService<KWSWindowFactory>(root.Get(), IID_KWSWindowFactory);
    auto host = RootService<KOSSystem>(root.Get(), IID_KOSSystem);
    ASSERT_TRUE(system.IsValid() && factory.IsValid() && host.IsValid());
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(system->GetSystemWindow(&settings));
    KDKPtr<KWSSystemTrayWindow> tray;
    ASSERT_TRUE(system->GetSystemTrayWindow(&tray));
    EXPECT_FALSE(tray->IsVisible()); // the product icon's picture decides in the system process

    KDKPtr<KWSWindow> page;
    ASSERT_TRUE(factory->CreateWindow(u"page", 0, 0, 120, 90, 0, 0, settings.Get(), &page));
    EXPECT_TRUE(settings->AddPage(u"Pens", nullptr, page.Get()));
    EXPECT_TRUE(page->IsVisible());
    EXPECT_TRUE(settings->SetVisible(true));
    EXPECT_TRUE(settings->IsVisible());

    host->RequestShutdown(0);
    EXPECT_FALSE(settings->IsVisible());
    EXPECT_FALSE(settings->SetVisible(true));
    EXPECT_FALSE(settings->IsVisible());

    page.Reset();
    settings.Reset();
    tray.Reset();
    system.Reset();
    factory.Reset();
    host.Reset();
    EXPECT_TRUE(core->Stop());
    started = false;
}
