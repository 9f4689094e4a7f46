// The local repository's fixture: the importer's fixture with the staged content model and
// graphics modules initialised once on the test core's root (the item factory and the graphics
// factory the repository fetches from there) and a repository on the test's database.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ImportTest.h"
#include "KICLocalRepositoryImpl.h"
#include "StagedModule.h"
#include "kos/KOSModule.h"

// Loads and initialises a staged module on the test core's root; it stays for the whole run.
inline KOSModule* LoadStagedModule(const char* name)
{
    return KeepStagedModule(ContentTestCore::Get().root, KAVRA_STAGE_DIR, name);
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
