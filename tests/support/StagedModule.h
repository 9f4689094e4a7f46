// Modules made by hand from their staged libraries, the way the core's loader makes them: for
// tests, benchmarks and build tools that run a module in a core of their own.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kos/KOSModule.h"

using KOSLoadModuleProc = bool (*)(KOSRoot*, KOSModule**);

// The entry of the staged module library `<stage>/system/<name>`; null when the library or its
// entry is missing. The library stays loaded.
inline KOSLoadModuleProc StagedModuleEntry(const std::string& stage, const char* name)
{
    void* library = dlopen((stage + "/system/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<KOSLoadModuleProc>(dlsym(library, "KOSLoadModule")) : nullptr;
}

namespace staged_module_detail {

inline std::vector<KOSModule*>& Kept()
{
    static std::vector<KOSModule*> modules;
    return modules;
}

// At exit, once per kept module, the last made first: before the libraries' own globals go.
inline void UninitializeLastKept()
{
    std::vector<KOSModule*>& kept = Kept();
    if (kept.empty()) return;
    KOSModule* module = kept.back();
    kept.pop_back();
    module->Uninitialize();
    module->Release();
}

} // namespace staged_module_detail

// Makes and initialises the staged module `name` on `root` and keeps it until the program ends.
// A module connects the SDK of the program it is loaded into to its root: this program's SDK is
// connected to `root` again afterwards. Null when the module cannot be made or initialised (one
// that was made is kept all the same).
inline KOSModule* KeepStagedModule(KOSRoot* root, const std::string& stage, const char* name)
{
    KOSLoadModuleProc load = StagedModuleEntry(stage, name);
    KOSModule* module = nullptr;
    if (load == nullptr || !load(root, &module) || module == nullptr) return nullptr;
    const bool ok = module->Initialize();
    KDKConnectCore(root, nullptr);
    staged_module_detail::Kept().push_back(module);
    std::atexit(staged_module_detail::UninitializeLastKept);
    return ok ? module : nullptr;
}
