// The core library as a program sees it: loaded by path, CreateCore, the root's services, runs.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kos/KOSCore.h"
#include "kos/KOSObjectFactory.h"
#include "TestObjects.h"

namespace {

const std::string kCoreLibrary = std::string(KAVRA_STAGE_DIR) + "/libkavracore.so";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = dlopen(kCoreLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(handle, "CreateCore"));
        ASSERT_NE(createCore, nullptr);
    }
    void TearDown() override
    {
        if (handle) dlclose(handle);
    }

    void* handle = nullptr;
    KOSCreateCoreProc createCore = nullptr;
};

TEST_F(CoreTest, OneCorePerProcessAndItsRootHandsOutTheObjectFactory)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    KOSCore* again = createCore(1); // flags of a second call are ignored
    EXPECT_EQ(again, core);
    KOSRoot* root = core->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFlags(), 2u);

    KOSInterface* service = nullptr;
    ASSERT_TRUE(root->GetService(&IID_KOSObjectFactory, &service));
    auto* factory = static_cast<KOSObjectFactory*>(service);
    KOSString* s = nullptr;
    ASSERT_TRUE(factory->CreateString(u"hello", &s));
    EXPECT_EQ(s->GetLength(), 5u);
    s->Release();
    factory->Release();

    void* query = nullptr;
    EXPECT_TRUE(core->QueryInterface(&IID_KOSCore, &query));
    EXPECT_EQ(core->Release(), 2u); // the query's reference
    root->Release();
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(core->Release(), 0u);

    // After the last release a new core is built.
    KOSCore* fresh = createCore(2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Release(), 0u);
}

struct Recorder {
    std::vector<uintptr_t> codes;
    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
    {
        EXPECT_EQ(kind, KOS_APP_KIND_CORE_NOTIFICATION);
        static_cast<Recorder*>(context)->codes.push_back(message->code);
        return true;
    }
};

TEST_F(CoreTest, RunNotifiesTheStartAndStopSequences)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    struct Case {
        uint32_t flags;
        std::vector<uintptr_t> start, stop;
    } cases[] = {
        {0, {0, 2, 6, 10}, {1, 3, 7, 11}},
        {KOS_START_SERVICES, {0, 2, 6, 4, 8, 10}, {1, 5, 9, 3, 7, 11}},
    };
    for (const Case& c : cases) {
        Recorder r;
        ASSERT_TRUE(core->StartDefault(c.flags, &Recorder::Callback, &r));
        EXPECT_EQ(r.codes, c.start);
        EXPECT_FALSE(core->Start(c.flags, &Recorder::Callback, &r, nullptr, 0)); // already active
        EXPECT_EQ(r.codes, c.start);
        r.codes.clear();
        EXPECT_TRUE(core->Stop());
        EXPECT_EQ(r.codes, c.stop);
        EXPECT_FALSE(core->Stop());
    }
    EXPECT_EQ(core->Release(), 0u);
}

TEST(CoreLibrary, ExportsOnlyCreateCore)
{
    std::string command = "nm -D --defined-only '" + kCoreLibrary + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    std::vector<std::string> ours;
    bool sawCreateCore = false;
    while (fgets(line, sizeof line, pipe.get())) {
        std::string symbol(line);
        symbol = symbol.substr(symbol.rfind(' ') + 1);
        symbol.erase(symbol.find_last_not_of("\n") + 1);
        if (symbol == "CreateCore") {
            sawCreateCore = true;
            continue;
        }
        // The C++ library's own unique template statics may appear; nothing of ours may.
        if (symbol.rfind("_ZNSt", 0) == 0 || symbol.rfind("_ZSt", 0) == 0) continue;
        ours.push_back(symbol);
    }
    EXPECT_TRUE(sawCreateCore);
    EXPECT_TRUE(ours.empty()) << "unexpected export: " << ours.front();
}

} // namespace
