// The repository database: its schema and seed rows, storing packs row by row, removing one of
// two packs that share rows, and the queries read back, over the core's SQLite wrapper.
#include <fstream>
#include <sstream>
#include <vector>

#include "KICDatabase.h"
#include "PackStoreTest.h"
#include "kdk/KDKObject.h"
#include "kic/KICContentModel.h"

namespace {

std::string Text(const KDKString& s) { return kpl::ToUtf8(s.GetBuffer()); }

std::vector<int> Numbers(KOSArray* array)
{
    std::vector<int> out;
    for (uint32_t i = 0; array != nullptr && i < array->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        array->GetAt(i, &item);
        out.push_back(static_cast<KDKObject<int32_t>*>(static_cast<KOSObject*>(item))->GetValue());
    }
    return out;
}

std::vector<std::string> Strings(KOSCollection* c)
{
    std::vector<std::string> out;
    KDKPtr<KOSEnumeration> e;
    if (c == nullptr || !c->GetEnumeration(&e)) return out;
    KOSInterface* item = nullptr;
    while (e->HasMoreElements() && e->GetNextElement(&item))
        out.push_back(kpl::ToUtf8(static_cast<KOSString*>(item)->GetBuffer()));
    return out;
}

class DatabaseTest : public PackStoreTest {
protected:
    void SetUp() override
    {
        PackStoreTest::SetUp();
        db = std::make_unique<KICDatabase>(DatabasePath().c_str());
        ASSERT_TRUE(db->Create());
        ASSERT_TRUE(db->Open());
    }
    void TearDown() override
    {
        db.reset();
        PackStoreTest::TearDown();
    }

    uint32_t AddPack(const char16_t* name)
    {
        KIC_PACK_INFO pack;
        pack.Name = name;
        pack.Version = u"1.0";
        pack.Date = u"2024-01-01";
        EXPECT_TRUE(db->InsertContentPack(pack));
        uint32_t id = 0;
        EXPECT_TRUE(db->GetContentPackId(&id, name));
        return id;
    }
    KDKPtr<KICAssetDataDTO> Asset(const char16_t* signature, const char16_t* tertiary = u"PICTURE")
    {
        KDKPtr<KICAssetDataDTO> asset;
        asset.Attach(new KICAssetDataDTO());
        asset->Signature = signature;
        asset->Name = u"NAME";
        asset->PrimaryTypeName = u"OBJECT";
        asset->SecondaryTypeName = u"IMAGE";
        asset->TertiaryTypeName = tertiary;
        asset->Thumbnail = {0x89, 'P', 'N', 'G'};
        EXPECT_TRUE(asset->SetDataFileFromSignature());
        return asset;
    }
    // Stores the asset (or finds it) and links it to the pack with one tag.
    uint32_t AddAsset(uint32_t pack, KICAssetDataDTO* asset, const char16_t* tag, bool isDefault = false,
                      bool userDefined = false)
    {
        uint32_t id = 0;
        if (!db->GetAssetId(&id, asset->Signature.GetBuffer())) {
            EXPECT_TRUE(db->InsertAsset(*asset));
            EXPECT_TRUE(db->GetAssetId(&id, asset->Signature.GetBuffer()));
        }
        EXPECT_TRUE(db->InsertAssetPackMap(id, pack));
        KDKPtr<KICAssetTagDTO> t;
        t.Attach(new KICAssetTagDTO());
        t->Value = tag;
        t->DefaultAsset = isDefault;
        t->UserDefined = userDefined;
        EXPECT_TRUE(db->InsertAssetTag(id, *t.Get()));
        return id;
    }
    KDKPtr<KICFactDTO> Fact(const char16_t* entity, const char16_t* value, uint32_t min, uint32_t max)
    {
        KDKPtr<KICFactDTO> fact;
        fact.Attach(new KICFactDTO());
        fact->Subject = u"SCIENCE";
        fact->Entity.Name = entity;
        fact->Attribute.Name = u"COLOUR";
        fact->Value.Name = value;
        fact->AgeMin = min;
        fact->AgeMax = max;
        return fact;
    }
    void AddSubject()
    {
        KIC_SUBJECT_INFO subject;
        subject.Name = u"SCIENCE";
        subject.IDMajor = 1;
        EXPECT_TRUE(db->InsertSubject(subject));
    }
    void AddFact(uint32_t pack, const KDKPtr<KICFactDTO>& fact)
    {
        EXPECT_TRUE(db->InsertEntity(fact->Entity));
        EXPECT_TRUE(db->InsertAttribute(fact->Attribute));
        EXPECT_TRUE(db->InsertValue(fact->Value));
        EXPECT_TRUE(db->InsertFact(*fact.Get()));
        uint32_t id = 0;
        ASSERT_TRUE(db->GetFactId(&id, *fact.Get()));
        EXPECT_TRUE(db->InsertFactPackMap(id, pack));
    }
    void AddTranslation(uint32_t pack, const char16_t* locale, const char16_t* text, const char16_t* translated,
                        const char16_t* plural = u"")
    {
        KIC_LANGUAGE_INFO language;
        language.LocaleID = locale;
        EXPECT_TRUE(db->InsertLanguage(language));
        uint32_t languageId = 0, textId = 0, translationId = 0;
        ASSERT_TRUE(db->GetLanguageId(&languageId, locale));
        KIC_LANGUAGE_INFO held;
        held.LocaleID = locale;
        if (!db->GetPackLanguageId(pack, held)) {
            EXPECT_TRUE(db->InsertLanguagePackMap(languageId, pack));
        }
        KIC_TRANSLATION_INFO t;
        t.DefaultText = text;
        EXPECT_TRUE(db->InsertText(t));
        ASSERT_TRUE(db->GetTextId(&textId, text));
        t.IDLanguage = languageId;
        t.IDText = textId;
        t.TranslatedText = translated;
        t.TranslatedTextPlural = plural;
        EXPECT_TRUE(db->InsertTranslation(t));
        ASSERT_TRUE(db->GetTranslationId(&translationId, languageId, textId));
        EXPECT_TRUE(db->InsertTranslationPackMap(translationId, pack));
    }
    // The importer's order of removal; the data files that went with the pack's own assets.
    std::vector<std::string> RemovePack(uint32_t pack)
    {
        EXPECT_TRUE(db->DeletePackGroups(pack));
        KDKPtr<KOSList> files;
        KDKObjectFactory->CreateList(&files);
        EXPECT_TRUE(db->GetPackDataFiles(pack, files.Get()));
        EXPECT_TRUE(db->DeletePackAssets(pack));
        EXPECT_TRUE(db->DeletePackTranslations(pack));
        EXPECT_TRUE(db->DeletePackFacts(pack));
        EXPECT_TRUE(db->DeleteContentPack(pack));
        return Strings(files.Get());
    }
    std::vector<int> Counts(std::initializer_list<const char*> tables)
    {
        std::vector<int> out;
        for (const char* t : tables) out.push_back(Count(t));
        return out;
    }

