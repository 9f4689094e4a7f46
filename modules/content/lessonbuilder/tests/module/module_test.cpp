// The activity wizard module made from its library in the test's own install, on a core with the
// window, graphics, object model, multimedia, help and content model modules: what it tells the
// loader, what its start registers and its stop takes away, a start without the repository
// manager or the help system, and the factory's wizard windows. Then the shipped templates: the
// wizard manager lists them and each one's description and page read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KICLessonCommon.h"
#include "PumpMessages.h"
#include "RecordingLog.h"
#include "StagedModule.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityWizard.h"
#include "kic/KICActivityWizardMgr.h"
#include "kic/KICRepository.h"
#include "kic/KICTemplateInfo.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"
#include "kos/KOSIO.h"
#include "kos/KOSResource.h"
#include "kpl/text.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

namespace fs = std::filesystem;

HeadlessTestCore g_core;

class ModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_core.Start("lessonmodule", 54000,
                     {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so"}, 2,
                     {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                      IID_KGSGraphicsManager, IID_KOMObjectFactory, IID_KOMSerializerManager, IID_KMSMultimediaFactory,
                      IID_KDKHelpService, IID_KICRepositoryManager},
                     [](TemporaryInstall& install) {
                         fs::create_directories(install.Install() + "/help");
                         fs::copy(std::string(KAVRA_STAGE_DIR) + "/system/mediakit", install.Install() + "/system/mediakit",
                                  fs::copy_options::recursive);
                         fs::copy(std::string(KAVRA_STAGE_DIR) + "/system/lessonbuilder",
                                  install.Install() + "/system/lessonbuilder", fs::copy_options::recursive);
                     });
        // Into the install only now, so that the core's loader never starts it: the tests make it by hand.
        fs::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/lessonbuilder.so",
                      g_core.install->Install() + "/system/lessonbuilder.so");
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        g_core.Stop();
    }
};
const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);
    return true;
}();

std::vector<GUID> Ids(KOSList* list)
{
    std::vector<GUID> ids;
    for (KOSData* id : KICElements<KOSData>(list)) ids.push_back(*static_cast<const GUID*>(id->GetBuffer()));
    return ids;
}

std::string Text(KOSString* text) { return text != nullptr ? kpl::ToUtf8(text->GetBuffer()) : std::string(); }

bool Registered(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    return g_core.root->GetService(&id, &service) && service.IsValid();
}

class LessonModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_core.root, nullptr);
        load = StagedModuleEntry(g_core.install->Install(), "lessonbuilder.so");
        ASSERT_NE(load, nullptr) << dlerror();
        ASSERT_TRUE(load(g_core.root, &module));
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        KDKConnectCore(g_core.root, nullptr);
        PumpWindowMessages(20);
    }
    // Initialize with the root's service `id` taken away for the call (put back after).
    bool InitializeWithout(const GUID& id)
    {
        KDKPtr<KOSInterface> service;
        EXPECT_TRUE(g_core.root->GetService(&id, &service));
        EXPECT_TRUE(g_core.root->UnregisterService(&id));
        const bool ok = module->Initialize();
        KDKConnectCore(g_core.root, nullptr);
        EXPECT_TRUE(g_core.root->RegisterService(&id, service.Get()));
        return ok;
    }
    KDKPtr<KICActivityWizardFactory> Factory()
    {
        KDKPtr<KICActivityWizardFactory> factory;
        factory.Attach(KICRootActivityWizardFactory(g_core.root));
        return factory;
    }

    KOSLoadModuleProc load = nullptr;
    KOSModule* module = nullptr;
};

