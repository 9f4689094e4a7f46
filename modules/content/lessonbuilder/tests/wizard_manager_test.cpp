// The wizard manager over the local repository with the sample pack: the subjects it lists (text
// and picture from the module's tables), the age ranges, the template folder scan and its order,
// the pool sizes, the current step, the shuffle and the locale id; and without a repository.
#include <filesystem>

#include "RepositoryTest.h"
#include "TemplatePackage.h"
#include "kdk/KDKModule.h"
#include "kic/KICActivityWizardMgr.h"
#include "kos/KOSFileSystem.h"

namespace {

constexpr char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// A resource.xml with strings and images (each image the one-pixel picture "images/p.png").
std::string Package(const std::map<std::string, std::string>& strings, const std::vector<std::string>& images)
{
    std::string xml = ResourceXml(strings);
    std::string table = "  <IMAGETABLE>\n";
    for (const auto& name : images) table += "    <IMAGE NAME=\"" + name + "\" FILE=\"images/p.png\"/>\n";
    table += "  </IMAGETABLE>\n";
    return xml.insert(xml.find("</RESOURCE>"), table);
}

class WizardManagerTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        const std::string pack = folder + "/sample.zip";
        ASSERT_EQ(RunCommandStatus("python3 " + std::string(KAVRA_SAMPLE_PACK) + " '" + pack + "'"), 0);
        ASSERT_TRUE(ImportPack(pack)) << Logged();
        ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICRepositoryManager,
                                                            reinterpret_cast<KOSInterface**>(&repositories)));
        repositories->AddRepository(static_cast<KICRepository*>(repository.Get()));
        KICWizardRepositoryManager() = repositories;
        // The module's own tables: both subjects have a text, only SCIENCE a picture.
        const std::string module = folder + "/lessonbuilder.krf";
        ASSERT_TRUE(WriteZip(module, {{"resource.xml", Package({{"SCIENCE", "Science"},
                                                                 {"ENGLISH_LANGUAGE", "English"},
                                                                 {"STR_AGE_RANGE_0", "5-7"},
                                                                 {"STR_AGE_RANGE_3", "14-17"}},
                                                                {"SCIENCE", "IMAGE_AGE_RANGE_0",
                                                                 "IMAGE_DISABLED_AGE_RANGE_0"})},
                                      {"images/p.png", std::string(kPng, sizeof kPng - 1)}}));
        KDKPtr<KOSResourceFactory> resources;
        ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KOSResourceFactory,
                                                            reinterpret_cast<KOSInterface**>(&resources)));
        ASSERT_TRUE(resources->OpenResource(kpl::FromUtf8(module).c_str(), KOS_RESOURCE_DOCUMENT, &moduleResource));
        KDKPtr<KOSResourceProperty> strings, images;
        ASSERT_TRUE(moduleResource->GetProperty(KOS_RESOURCE_STRINGTABLE, &strings));
        ASSERT_TRUE(moduleResource->GetProperty(KOS_RESOURCE_IMAGETABLE, &images));
        KDKModuleStringTable = static_cast<KOSStringTable*>(strings.Get());
        KDKImageTable = static_cast<KGSImageTable*>(images.Get());
        manager.Attach(new KICActivityWizardMgr(nullptr));
    }
    void TearDown() override
    {
        manager.Release();
        KDKModuleStringTable.Release();
        KDKImageTable.Release();
        KICWizardRepositoryManager().Release();
        if (repositories.IsValid()) repositories->RemoveRepository(static_cast<KICRepository*>(repository.Get()));
        RepositoryTest::TearDown();
    }
    static std::string Captions(const KDKArray<KIC_DEFINE_ACTIVITY_DATA>& entries)
    {
        std::string out;
        for (uint32_t i = 0; i < entries.GetCount(); ++i)
            out += (i == 0 ? "" : ",") + U8(entries.GetAt(i).Caption.GetBuffer());
        return out;
    }
    // Writes a template package into the module's templates folder.
    void AddTemplate(const std::string& file, const std::string& type, const std::string& name, bool disabled)
    {
        // The install's system folder of the test core, made for the test.
        KDKPtr<KOSFileSystem> files;
        KDKPtr<KOSString> base;
        ASSERT_TRUE(KDKSystem->GetFileSystem(&files) && files->ChangeDirectory(KOS_FOLDER_BASE) &&
                    files->GetCurrentDirectory(&base));
        ASSERT_EQ(U8(base.Get()).rfind(ContentTestCore::Get().folder, 0), 0u) << U8(base.Get());
        std::filesystem::create_directories(U8(base.Get()) + "/system/lessonbuilder/templates");
        const std::string templates = kpl::ToUtf8(manager->GetTemplatesFolder().GetBuffer());
        ASSERT_FALSE(templates.empty());
        std::vector<std::string> images{"PREVIEW"};
        if (disabled) images.push_back("DISABLED");
        ASSERT_TRUE(WriteZip(templates + file,
                             {{"resource.xml", Package({{"STR_NAME", name}, {"STR_TYPE", type}}, images)},
                              {"images/p.png", std::string(kPng, sizeof kPng - 1)},
                              {"template.xml", std::string("<T><NAME>STR_NAME</NAME><TYPE>STR_TYPE</TYPE>") +
                                                   "<PREVIEW_IMAGE>PREVIEW</PREVIEW_IMAGE>" +
                                                   (disabled ? "<DISABLED_IMAGE>DISABLED</DISABLED_IMAGE>" : "") +
                                                   "</T>"}}));
    }

    KDKPtr<KICRepositoryManager> repositories;
    KDKPtr<KOSResource> moduleResource;
    KDKPtr<KICActivityWizardMgr> manager;
};

