// The editor's tests run against a core loaded from a temporary install, whose services have
// started with the modules the editor needs (the window and graphics modules, the object model
// and the activity wizard stand-in) on the headless display. The bus rendezvous and port are
// private to the test program. Each test reconnects this program's SDK (a module object under
// test disconnects it when it goes) and leaves the editor's module-wide state empty.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "KOMEditorGlobals.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

// Runs the calls the window module carries to its GUI thread (the thread that started the core).
inline bool EditorTestApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

struct EditorCore {
    static inline std::string rendezvous;
    static inline EnvGuard* name = nullptr;
    static inline EnvGuard* port = nullptr;
    static inline TemporaryInstall* install = nullptr;
    static inline void* library = nullptr;
    static inline KOSCore* core = nullptr;
    static inline KOSRoot* root = nullptr;
};

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless));
        EditorCore::rendezvous = "kavra-editor-test-" + std::to_string(getpid());
        EditorCore::name = new EnvGuard("KAVRA_BUS_RENDEZVOUS", EditorCore::rendezvous);
        EditorCore::port = new EnvGuard("KAVRA_BUS_PORT", std::to_string(50000 + (getpid() % 1000) * 10));
        EditorCore::install = new TemporaryInstall("canvasedit", KAVRA_STAGE_DIR);
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "activitystandin.so"})
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       EditorCore::install->Install() + "/system/" + module);
        EditorCore::library = dlopen((EditorCore::install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(EditorCore::library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(EditorCore::library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        EditorCore::core = create(2);
        ASSERT_NE(EditorCore::core, nullptr);
        const GUID wanted[] = {IID_KWSWindowManager,   IID_KWSWindowFactory,         IID_KWSWindowSystem,
                               IID_KGSGraphicsFactory, IID_KGSGraphicsManager,       IID_KOMObjectFactory,
                               IID_KOMSerializerManager, IID_KOMInkRecognitionManager, IID_KICActivityWizardFactory};
        ASSERT_TRUE(EditorCore::core->Start(KOS_START_SERVICES, EditorTestApplicationCallback, nullptr, wanted,
                                            sizeof wanted / sizeof wanted[0]));
        EditorCore::root = EditorCore::core->GetRoot();
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        if (EditorCore::root != nullptr) EditorCore::root->Release();
        if (EditorCore::core != nullptr) {
            EditorCore::core->Stop();
            EditorCore::core->Release();
        }
        if (EditorCore::library != nullptr) dlclose(EditorCore::library);
        delete EditorCore::install;
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, EditorCore::rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, EditorCore::rendezvous);
        delete EditorCore::port;
        delete EditorCore::name;
    }
};

inline const bool kEditorEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new EditorEnvironment);
    return true;
}();

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(EditorCore::root, nullptr);
        ASSERT_TRUE(KDKConnectCore(EditorCore::root, nullptr) || KDKEventFactory.IsValid());
        KOMResolveEditorEventTypes();
    }
    void TearDown() override { KOMClearEditorModule(); }
};