TEST_F(LessonModuleTest, TellsTheLoaderItsNameAndIds)
{
    KDKConnectCore(g_core.root, nullptr);
    KDKPtr<KOSString> name, description;
    ASSERT_TRUE(module->GetName(&name));
    ASSERT_TRUE(module->GetDescription(&description));
    EXPECT_EQ(Text(name.Get()), "Activity Wizard");
    EXPECT_EQ(Text(description.Get()), "This module contains the Activity Wizard.");

    KDKPtr<KOSList> provided, required, optional;
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 0));
    EXPECT_EQ(Ids(provided.Get()), std::vector<GUID>{IID_KICActivityWizardFactory});
    ASSERT_TRUE(module->GetOptionalInterfaces(&optional, 0));
    EXPECT_EQ(optional->GetCount(), 0u);
    // The four systems' ids (help among them), then the four services, in this order.
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    const std::vector<GUID> ids = Ids(required.Get());
    ASSERT_GT(ids.size(), 4u);
    for (const GUID& system : {IID_KGSGraphicsFactory, IID_KWSWindowFactory, IID_KMSMultimediaFactory, IID_KDKHelpService})
        EXPECT_NE(std::find(ids.begin(), ids.end() - 4, system), ids.end() - 4);
    EXPECT_EQ(std::vector<GUID>(ids.end() - 4, ids.end()),
              (std::vector<GUID>{IID_KICRepositoryFactory, IID_KOMSerializerManager, IID_KOMObjectFactory,
                                 IID_KOSResourceFactory}));
}

TEST_F(LessonModuleTest, StartRegistersTheFactoryAndStopTakesItAway)
{
    ASSERT_FALSE(Registered(IID_KICActivityWizardFactory));
    ASSERT_TRUE(module->Initialize());
    KDKConnectCore(g_core.root, nullptr);
    KDKPtr<KICActivityWizardFactory> factory = Factory();
    ASSERT_TRUE(factory.IsValid());
    // Only the KOSInterface id is answered, with a reference.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(factory->QueryInterface(&IID_KICActivityWizardFactory, &out));
    EXPECT_EQ(out, nullptr);
    KDKPtr<KOSInterface> self;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&self)));
    EXPECT_EQ(self.Get(), static_cast<KOSInterface*>(factory.Get()));

    // Two windows, distinct; each answers KOSInterface, has no page before a run and lets go of
    // its steps.
    KDKPtr<KICActivityWizardWindow> a, b;
    ASSERT_TRUE(factory->CreateWizardWindow(&a));
    ASSERT_TRUE(factory->CreateWizardWindow(&b));
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    EXPECT_NE(a.Get(), b.Get());
    KDKPtr<KOSInterface> asInterface;
    EXPECT_TRUE(a->QueryInterface(&IID_KOSInterface, reinterpret_cast<void**>(&asInterface)));
    KDKPtr<KOMDocumentObject> page;
    EXPECT_FALSE(a->GetActivityPage(&page));
    EXPECT_FALSE(page.IsValid());
    EXPECT_TRUE(a->ResetSteps());
    // Runs that cannot start give 2 at once, without a window: an unknown mode, editing or
    // updating without the saved activity.
    for (uint32_t mode : {3u, KIC_WIZARD_EDIT, KIC_WIZARD_REFRESH})
        EXPECT_EQ(b->Run(nullptr, mode, nullptr), KIC_WIZARD_CANCELLED) << mode;
    a.Release();
    b.Release();
    factory.Release();

    EXPECT_TRUE(module->Uninitialize());
    KDKConnectCore(g_core.root, nullptr);
    EXPECT_FALSE(Registered(IID_KICActivityWizardFactory));
    // The manager's registration is the content model module's.
    EXPECT_TRUE(Registered(IID_KICRepositoryManager));
}

