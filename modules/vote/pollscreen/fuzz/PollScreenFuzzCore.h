// The core of a vote view fuzz target: one for the whole run, whose configuration, data and
// runtime folders are a fresh temporary folder (nothing of the user's is touched).
#pragma once

#include <cstdlib>
#include <string>

#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

inline void StartPollScreenFuzzCore(const char* name)
{
    std::string folder = std::string("/tmp/kavra-") + name + ".XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) abort();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        setenv(variable, folder.c_str(), 1);
    // Kept where the leak checker sees it: the core lives for the whole run.
    static KOSCoreImpl* core = new KOSCoreImpl(0, kpl::FromUtf8(folder));
    KOSRoot* root = core->GetRoot();
    KDKConnectCore(root, nullptr);
    root->Release();
}