TEST_F(WizardManagerTest, SubjectsNeedATextAndAPicture)
{
    ASSERT_NE(manager->DataService(), nullptr);
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> subjects;
    ASSERT_TRUE(manager->AvailableSubjects(subjects));
    ASSERT_EQ(subjects.GetCount(), 1u);
    const KIC_DEFINE_ACTIVITY_DATA science = subjects.GetAt(0);
    EXPECT_EQ(U8(science.Caption.GetBuffer()), "Science");
    EXPECT_EQ(U8(science.Key.GetBuffer()), "SCIENCE");
    EXPECT_TRUE(science.ShownImage.IsValid());
    EXPECT_EQ(science.Available, 1);
}

TEST_F(WizardManagerTest, AgeRanges)
{
    struct Case {
        uint32_t age, range;
    } cases[] = {{3, 4}, {4, 4}, {5, 0}, {6, 0}, {7, 0}, {8, 1}, {9, 1}, {11, 2}, {13, 2}, {14, 3}, {15, 3}, {40, 3}};
    for (const Case& c : cases) EXPECT_EQ(KICActivityWizardMgr::AgeRange(c.age), c.range) << c.age;

    KDKArray<KIC_DEFINE_ACTIVITY_DATA> ranges;
    ranges.Add(KIC_DEFINE_ACTIVITY_DATA());
    EXPECT_FALSE(manager->AvailableAgeRanges(u"", ranges));
    EXPECT_EQ(ranges.GetCount(), 1u);
    // The sample's science facts cover ages 5 to 17: every range is available.
    ASSERT_TRUE(manager->AvailableAgeRanges(u"SCIENCE", ranges));
    ASSERT_EQ(ranges.GetCount(), 4u);
    EXPECT_EQ(Captions(ranges), "5-7,,,14-17");
    for (const auto& entry : KICValues(ranges)) EXPECT_EQ(entry.Available, 1);
    EXPECT_EQ(KICValues(ranges.GetAt(3).Ages), (std::vector<uint32_t>{14, 15, 16, 17}));
    EXPECT_EQ(KICValues(ranges.GetAt(0).Ages), (std::vector<uint32_t>{5, 6, 7}));
    // The available picture for range 0, the disabled one for none.
    EXPECT_TRUE(ranges.GetAt(0).ShownImage.IsValid());
    ASSERT_TRUE(manager->GetAgeRanges(ranges));
    EXPECT_EQ(ranges.GetCount(), 4u);
    EXPECT_EQ(ranges.GetAt(0).Available, 0);
    EXPECT_TRUE(ranges.GetAt(0).ShownImage.IsValid());
    EXPECT_FALSE(ranges.GetAt(1).ShownImage.IsValid());
}