TEST_F(LessonModuleTest, AStartWithoutARequiredServiceFailsAndRegistersNothing)
{
    // The modules made here log into a recording log that stands in for the root's.
    KDKPtr<KOSInterface> coreLog;
    ASSERT_TRUE(g_core.root->GetService(&IID_KOSDebug, &coreLog));
    KDKPtr<RecordingLog> log;
    log.Attach(new RecordingLog());
    ASSERT_TRUE(g_core.root->UnregisterService(&IID_KOSDebug));
    ASSERT_TRUE(g_core.root->RegisterService(&IID_KOSDebug, log.Get()));
    struct Case {
        const char* name;
        const GUID* missing;
        const char* logged;
    } const cases[] = {{"repository manager", &IID_KICRepositoryManager, nullptr},
                       {"help system", &IID_KDKHelpService, "Module initialization failed (Failed loading help system)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused module stays refused (the SDK's rule): each start is a new module object.
        module->Release();
        module = nullptr;
        ASSERT_TRUE(load(g_core.root, &module));
        log->entries.clear();
        EXPECT_FALSE(InitializeWithout(*c.missing));
        EXPECT_FALSE(Registered(IID_KICActivityWizardFactory));
        std::vector<std::string> texts;
        for (const LogEntry& entry : log->entries) texts.push_back(entry.text);
        if (c.logged != nullptr) EXPECT_NE(std::find(texts.begin(), texts.end(), c.logged), texts.end());
        else EXPECT_TRUE(texts.empty()) << texts.front();
        EXPECT_TRUE(module->Uninitialize());
        KDKConnectCore(g_core.root, nullptr);
        EXPECT_FALSE(Registered(IID_KICActivityWizardFactory));
        EXPECT_TRUE(Registered(*c.missing));
    }
    module->Release();
    module = nullptr;
    EXPECT_TRUE(g_core.root->UnregisterService(&IID_KOSDebug));
    EXPECT_TRUE(g_core.root->RegisterService(&IID_KOSDebug, coreLog.Get()));
    // Once the services are there again, a start succeeds.
    ASSERT_TRUE(load(g_core.root, &module));
    EXPECT_TRUE(module->Initialize());
    KDKConnectCore(g_core.root, nullptr);
    EXPECT_TRUE(Registered(IID_KICActivityWizardFactory));
}

// The shipped templates, through the manager as the define step lists them.
class ShippedTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_core.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(g_core.root, u"lessonbuilder.krf"));
        manager.Attach(new KICActivityWizardMgr(nullptr));
    }
    void TearDown() override { manager.Release(); }

    // The layer objects' bounds of the template page packed in `path`, through the "ink" reader.
    static std::vector<KOSRECT> PageObjects(const KDKString& path)
    {
        std::vector<KOSRECT> bounds;
        KDKPtr<KOSZipFileIO> zip;
        std::string page;
        if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip->Open(path.GetBuffer(), KOS_IO_READ) ||
            !zip->OpenEntry(u"page.ink"))
            return bounds;
        char buffer[4096];
        uint32_t done = 0;
        while (zip->Read(buffer, 1, sizeof buffer, &done) && done > 0) page.append(buffer, done);
        zip->CloseEntry();
        zip->Close();
        const std::string file = g_core.install->Root() + "/tmp/page.ink";
        {
            std::ofstream out(file, std::ios::binary);
            out << page;
        }
        KDKPtr<KOMSerializerManager> serializers;
        KDKPtr<KOMSerializer> native;
        KDKPtr<KOSList> documents;
        KDKPtr<KOMDocumentObject> document;
        KDKPtr<KOMPageObject> current;
        KDKPtr<KOMLayerObject> layer;
        if (g_core.root->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers)) &&
            serializers->GetSerializer(u"ink", &native) && KDKObjectFactory->CreateList(&documents) &&
            native->Load(documents.Get(), kpl::FromUtf8(file).c_str(), nullptr, nullptr, 1) == 0) {
            KOSInterface* first = nullptr;
            if (documents->GetHead(&first) && first != nullptr)
                first->QueryInterface(&IID_KOMDocumentObject, reinterpret_cast<void**>(&document));
        }
        fs::remove(file);
        if (!document.IsValid() || !document->GetCurrentPage(&current) || !current->GetCurrentLayer(&layer))
            return bounds;
        for (uint32_t i = 0; i < layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> object;
            KOSRECT r{};
            if (layer->GetChild(i, &object)) object->GetBoundingRect(&r);
            bounds.push_back(r);
        }
        return bounds;
    }

    KDKPtr<KICActivityWizardMgr> manager;
};

