// The module object: its registration of both recognizers and the binding of the engine library
// from the module's own folder, and nowhere else.
#include <dlfcn.h>

#include "InkReaderTest.h"

// Every library this test program asks to load, by the name it gave.
static std::vector<std::string> g_opened;

extern "C" void* dlopen(const char* file, int mode)
{
    static auto real = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && (mode & RTLD_NOLOAD) == 0) g_opened.emplace_back(file);
    return real(file, mode);
}

namespace {

bool OpenedAnEngine()
{
    for (const std::string& name : g_opened)
        if (name.find("inkengine") != std::string::npos) return true;
    return false;
}

TEST_F(InkReaderTest, RegistersBothRecognizersWithTheManagersIds)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(IsMapped(folder + "/inkengine.so"));
    struct {
        uint32_t kind;
        const char16_t* name;
    } expected[] = {{0, u"Handwriting Recognizer"}, {1, u"Shape Recognizer"}};
    for (const auto& e : expected) {
        KDKPtr<KOMInkRecognizer> recognizer = Recognizer(e.kind);
        ASSERT_TRUE(recognizer.IsValid()) << e.kind;
        EXPECT_EQ(recognizer->GetKind(), e.kind);
        KDKPtr<KOSString> name;
        ASSERT_TRUE(recognizer->GetName(&name));
        EXPECT_EQ(std::u16string(name->GetBuffer()), e.name);
        KDKPtr<KOMInkRecognizer> byId;
        ASSERT_TRUE(Manager()->GetRecognizer(recognizer->GetId(), &byId));
        EXPECT_EQ(byId.Get(), recognizer.Get()) << "the id is the manager's";
    }
    KDKPtr<KOSString> moduleName;
    ASSERT_TRUE(module->GetName(&moduleName));
    EXPECT_EQ(std::u16string(moduleName->GetBuffer()), u"Recognition");
    EXPECT_TRUE(module->ProvidesClass(&IID_KOMInkRecognizer));
    EXPECT_FALSE(module->ProvidesClass(&IID_KOMObjectFactory));
    KDKPtr<KOSList> required, provided;
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    EXPECT_EQ(required->GetCount(), 2u) << "the manager and the factory; the three systems are optional";
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 0));
    EXPECT_TRUE(provided->IsEmpty());

    KDKPtr<KOMInkRecognitionManager> manager = KIRModule().manager;
    ASSERT_TRUE(module->Uninitialize());
    initialized = false;
    KDKPtr<KOSList> left;
    EXPECT_FALSE(manager->GetRecognizers(0, &left, 0));
    EXPECT_FALSE(manager->GetRecognizers(1, &left, 0));
    EXPECT_FALSE(IsMapped(folder + "/inkengine.so"));
}

TEST_F(InkReaderTest, AnEngineLackingAnEntryPointIsUnloadedAndNothingStaysRegistered)
{
    EXPECT_FALSE(Start(KIR_SCRIPTED_ENGINE_PARTIAL));
    EXPECT_FALSE(IsMapped(folder + "/inkengine.so")) << "the library is unloaded again";
    EXPECT_FALSE(KIREngineLoaded());
    EXPECT_EQ(KIREngine.CreateEngine, nullptr);
    KDKPtr<KOMInkRecognitionManager> manager;
    KDKPtr<KOSInterface> service;
    ASSERT_TRUE(inkCore.root->GetService(&IID_KOMInkRecognitionManager, &service));
    service->QueryInterface(&IID_KOMInkRecognitionManager, reinterpret_cast<void**>(&manager));
    KDKPtr<KOSList> left;
    EXPECT_FALSE(manager->GetRecognizers(0, &left, 0));
    EXPECT_FALSE(manager->GetRecognizers(1, &left, 0));
}

// The install has no system/inkreader folder: the engine is looked for nowhere else, neither by a
// bare name nor at the file system's root.
TEST_F(InkReaderTest, WithoutTheModulesFolderNoLibraryIsTried)
{
    ASSERT_TRUE(KIRModuleFolder().empty());
    g_opened.clear();
    initialized = module->Initialize();
    EXPECT_FALSE(initialized);
    EXPECT_FALSE(OpenedAnEngine()) << (g_opened.empty() ? "" : g_opened.back());
    EXPECT_FALSE(KIRLoadEngine(u""));
    EXPECT_FALSE(KIRLoadEngine(u"inkreader")) << "a relative folder is no folder of the install";
    EXPECT_FALSE(OpenedAnEngine());
}

} // namespace
