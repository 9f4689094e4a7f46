// The local repository: its factory and interfaces, connections, import and export, the asset
// base over a generated pack, and the knowledge base's locale resolution, naming and queries.
#include "RepositoryTest.h"

#include <sys/stat.h>

#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"

namespace {

// Assets whose ids end in 2A19 (their data files go to 2A/19/).
constexpr char kAssetPack[] = R"({"name":"ASSETS","assets":[
 {"id":"AAAA-0001-2A19","name":"APPLE","tags":[{"value":"FRUIT","default":"TRUE"}]},
 {"id":"AAAA-0002-2A19","name":"PEAR","tags":["FRUIT"]},
 {"id":"AAAA-0003-2A19","name":"DOG","tags":["KEY"]},
 {"id":"AAAA-0004-2A19","name":"SONG","type":["OBJECT","AUDIO","MUSIC"],"tags":["KEY"]},
 {"id":"AAAA-0005-2A19","name":"CAT","thumbnail":40,"tags":["KEY"]},
 {"id":"AAAA-0006-2A19","name":"UNNAMED","override":["Mein Name","de_de"],"tags":["KEY"]},
 {"id":"AAAA-0007-2A19","name":"NOWHERE","tags":["KEY"]}],
 "strings":{"en_us":[["APPLE","apple"],["PEAR","pear"],["DOG","dog","dogs"],["SONG","song"],["CAT","cat"]],
            "de_de":[["DOG","Hund","Hunde"]],
            "xx_xx":[["SONG","song!"]]}})";

// Facts in two subjects, strings in en_us, en_au and de_de.
constexpr char kFactPack[] = R"({"name":"FACTS","facts":[
 {"entity":"LION","attr":"EATS","value":"MEAT","subject":"SCIENCE","min":8,"max":10},
 {"entity":"COW","attr":"EATS","value":"GRASS","subject":"SCIENCE","min":8,"max":10,"negate":0},
 {"entity":"SHARK","attr":"EATS","value":"FISH","subject":"SCIENCE","min":8,"max":10},
 {"entity":"LION","attr":"LIVES","value":"SAVANNA","subject":"SCIENCE","min":8,"max":10},
 {"entity":"COW","attr":"LIVES","value":"FARM","subject":"SCIENCE","min":8,"max":10},
 {"entity":"COW","attr":"SPEAKS","value":"MOO","subject":"SCIENCE","min":8,"max":10},
 {"entity":"FISH","attr":"SPEAKS","value":"NOTHING","subject":"SCIENCE","min":8,"max":10,"negate":"TRUE"},
 {"entity":"NOUN","attr":"KIND","value":"WORD","subject":"ENGLISH_LANGUAGE","min":5,"max":7}],
 "strings":{"en_us":[["LION","lion","lions"],["COW","cow","cows"],["SHARK","shark"],["FISH","fish"],
                     ["EATS","eats"],["MEAT","meat"],["GRASS","grass"],["LIVES","lives in"],["SAVANNA","savanna"],
                     ["FARM","farm"],["SPEAKS","speaks"],["MOO","moo"],["NOTHING","nothing"]],
            "en_au":[["LION","lion-au"]],
            "de_de":[["LION","Löwe"],["EATS","frisst"],["COW","Kuh"],["MEAT","Fleisch"],["FARM","Hof"]],
            "xx_xx":[["FISH","fisch"]]}})";

// ---- Repository ------------------------------------------------------------------------------

