// The module loader: loading module libraries, selecting them by interface ids, and the module
// pass of a run, with real module libraries (tests/modules) copied into a temporary install.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "KOSCoreGlobals.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"
#include "KOSLoaderImpl.h"
#include "KOSRef.h"
#include "KOSRootImpl.h"
#include "TestObjects.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "modules/TestModuleIds.h"

namespace fs = std::filesystem;

namespace {

constexpr GUID kNobody = kpl::MakeGuid("{7E570000-0000-4000-8000-0000000000FF}");
const std::string kBuiltModules = std::string(KAVRA_TEST_BINARY_DIR) + "/tests/modules/system";

std::u16string U(const std::string& s) { return kpl::FromUtf8(s); }
std::string N(const char16_t* s) { return kpl::ToUtf8(s); }

bool Mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            return true;
    return false;
}

std::string NameOf(KOSModule* module)
{
    Held<KOSString> name;
    return module->GetName(name.out()) ? N(name->GetBuffer()) : std::string("?");
}

std::vector<std::string> Names(KOSList* list)
{
    std::vector<std::string> names;
    if (list == nullptr) return names;
    Held<KOSEnumeration> e;
    if (!list->GetEnumeration(e.out())) return names;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        names.push_back(NameOf(static_cast<KOSModule*>(item)));
    }
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

Held<KOSList> IdList(std::initializer_list<GUID> ids)
{
    Held<KOSList> list(KOSListImpl::Create());
    for (const GUID& id : ids) {
        Held<KOSData> data(KOSMakeIdData(id));
        list->AddTail(data.get());
    }
    return list;
}

// A temporary install (with a system folder) in which the test places copies of the built test
// modules, a root with the object factory and a call log that the modules write to, a loader,
// and a log that keeps every message.
class LoaderTest : public ::testing::Test {
protected:
    virtual uint32_t RootFlags() const { return 0; }

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "kos-loader-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // /proc/self/maps names files by their real path.
        temp = fs::canonical(tmpl).string();
        install = temp + "/install";
        system = install + "/system";
        fs::create_directories(system);
        savedLog = kcore::g_debug;
        log = new RecordingLog();
        kcore::g_debug = log;

        factory = KOSObjectFactoryImpl::Create();
        calls = KOSListImpl::Create();
        root = KOSRootImpl::Create(RootFlags());
        ASSERT_TRUE(factory && calls && root);
        root->RegisterService(&IID_KOSObjectFactory, factory);
        root->RegisterService(&kTestCallLogId, calls);
        loader = KOSLoaderImpl::Create(U(install).c_str());
        ASSERT_NE(loader, nullptr);
        loader->SetRoot(root);
        answers = temp + "/cache/module-answers";
        loader->SetAnswerFile(answers);
    }

    // A loader as a later run of a program makes it: the same install and answer file.
    void NewLoader()
    {
        KOSSafeRelease(loader);
        loader = KOSLoaderImpl::Create(U(install).c_str());
        ASSERT_NE(loader, nullptr);
        loader->SetRoot(root);
        loader->SetAnswerFile(answers);
    }

    // How often module `name` was loaded so far.
    size_t Loads(const std::string& name) const
    {
        const std::vector<std::string> all = Calls();
        return std::count(all.begin(), all.end(), "load " + name);
    }

    void TearDown() override
    {
        KOSSafeRelease(loader);
        // Module objects die with the root, before their libraries are freed below.
        KOSSafeRelease(root);
        KOSSafeRelease(calls);
        KOSSafeRelease(factory);
        FreeLibrariesLeftLoaded();
        kcore::g_debug = savedLog;
        KOSSafeRelease(log);
        std::error_code ec;
        fs::remove_all(temp, ec);
    }

    // A run leaves the libraries of activated modules loaded; free them so that every test starts
    // without them (A's private dependency in particular). Modules before their dependencies.
    void FreeLibrariesLeftLoaded()
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(temp, ec))
            if (e.is_regular_file()) files.push_back(e.path().string());
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
        });
        for (const std::string& file : files) {
            for (int i = 0; i < 64; ++i) {
                void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
                if (handle == nullptr) break;
                dlclose(handle);
                dlclose(handle);
            }
        }
    }

    // Copies built modules into the system folder; A comes with its folder of dependencies.
    void Install(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            fs::copy_file(kBuiltModules + "/" + name + ".so", system + "/" + name + ".so");
            if (std::string(name) == "A")
                fs::copy(kBuiltModules + "/A", system + "/A", fs::copy_options::recursive);
        }
    }

    std::string Path(const std::string& name) const { return system + "/" + name; }

    // The calls the modules reported, "<call> <module>".
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> texts;
        for (KOSInterface* item : calls->Items()) texts.push_back(N(static_cast<KOSString*>(item)->GetBuffer()));
        return texts;
    }

    // The calls module `name` received, a call repeated in a row counted once.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        std::vector<std::string> of;
        for (const std::string& call : Calls()) {
            if (call.size() <= name.size() + 1 || call.compare(call.size() - name.size() - 1, std::string::npos, " " + name) != 0)
                continue;
            std::string what = call.substr(0, call.size() - name.size() - 1);
            if (of.empty() || of.back() != what) of.push_back(what);
        }
        return of;
    }

    std::vector<std::string> LoaderMessages() const
    {
        std::vector<std::string> texts;
        for (const LogEntry& e : log->entries)
            if (e.source == "KOSLoaderImpl") texts.push_back(e.text);
        return texts;
    }

    std::vector<std::string> ActiveModules()
    {
        Held<KOSList> active;
        EXPECT_TRUE(root->GetModules(active.out(), 1));
        return Names(active.get());
    }

    // The stop of a run: the active modules are deactivated in reverse dependency order.
    void Deactivate()
    {
        Held<KOSList> active;
        ASSERT_TRUE(root->GetModules(active.out(), 1));
        EXPECT_TRUE(root->DeactivateModules(active.get(), 1));
    }

    std::string temp, install, system, answers;
    KOSDebug* savedLog = nullptr;
    RecordingLog* log = nullptr;
    KOSObjectFactoryImpl* factory = nullptr;
    KOSListImpl* calls = nullptr;
    KOSRootImpl* root = nullptr;
    KOSLoaderImpl* loader = nullptr;
};