TEST_F(WizardManagerTest, PoolSizesStepsAndLocale)
{
    struct Case {
        uint32_t age, pool, distractors;
    } cases[] = {{12, 12, 4}, {11, 12, 4}, {17, 12, 4}, {10, 6, 2}, {8, 6, 2}, {4, 6, 2}, {40, 6, 2}};
    for (const Case& c : cases) {
        uint32_t pool = 0, distractors = 0;
        KICActivityWizardMgr::PoolSizes(c.age, pool, distractors);
        EXPECT_EQ(pool, c.pool) << c.age;
        EXPECT_EQ(distractors, c.distractors) << c.age;
    }
    EXPECT_TRUE(manager->SetCurrentStep(3));
    EXPECT_FALSE(manager->SetCurrentStep(4));
    EXPECT_EQ(manager->GetCurrentStep(), 3u);
    EXPECT_EQ(U8(KICWizardLocale(u"en_us_x").GetBuffer()), "en_us");
    EXPECT_EQ(U8(KICWizardLocale(u"fr_fr").GetBuffer()), "fr_fr");
    EXPECT_LE(manager->GetLocale()->GetLength(), 5u);
    manager->SetTitle(nullptr);
    manager->SetTitle(u"Edit");
    manager->SetTitle(nullptr);
    EXPECT_EQ(U8(manager->GetTitle()->GetBuffer()), "Edit");

    KDKArray<uint32_t> a, b;
    EXPECT_TRUE(KICActivityWizardMgr::CompareAgeLists(a, b));
    a.Add(5u);
    a.Add(6u);
    b.Add(6u);
    b.Add(5u);
    EXPECT_FALSE(KICActivityWizardMgr::CompareAgeLists(a, b));
    b.Clear();
    b.Add(5u);
    EXPECT_FALSE(KICActivityWizardMgr::CompareAgeLists(a, b));
    b.Add(6u);
    EXPECT_TRUE(KICActivityWizardMgr::CompareAgeLists(a, b));
}

TEST_F(WizardManagerTest, TemplatesByTypeAndName)
{
    AddTemplate("a.kwt", "Sort", "Animals", true);
    AddTemplate("b.kwt", "Match", "Zoo", false);
    // Not a zip: left out.
    std::ofstream(kpl::ToUtf8(manager->GetTemplatesFolder().GetBuffer()) + "c.kwt") << "not a zip";
    // A package without a readable description: still listed, with empty texts.
    ASSERT_TRUE(WriteZip(kpl::ToUtf8(manager->GetTemplatesFolder().GetBuffer()) + "d.kwt",
                         {{"template.xml", "<T><NAME>broken</T>"}}));
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> templates;
    ASSERT_TRUE(manager->AvailableTemplates(templates));
    EXPECT_EQ(Captions(templates), ",Zoo,Animals");
    EXPECT_EQ(templates.GetAt(0).Enabled, 1);
    EXPECT_FALSE(templates.GetAt(0).ShownImage.IsValid());
    const KIC_DEFINE_ACTIVITY_DATA zoo = templates.GetAt(1), animals = templates.GetAt(2);
    EXPECT_EQ(zoo.Enabled, 1);
    EXPECT_EQ(zoo.ShownImage.Get(), zoo.PreviewImage.Get());
    EXPECT_TRUE(zoo.PreviewImage.IsValid());
    EXPECT_EQ(animals.Enabled, 0);
    EXPECT_TRUE(animals.DisabledImage.IsValid());
    EXPECT_EQ(animals.ShownImage.Get(), animals.DisabledImage.Get());
    auto* info = static_cast<KICTemplateInfo*>(animals.Template.Get());
    EXPECT_EQ(U8(info->GetPath().GetBuffer()), kpl::ToUtf8(manager->GetTemplatesFolder().GetBuffer()) + "a.kwt");
    std::filesystem::remove_all(kpl::ToUtf8(manager->GetTemplatesFolder().GetBuffer()));
}