TEST_F(RepositoryTest, FactoryAndInterfaces)
{
    KDKPtr<KICLocalRepositoryFactoryImpl> factory;
    factory.Attach(new KICLocalRepositoryFactoryImpl());
    EXPECT_EQ(factory->GetType(), 65u);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(factory->GetName(&name));
    EXPECT_EQ(Text(name.Get()), "Local Repository for Kavra Content Model");
    for (const GUID& id : {IID_KICRepositoryFactory, IID_KOSInterface}) {
        KDKPtr<KOSInterface> answered;
        EXPECT_TRUE(factory->QueryInterface(&id, reinterpret_cast<void**>(&answered)));
        EXPECT_EQ(answered.Get(), static_cast<KOSInterface*>(factory.Get()));
    }
    KDKPtr<KICRepository> made;
    ASSERT_TRUE(factory->CreateRepository(kpl::FromUtf8(database).c_str(), &made));
    EXPECT_EQ(made->GetType(), 0u);
    ASSERT_TRUE(made->GetName(&name));
    EXPECT_EQ(Text(name.Get()), database);

    // Each base answers the three interfaces with the matching base, never KOSInterface.
    KDKPtr<KICAssetBase> assets;
    KDKPtr<KICKnowledgeBase> knowledge;
    ASSERT_TRUE(made->GetAssetBase(&assets));
    ASSERT_TRUE(made->GetKnowledgeBase(&knowledge));
    for (KOSInterface* base : {static_cast<KOSInterface*>(made.Get()), static_cast<KOSInterface*>(assets.Get()),
                               static_cast<KOSInterface*>(knowledge.Get())}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_FALSE(base->QueryInterface(&IID_KOSInterface, &out));
        EXPECT_EQ(out, nullptr);
        KDKPtr<KICRepository> r;
        KDKPtr<KICAssetBase> a;
        KDKPtr<KICKnowledgeBase> k;
        ASSERT_TRUE(base->QueryInterface(&IID_KICRepository, reinterpret_cast<void**>(&r)));
        ASSERT_TRUE(base->QueryInterface(&IID_KICAssetBase, reinterpret_cast<void**>(&a)));
        ASSERT_TRUE(base->QueryInterface(&IID_KICKnowledgeBase, reinterpret_cast<void**>(&k)));
        EXPECT_EQ(r.Get(), made.Get());
        EXPECT_EQ(a.Get(), assets.Get());
        EXPECT_EQ(k.Get(), knowledge.Get());
    }
    KDKPtr<KICRepository> back;
    ASSERT_TRUE(knowledge->GetRepository(&back));
    EXPECT_EQ(back.Get(), made.Get());
}

TEST_F(RepositoryTest, OpenCloseAndQueriesOnAClosedRepository)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    EXPECT_EQ(repository->Close(), 0u);
    EXPECT_EQ(repository->Open(0, 0), 0u);
    EXPECT_EQ(repository->Open(0, 0), 0u);
    EXPECT_TRUE(repository->IsOpen());
    EXPECT_EQ(OpenDescriptorsOf(database), 1);
    EXPECT_EQ(repository->Close(), 0u);
    EXPECT_EQ(repository->Close(), 0u);
    EXPECT_EQ(OpenDescriptorsOf(database), 0);

    // A query on a closed repository opens the file for itself and closes it again.
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(repository->GetSubjects(u"en_us", 5, 10, &subjects, 0));
    EXPECT_EQ(subjects->GetCount(), 2u);
    EXPECT_FALSE(repository->IsOpen());
    EXPECT_EQ(OpenDescriptorsOf(database), 0);

    // Import on an open repository leaves it open; Export does nothing and gives 0.
    EXPECT_EQ(repository->Open(0, 0), 0u);
    ASSERT_TRUE(ImportPack(Pack(kAssetPack)));
    EXPECT_TRUE(repository->IsOpen());
    EXPECT_EQ(OpenDescriptorsOf(database), 1);
    const RepositoryState before = State();
    EXPECT_EQ(repository->Export(0, 0, 0), 0u);
    EXPECT_NE(Logged().find("Method not implemented\n"), std::string::npos);
    EXPECT_TRUE(repository->IsOpen());
    EXPECT_EQ(State(), before);
}

TEST_F(RepositoryTest, OpenFailsOnAFolderInPlaceOfTheDatabase)
{
    std::filesystem::create_directories(database);
    EXPECT_EQ(repository->Open(0, 0), 1u);
    EXPECT_FALSE(repository->IsOpen());
    EXPECT_NE(Logged().find("Failed to open database\n"), std::string::npos);
    KDKPtr<KOSList> attributes;
    EXPECT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 5, 10, 1, &attributes, 0), 0x20000u);
}

