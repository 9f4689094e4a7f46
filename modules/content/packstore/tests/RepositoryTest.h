// The local repository's fixture: the importer's fixture with the staged content model and
// graphics modules initialised once on the test core's root (the item factory and the graphics
// factory the repository fetches from there) and a repository on the test's database.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ImportTest.h"
#include "KICLocalRepositoryImpl.h"
#include "kos/KOSModule.h"

inline std::vector<KOSModule*> g_stagedModules;

// Run at exit once per loaded module, before that library's own globals go: the module loaded
// last is uninitialised first, so no global of a library releases an object after it is gone.
inline void UnloadLastStagedModule()
{
    if (g_stagedModules.empty()) return;
    KOSModule* module = g_stagedModules.back();
    g_stagedModules.pop_back();
    module->Uninitialize();
    module->Release();
}

// Loads and initialises a staged module on the test core's root; it stays for the whole run.
inline KOSModule* LoadStagedModule(const char* name)
{
    void* library = dlopen((std::string(KAVRA_STAGE_DIR) + "/system/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto load = reinterpret_cast<bool (*)(KOSRoot*, KOSModule**)>(dlsym(library, "KOSLoadModule"));
    KOSModule* module = nullptr;
    if (load == nullptr || !load(ContentTestCore::Get().root, &module)) return nullptr;
    const bool ok = module->Initialize();
    // The module connected the SDK of this program to its root: connect it to the test's root again.
    KDKConnectCore(ContentTestCore::Get().root, nullptr);
    g_stagedModules.push_back(module);
    atexit(UnloadLastStagedModule);
    return ok ? module : nullptr;
}

// The content model and the graphics modules, once per run.
inline bool ContentServices()
{
    static const bool loaded = LoadStagedModule("assetmodel.so") != nullptr && LoadStagedModule("paintkit.so") != nullptr;
    return loaded;
}

inline std::string Text(KOSString* s) { return s != nullptr ? kpl::ToUtf8(s->GetBuffer()) : std::string("(null)"); }

inline std::string Name(KICItem* item, const char16_t* key)
{
    KDKPtr<KOSString> name;
    return item->GetName(key, &name) ? Text(name.Get()) : "(none)";
}

inline std::string PluralName(KICItem* item, const char16_t* key)
{
    KDKPtr<KOSString> name;
    return item->GetPluralName(key, &name) ? Text(name.Get()) : "(none)";
}

template <class T>
std::vector<T*> Items(KOSCollection* list)
{
    std::vector<T*> items;
    KDKPtr<KOSEnumeration> each;
    if (list == nullptr || !list->GetEnumeration(&each)) return items;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (each->GetNextElement(&element)) items.push_back(static_cast<T*>(element));
    }
    return items;
}

// The "KEY" names of the items of a list, in order, joined by commas.
inline std::string KeyNames(KOSList* list)
{
    std::string out;
    for (KICItem* item : Items<KICItem>(list)) out += (out.empty() ? "" : ",") + Name(item, KIC_NAME_KEY);
    return out;
}

// Descriptors of the database file open in this process.
inline int OpenDescriptorsOf(const std::string& file)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == file) ++count;
    }
    return count;
}

class RepositoryTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ASSERT_TRUE(ContentServices());
        repository.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(database).c_str(), false));
    }
    void TearDown() override
    {
        repository.Release();
        ImportTest::TearDown();
    }
    // Imports through the repository.
    bool ImportPack(const std::string& pack)
    {
        ContentTestCore::Get().log->entries.clear();
        g_reports.clear();
        return repository->Import(kpl::FromUtf8(pack).c_str(), RecordProgress);
    }

    KDKPtr<KICLocalRepositoryImpl> repository;
};