TEST_F(WizardManagerTest, ShuffleKeepsTheItems)
{
    KDKPtr<KOSList> empty = MakeList({});
    EXPECT_FALSE(KICActivityWizardMgr::ShuffleCollection(empty.Get()));
    EXPECT_FALSE(KICActivityWizardMgr::ShuffleCollection(nullptr));
    std::vector<KDKPtr<KICItem>> made;
    std::vector<KOSInterface*> items;
    for (int i = 0; i < 8; ++i) {
        made.push_back(MakeItem(i + 1, KIC_ITEM_TYPE_ENTITY, "E" + std::to_string(i)));
        items.push_back(made.back().Get());
    }
    KDKPtr<KOSList> list = MakeList(items);
    ASSERT_TRUE(KICActivityWizardMgr::ShuffleCollection(list.Get()));
    std::vector<KOSInterface*> after = KICElements<KOSInterface>(list.Get());
    EXPECT_NE(after, items);
    std::sort(after.begin(), after.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(after, items);
    KDKPtr<KOSList> one = MakeList({made[0].Get()});
    ASSERT_TRUE(KICActivityWizardMgr::ShuffleCollection(one.Get()));
    EXPECT_EQ(KICElements<KOSInterface>(one.Get()), std::vector<KOSInterface*>{made[0].Get()});
}

TEST_F(WizardManagerTest, WithoutRepositoryNothingIsOffered)
{
    KICWizardRepositoryManager().Release();
    KDKPtr<KICActivityWizardMgr> bare;
    bare.Attach(new KICActivityWizardMgr(nullptr));
    EXPECT_EQ(bare->DataService(), nullptr);
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> subjects;
    EXPECT_FALSE(bare->AvailableSubjects(subjects));
    EXPECT_EQ(bare->GetSupportedMode(), KIC_ACTIVITY_MODE_IMAGE);
    KIC_TOPIC_DATA topic;
    EXPECT_EQ(bare->AvailableTopics(5, 7, 2, topic), 1u);
    EXPECT_FALSE(bare->LoadActivityData());
    KDKPtr<KOSList> buckets;
    EXPECT_FALSE(bare->GetBuckets(&buckets));
    KDKPtr<KICActivityData> data;
    ASSERT_TRUE(bare->GetActivityData(&data));
    EXPECT_FALSE(bare->GetActivityData(nullptr));
}

TEST_F(WizardManagerTest, TopicsAndChoicePoolOverTheSample)
{
    KDKPtr<KICActivityData> data;
    ASSERT_TRUE(manager->GetActivityData(&data));
    const std::string path = folder + "/topics.kwt";
    ASSERT_TRUE(WriteZip(path, {{"resource.xml", ResourceXml({})},
                                {"template.xml", "<T><TOPIC><CATEGORY/><CATEGORY/></TOPIC></T>"}}));
    KDKPtr<KICTemplateInfo> info = LoadTemplate(path, nullptr);
    info->AddRef();
    data->SetTemplate(info.Get());
    KDKArray<KIC_DEFINE_ACTIVITY_DATA> ranges;
    ASSERT_TRUE(manager->AvailableAgeRanges(u"SCIENCE", ranges));
    KIC_TOPIC_DATA topic = info->GetTopic(0);
    ASSERT_EQ(manager->AvailableTopics(5, 10, 2, topic), 0u) << Logged();
    ASSERT_GT(topic.OfferedAttributes.GetCount(), 0u);
    // The attribute with values: pick the first one that offers categories.
    bool offered = false;
    for (const auto& attribute : KICValues(topic.OfferedAttributes)) {
        KIC_TOPIC_DATA candidate = topic;
        candidate.ChosenAttribute = attribute;
        if (!manager->AvailableCategories(candidate)) continue;
        const KIC_CATEGORY_DATA first = candidate.Categories.GetAt(0);
        ASSERT_GE(first.OfferedValues.GetCount(), 2u);
        EXPECT_EQ(first.OfferedValues.GetCount(), candidate.Categories.GetAt(1).OfferedValues.GetCount());
        KIC_CATEGORY_DATA one = first, two = candidate.Categories.GetAt(1);
        one.ChosenValue = first.OfferedValues.GetAt(0);
        two.ChosenValue = first.OfferedValues.GetAt(1);
        candidate.Categories.SetAt(0, one);
        candidate.Categories.SetAt(1, two);
        info->SetTopic(0, candidate);
        offered = true;
        break;
    }
    ASSERT_TRUE(offered);
    EXPECT_TRUE(manager->LoadActivityData());
    // Loading the same selection again rebuilds nothing.
    EXPECT_FALSE(manager->LoadActivityData());
    KDKPtr<KOSCollection> pool;
    ASSERT_TRUE(manager->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &pool)) << Logged();
    EXPECT_GT(pool->GetCount(), 0u);
    KDKPtr<KOSList> buckets;
    ASSERT_TRUE(manager->GetBuckets(&buckets));
    for (KICActivityBucketDAO* bucket : KICElements<KICActivityBucketDAO>(buckets.Get())) {
        KDKPtr<KOSCollection> items;
        ASSERT_TRUE(manager->GetBucketItems(bucket, KIC_ACTIVITY_MODE_TEXT, &items, KIC_INCLUSION_ANY));
        std::vector<std::string> names;
        for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(items.Get())) {
            KDKPtr<KOSString> name;
            item->GetProperty(manager->GetLocale()->GetBuffer(), &name);
            names.push_back(U8(name.Get()));
        }
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

} // namespace