// Without an assets folder an import fails at once and writes nothing anywhere.
TEST_F(RepositoryTest, ImportWithoutAnAssetsFolderChangesNothing)
{
    const std::string pack = Pack(kAssetPack);
    // The database's folder is a file: no assets folder can be made beside it.
    const std::string blocked = folder + "/blocked";
    std::ofstream(blocked) << "x";
    KDKPtr<KICLocalRepositoryImpl> lost;
    lost.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(blocked + "/contentrepository.db").c_str(), false));
    EXPECT_TRUE(lost->GetAssetsFolder().IsEmpty());
    ContentTestCore::Get().log->entries.clear();
    g_reports.clear();
    g_reportFailures.clear();
    EXPECT_FALSE(lost->Import(kpl::FromUtf8(pack).c_str(), RecordProgress));
    EXPECT_NE(Logged().find("Failed to create assets folder\n"), std::string::npos);
    // The one report says why.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].Phase, KIC_IMPORT_PHASE_FAILED);
    EXPECT_EQ(g_reportFailures, std::vector<std::u16string>{u"The content repository's assets folder cannot be made"});
    EXPECT_FALSE(std::filesystem::exists("/2A")) << "data files copied to the root of the file system";
    EXPECT_FALSE(std::filesystem::exists(folder + "/2A"));
}

TEST_F(RepositoryTest, ReadOnlyRepositoryAnswersButRefusesImports)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    const RepositoryState before = State();
    KDKPtr<KICLocalRepositoryImpl> shared;
    shared.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(database).c_str(), true));
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(shared->GetSubjects(u"en_us", 5, 10, &subjects, 0));
    EXPECT_EQ(subjects->GetCount(), 2u);
    ContentTestCore::Get().log->entries.clear();
    EXPECT_FALSE(shared->Import(kpl::FromUtf8(Pack(kAssetPack)).c_str(), RecordProgress));
    EXPECT_NE(Logged().find("Content repository is read-only [" + database + "]\n"), std::string::npos);
    EXPECT_EQ(State(), before);
}

// ---- Asset base ------------------------------------------------------------------------------

struct AssetCase {
    const char* tag;
    uint32_t type;
    const char16_t* locale;
    const char* names; // KEY names in order
};

TEST_F(RepositoryTest, AssetsByTagTypeAndLocale)
{
    ASSERT_TRUE(ImportPack(Pack(kAssetPack)));
    const AssetCase cases[] = {
        {"FRUIT", 0, u"en_us", "APPLE"},                       // the default asset only
        {"KEY", 0, u"en_us", "DOG,SONG"},                      // CAT's thumbnail is no PNG; no names for the rest
        {"KEY", KICPackAssetType(1, 1, 0), u"en_us", "DOG"},   // OBJECT/IMAGE: not the music
        {"KEY", KICPackAssetType(1, 2, 1), u"en_us", "SONG"},  // OBJECT/AUDIO/MUSIC
        {"KEY", 0, u"de_de", "DOG,SONG,UNNAMED"},              // the override for de_de; SONG from xx_xx
        {"NOSUCHTAG", 0, u"en_us", ""},
    };
    for (const AssetCase& c : cases) {
        KDKPtr<KOSList> assets;
        ASSERT_TRUE(repository->GetAssets(kpl::FromUtf8(c.tag).c_str(), c.type, 0, c.locale, &assets, 0)) << c.tag;
        EXPECT_EQ(KeyNames(assets.Get()), c.names) << c.tag << " " << kpl::ToUtf8(c.locale) << " " << c.type;
    }

    KDKPtr<KOSList> found;
    ASSERT_TRUE(repository->GetAssets(u"KEY", 0, 0, u"de_de", &found, 0));
    const std::vector<KICAssetData*> items = Items<KICAssetData>(found.Get());
    ASSERT_EQ(items.size(), 3u);
    KICAssetData* dog = items[0];
    EXPECT_EQ(Name(dog, u"de_de"), "Hund");
    EXPECT_EQ(PluralName(dog, u"de_de"), "Hunde");
    EXPECT_EQ(dog->GetAssetType(), KICPackAssetType(1, 1, 2));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(dog->GetDataFile(&text));
    EXPECT_EQ(Text(text.Get()), assets + "/2A/19/AAAA-0003-2A19.ink");
    EXPECT_TRUE(std::filesystem::exists(Text(text.Get())));
    ASSERT_TRUE(dog->GetSignature(&text));
    EXPECT_EQ(Text(text.Get()), "AAAA-0003-2A19");
    KDKPtr<KGSImage> thumbnail;
    EXPECT_TRUE(dog->GetThumbnail(&thumbnail));
    KDKPtr<KOSList> tags;
    ASSERT_TRUE(dog->GetTags(&tags));
    EXPECT_EQ(tags->GetCount(), 1u);
    KDKPtr<KOSInterface> owner;
    ASSERT_TRUE(dog->GetOwner(&owner));
    EXPECT_EQ(owner.Get(), static_cast<KOSInterface*>(static_cast<KICRepository*>(repository.Get())));
    // The override: the key under "KEY" with no plural there, the override under the locale.
    KICAssetData* unnamed = items[2];
    EXPECT_EQ(Name(unnamed, u"de_de"), "Mein Name");
    EXPECT_EQ(PluralName(unnamed, u"de_de"), "Mein Name");
    EXPECT_EQ(PluralName(unnamed, KIC_NAME_KEY), "(none)");
    EXPECT_NE(Logged().find("Translation not available for \"NOWHERE\" in locale [de_de]\n"), std::string::npos);
}

