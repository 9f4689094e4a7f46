// The window module library as a program's core loads it: from the system folder of an install,
// with the graphics module it requires, started and stopped by the core. The test's thread runs
// the core's start, so it is the window system's GUI thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "TemporaryInstall.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kos/KOSResource.h"
#include "kos/KOSRoot.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// Runs the calls the window module carries to its GUI thread (this thread) at once.
bool ApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

template <class T>
KDKPtr<T> Service(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

uint32_t CountOf(KOSList* list) { return list != nullptr ? list->GetCount() : 0; }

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
        core = create(2);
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

    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    bool started = false;
};

} // namespace

TEST_F(ModuleTest, TheCoreLoadsTheModuleAndItsThreeServicesAnswer)
{
    const GUID wanted[] = {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem};
    ASSERT_TRUE(core->Start(KOS_START_SERVICES, ApplicationCallback, nullptr, wanted, 3));
    started = true;
    KDKPtr<KOSRoot> root;
    root.Attach(core->GetRoot());
    ASSERT_TRUE(root.IsValid());

    auto manager = Service<KWSWindowManager>(root.Get(), IID_KWSWindowManager);
    auto factory = Service<KWSWindowFactory>(root.Get(), IID_KWSWindowFactory);
    auto system = Service<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
    ASSERT_TRUE(manager.IsValid());
    ASSERT_TRUE(factory.IsValid());
    ASSERT_TRUE(system.IsValid());

    // The factory and the services are one object.
    KDKPtr<KWSWindowSystem> fromFactory;
    ASSERT_TRUE(factory->QueryInterface(&IID_KWSWindowSystem, reinterpret_cast<void**>(&fromFactory)));
    EXPECT_EQ(fromFactory.Get(), system.Get());

    EXPECT_EQ(system->AllocateCommandID(), 255);
    EXPECT_EQ(system->GetMonitorCount(), 1u);
    const KOSRECT desktop = system->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_PRIMARY);
    EXPECT_EQ(desktop.right - desktop.left, 1920.0f);
    EXPECT_EQ(desktop.bottom - desktop.top, 1080.0f);

    // A package's WINDOWTABLE is read by the module, with command ids from its services.
    KDKPtr<KOSResourceFactory> resources = Service<KOSResourceFactory>(root.Get(), IID_KOSResourceFactory);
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

    // A window made by the factory is listed by the manager until it is closed.
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(factory->CreateWindow(u"Module", 10, 10, 200, 100, 0, 0, nullptr, &window));
    KDKPtr<KOSList> windows;
    ASSERT_TRUE(manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL));
    EXPECT_EQ(CountOf(windows.Get()), 1u);
    window.Reset(); // the creator's release closes it
    const uint64_t end = kpl::GetTickCount64() + 5000;
    do {
        kpl::MSG msg{};
        while (kpl::PeekMessage(&msg, nullptr, 0, 0, kpl::PM_REMOVE)) kpl::DispatchMessage(&msg);
        windows.Reset();
        ASSERT_TRUE(manager->GetWindows(0, 0, &windows, KWS_WINDOWS_ALL));
    } while (CountOf(windows.Get()) != 0 && kpl::GetTickCount64() < end);
    EXPECT_EQ(CountOf(windows.Get()), 0u);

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
