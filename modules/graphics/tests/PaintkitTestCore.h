// A core loaded the way a program loads it (from a temporary install), with a root in front of
// it that can hide services, answer stand-ins for services the core does not offer yet and put a
// recording log in place of the process's log. The SDK of the test program is connected to it
// for the whole run.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "KOSRefCounted.h"
#include "RecordingLog.h"
#include "OverlayRoot.h"
#include "TemporaryInstall.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCore.h"
#include "kos/KOSRoot.h"

// A service of no use but its id, for core services that have no implementation yet.
class StandInService final : public KOSRefCounted<KOSInterface, KOSAtomicCount> {
public:
    explicit StandInService(const GUID& id) : m_id(id) {}
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, m_id, IID_KOSInterface); }

private:
    GUID m_id;
};

using TestRoot = OverlayRoot;

// The test program's one core; valid between the environment's SetUp and TearDown.
struct PaintkitCore {
    static inline TemporaryInstall* install = nullptr;
    static inline void* library = nullptr;
    static inline KOSCore* core = nullptr;
    static inline KDKPtr<KOSRoot> coreRoot;
    static inline KDKPtr<TestRoot> root;
    static inline KDKPtr<RecordingLog> log;

    // Connects the SDK to the test root again (a module object's end disconnects it).
    static bool Reconnect() { return KDKConnectCore(root.Get(), nullptr); }
};

class PaintkitCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        PaintkitCore::install = new TemporaryInstall("paintkit", KAVRA_STAGE_DIR);
        PaintkitCore::library =
            dlopen((PaintkitCore::install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(PaintkitCore::library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(PaintkitCore::library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        PaintkitCore::core = create(2);
        ASSERT_NE(PaintkitCore::core, nullptr);
        PaintkitCore::coreRoot.Attach(PaintkitCore::core->GetRoot());
        PaintkitCore::root.Attach(new TestRoot(PaintkitCore::coreRoot.Get()));
        PaintkitCore::log.Attach(new RecordingLog());
        PaintkitCore::root->Set(IID_KOSDebug, PaintkitCore::log.Get());
        for (const GUID& id : {IID_KOSSocketFactory, IID_KOSMessageFactory, IID_KOSMessageBus, IID_KOSApplicationManager}) {
            KDKPtr<KOSInterface> registered;
            if (!PaintkitCore::coreRoot->GetService(&id, &registered)) {
                KDKPtr<KOSInterface> standIn;
                standIn.Attach(new StandInService(id));
                PaintkitCore::root->Set(id, standIn.Get());
            }
        }
        ASSERT_TRUE(PaintkitCore::Reconnect());
    }

    void TearDown() override
    {
        KDKDisconnectCore();
        PaintkitCore::root.Release();
        PaintkitCore::log.Release();
        PaintkitCore::coreRoot.Release();
        if (PaintkitCore::core != nullptr) PaintkitCore::core->Release();
        if (PaintkitCore::library != nullptr) dlclose(PaintkitCore::library);
        delete PaintkitCore::install;
    }
};