TEST_F(RepositoryTest, AssetObjectWithoutADataFileOrSerializer)
{
    KDKPtr<KICItemFactory> factory;
    ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICItemFactory, reinterpret_cast<KOSInterface**>(&factory)));
    KDKPtr<KICAssetData> asset;
    ASSERT_TRUE(factory->CreateAssetData(1, 0, u"", nullptr, &asset));
    KOMObject* object = reinterpret_cast<KOMObject*>(0x1234);
    EXPECT_FALSE(repository->GetAssetObject(asset.Get(), &object));
    EXPECT_FALSE(repository->GetAssetObject(nullptr, &object));
    EXPECT_EQ(object, reinterpret_cast<KOMObject*>(0x1234));
}

// A notebook saved by the document model: the first object of the current page's current layer;
// a file that does not load: true and the out pointer as it was.
TEST_F(RepositoryTest, AssetObjectOfASavedNotebook)
{
    static KOSModule* docmodel = LoadStagedModule("docmodel.so");
    ASSERT_NE(docmodel, nullptr);
    KOSRoot* root = ContentTestCore::Get().root;
    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<KOMSerializerManager> serializers;
    ASSERT_TRUE(root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects)));
    ASSERT_TRUE(root->GetService(&IID_KOMSerializerManager, reinterpret_cast<KOSInterface**>(&serializers)));
    KDKPtr<KOMObject> rectangle, ellipse;
    ASSERT_TRUE(objects->CreateRectangle(10, 20, 110, 70, 1, 0xFF000000, 0, 0xFFFF0000, 0, &rectangle));
    ASSERT_TRUE(objects->CreateEllipse(200, 200, 300, 300, 1, 0xFF000000, 0, 0xFF00FF00, 0, &ellipse));
    KDKPtr<KOSList> children, layers, pages, documents;
    for (KOSList** list : {&children, &layers, &pages, &documents}) ASSERT_TRUE(KDKObjectFactory->CreateList(list));
    children->AddTail(rectangle.Get());
    children->AddTail(ellipse.Get());
    KDKPtr<KOMLayerObject> layer;
    ASSERT_TRUE(objects->CreateLayer(children.Get(), &layer));
    layers->AddTail(layer.Get());
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(objects->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page));
    pages->AddTail(page.Get());
    KDKPtr<KOMDocumentObject> document;
    ASSERT_TRUE(objects->CreateDocument(pages.Get(), &document));
    documents->AddTail(document.Get());
    KDKPtr<KOMSerializer> ink;
    ASSERT_TRUE(serializers->GetSerializer(u"ink", &ink));
    const std::string notebook = assets + "/saved.ink", broken = assets + "/broken.ink";
    ASSERT_EQ(ink->Save(documents.Get(), kpl::FromUtf8(notebook).c_str(), 0, 0, nullptr, nullptr, 1), 0u);
    std::ofstream(broken) << "not a notebook";

    // Made now: the repository takes the serializer manager when it is made.
    repository.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(database).c_str(), false));
    KDKPtr<KICItemFactory> items;
    ASSERT_TRUE(root->GetService(&IID_KICItemFactory, reinterpret_cast<KOSInterface**>(&items)));
    KDKPtr<KICAssetData> saved, unreadable;
    ASSERT_TRUE(items->CreateAssetData(1, 0, kpl::FromUtf8(notebook).c_str(), nullptr, &saved));
    ASSERT_TRUE(items->CreateAssetData(2, 0, kpl::FromUtf8(broken).c_str(), nullptr, &unreadable));
    KDKPtr<KOMObject> first;
    ASSERT_TRUE(repository->GetAssetObject(saved.Get(), &first));
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first->GetType(), rectangle->GetType());
    EXPECT_NE(first->GetType(), ellipse->GetType());
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    first->GetRect(&topLeft, &bottomRight, &rotation);
    EXPECT_FLOAT_EQ(topLeft.x, 10);
    EXPECT_FLOAT_EQ(topLeft.y, 20);
    EXPECT_FLOAT_EQ(bottomRight.x, 110);
    EXPECT_FLOAT_EQ(bottomRight.y, 70);
    KOMObject* unchanged = reinterpret_cast<KOMObject*>(0x1234);
    EXPECT_TRUE(repository->GetAssetObject(unreadable.Get(), &unchanged));
    EXPECT_EQ(unchanged, reinterpret_cast<KOMObject*>(0x1234));
}

