// Loading an activity over the local repository with a generated subject of 1,000 pictured
// animals under ten classes (tools/sample_pack.py --generate): the inference engine's load, the
// walk over the entities and their values, the picture queries, and the whole LoadActivityData
// plus FillChoicePool that the topic step's Next runs.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KICLocalRepositoryImpl.h"
#include "KICLessonCommon.h"
#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kic/KICActivityDataService.h"
#include "kos/KOSModule.h"
#include "kpl/text.h"

namespace {

constexpr int kEntities = 1000;

std::vector<KOSModule*> g_modules;
std::string g_folder;

void UnloadLastModule()
{
    if (g_modules.empty()) return;
    g_modules.back()->Uninitialize();
    g_modules.back()->Release();
    g_modules.pop_back();
}

void RemoveFolder() { std::filesystem::remove_all(g_folder); }

bool LoadModule(KOSRoot* root, const char* name)
{
    void* library = dlopen((std::string(KAVRA_STAGE_DIR) + "/system/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto load = reinterpret_cast<bool (*)(KOSRoot*, KOSModule**)>(dlsym(library, "KOSLoadModule"));
    KOSModule* module = nullptr;
    if (load == nullptr || !load(root, &module)) return false;
    const bool ok = module->Initialize();
    KDKConnectCore(root, nullptr);
    g_modules.push_back(module);
    atexit(UnloadLastModule);
    return ok;
}

[[noreturn]] void Fail(const char* step)
{
    fprintf(stderr, "activity_bench: %s failed\n", step);
    abort();
}

KICItem* Named(KOSList* list, const char16_t* key)
{
    for (KICItem* item : KICElements<KICItem>(list))
        if (KICKeyName(item) == key) return item;
    return nullptr;
}

struct Fixture {
    Fixture()
    {
        folder = "/tmp/kavra-activity-bench.XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) Fail("mkdtemp");
        g_folder = folder;
        atexit(RemoveFolder);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, folder.c_str(), 1);
        core = new KOSCoreImpl(2, kpl::FromUtf8(folder));
        KOSRoot* root = core->GetRoot();
        if (!KDKConnectCore(root, nullptr) || !LoadModule(root, "assetmodel.so") || !LoadModule(root, "paintkit.so"))
            Fail("loading the content model and graphics modules");
        root->Release();
        const std::string pack = folder + "/pack.zip";
        const std::string command =
            "python3 " + std::string(KAVRA_SAMPLE_PACK) + " --generate " + std::to_string(kEntities) + " '" + pack + "'";
        if (std::system(command.c_str()) != 0) Fail("sample_pack.py");
        std::filesystem::create_directories(folder + "/content");
        repository.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(folder + "/content/contentrepository.db").c_str(),
                                                     false));
        if (!repository->Import(kpl::FromUtf8(pack).c_str(), nullptr)) Fail("the import");
        repository->GetKnowledgeBase(&knowledge);
        repository->GetAssetBase(&assets);

        KDKPtr<KOSList> attributes, values;
        knowledge->GetAttributes(u"en_us", u"SCIENCE", 5, 17, 1, &attributes, 1);
        covering = Named(attributes.Get(), u"COVERING");
        isa = Named(attributes.Get(), u"isa");
        if (!covering.IsValid() || !isa.IsValid()) Fail("GetAttributes");
        knowledge->GetAttributeValues(u"en_us", u"SCIENCE", 5, 17, covering.Get(), &values, 1);
        topic.Attach(new KICAttrValues(covering.Get()));
        for (const char16_t* v : {u"C0", u"C1"}) {
            KICItem* value = Named(values.Get(), v);
            if (value == nullptr) Fail("GetAttributeValues");
            topic->AddValue(value);
        }
        topicAttributes.Attach(KICNewList());
        topicAttributes->AddTail(covering.Get());
    }
    KDKPtr<KICInferenceEngineImpl> LoadedEngine()
    {
        KDKPtr<KICInferenceEngineImpl> engine;
        engine.Attach(new KICInferenceEngineImpl());
        engine->SetKnowledgeBase(knowledge.Get());
        if (!engine->LoadData(u"en_us", u"SCIENCE", 5, 17, topicAttributes.Get(), isa.Get())) Fail("LoadData");
        return engine;
    }

    std::string folder;
    KOSCoreImpl* core = nullptr;
    KDKPtr<KICLocalRepositoryImpl> repository;
    KDKPtr<KICKnowledgeBase> knowledge;
    KDKPtr<KICAssetBase> assets;
    KDKPtr<KICItem> covering, isa;
    KDKPtr<KICAttrValues> topic;
    KDKPtr<KOSList> topicAttributes;
};

Fixture& Get()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

// The engine's load of the topic attribute and the isa relation from the knowledge base.
void BM_EngineLoad(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state) benchmark::DoNotOptimize(f.LoadedEngine().Get());
}

// GetEntities and GetValues of every entity on a loaded engine.
void BM_EntityWalk(benchmark::State& state)
{
    Fixture& f = Get();
    KDKPtr<KICInferenceEngineImpl> engine = f.LoadedEngine();
    uint32_t count = 0;
    for (auto _ : state) {
        KDKPtr<KOSList> entities;
        engine->GetEntities(f.topicAttributes.Get(), &entities, 1);
        count = 0;
        for (KICItem* entity : KICElements<KICItem>(entities.Get())) {
            KDKPtr<KOSList> values;
            count += engine->GetValues(entity, f.covering.Get(), &values, 1) ? 1 : 0;
        }
    }
    state.counters["entities"] = count;
}

// The picture query of every animal, on an open repository as the load runs them.
void BM_AssetQueries(benchmark::State& state)
{
    Fixture& f = Get();
    f.repository->Open(0, 0);
    uint32_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (int n = 0; n < kEntities; ++n) {
            char tag[16];
            snprintf(tag, sizeof tag, "[A%05d]", n);
            KDKPtr<KOSList> pictures;
            f.assets->GetAssets(kpl::FromUtf8(tag).c_str(), 0x10100, 0, u"en_us", &pictures, 1);
            found += pictures.IsValid() ? pictures->GetCount() : 0;
        }
    }
    f.repository->Close();
    state.counters["pictures"] = found;
}

// What the topic step's Next runs: a fresh service's LoadActivityData and FillChoicePool.
void BM_LoadActivityAndFillPool(benchmark::State& state)
{
    Fixture& f = Get();
    uint32_t pooled = 0;
    for (auto _ : state) {
        KDKPtr<KICActivityDataService> service;
        service.Attach(new KICActivityDataService(u"en_us", f.knowledge.Get(), f.assets.Get()));
        service->SetSelectedSubject(u"SCIENCE");
        service->SetSelectedAgeRange(11, 13);
        service->SetPoolSizes(12, 4);
        service->SetTopicParameters(1, 2, KIC_INTERSECT_NONE);
        KDKPtr<KOSList> topics;
        topics.Attach(KICNewList());
        topics->AddTail(f.topic.Get());
        service->SetSelectedTopics(topics.Get());
        service->LoadActivityData();
        KDKPtr<KOSList> pool;
        if (!service->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, &pool)) Fail("FillChoicePool");
        pooled = pool->GetCount();
    }
    state.counters["pool"] = pooled;
}

} // namespace

BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntityWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadActivityAndFillPool)->Unit(benchmark::kMillisecond);
