// The local repository's queries over a repository of 5,000 entities, each with one picture
// tagged with the entity's key, 20,000 facts in three subjects and every name translated in
// en_us and de_de: each knowledge-base query and GetAssets of one tag, on an open repository
// (one connection for all) and on a closed one (a connection per query).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KICLocalRepositoryImpl.h"
#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "StagedModule.h"
#include "kos/KOSModule.h"
#include "kpl/text.h"

namespace {

constexpr int kEntities = 5000;
constexpr int kFacts = 20000;
constexpr const char* kSubjects[] = {"SCIENCE", "MATH", "SOCIAL_STUDIES"};

std::string g_folder;

void RemoveFolder() { std::filesystem::remove_all(g_folder); }

bool LoadModule(KOSRoot* root, const char* name) { return KeepStagedModule(root, KAVRA_STAGE_DIR, name) != nullptr; }

std::string PackDescription()
{
    std::string assets, facts, strings[2];
    for (int e = 0; e < kEntities; ++e) {
        char id[32];
        snprintf(id, sizeof id, "ENT%05d-%04X", e, e);
        const std::string key = "E" + std::to_string(e);
        assets += std::string(e ? "," : "") + "{\"id\":\"" + id + "\",\"name\":\"" + key + "\",\"tags\":[\"" + key + "\"]}";
    }
    // Each (entity, attribute) pair once: 20 attributes, five in each quarter of the facts.
    for (int n = 0; n < kFacts; ++n)
        facts += std::string(n ? "," : "") + "{\"entity\":\"E" + std::to_string(n % kEntities) + "\",\"attr\":\"A" +
                 std::to_string(n / kEntities * 5 + n % 5) + "\",\"value\":\"V" + std::to_string(n % 200) + "\",\"subject\":\"" +
                 kSubjects[n % 3] + "\",\"min\":" + std::to_string(5 + n % 4) + ",\"max\":" + std::to_string(9 + n % 5) +
                 "}";
    const char* locales[] = {"en_us", "de_de"};
    for (int l = 0; l < 2; ++l) {
        auto add = [&](const std::string& key) {
            strings[l] += std::string(strings[l].empty() ? "" : ",") + "[\"" + key + "\",\"" + key + " " + locales[l] + "\"]";
        };
        for (int e = 0; e < kEntities; ++e) add("E" + std::to_string(e));
        for (int a = 0; a < 20; ++a) add("A" + std::to_string(a));
        for (int v = 0; v < 200; ++v) add("V" + std::to_string(v));
    }
    return "{\"name\":\"QUERIES\",\"assets\":[" + assets + "],\"facts\":[" + facts + "],\"strings\":{\"en_us\":[" +
           strings[0] + "],\"de_de\":[" + strings[1] + "]}}";
}

[[noreturn]] void Fail(const char* step)
{
    fprintf(stderr, "query_bench: %s failed\n", step);
    abort();
}

struct Fixture {
    Fixture()
    {
        folder = "/tmp/kavra-query-bench.XXXXXX";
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
        std::ofstream(folder + "/pack.json") << PackDescription();
        const std::string pack = folder + "/pack.zip";
        if (std::system(("python3 " + std::string(KAVRA_MAKE_PACK) + " '" + folder + "/pack.json' '" + pack + "'").c_str()) != 0) Fail("make_pack.py");
        std::filesystem::create_directories(folder + "/content");
        repository.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(folder + "/content/contentrepository.db").c_str(),
                                                     false));
        if (!repository->Import(kpl::FromUtf8(pack).c_str(), nullptr)) Fail("the import");
        KDKPtr<KOSList> attributes;
        repository->GetAttributes(u"de_de", u"SCIENCE", 5, 8, 2, &attributes, 0);
        KOSInterface* first = nullptr;
        if (!attributes.IsValid() || !attributes->GetHead(&first)) Fail("GetAttributes");
        attribute = static_cast<KICItem*>(first);
        KDKPtr<KOSList> values;
        repository->GetAttributeValues(u"de_de", u"SCIENCE", 5, 8, attribute.Get(), &values, 0);
        if (!values.IsValid() || !values->GetHead(&first)) Fail("GetAttributeValues");
        value = static_cast<KICItem*>(first);
    }
    std::string folder;
    KOSCoreImpl* core = nullptr;
    KDKPtr<KICLocalRepositoryImpl> repository;
    KDKPtr<KICItem> attribute, value;
};

Fixture& Get()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

// Runs `query` warm on an open repository (range 1) or on a closed one (range 0); `count` is the
// number of items it found, reported as a counter.
template <class Query>
void Run(benchmark::State& state, Query query)
{
    Fixture& f = Get();
    if (state.range(0) != 0)
        f.repository->Open(0, 0);
    else
        f.repository->Close();
    uint32_t count = query(f);
    for (auto _ : state) count = query(f);
    if (count == 0) state.SkipWithError("the query found nothing");
    state.counters["items"] = count;
    f.repository->Close();
}

uint32_t Count(KOSCollection* c) { return c != nullptr ? c->GetCount() : 0; }

void BM_GetSubjects(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetSubjects(u"de_de", 5, 8, &out, 0);
        return Count(out.Get());
    });
}
void BM_GetAges(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSArray> out;
        f.repository->GetAges(u"SCIENCE", &out);
        return Count(out.Get());
    });
}
void BM_GetAttributes(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetAttributes(u"de_de", u"SCIENCE", 5, 8, 2, &out, 0);
        return Count(out.Get());
    });
}
void BM_GetAttributeValues(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetAttributeValues(u"de_de", u"SCIENCE", 5, 8, f.attribute.Get(), &out, 0);
        return Count(out.Get());
    });
}
void BM_GetEntities(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetEntities(u"de_de", f.attribute.Get(), f.value.Get(), u"SCIENCE", 5, 8, &out, 0);
        return Count(out.Get());
    });
}
void BM_GetFacts(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetFacts(u"de_de", nullptr, f.attribute.Get(), nullptr, u"SCIENCE", 5, 8, &out, 0);
        return Count(out.Get());
    });
}
void BM_GetAssets(benchmark::State& state)
{
    Run(state, [](Fixture& f) {
        KDKPtr<KOSList> out;
        f.repository->GetAssets(u"E1234", 0, 0, u"de_de", &out, 0);
        return Count(out.Get());
    });
}

// Argument 1: open repository; 0: closed (a connection per query).
BENCHMARK(BM_GetSubjects)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAges)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAttributes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAttributeValues)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEntities)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFacts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAssets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