// ---- Knowledge base --------------------------------------------------------------------------

TEST_F(RepositoryTest, LocaleResolutionAndNaming)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    ASSERT_EQ(repository->Open(0, 0), 0u);
    const std::pair<const char16_t*, const char*> locales[] = {
        {u"en_us", "en_us"}, {u"en_gb", "en_au"}, {u"fr_fr", "en_us"}, {u"english", "en_us"}, {u"de_de", "de_de"}};
    for (const auto& [asked, resolved] : locales) {
        KDKString locale(asked);
        ASSERT_TRUE(repository->ResolveLocale(locale)) << kpl::ToUtf8(asked);
        EXPECT_EQ(kpl::ToUtf8(locale.GetBuffer()), resolved) << kpl::ToUtf8(asked);
    }

    KDKPtr<KICItemFactory> factory;
    ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICItemFactory, reinterpret_cast<KOSInterface**>(&factory)));
    struct NameCase {
        const char16_t* key;
        const char16_t* locale;
        const char* name;
        const char* plural;
    } names[] = {
        {u"LION", u"en_us", "lion", "lions"},      // plural given
        {u"SHARK", u"en_us", "shark", "shark"},    // no plural: the singular
        {u"LION", u"en_gb", "lion-au", "lion-au"}, // the resolved locale
        {u"COW", u"fr_fr", "cow", "cows"},         // falls back to en_us
        {u"FISH", u"de_de", "fisch", "fisch"},     // only in xx_xx, named under the asked locale
        {u"GRASS", u"de_de", nullptr, nullptr},    // nowhere
    };
    for (const NameCase& c : names) {
        KDKPtr<KICItem> item;
        ASSERT_TRUE(factory->CreateValue(1, nullptr, &item));
        ContentTestCore::Get().log->entries.clear();
        const bool named = repository->SetNames(item.Get(), c.key, c.locale);
        EXPECT_EQ(named, c.name != nullptr) << kpl::ToUtf8(c.key);
        EXPECT_EQ(Name(item.Get(), KIC_NAME_KEY), kpl::ToUtf8(c.key));
        if (c.name != nullptr) {
            EXPECT_EQ(Name(item.Get(), c.locale), c.name) << kpl::ToUtf8(c.key);
            EXPECT_EQ(PluralName(item.Get(), c.locale), c.plural) << kpl::ToUtf8(c.key);
        } else {
            EXPECT_NE(Logged().find("Translation not available for \"" + kpl::ToUtf8(c.key) + "\" in locale [" +
                                    kpl::ToUtf8(c.locale) + "]\n"),
                      std::string::npos);
        }
    }
}

