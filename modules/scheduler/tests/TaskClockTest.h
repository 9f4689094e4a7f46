// The scheduler module object over a core started like a program's; the module is made and
// initialized in-process as the loader does, its machine hive in the temporary install.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KOSModuleImpl.h"
#include "kce/KCETaskManager.h"
#include "kdk/KDKCore.h"
#include "kpl/registry.h"

inline HeadlessTestCore taskClockCore;

class TaskClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { taskClockCore.Start("taskclock", 55000, {}, 2, {}); }
    void TearDown() override { taskClockCore.Stop(); }
};

inline const bool taskClockEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new TaskClockEnvironment);
    return true;
}();

// An owner that counts its task's runs.
class CountingOwner : public KCETaskCallback {
public:
    bool OnTaskDue(const GUID* id) override
    {
        if (id != nullptr) ids.push_back(*id);
        ++runs;
        return true;
    }
    std::atomic<int> runs{0};
    std::vector<GUID> ids;
};

inline KOS_DATETIME At(int year, int month, int day, int hour, int minute, int second = 0)
{
    return KOS_DATETIME{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0, static_cast<uint16_t>(day),
                        static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
}

class TaskClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(taskClockCore.root, nullptr);
        LoadModule();
        // Each test starts from an empty scheduler key.
        KDKPtr<KOSRegistry> registry;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry));
        if (registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCE")) registry->DeleteKey(u"Scheduler", true);
    }
    void TearDown() override { UnloadModule(); }

    void LoadModule()
    {
        module = new KOSModuleImpl(taskClockCore.root);
        ASSERT_TRUE(module->Initialize());
        factory = RootService<KCETaskFactory>(taskClockCore.root, IID_KCETaskFactory);
        manager = RootService<KCETaskManager>(taskClockCore.root, IID_KCETaskManager);
        ASSERT_TRUE(factory.IsValid());
        ASSERT_TRUE(manager.IsValid());
    }
    void UnloadModule()
    {
        factory.Release();
        manager.Release();
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
            module = nullptr;
        }
    }

    KDKPtr<KCETask> Create(const GUID& id, const char16_t* name, KCETaskCallback* owner,
                           const char16_t* description = u"")
    {
        KDKPtr<KCETask> task;
        EXPECT_TRUE(factory->CreateTask(&id, name, description, owner, &task));
        return task;
    }
    void Pass(const KOS_DATETIME& now) { module->Manager()->RunPass(now); }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KCETaskFactory> factory;
    KDKPtr<KCETaskManager> manager;
};