    std::unique_ptr<KICDatabase> db;
};

TEST_F(DatabaseTest, SchemaAndSeedRowsAndASecondCreateChangesNothing)
{
    std::ifstream golden(std::string(KAVRA_PACKSTORE_TESTS) + "/schema.golden");
    std::stringstream expected;
    expected << golden.rdbuf();
    const std::string schema = RunCommand("sqlite3 '" + database + "' .schema");
    EXPECT_EQ(schema, expected.str());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), "24");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM sqlite_master WHERE type='view'"), "7");
    const auto seeds = Counts({"AssetTypePrimary", "AssetTypeSecondary", "AssetTypeTertiary", "SystemInfo", "AssetGroup"});
    EXPECT_EQ(seeds, (std::vector<int>{4, 11, 33, 1, 1}));
    EXPECT_EQ(Sql("SELECT ID || '|' || IFNULL(IDParent, 'null') || '|' || Name FROM AssetGroup"), "0|null|root");

    db->Close();
    ASSERT_TRUE(db->Create());
    EXPECT_EQ(RunCommand("sqlite3 '" + database + "' .schema"), schema);
    EXPECT_EQ(Counts({"AssetTypePrimary", "AssetTypeSecondary", "AssetTypeTertiary", "SystemInfo", "AssetGroup"}),
              seeds);
    // The connection is the core's: a durable commit and a rollback journal.
    EXPECT_EQ(Sql("PRAGMA journal_mode"), "delete");
}

TEST_F(DatabaseTest, AssetsAreStoredOncePerSignatureAndOnlyWithKnownTypes)
{
    const uint32_t pack = AddPack(u"P");
    auto first = Asset(u"SIG-0001-AB12");
    const uint32_t id = AddAsset(pack, first.Get(), u"cat");
    EXPECT_EQ(Sql("SELECT DataFileName FROM Asset"), "AB/12/SIG-0001-AB12.ink");
    // A second asset with the same signature leaves the first row.
    auto again = Asset(u"SIG-0001-AB12", u"PHOTOGRAPH");
    EXPECT_TRUE(db->InsertAsset(*again.Get()));
    uint32_t found = 0;
    EXPECT_TRUE(db->GetAssetId(&found, u"SIG-0001-AB12"));
    EXPECT_EQ(found, id);
    EXPECT_EQ(Sql("SELECT IDTertiaryType FROM Asset"), "2");
    // Type names outside the catalogue, or a level the catalogue leaves unnamed: no row, and
    // Run still succeeds.
    for (const char16_t* tertiary : {u"NOT_A_TYPE", u""}) {
        auto unknown = Asset(u"SIG-0002-CD34", tertiary);
        EXPECT_TRUE(db->InsertAsset(*unknown.Get()));
        uint32_t none = 7;
        EXPECT_FALSE(db->GetAssetId(&none, u"SIG-0002-CD34"));
        EXPECT_EQ(none, 0u);
    }
    EXPECT_EQ(Count("Asset"), 1);
    // A translation with an empty plural stores NULL.
    AddTranslation(pack, u"en_us", u"CAT", u"cat");
    EXPECT_EQ(Sql("SELECT IFNULL(TranslatedTextPlural, 'null') FROM Translation"), "null");
}