TEST_F(RepositoryTest, SubjectsAndAges)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(repository->GetSubjects(u"de_de", 0, 99, &subjects, 0));
    // SCIENCE has no locale rows (offered everywhere); ENGLISH_LANGUAGE is en_us only.
    ASSERT_EQ(subjects->GetCount(), 1u);
    EXPECT_EQ(Text(Items<KOSString>(subjects.Get())[0]), "SCIENCE");
    EXPECT_NE(Logged().find("Found 2 subjects [locale=de_de]"), std::string::npos);
    EXPECT_NE(Logged().find("Subject [ENGLISH_LANGUAGE] not supported in locale [de_de]\n"), std::string::npos);
    ASSERT_TRUE(repository->GetSubjects(u"en_us", 0, 99, &subjects, 0));
    EXPECT_EQ(subjects->GetCount(), 2u);

    KDKPtr<KOSArray> ages;
    ASSERT_TRUE(repository->GetAges(u"SCIENCE", &ages));
    EXPECT_EQ(ages->GetCount(), 3u); // 8, 9 and 10
    ASSERT_TRUE(repository->GetAges(u"NO_SUCH_SUBJECT", &ages));
    ASSERT_TRUE(ages.IsValid());
    EXPECT_EQ(ages->GetCount(), 0u);
}

TEST_F(RepositoryTest, AttributesValuesEntitiesAndFacts)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    KDKPtr<KOSList> list;
    // In en_us EATS has three translated values, LIVES and SPEAKS two each.
    EXPECT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 5, 8, 3, &list, 0), 0u);
    EXPECT_EQ(KeyNames(list.Get()), "EATS");
    EXPECT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 5, 8, 2, &list, 0), 0u);
    EXPECT_EQ(KeyNames(list.Get()), "EATS,LIVES,SPEAKS");
    // The ages must overlap: 11-13 finds nothing.
    EXPECT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 11, 13, 1, &list, 0), 0x30000u);
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 5, 8, 4, &list, 0), 0x30000u);
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_NE(Logged().find("No attributes available [locale=en_us] [subject=SCIENCE]"), std::string::npos);
    // In de_de EATS (MEAT, FISH) and LIVES (FARM) have translated values; LIVES itself has no
    // name there: it is left out and the result is 1.
    EXPECT_EQ(repository->GetAttributes(u"de_de", u"SCIENCE", 5, 8, 1, &list, 0), 1u);
    EXPECT_EQ(KeyNames(list.Get()), "EATS");
    ASSERT_EQ(list->GetCount(), 1u);
    KICItem* eats = Items<KICItem>(list.Get())[0];
    EXPECT_EQ(eats->GetType(), KIC_ITEM_TYPE_ATTRIBUTE);
    EXPECT_EQ(Name(eats, u"de_de"), "frisst");
    KDKPtr<KICItem> attribute(eats);
    // Only values translated in de_de or in xx_xx count: EATS has two there (MEAT, and FISH
    // through xx_xx alone), not its untranslated GRASS.
    EXPECT_EQ(repository->GetAttributes(u"de_de", u"SCIENCE", 5, 8, 2, &list, 0), 0u);
    EXPECT_EQ(KeyNames(list.Get()), "EATS");
    EXPECT_EQ(repository->GetAttributes(u"de_de", u"SCIENCE", 5, 8, 3, &list, 0), 0x30000u);
    EXPECT_EQ(list->GetCount(), 0u);

    KDKPtr<KOSList> values;
    ASSERT_TRUE(repository->GetAttributeValues(u"en_us", u"SCIENCE", 5, 8, attribute.Get(), &values, 0));
    EXPECT_EQ(KeyNames(values.Get()), "MEAT,GRASS,FISH");
    KICItem* meat = Items<KICItem>(values.Get())[0];
    EXPECT_EQ(meat->GetType(), KIC_ITEM_TYPE_VALUE);
    KDKPtr<KOSList> entities;
    ASSERT_TRUE(repository->GetEntities(u"en_us", attribute.Get(), meat, u"SCIENCE", 5, 8, &entities, 0));
    EXPECT_EQ(KeyNames(entities.Get()), "LION");
    EXPECT_EQ(Items<KICItem>(entities.Get())[0]->GetType(), KIC_ITEM_TYPE_ENTITY);

    KDKPtr<KOSList> facts;
    ASSERT_TRUE(repository->GetFacts(u"en_us", nullptr, attribute.Get(), nullptr, u"SCIENCE", 5, 8, &facts, 0));
    ASSERT_EQ(facts->GetCount(), 3u);
    KICFact* first = Items<KICFact>(facts.Get())[0];
    KDKPtr<KICItem> entity, value, factAttribute;
    ASSERT_TRUE(first->GetEntity(&entity));
    ASSERT_TRUE(first->GetValue(&value));
    ASSERT_TRUE(first->GetAttribute(&factAttribute));
    EXPECT_EQ(Name(entity.Get(), u"en_us"), "lion");
    EXPECT_EQ(Name(value.Get(), u"en_us"), "meat");
    EXPECT_EQ(factAttribute.Get(), attribute.Get());
    int32_t minimum = 0, maximum = 0;
    first->GetAgeRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 8);
    EXPECT_EQ(maximum, 10);
    EXPECT_FALSE(first->IsNegated());

    // SPEAKS: a plain fact and a negated one, each with its entity and value named.
    ASSERT_EQ(repository->GetAttributes(u"en_us", u"SCIENCE", 5, 8, 2, &list, 0), 0u);
    ASSERT_EQ(KeyNames(list.Get()), "EATS,LIVES,SPEAKS");
    KDKPtr<KICItem> speaks(Items<KICItem>(list.Get())[2]);
    ASSERT_TRUE(repository->GetFacts(u"en_us", nullptr, speaks.Get(), nullptr, u"SCIENCE", 5, 8, &facts, 0));
    std::vector<std::string> described;
    for (KICFact* fact : Items<KICFact>(facts.Get())) {
        ASSERT_TRUE(fact->GetEntity(&entity));
        ASSERT_TRUE(fact->GetValue(&value));
        described.push_back(Name(entity.Get(), u"en_us") + (fact->IsNegated() ? " not " : " ") +
                            Name(value.Get(), u"en_us"));
    }
    EXPECT_EQ(described, (std::vector<std::string>{"cow moo", "fish not nothing"}));
}

