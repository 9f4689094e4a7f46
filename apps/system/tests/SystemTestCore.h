// A core loaded the way a program loads it, from a temporary install whose user folders (XDG_*)
// are private to the test, for the services of the system program.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "TemporaryInstall.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kos/KOSRoot.h"

class SystemTestCore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new TemporaryInstall("systemcore", KAVRA_STAGE_DIR);
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        s_core = create(2);
        ASSERT_NE(s_core, nullptr);
        s_root = s_core->GetRoot();
    }
    static void TearDownTestSuite()
    {
        if (s_root != nullptr) s_root->Release();
        if (s_core != nullptr) s_core->Release();
        s_root = nullptr;
        s_core = nullptr;
        delete s_install;
        s_install = nullptr;
    }

    static KOSRoot* Root() { return s_root; }
    static const TemporaryInstall& Install() { return *s_install; }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    static inline KOSRoot* s_root = nullptr;
};