TEST_F(DatabaseTest, RemovingOneOfTwoPacksKeepsTheSharedRows)
{
    AddSubject();
    const uint32_t one = AddPack(u"ONE");
    const uint32_t two = AddPack(u"TWO");
    auto shared = Asset(u"SHARED-0000-1111");
    auto own = Asset(u"OWN-000000-2222");
    AddAsset(one, shared.Get(), u"cat");
    AddAsset(one, own.Get(), u"dog");
    AddAsset(two, shared.Get(), u"cat");
    AddFact(one, Fact(u"CAT", u"GREY", 5, 7));
    AddFact(two, Fact(u"CAT", u"GREY", 5, 7));
    AddFact(one, Fact(u"DOG", u"BROWN", 5, 7));
    AddTranslation(one, u"en_us", u"CAT", u"cat", u"cats");
    AddTranslation(two, u"en_us", u"CAT", u"cat", u"cats");
    AddTranslation(one, u"en_us", u"DOG", u"dog");
    AddTranslation(one, u"fr_fr", u"DOG", u"chien");
    const std::initializer_list<const char*> tables = {"ContentPack", "Asset",  "AssetTag",    "AssetPackMap",
                                                       "Fact",        "Entity", "Value",       "FactPackMap",
                                                       "Text",        "Translation", "Language", "TranslationPackMap"};
    EXPECT_EQ(Counts(tables), (std::vector<int>{2, 2, 2, 3, 2, 2, 2, 3, 2, 3, 2, 4}));

    EXPECT_EQ(RemovePack(one), (std::vector<std::string>{"22/22/OWN-000000-2222.ink"}));
    EXPECT_EQ(Counts(tables), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Sql("SELECT Name FROM Entity"), "CAT");
    EXPECT_EQ(Sql("SELECT DefaultText FROM Text"), "CAT");

    EXPECT_EQ(RemovePack(two), (std::vector<std::string>{"11/11/SHARED-0000-1111.ink"}));
    EXPECT_EQ(Counts(tables), (std::vector<int>(12, 0)));
    EXPECT_EQ(Count("Attribute"), 0);
}

TEST_F(DatabaseTest, AgesListEveryYearOfTheRangesWithinSchoolAges)
{
    AddSubject();
    const uint32_t pack = AddPack(u"P");
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        std::vector<int> ages;
    };
    const std::vector<Case> cases = {
        {{{5, 7}, {6, 9}}, {5, 6, 7, 8, 9}},
        {{{0, 3}}, {1, 2, 3}},
        {{{2, 3}, {7, 8}}, {2, 3, 7, 8}},
        // Ages from a pack outside 0-99 are skipped, not expanded.
        {{{static_cast<uint32_t>(-1), 4}, {0, 2000000000}, {6, 6}}, {6}},
    };
    int n = 0;
    for (const Case& c : cases) {
        db->Execute(u"DELETE FROM Fact");
        for (const auto& [min, max] : c.ranges) AddFact(pack, Fact((u"E" + std::u16string(1, char16_t(u'a' + n++))).c_str(), u"V", min, max));
        KDKPtr<KOSArray> ages;
        ASSERT_TRUE(db->GetAges(u"SCIENCE", &ages));
        EXPECT_EQ(Numbers(ages.Get()), c.ages);
    }
    // A subject without facts leaves the array as it was (not made).
    KOSArray* untouched = nullptr;
    EXPECT_TRUE(db->GetAges(u"MATH", &untouched));
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(DatabaseTest, AssetsByTagWithTheirTagRecordsAndAnEmptyThumbnail)
{
    const uint32_t pack = AddPack(u"P");
    auto plain = Asset(u"PLAIN-0000-0001");
    auto empty = Asset(u"EMPTY-0000-0002", u"PHOTOGRAPH");
    empty->Thumbnail.clear(); // 0 bytes
    auto user = Asset(u"USERS-0000-0003");
    AddAsset(pack, plain.Get(), u"cat");
    AddAsset(pack, empty.Get(), u"cat", true);
    AddAsset(pack, user.Get(), u"mine", false, true);

    struct Case {
        uint32_t type;
        const char16_t* tag;
        std::vector<std::string> signatures;
        bool foundDefault;
    };
    const std::vector<Case> cases = {
        {0, u"cat", {"PLAIN-0000-0001", "EMPTY-0000-0002"}, true},
        {KICPackAssetType(1, 0, 0), u"cat", {"PLAIN-0000-0001", "EMPTY-0000-0002"}, true},
        {KICPackAssetType(1, 1, 2), u"cat", {"PLAIN-0000-0001"}, false},
        {KICPackAssetType(1, 1, 1), u"cat", {"EMPTY-0000-0002"}, true},
        {KICPackAssetType(2, 0, 0), u"cat", {}, false},
        {0, u"mine", {}, false}, // a user-defined tag is not searched
    };
    for (const Case& c : cases) {
        KDKPtr<KOSArray> assets;
        bool foundDefault = !c.foundDefault;
        ASSERT_TRUE(db->GetAssets(c.type, c.tag, &assets, &foundDefault)) << c.type;
        std::vector<std::string> signatures;
        for (uint32_t i = 0; i < assets->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            assets->GetAt(i, &item);
            auto* asset = static_cast<KICAssetDataDTO*>(item);
            signatures.push_back(Text(asset->Signature));
            EXPECT_EQ(asset->Tags->GetCount(), 1u);
            EXPECT_EQ(Text(asset->NameOverride), ""); // NULL reads as empty
            EXPECT_EQ(asset->Thumbnail.size(), asset->Signature == u"EMPTY-0000-0002" ? 0u : 4u);
        }
        EXPECT_EQ(signatures, c.signatures) << c.type;
        EXPECT_EQ(foundDefault, c.foundDefault) << c.type;
    }
}