TEST_F(RepositoryTest, QueriesRefuseItemsOfTheWrongKind)
{
    ASSERT_TRUE(ImportPack(Pack(kFactPack)));
    KDKPtr<KICItemFactory> factory;
    ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICItemFactory, reinterpret_cast<KOSInterface**>(&factory)));
    KDKPtr<KICItem> entity, attribute, value;
    ASSERT_TRUE(factory->CreateEntity(1, nullptr, &entity));
    ASSERT_TRUE(factory->CreateAttribute(1, nullptr, &attribute));
    ASSERT_TRUE(factory->CreateValue(1, nullptr, &value));
    KDKPtr<KOSList> out;
    struct Case {
        std::function<bool()> call;
        const char* message;
    } cases[] = {
        {[&] { return repository->GetAttributeValues(u"en_us", u"SCIENCE", 5, 8, entity.Get(), &out, 0); },
         "Invalid attribute\n"},
        {[&] { return repository->GetEntities(u"en_us", attribute.Get(), attribute.Get(), u"SCIENCE", 5, 8, &out, 0); },
         "Invalid value\n"},
        {[&] { return repository->GetEntities(u"en_us", value.Get(), value.Get(), u"SCIENCE", 5, 8, &out, 0); },
         "Invalid attribute\n"},
        {[&] {
             return repository->GetFacts(u"en_us", entity.Get(), attribute.Get(), nullptr, u"SCIENCE", 5, 8, &out, 0);
         },
         "Unsupported command line arguments\n"},
        {[&] { return repository->GetFacts(u"en_us", nullptr, value.Get(), nullptr, u"SCIENCE", 5, 8, &out, 0); },
         "Invalid attribute\n"},
    };
    for (const Case& c : cases) {
        ContentTestCore::Get().log->entries.clear();
        EXPECT_FALSE(c.call()) << c.message;
        EXPECT_EQ(Logged(), c.message);
    }
}

} // namespace