TEST_F(ShippedTemplatesTest, TheManagerListsAndReadsBoth)
{
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> templates;
    ASSERT_TRUE(manager->AvailableTemplates(templates));
    ASSERT_EQ(templates.GetCount(), 2u);
    struct Expected {
        const char* caption;
        const char* file;
        uint32_t topics;
        size_t objects;
    } const expected[] = {{"Two Groups", "sort-one-topic.kwt", 1, 5}, {"Two Topics", "sort-two-topics.kwt", 2, 9}};
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < 2; ++i) {
        const KIC_DEFINE_ACTIVITY_DATA entry = templates.GetAt(i);
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(kpl::ToUtf8(entry.Caption.GetBuffer()), expected[i].caption);
        EXPECT_EQ(entry.Enabled, 1);
        EXPECT_TRUE(entry.ShownImage.IsValid());
        auto* info = static_cast<KICTemplateInfo*>(entry.Template.Get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(fs::path(kpl::ToUtf8(info->GetPath().GetBuffer())).filename(), expected[i].file);
        EXPECT_EQ(kpl::ToUtf8(info->GetType().GetBuffer()), "Sorting");
        EXPECT_FALSE(info->GetDescription().IsEmpty());
        EXPECT_FALSE(info->GetObjective().IsEmpty());
        EXPECT_EQ(kpl::ToUtf8(info->GetChoicePoolIndexText().GetBuffer()), "0");
        ids.push_back(kpl::ToUtf8(info->GetId().GetBuffer()));
        EXPECT_EQ(ids.back().size(), 38u);
        ASSERT_EQ(info->GetTopicCount(), expected[i].topics);
        // Every object the description names is on the page, and each area lies below its caption
        // (a column) or right of it (a row of the two-topic grid), never over it.
        const std::vector<KOSRECT> objects = PageObjects(info->GetPath());
        ASSERT_EQ(objects.size(), expected[i].objects);
        for (uint32_t t = 0; t < info->GetTopicCount(); ++t) {
            const KIC_TOPIC_DATA topic = info->GetTopic(t);
            ASSERT_EQ(topic.Categories.GetCount(), 2u);
            for (uint32_t c = 0; c < 2; ++c) {
                const KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
                const uint16_t caption = category.CaptionObjectIndex, area = category.AreaObjectIndex;
                ASSERT_LT(caption, objects.size());
                ASSERT_LT(area, objects.size());
                EXPECT_NE(caption, 0);
                EXPECT_NE(area, caption);
                EXPECT_TRUE(objects[area].top >= objects[caption].bottom || objects[area].left >= objects[caption].right)
                    << "category " << c << " of topic " << t;
            }
        }
    }
    EXPECT_NE(ids[0], ids[1]);
}

// The define step shows a subject only with a caption and a tile from the module's tables: every
// subject the content importer knows has both (the shipped starter pack brings Math and Science).
TEST_F(ShippedTemplatesTest, EverySubjectOfTheContentHasACaptionAndATile)
{
    const struct {
        const char16_t* key;
        const char* caption;
    } subjects[] = {{u"SCIENCE", "Science"},
                    {u"MATH", "Math"},
                    {u"SOCIAL_STUDIES", "Social Studies"},
                    {u"MUSIC_AND_ARTS", "Music and Arts"},
                    {u"ENGLISH_LANGUAGE", "English Language"}};
    ASSERT_TRUE(KDKConnectGraphics());
    const struct Disconnect {
        ~Disconnect() { KDKDisconnectGraphics(); }
    } disconnect;
    for (const auto& subject : subjects) {
        SCOPED_TRACE(subject.caption);
        const char16_t* caption = KDKGetString(subject.key);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(kpl::ToUtf8(caption), subject.caption);
        KDKPtr<KGSImage> tile;
        EXPECT_TRUE(KDKGetImage(subject.key, &tile));
        EXPECT_TRUE(tile.IsValid());
    }
}

} // namespace