TEST_F(DatabaseTest, TranslationsAndLanguagesLike)
{
    const uint32_t pack = AddPack(u"P");
    AddTranslation(pack, u"en_us", u"CAT", u"cat", u"cats");
    AddTranslation(pack, u"en_au", u"CAT", u"cat", u"cats");
    KDKString translated(u"before"), plural(u"before");
    EXPECT_TRUE(db->GetTranslation(u"fr_fr", u"CAT", translated, plural));
    EXPECT_EQ(Text(translated), "before");
    EXPECT_TRUE(db->GetTranslation(u"en_us", u"CAT", translated, plural));
    EXPECT_EQ(Text(translated) + "/" + Text(plural), "cat/cats");

    struct Case {
        const char16_t* locale;
        bool found;
        std::vector<std::string> locales;
    };
    for (const Case& c : std::vector<Case>{{u"en_gb", true, {"en_au", "en_us"}},
                                           {u"en_us_extra", true, {"en_au", "en_us"}},
                                           {u"english", false, {}},
                                           {u"en", false, {}},
                                           {u"fr_ca", false, {}}}) {
        KDKPtr<KOSArray> locales;
        EXPECT_EQ(db->GetLanguagesLike(c.locale, &locales), c.found) << kpl::ToUtf8(c.locale);
        EXPECT_EQ(Strings(locales.Get()), c.locales) << kpl::ToUtf8(c.locale);
    }
}

TEST(PackRecordsTest, DataFileFromSignature)
{
    ContentTestCore::Get();
    struct Case {
        const char16_t* signature;
        bool ok;
        const char* folder;
        const char* file;
    };
    for (const Case& c : std::vector<Case>{{u"0011223344554F2A19", true, "2A/19/", "0011223344554F2A19.ink"},
                                           {u"12345678", true, "56/78/", "12345678.ink"},
                                           {u"1234567", false, "", ""}}) {
        KDKPtr<KICAssetDataDTO> asset;
        asset.Attach(new KICAssetDataDTO());
        asset->Signature = c.signature;
        EXPECT_EQ(asset->SetDataFileFromSignature(), c.ok);
        EXPECT_EQ(Text(asset->DataFolder), c.folder);
        EXPECT_EQ(Text(asset->DataFile), c.file);
    }
    KDKPtr<KICAssetDataDTO> asset;
    asset.Attach(new KICAssetDataDTO());
    EXPECT_EQ(Text(asset->Owner), "KAVRA");
    asset->Owner = u"SOMEONE";
    asset->AccessControl = 2;
    KDKPtr<KICAssetTagDTO> tag;
    tag.Attach(new KICAssetTagDTO());
    asset->Tags->Add(tag.Get());
    asset->Clear();
    EXPECT_EQ(Text(asset->Owner), "KAVRA");
    EXPECT_EQ(asset->AccessControl, 0);
    ASSERT_TRUE(asset->Tags.IsValid());
    EXPECT_EQ(asset->Tags->GetCount(), 0u);
}

} // namespace