TEST_F(LoaderTest, AnswersItsInterfaces)
{
    for (const GUID& id : {IID_KOSLoader, IID_KOSInterface}) {
        void* out = nullptr;
        EXPECT_TRUE(loader->QueryInterface(&id, &out));
        EXPECT_EQ(out, static_cast<KOSLoader*>(loader));
        loader->Release();
    }
    void* out = &out;
    EXPECT_FALSE(loader->QueryInterface(&IID_KOSRoot, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(LoaderTest, RunLoadsWhatTheWantedIdsNeedAndActivatesProvidersFirst)
{
    Install({"A", "B", "C", "D"});
    loader->ModulePass({kTestIdX}, true);

    EXPECT_EQ(ActiveModules(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Sorted(LoaderMessages()), (std::vector<std::string>{
                                            "Attempting to load the module in file /A.so...succeeded",
                                            "Attempting to load the module in file /B.so...succeeded",
                                            "Attempting to load the module in file /C.so...succeeded",
                                            "Attempting to load the module in file /D.so...failed",
                                        }));
    // A found its private dependency in system/A through its own run path and called into it.
    EXPECT_TRUE(Mapped(Path("A/libadep.so")));
    EXPECT_EQ(CallsOf("A"), (std::vector<std::string>{"load", "info", "provides", "adds", "init with adep"}));
    EXPECT_EQ(CallsOf("B"), (std::vector<std::string>{"load", "info", "provides", "adds", "init"}));
    // C was not selected: taken back and freed, never initialized. D yields no module: freed.
    EXPECT_EQ(CallsOf("C"), (std::vector<std::string>{"load", "info", "provides", "getinfo"}));
    EXPECT_FALSE(Mapped(Path("C.so")));
    EXPECT_FALSE(Mapped(Path("D.so")));

    Deactivate();
    std::vector<std::string> lifecycle;
    for (const std::string& call : Calls())
        if (call.rfind("init", 0) == 0 || call.rfind("uninit", 0) == 0) lifecycle.push_back(call);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"init B", "init with adep A", "uninit A", "uninit B"}));
    EXPECT_TRUE(ActiveModules().empty());
    // Libraries of modules that were active stay loaded after their deactivation.
    EXPECT_TRUE(Mapped(Path("A.so")));
    EXPECT_TRUE(Mapped(Path("B.so")));
}

struct PassCase {
    const char* name;
    std::vector<const char*> installed;
    bool systemFolder;
    uint32_t rootFlags;
    std::vector<GUID> wanted;
    bool resolve;
    std::vector<std::string> active;   // sorted
    std::vector<std::string> loaded;   // libraries mapped after the pass, sorted
};

class LoaderPassTest : public LoaderTest, public ::testing::WithParamInterface<PassCase> {
protected:
    uint32_t RootFlags() const override { return GetParam().rootFlags; }
};

TEST_P(LoaderPassTest, ActivatesTheSelectedModules)
{
    const PassCase& c = GetParam();
    if (!c.systemFolder) fs::remove(system);
    for (const char* name : c.installed) Install({name});
    loader->ModulePass(c.wanted, c.resolve);

    EXPECT_EQ(Sorted(ActiveModules()), c.active);
    std::vector<std::string> loaded;
    for (const char* name : c.installed)
        if (Mapped(Path(std::string(name) + ".so"))) loaded.push_back(name);
    EXPECT_EQ(loaded, c.loaded);
    Deactivate();
}

const PassCase kPassCases[] = {
    {"EveryModuleWithoutResolving", {"A", "B", "C", "D", "E", "S"}, true, 0, {}, false, {"A", "B", "C", "S"}, {"A", "B", "C", "S"}},
    {"NoWantedIdsLoadNothing", {"B", "C", "S"}, true, 0, {}, true, {}, {}},
    {"SystemProcessTakesItsModules", {"B", "C", "S"}, true, KOS_CORE_SYSTEM_PROCESS, {}, true, {"S"}, {"S"}},
    {"SystemProcessAddsTheWantedIds", {"B", "C", "S"}, true, KOS_CORE_SYSTEM_PROCESS, {kTestIdY}, true, {"B", "S"}, {"B", "S"}},
    {"WantedIdNobodyProvides", {"A", "B", "C"}, true, 0, {kNobody}, true, {}, {}},
    {"FailedInitializeIsUnloaded", {"B", "E"}, true, 0, {kTestIdY, kTestIdW}, true, {"B"}, {"B"}},
    // The root's ordering drops A (nobody provides Y); its library stays loaded.
    {"RequiredIdNobodyProvides", {"A", "C"}, true, 0, {kTestIdX}, true, {}, {"A"}},
    {"MissingSystemFolder", {}, false, 0, {kTestIdX}, true, {}, {}},
    {"MissingSystemFolderWithoutResolving", {}, false, 0, {}, false, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Loader, LoaderPassTest, ::testing::ValuesIn(kPassCases),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, FailedInitializeIsTakenBackAfterTheAttempt)
{
    Install({"E"});
    loader->ModulePass({kTestIdW}, true);
    EXPECT_EQ(CallsOf("E"), (std::vector<std::string>{"load", "info", "provides", "adds", "init", "getinfo"}));
    EXPECT_FALSE(Mapped(Path("E.so")));
}

TEST_F(LoaderTest, LoadModuleLogsAndHandsTheModuleItsRecord)
{
    Install({"B"});
    const std::string path = Path("B.so");
    KOSRef<KOSModule> module;
    ASSERT_TRUE(loader->LoadModule(U(path).c_str(), module.out()));
    ASSERT_TRUE(module);
    EXPECT_EQ(NameOf(module.get()), "B");

    ASSERT_EQ(log->entries.size(), 1u);
    const LogEntry& e = log->entries[0];
    EXPECT_EQ(e.source, "KOSLoaderImpl");
    EXPECT_EQ(e.line, 128u);
    EXPECT_EQ(e.function, "KOSLoaderImpl::LoadModule");
    EXPECT_EQ(e.level, KOS_LOG_PROGRESS);
    EXPECT_EQ(e.flags, KOS_LOG_RING);
    EXPECT_EQ(e.colour, 0u);
    EXPECT_EQ(e.object, static_cast<const void*>(loader));
    EXPECT_EQ(e.text, "Attempting to load the module in file /B.so...succeeded");

    KOS_MODULE_INFO* info = nullptr;
    ASSERT_TRUE(module->GetModuleInfo(&info));
    EXPECT_EQ(N(info->path), path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(info->moduleHandle, handle);
    if (handle != nullptr) dlclose(handle);

    EXPECT_TRUE(Mapped(path));
    EXPECT_TRUE(loader->UnloadModule(module.release()));
    EXPECT_FALSE(Mapped(path));
}

TEST_F(LoaderTest, LibrariesThatYieldNoModuleAreLoggedAndFreed)
{
    Install({"A", "D"});
    fs::copy_file(kBuiltModules + "/N.so", Path("N.so"));
    std::ofstream(Path("junk.so")) << "not a library";
    fs::create_directories(Path("bare"));
    fs::copy_file(kBuiltModules + "/A.so", Path("bare/A.so"));
    // The record holds 259 characters and the terminator: a longer path is refused, not cut.
    std::string padded = system + "/" + std::string(200, 'p');
    padded += "/" + std::string(259 - std::string("/B.so").size() - padded.size() - 1, 'q');
    fs::create_directories(padded);
    fs::copy_file(kBuiltModules + "/B.so", padded + "/B.so");
    fs::create_directories(padded + "x");
    fs::copy_file(kBuiltModules + "/B.so", padded + "x/B.so");
    ASSERT_EQ((padded + "/B.so").size(), 259u);

    struct Case {
        std::string path, fileName;
    } cases[] = {
        {Path("D.so"), "/D.so"},           // no KOSLoadModule
        {Path("N.so"), "/N.so"},           // KOSLoadModule sets no module
        {Path("junk.so"), "/junk.so"},     // not a library
        {Path("missing.so"), "/missing.so"},
        {Path("bare/A.so"), "/A.so"},      // its dependency is not in bare/A
        {padded + "x/B.so", "/B.so"},      // 260 characters
        {"B.so", "B.so"},                  // no separator: the whole path is named
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log->entries.clear();
        auto* module = reinterpret_cast<KOSModule*>(this); // must come back null
        EXPECT_FALSE(loader->LoadModule(U(c.path).c_str(), &module));
        EXPECT_EQ(module, nullptr);
        ASSERT_EQ(log->entries.size(), 1u);
        EXPECT_EQ(log->entries[0].line, 132u);
        EXPECT_EQ(log->entries[0].level, KOS_LOG_FAILURE);
        EXPECT_EQ(log->entries[0].text, "Attempting to load the module in file " + c.fileName + "...failed");
        EXPECT_FALSE(Mapped(c.path));
    }
    // The refused path never reached the library; one character less loads.
    EXPECT_TRUE(Calls().empty());
    KOSRef<KOSModule> module;
    EXPECT_TRUE(loader->LoadModule(U(padded + "/B.so").c_str(), module.out()));
    EXPECT_TRUE(loader->UnloadModule(module.release()));
}

TEST_F(LoaderTest, UnloadKeepsTheLibraryOfAModuleStillInUse)
{
    Install({"B", "C"});
    Held<KOSModule> b, c;
    ASSERT_TRUE(loader->LoadModule(U(Path("B.so")).c_str(), b.out()));
    ASSERT_TRUE(loader->LoadModule(U(Path("C.so")).c_str(), c.out()));

    // The caller's reference is consumed; another holder keeps the module and its code alive.
    b->AddRef();
    EXPECT_FALSE(loader->UnloadModule(b.get()));
    EXPECT_TRUE(Mapped(Path("B.so")));
    EXPECT_EQ(NameOf(b.get()), "B");

    Held<KOSList> list(KOSListImpl::Create());
    list->AddTail(b.get());
    list->AddTail(c.get());
    c.out();
    EXPECT_FALSE(loader->UnloadModules(list.get(), 1));
    EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(Mapped(Path("C.so")));
    EXPECT_TRUE(Mapped(Path("B.so")));

    b.out();
    EXPECT_TRUE(loader->UnloadModules(list.get(), 1));
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_FALSE(Mapped(Path("B.so")));
}

TEST_F(LoaderTest, LoadModulesTakesTheLibrariesDirectlyInTheFolder)
{
    Install({"A", "B", "C"});
    fs::copy_file(kBuiltModules + "/E.so", Path("E.SO"));
    fs::copy_file(kBuiltModules + "/S.so", Path("S.so.bak"));
    fs::create_directories(Path("folder.so"));
    fs::copy_file(kBuiltModules + "/S.so", Path("A/S.so"));

    Held<KOSList> list;
    ASSERT_TRUE(loader->LoadModules(U(system).c_str(), u"so", list.out(), 1));
    EXPECT_EQ(Sorted(Names(list.get())), (std::vector<std::string>{"A", "B", "C", "E"}));
    EXPECT_EQ(LoaderMessages().size(), 4u);
    EXPECT_TRUE(loader->UnloadModules(list.get(), 1));
    EXPECT_TRUE(list->IsEmpty());
    for (const char* file : {"A.so", "B.so", "C.so", "E.SO"}) EXPECT_FALSE(Mapped(Path(file))) << file;

    log->entries.clear();
    ASSERT_TRUE(loader->LoadModules(U(temp + "/missing").c_str(), u"so", list.out(), 1));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_TRUE(LoaderMessages().empty());
}

TEST_F(LoaderTest, ResolveModulesKeepsWhatTheWantedIdsNeed)
{
    Install({"A", "B", "C"});
    struct Case {
        const char* name;
        bool wanted;
        std::initializer_list<GUID> ids;
        std::vector<std::string> selected; // sorted; empty: null handed out
    } cases[] = {
        {"all without wanted ids", false, {}, {"A", "B", "C"}},
        {"X needs Y", true, {kTestIdX}, {"A", "B"}},
        {"Y alone", true, {kTestIdY}, {"B"}},
        {"Y and Z", true, {kTestIdY, kTestIdZ}, {"B", "C"}},
        {"nobody", true, {kNobody}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<KOSList> wanted = IdList(c.ids);
        auto* selected = reinterpret_cast<KOSList*>(this); // must be set
        ASSERT_TRUE(loader->ResolveModules(U(system).c_str(), u"so", c.wanted ? wanted.get() : nullptr, &selected, 1));
        Held<KOSList> held(selected);
        EXPECT_EQ(selected == nullptr, c.selected.empty());
        EXPECT_EQ(Sorted(Names(selected)), c.selected);
        EXPECT_EQ(KOSReadIdList(wanted.get()).size(), c.ids.size()); // the caller's list is not changed
        for (const char* name : {"A", "B", "C"}) {
            bool kept = std::find(c.selected.begin(), c.selected.end(), name) != c.selected.end();
            EXPECT_EQ(Mapped(Path(std::string(name) + ".so")), kept) << name;
        }
        if (selected != nullptr) {
            EXPECT_TRUE(loader->UnloadModules(selected, 1));
        }
    }
}

// A later run keeps a library whose module it asked before, and which provides none of the ids,
// unloaded; an id the module was never asked about, or a damaged answer file, loads it again.
TEST_F(LoaderTest, KeptAnswersLeaveLibrariesThatProvideNothingWantedUnloaded)
{
    Install({"A", "B", "C"});
    loader->ModulePass({kTestIdX}, true);
    ASSERT_EQ(ActiveModules(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Loads("C"), 1u);
    EXPECT_TRUE(fs::exists(answers));
    Deactivate();

    struct Run {
        const char* name;
        std::vector<GUID> wanted;
        bool damageTheFile;
        std::vector<std::string> active; // sorted
        size_t loadsOfC;                 // in this run
    } runs[] = {
        {"the same ids", {kTestIdX}, false, {"A", "B"}, 0},
        {"again", {kTestIdX}, false, {"A", "B"}, 0},
        {"an id C was never asked about", {kTestIdX, kTestIdZ}, false, {"A", "B", "C"}, 1},
        {"Z known now", {kTestIdZ}, false, {"C"}, 1},
        {"a damaged answer file", {kTestIdY}, true, {"B"}, 1},
        {"answers written again", {kTestIdY}, false, {"B"}, 0},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        if (run.damageTheFile) std::ofstream(answers, std::ios::trunc) << "kavra module answers 1\n1 2 x\n";
        NewLoader();
        const size_t before = Loads("C");
        loader->ModulePass(run.wanted, true);
        EXPECT_EQ(Sorted(ActiveModules()), run.active);
        EXPECT_EQ(Loads("C") - before, run.loadsOfC);
        Deactivate();
        // C's library is freed unless it was activated in this run or before.
        if (run.loadsOfC == 0 && Loads("C") == 1) {
            EXPECT_FALSE(Mapped(Path("C.so")));
        }
    }
}

// A library replaced since its answers were kept is asked again: here the file that provided
// nothing A needs now holds the module that provides A's required id.
TEST_F(LoaderTest, AReplacedLibraryIsAskedAgain)
{
    Install({"A", "C"});
    loader->ModulePass({kTestIdX}, true);
    EXPECT_TRUE(ActiveModules().empty()); // nobody provides Y, which A requires
    Deactivate();

    // A copy made in the same clock tick may reuse the inode and match in size: its time differs.
    const auto written = fs::last_write_time(Path("C.so"));
    fs::remove(Path("C.so"));
    fs::copy_file(kBuiltModules + "/B.so", Path("C.so"));
    fs::last_write_time(Path("C.so"), written - std::chrono::hours(1));
    NewLoader();
    loader->ModulePass({kTestIdX}, true);
    EXPECT_EQ(ActiveModules(), (std::vector<std::string>{"B", "A"}));
    Deactivate();
}

} // namespace
