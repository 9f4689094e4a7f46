#include "KICDatabase.h"

#include <string>
#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKObject.h"
#include "kos/KOSDebug.h"

namespace {

// The schema, in the order it is created: tables with their seed rows, then the views.
constexpr const char16_t* kSchema[] = {
    u"CREATE TABLE IF NOT EXISTS SystemInfo ( ID INTEGER NOT NULL, Version VARCHAR(20) NOT NULL, Date DATETIME NOT "
    u"NULL DEFAULT(DATETIME('NOW', 'LOCALTIME')), PRIMARY KEY (ID) )",
    u"INSERT OR IGNORE INTO SystemInfo VALUES (1, 1.0, DATETIME('NOW', 'LOCALTIME'))",
    u"CREATE TABLE IF NOT EXISTS ContentPack ( ID INTEGER NOT NULL, Name VARCHAR(50) NOT NULL, Version VARCHAR(50) "
    u"NOT NULL, Date DATE NOT NULL, DateInstalled DATETIME NOT NULL DEFAULT(DATETIME('NOW', 'LOCALTIME')), PRIMARY "
    u"KEY (ID), UNIQUE (Name) )",
    u"CREATE TABLE IF NOT EXISTS Subject ( Name VARCHAR(50) NOT NULL, IDMajor INTEGER NOT NULL, IDMinor INTEGER NOT "
    u"NULL, PRIMARY KEY (IDMajor, IDMinor), UNIQUE (Name) )",
    u"CREATE TABLE IF NOT EXISTS SubjectLanguage ( ID INTEGER NOT NULL, IDSubjectMajor INTEGER NOT NULL, "
    u"IDSubjectMinor INTEGER NOT NULL, LocaleID VARCHAR(50) NOT NULL, PRIMARY KEY (ID), UNIQUE (IDSubjectMajor, "
    u"IDSubjectMinor, LocaleID), FOREIGN KEY (IDSubjectMajor, IDSubjectMinor) REFERENCES Subject (IDMajor, IDMinor) )",
    u"CREATE TABLE IF NOT EXISTS Entity ( ID INTEGER NOT NULL, Name VARCHAR(50) NOT NULL, PRIMARY KEY (ID), UNIQUE "
    u"(Name) )",
    u"CREATE TABLE IF NOT EXISTS Attribute ( ID INTEGER NOT NULL, Name VARCHAR(50) NOT NULL, PRIMARY KEY (ID), UNIQUE "
    u"(Name) )",
    u"CREATE TABLE IF NOT EXISTS Value ( ID INTEGER NOT NULL, Name VARCHAR(50) NOT NULL, PRIMARY KEY (ID), UNIQUE "
    u"(Name) )",
    u"CREATE TABLE IF NOT EXISTS Fact ( ID INTEGER NOT NULL, IDEntity INTEGER, IDAttribute INTEGER, IDValue INTEGER, "
    u"IDSubjectMajor INTEGER NOT NULL, IDSubjectMinor INTEGER NOT NULL, AgeMin INTEGER NOT NULL, AgeMax INTEGER NOT "
    u"NULL, Negate BOOL, PRIMARY KEY (ID), UNIQUE (IDSubjectMajor, IDSubjectMinor, IDEntity, IDAttribute, IDValue, "
    u"AgeMin, AgeMax, Negate), CHECK ( AgeMax >= AgeMin ), FOREIGN KEY (IDAttribute) REFERENCES Attribute (ID) ON "
    u"DELETE SET NULL, FOREIGN KEY (IDValue) REFERENCES Value (ID) ON DELETE SET NULL, FOREIGN KEY (IDEntity) "
    u"REFERENCES Entity (ID) ON DELETE SET NULL, FOREIGN KEY (IDSubjectMajor, IDSubjectMinor) REFERENCES Subject "
    u"(IDMajor, IDMinor) )",
    u"CREATE TABLE IF NOT EXISTS FactPackMap ( IDFact INTEGER NOT NULL, IDPack INTEGER NOT NULL, PRIMARY KEY (IDFact, "
    u"IDPack), FOREIGN KEY (IDPack) REFERENCES ContentPack (ID) ON DELETE CASCADE, FOREIGN KEY (IDFact) REFERENCES "
    u"Fact (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS Language ( ID INTEGER NOT NULL, LocaleID VARCHAR(50) NOT NULL, PRIMARY KEY (ID), "
    u"UNIQUE (LocaleID) )",
    u"CREATE TABLE IF NOT EXISTS LanguagePackMap ( IDLanguage INTEGER NOT NULL, IDPack INTEGER NOT NULL, PRIMARY KEY "
    u"(IDLanguage, IDPack), FOREIGN KEY (IDPack) REFERENCES ContentPack (ID) ON DELETE CASCADE, FOREIGN KEY "
    u"(IDLanguage) REFERENCES Language (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS Text ( ID INTEGER NOT NULL, DefaultText VARCHAR(50) NOT NULL, PRIMARY KEY (ID), "
    u"UNIQUE (DefaultText) )",
    u"CREATE TABLE IF NOT EXISTS Translation ( ID INTEGER NOT NULL, IDLanguage INTEGER NOT NULL, IDText INTEGER NOT "
    u"NULL, TranslatedText VARCHAR(50) NOT NULL, TranslatedTextPlural VARCHAR(50), PRIMARY KEY (ID), UNIQUE "
    u"(IDLanguage, IDText), FOREIGN KEY (IDLanguage) REFERENCES Language (ID), FOREIGN KEY (IDText) REFERENCES Text "
    u"(ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS TranslationPackMap ( IDTranslation INTEGER NOT NULL, IDPack INTEGER NOT NULL, "
    u"PRIMARY KEY (IDTranslation, IDPack), FOREIGN KEY (IDPack) REFERENCES ContentPack (ID) ON DELETE CASCADE, "
    u"FOREIGN KEY (IDTranslation) REFERENCES Translation (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS AssetGroup ( ID INTEGER NOT NULL, IDParent INTEGER, Name VARCHAR(50) NOT NULL, "
    u"UserDefined BOOL, NameOverride VARCHAR(50), PRIMARY KEY (ID), UNIQUE (Name, IDParent), FOREIGN KEY (IDParent) "
    u"REFERENCES AssetGroup(ID) )",
    u"INSERT OR IGNORE INTO AssetGroup VALUES (0, NULL, \"root\", 0, NULL)",
    u"CREATE TABLE IF NOT EXISTS GroupTag ( ID INTEGER NOT NULL, Value VARCHAR(50), IDGroup INTEGER NOT NULL, "
    u"UserDefined BOOL, PRIMARY KEY (ID), UNIQUE (IDGroup, Value), FOREIGN KEY (IDGroup) REFERENCES AssetGroup (ID) "
    u"ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS GroupPackMap ( IDGroup INTEGER NOT NULL, IDPack INTEGER NOT NULL, PRIMARY KEY "
    u"(IDGroup, IDPack), FOREIGN KEY (IDGroup) REFERENCES AssetGroup (ID) ON DELETE CASCADE, FOREIGN KEY (IDPack) "
    u"REFERENCES ContentPack (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS AssetTypePrimary ( IDPrimary INTEGER NOT NULL, Name VARCHAR(50), PRIMARY KEY "
    u"(IDPrimary), UNIQUE (Name) )",
    u"CREATE TABLE IF NOT EXISTS AssetTypeSecondary ( IDPrimary INTEGER NOT NULL, IDSecondary INTEGER NOT NULL, Name "
    u"VARCHAR(50), PRIMARY KEY (IDPrimary, IDSecondary), FOREIGN KEY (IDPrimary) REFERENCES AssetTypePrimary "
    u"(IDPrimary) )",
    u"CREATE TABLE IF NOT EXISTS AssetTypeTertiary ( IDPrimary INTEGER NOT NULL, IDSecondary INTEGER NOT NULL, "
    u"IDTertiary INTEGER NOT NULL, Name VARCHAR(50), PRIMARY KEY (IDPrimary, IDSecondary, IDTertiary), FOREIGN KEY "
    u"(IDPrimary, IDSecondary) REFERENCES AssetTypeSecondary (IDPrimary, IDSecondary) )",
    u"INSERT OR IGNORE INTO AssetTypePrimary VALUES (0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypePrimary VALUES (1, \"OBJECT\")",
    u"INSERT OR IGNORE INTO AssetTypePrimary VALUES (2, \"PAGE\")",
    u"INSERT OR IGNORE INTO AssetTypePrimary VALUES (3, \"LESSON\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (0, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (1, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (1, 1, \"IMAGE\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (1, 2, \"AUDIO\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (1, 3, \"VIDEO\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (1, 4, \"ANIMATION\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (2, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (2, 1, \"MARKUP\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (2, 2, \"MASTER\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (2, 3, \"ACTIVITY\")",
    u"INSERT OR IGNORE INTO AssetTypeSecondary VALUES (3, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (0, 0, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 0, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 1, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 1, 1, \"PHOTOGRAPH\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 1, 2, \"PICTURE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 1, 3, \"PAINTING\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 1, 4, \"ILLUSTRATION\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 2, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 2, 1, \"MUSIC\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 2, 2, \"KARAOKE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 2, 3, \"SOUND_EFFECT\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 2, 4, \"SPOKEN_WORD\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 3, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 3, 1, \"MOVIE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 3, 2, \"SILENT_MOVIE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 3, 3, \"CARTOON\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 3, 4, \"SILENT_CARTOON\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 1, \"SIMULATION\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 2, \"TOOL\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 3, \"SEQUENCE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 4, \"EMPTY_QUESTION\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 5, \"QUESTION\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (1, 4, 6, \"RESULT\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 0, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 1, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 2, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 2, 1, \"BACKGROUND\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 2, 2, \"FOREGROUND\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 2, 3, \"TEMPLATE\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 3, 0, NULL)",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (2, 3, 1, \"ASSESSMENT\")",
    u"INSERT OR IGNORE INTO AssetTypeTertiary VALUES (3, 0, 0, NULL)",
    u"CREATE TABLE IF NOT EXISTS Asset ( ID INTEGER NOT NULL, IDPrimaryType INTEGER NOT NULL, IDSecondaryType "
    u"INTEGER, IDTertiaryType INTEGER, Signature VARCHAR(50) NOT NULL, Name VARCHAR(50) NOT NULL, Owner VARCHAR(50) "
    u"NOT NULL, DataFileName VARCHAR(50) NOT NULL, ThumbnailFile BLOB NOT NULL, NameOverride VARCHAR(50), "
    u"LocaleOverride VARCHAR(50), AccessControl INTEGER, Source VARCHAR(50), PRIMARY KEY (ID), UNIQUE (Signature), "
    u"FOREIGN KEY (IDPrimaryType, IDSecondaryType, IDTertiaryType) REFERENCES AssetTypeTertiary (IDPrimary, "
    u"IDSecondary, IDTertiary) )",
    u"CREATE TABLE IF NOT EXISTS AssetTag ( ID INTEGER NOT NULL, Value VARCHAR(50) NOT NULL, IDAsset INTEGER NOT "
    u"NULL, UserDefined BOOL, DefaultAsset BOOL, PRIMARY KEY (ID), UNIQUE (IDAsset, Value), FOREIGN KEY (IDAsset) "
    u"REFERENCES Asset (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS AssetPackMap ( IDAsset INTEGER NOT NULL, IDPack INTEGER NOT NULL, PRIMARY KEY "
    u"(IDAsset, IDPack), FOREIGN KEY (IDAsset) REFERENCES Asset (ID) ON DELETE CASCADE, FOREIGN KEY (IDPack) "
    u"REFERENCES ContentPack (ID) ON DELETE CASCADE )",
    u"CREATE TABLE IF NOT EXISTS GroupAssetMap ( IDAsset INTEGER NOT NULL, IDGroup INTEGER NOT NULL, PRIMARY KEY "
    u"(IDAsset, IDGroup), FOREIGN KEY (IDAsset) REFERENCES Asset (ID) ON DELETE CASCADE, FOREIGN KEY (IDGroup) "
    u"REFERENCES AssetGroup (ID) ON DELETE CASCADE )",
    u"CREATE VIEW IF NOT EXISTS ViewAssetTypes AS SELECT AssetTypePrimary.IDPrimary AS IDPrimary, "
    u"AssetTypeSecondary.IDSecondary AS IDSecondary, AssetTypeTertiary.IDTertiary AS IDTertiary, AssetTypePrimary.Name "
    u"AS NamePrimary, AssetTypeSecondary.Name AS NameSecondary, AssetTypeTertiary.Name AS NameTertiary FROM "
    u"AssetTypeTertiary LEFT JOIN AssetTypeSecondary ON AssetTypeSecondary.IDSecondary = AssetTypeTertiary.IDSecondary "
    u"AND AssetTypeSecondary.IDPrimary = AssetTypeTertiary.IDPrimary LEFT JOIN AssetTypePrimary ON "
    u"AssetTypePrimary.IDPrimary = AssetTypeTertiary.IDPrimary",
    u"CREATE VIEW IF NOT EXISTS ViewFact AS SELECT Fact.ID IDFact, Fact.IDEntity IDEntity, Fact.IDAttribute "
    u"IDAttribute, Fact.IDValue IDValue, Fact.AgeMin AgeMin, Fact.AgeMax AgeMax, Fact.Negate Negate, Entity.Name "
    u"NameEntity, Attribute.Name NameAttribute, Value.Name NameValue, Subject.Name NameSubject FROM Subject, Fact, "
    u"Entity, Attribute, Value WHERE Subject.IDMajor = Fact.IDSubjectMajor AND Subject.IDMinor = Fact.IDSubjectMinor "
    u"AND Entity.ID = Fact.IDEntity AND Attribute.ID = Fact.IDAttribute AND Value.ID = Fact.IDValue",
    u"CREATE VIEW IF NOT EXISTS ViewPackEntityMap AS SELECT FactPackMap.IDPack AS IDPack, Fact.ID AS IDFact, "
    u"Fact.IDEntity AS IDEntity FROM FactPackMap, Fact, Entity WHERE FactPackMap.IDFact = Fact.ID AND Fact.IDEntity = "
    u"Entity.ID",
    u"CREATE VIEW IF NOT EXISTS ViewPackAttributeMap AS SELECT FactPackMap.IDPack AS IDPack, Fact.ID AS IDFact, "
    u"Fact.IDAttribute AS IDAttribute FROM FactPackMap, Fact, Attribute WHERE FactPackMap.IDFact = Fact.ID AND "
    u"Fact.IDAttribute = Attribute.ID",
    u"CREATE VIEW IF NOT EXISTS ViewPackValueMap AS SELECT FactPackMap.IDPack AS IDPack, Fact.ID AS IDFact, "
    u"Fact.IDValue AS IDValue FROM FactPackMap, Fact, Value WHERE FactPackMap.IDFact = Fact.ID AND Fact.IDValue = "
    u"Value.ID",
    u"CREATE VIEW IF NOT EXISTS ViewTranslation AS SELECT Text.ID AS IDText, Translation.ID AS IDTranslation, "
    u"Text.DefaultText AS Text, Language.LocaleID AS LocaleID, Translation.TranslatedText AS Translated, "
    u"Translation.TranslatedTextPlural AS TranslatedPlural FROM Translation, Language, Text WHERE Language.ID = "
    u"Translation.IDLanguage AND Text.ID = Translation.IDText",
    u"CREATE VIEW IF NOT EXISTS ViewPackTextMap AS SELECT TranslationPackMap.IDPack AS IDPack, Translation.ID AS "
    u"IDTranslation, Translation.IDText AS IDText FROM TranslationPackMap, Translation, Text WHERE "
    u"TranslationPackMap.IDTranslation = Translation.ID AND Translation.IDText = Text.ID",
};

// The cache slots, one per operation with a statement.
enum Slot : uint32_t {
    kInsertContentPack,
    kGetContentPackId,
    kGetContentPack,
    kInsertAsset,
    kGetAssetId,
    kInsertAssetPackMap,
    kInsertAssetTag,
    kInsertAssetGroup,
    kGetAssetGroupId,
    kInsertGroupPackMap,
    kInsertGroupAssetMap,
    kInsertGroupTag,
    kInsertSubject,
    kInsertSubjectLanguage,
    kInsertEntity,
    kInsertAttribute,
    kInsertValue,
    kInsertFact,
    kGetFactId,
    kInsertFactPackMap,
    kInsertLanguage,
    kGetLanguageId,
    kInsertLanguagePackMap,
    kGetPackLanguageId,
    kInsertText,
    kGetTextId,
    kInsertTranslation,
    kGetTranslationId,
    kInsertTranslationPackMap,
    kGetPackDataFiles,
    kDeletePackGroups,
    kDeletePackAssets,
    kDeletePackTranslations,
    kDeleteOrphanTexts,
    kDeleteOrphanLanguages,
    kDeletePackEntities,
    kDeletePackAttributes,
    kDeletePackValues,
    kDeletePackFactRows,
    kDeleteContentPack,
    kGetAllDataFiles,
    kGetSubjects,
    kGetSubjectLocales,
    kGetAges,
    kGetAttributes,
    kGetAttributeValues,
    kGetEntities,
    kGetFacts,
    kGetAssetsAny,
    kGetAssetsPrimary,
    kGetAssetsSecondary,
    kGetAssetsTertiary,
    kGetTranslation,
    kGetLanguagesLike,
    kSlotCount
};
static_assert(kSlotCount <= KICDatabase::kSlots);

// Rewinds the statement when the operation ends, whatever path it takes.
struct ResetOnExit {
    KOSDatabaseQuery* query;
    ~ResetOnExit()
    {
        if (query != nullptr) query->Reset();
    }
};

// Column readers: a NULL column reads as the empty value; false only when a value is there and
// cannot be read.
bool ReadText(KOSDatabaseQuery* q, uint32_t column, KDKString& out)
{
    if (q->GetColumnType(column) == KOS_DATABASE_TYPE_NULL) {
        out.Clear();
        return true;
    }
    KDKPtr<KOSString> text;
    if (!q->GetText(column, &text)) return false;
    out = text->GetBuffer();
    return true;
}

bool ReadInt(KOSDatabaseQuery* q, uint32_t column, int32_t& out)
{
    if (q->GetColumnType(column) == KOS_DATABASE_TYPE_NULL) {
        out = 0;
        return true;
    }
    return q->GetInt(column, &out);
}

bool ReadUint(KOSDatabaseQuery* q, uint32_t column, uint32_t& out)
{
    int32_t value = 0;
    if (!ReadInt(q, column, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// The wrapper answers false for a blob of 0 bytes: that is an empty thumbnail, not an error.
bool ReadBlob(KOSDatabaseQuery* q, uint32_t column, std::vector<uint8_t>& out)
{
    out.clear();
    const int32_t type = q->GetColumnType(column);
    if (type == KOS_DATABASE_TYPE_NULL) return true;
    KDKPtr<KOSData> data;
    if (!q->GetBlob(column, &data)) return type == KOS_DATABASE_TYPE_BLOB || type == KOS_DATABASE_TYPE_TEXT;
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    out.assign(bytes, bytes + data->GetSize());
    return true;
}

bool AppendString(KOSList* out, const KDKString& text)
{
    KDKPtr<KOSString> s;
    if (!KDKObjectFactory->CreateString(text.GetBuffer(), &s)) return false;
    out->AddTail(s.Get());
    return true;
}

bool BindName(KOSDatabaseQuery* q, uint32_t index, const KDKString& text) { return q->BindText(index, text.GetBuffer()); }

// Binds an optional text: NULL when empty.
bool BindOptional(KOSDatabaseQuery* q, uint32_t index, const KDKString& text)
{
    return text.IsEmpty() ? q->BindNull(index) : q->BindText(index, text.GetBuffer());
}

} // namespace

KICDatabase::KICDatabase(const char16_t* path) : m_path(path) {}

KICDatabase::~KICDatabase()
{
    FinalizeStatements();
    if (m_database.IsValid() && m_database->IsOpen()) m_database->Close();
}

bool KICDatabase::Open()
{
    KDKPtr<KOSDatabaseFactory> factory;
    if (!KDKRoot.IsValid() ||
        !KDKRoot->GetService(&IID_KOSDatabaseFactory, reinterpret_cast<KOSInterface**>(&factory)) ||
        !factory.IsValid())
        return false;
    FinalizeStatements();
    if (m_database.IsValid() && m_database->IsOpen()) m_database->Close();
    m_database.Release();
    if (!factory->CreateDatabase(KOS_DATABASE_ENGINE_SQLITE, &m_database)) return false;
    return m_database->Open(m_path.GetBuffer(), 0);
}

bool KICDatabase::Create()
{
    if (!Open()) return false;
    if (!BeginTransaction()) {
        Close();
        return false;
    }
    bool ok = true;
    for (const char16_t* step : kSchema) {
        if (!Execute(step)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        ok = CommitTransaction();
    } else {
        RollbackTransaction();
    }
    Close();
    return ok;
}

bool KICDatabase::FinalizeStatements()
{
    for (auto& statement : m_statements) statement.Release();
    return true;
}

bool KICDatabase::Close()
{
    FinalizeStatements();
    if (!m_database.IsValid() || !m_database->IsOpen()) return false;
    return m_database->Close();
}

bool KICDatabase::Execute(const char16_t* sql)
{
    if (!m_database.IsValid()) return false;
    KDKPtr<KOSDatabaseQuery> query;
    if (!m_database->Prepare(sql, &query)) return false;
    return query->Run();
}

bool KICDatabase::BeginTransaction() { return Execute(u"BEGIN TRANSACTION"); }
bool KICDatabase::CommitTransaction() { return Execute(u"COMMIT TRANSACTION"); }
bool KICDatabase::RollbackTransaction() { return Execute(u"ROLLBACK TRANSACTION"); }

bool KICDatabase::CreateArray(KOSArray** out)
{
    *out = nullptr;
    if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateArray(out)) return true;
    if (KDKDebug.IsValid())
        KDKDebug->Log("KICDatabase", __LINE__, "KICDatabase::CreateArray", 2, 2, 0, nullptr, u"Failed to create array\n");
    return false;
}

KOSDatabaseQuery* KICDatabase::Statement(uint32_t slot, const char16_t* sql)
{
    KDKPtr<KOSDatabaseQuery>& cached = m_statements[slot];
    if (!cached.IsValid() && m_database.IsValid()) m_database->Prepare(sql, &cached);
    return cached.Get();
}


bool KICDatabase::RunOnce(uint32_t slot, const char16_t* sql, std::initializer_list<const char16_t*> texts)
{
    KOSDatabaseQuery* q = Statement(slot, sql);
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    uint32_t index = 0;
    for (const char16_t* text : texts)
        if (!q->BindText(index++, text)) return false;
    return q->Run();
}

bool KICDatabase::GetId(uint32_t slot, const char16_t* sql, uint32_t* id,
                        const std::function<bool(KOSDatabaseQuery*)>& bind)
{
    *id = 0;
    KOSDatabaseQuery* q = Statement(slot, sql);
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    if (!bind(q) || !q->Run() || !q->NextRow()) return false;
    int32_t value = 0;
    if (!q->GetInt(0, &value)) return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

// Storing a pack.

bool KICDatabase::InsertContentPack(const KIC_PACK_INFO& pack)
{
    return RunOnce(kInsertContentPack, u"INSERT INTO ContentPack ( Name, Version, Date ) VALUES( ?, ?, ? )",
                   {pack.Name.GetBuffer(), pack.Version.GetBuffer(), pack.Date.GetBuffer()});
}

bool KICDatabase::GetContentPackId(uint32_t* id, const char16_t* name)
{
    return GetId(kGetContentPackId, u"SELECT ID FROM ContentPack WHERE Name = ?", id,
                 [name](KOSDatabaseQuery* q) { return q->BindText(0, name); });
}

bool KICDatabase::GetContentPack(KIC_PACK_INFO& pack)
{
    KOSDatabaseQuery* q =
        Statement(kGetContentPack, u"SELECT ID, Version, Date, DateInstalled from ContentPack WHERE Name = ?");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    if (!BindName(q, 0, pack.Name) || !q->Run() || !q->NextRow()) return false;
    return ReadUint(q, 0, pack.ID) && ReadText(q, 1, pack.Version) && ReadText(q, 2, pack.Date) &&
           ReadText(q, 3, pack.DateInstalled);
}

bool KICDatabase::InsertAsset(const KICAssetDataDTO& asset)
{
    KOSDatabaseQuery* q = Statement(
        kInsertAsset,
        u"INSERT OR IGNORE INTO Asset (IDPrimaryType, IDSecondaryType, IDTertiaryType, Signature, Name, Owner, "
        u"DataFileName, ThumbnailFile, NameOverride, LocaleOverride, AccessControl, Source) SELECT "
        u"ViewAssetTypes.IDPrimary, ViewAssetTypes.IDSecondary, ViewAssetTypes.IDTertiary, ?, ?, ?, ?, ?, ?, ?, ?, ? "
        u"from ViewAssetTypes where NamePrimary=? AND NameSecondary=? AND NameTertiary=?");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    const KDKString dataFileName = asset.DataFolder + asset.DataFile.GetBuffer();
    // An empty thumbnail is stored as 0 bytes, not NULL (the column is NOT NULL).
    static const uint8_t kNothing = 0;
    const void* thumbnail = asset.Thumbnail.empty() ? &kNothing : asset.Thumbnail.data();
    return BindName(q, 0, asset.Signature) && BindName(q, 1, asset.Name) && BindName(q, 2, asset.Owner) &&
           BindName(q, 3, dataFileName) &&
           q->BindBlob(4, thumbnail, static_cast<uint32_t>(asset.Thumbnail.size())) &&
           BindOptional(q, 5, asset.NameOverride) && BindOptional(q, 6, asset.LocaleOverride) &&
           q->BindInt(7, asset.AccessControl) && BindOptional(q, 8, asset.Source) &&
           BindName(q, 9, asset.PrimaryTypeName) && BindName(q, 10, asset.SecondaryTypeName) &&
           BindName(q, 11, asset.TertiaryTypeName) && q->Run();
}

bool KICDatabase::GetAssetId(uint32_t* id, const char16_t* signature)
{
    return GetId(kGetAssetId, u"SELECT ID FROM Asset WHERE Signature = ?", id,
                 [signature](KOSDatabaseQuery* q) { return q->BindText(0, signature); });
}

namespace {

bool BindTwo(KOSDatabaseQuery* q, uint32_t a, uint32_t b)
{
    return q->BindInt(0, static_cast<int32_t>(a)) && q->BindInt(1, static_cast<int32_t>(b));
}

} // namespace

#define KIC_RUN_PAIR(slot, sql, a, b)                                                                                  \
    do {                                                                                                               \
        KOSDatabaseQuery* q = Statement(slot, sql);                                                                    \
        if (q == nullptr) return false;                                                                                \
        ResetOnExit reset{q};                                                                                          \
        return BindTwo(q, a, b) && q->Run();                                                                           \
    } while (false)

bool KICDatabase::InsertAssetPackMap(uint32_t assetId, uint32_t packId)
{
    KIC_RUN_PAIR(kInsertAssetPackMap, u"INSERT INTO AssetPackMap (IDAsset, IDPack) VALUES (?, ?)", assetId, packId);
}

bool KICDatabase::InsertAssetTag(uint32_t assetId, const KICAssetTagDTO& tag)
{
    KOSDatabaseQuery* q = Statement(
        kInsertAssetTag, u"INSERT OR IGNORE INTO AssetTag (IDAsset, Value, UserDefined, DefaultAsset) VALUES (?, ?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(assetId)) && BindName(q, 1, tag.Value) &&
           q->BindInt(2, tag.UserDefined ? 1 : 0) && q->BindInt(3, tag.DefaultAsset ? 1 : 0) && q->Run();
}

bool KICDatabase::InsertAssetGroup(const KIC_GROUP_INFO& group)
{
    KOSDatabaseQuery* q = Statement(
        kInsertAssetGroup,
        u"INSERT OR IGNORE INTO AssetGroup (IDParent, Name, UserDefined, NameOverride) VALUES (?, ?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(group.IDParent)) && BindName(q, 1, group.Name) &&
           q->BindInt(2, group.UserDefined ? 1 : 0) && BindOptional(q, 3, group.NameOverride) && q->Run();
}

bool KICDatabase::GetAssetGroupId(uint32_t* id, uint32_t parentId, const char16_t* name)
{
    return GetId(kGetAssetGroupId, u"SELECT ID FROM AssetGroup WHERE IDParent = ? AND Name = ?", id,
                 [parentId, name](KOSDatabaseQuery* q) {
                     return q->BindInt(0, static_cast<int32_t>(parentId)) && q->BindText(1, name);
                 });
}

bool KICDatabase::InsertGroupPackMap(uint32_t groupId, uint32_t packId)
{
    KIC_RUN_PAIR(kInsertGroupPackMap, u"INSERT INTO GroupPackMap (IDGroup, IDPack) VALUES (?, ?)", groupId, packId);
}

bool KICDatabase::InsertGroupAssetMap(uint32_t groupId, uint32_t assetId)
{
    KIC_RUN_PAIR(kInsertGroupAssetMap, u"INSERT OR IGNORE INTO GroupAssetMap (IDGroup, IDAsset) VALUES (?, ?)",
                 groupId, assetId);
}

bool KICDatabase::InsertGroupTag(uint32_t groupId, const KICAssetTagDTO& tag)
{
    KOSDatabaseQuery* q =
        Statement(kInsertGroupTag, u"INSERT OR IGNORE INTO GroupTag (IDGroup, Value, UserDefined) VALUES (?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(groupId)) && BindName(q, 1, tag.Value) &&
           q->BindInt(2, tag.UserDefined ? 1 : 0) && q->Run();
}

bool KICDatabase::InsertSubject(const KIC_SUBJECT_INFO& subject)
{
    KOSDatabaseQuery* q =
        Statement(kInsertSubject, u"INSERT OR IGNORE INTO Subject (Name, IDMajor, IDMinor) VALUES (?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return BindName(q, 0, subject.Name) && q->BindInt(1, static_cast<int32_t>(subject.IDMajor)) &&
           q->BindInt(2, static_cast<int32_t>(subject.IDMinor)) && q->Run();
}

bool KICDatabase::InsertSubjectLanguage(const KIC_SUBJECT_INFO& subject)
{
    KOSDatabaseQuery* q = Statement(
        kInsertSubjectLanguage,
        u"INSERT OR IGNORE INTO SubjectLanguage (IDSubjectMajor, IDSubjectMinor, LocaleID) VALUES (?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(subject.IDMajor)) &&
           q->BindInt(1, static_cast<int32_t>(subject.IDMinor)) && BindName(q, 2, subject.LocaleID) && q->Run();
}

bool KICDatabase::InsertEntity(const KICFactDTO::EAV& entity)
{
    return RunOnce(kInsertEntity, u"INSERT OR IGNORE INTO Entity ( Name ) VALUES( ? )", {entity.Name.GetBuffer()});
}

bool KICDatabase::InsertAttribute(const KICFactDTO::EAV& attribute)
{
    return RunOnce(kInsertAttribute, u"INSERT OR IGNORE INTO Attribute ( Name ) VALUES( ? )", {attribute.Name.GetBuffer()});
}

bool KICDatabase::InsertValue(const KICFactDTO::EAV& value)
{
    return RunOnce(kInsertValue, u"INSERT OR IGNORE INTO Value ( Name ) VALUES( ? )", {value.Name.GetBuffer()});
}

bool KICDatabase::InsertFact(const KICFactDTO& fact)
{
    KOSDatabaseQuery* q = Statement(
        kInsertFact,
        u"INSERT OR IGNORE INTO Fact ( IDSubjectMajor, IDSubjectMinor, IDEntity, IDAttribute, IDValue, AgeMin, "
        u"AgeMax, Negate ) SELECT Subject.IDMajor, Subject.IDMinor, Entity.ID, Attribute.ID, Value.ID, ?, ?, ? FROM "
        u"Subject, Entity, Attribute, Value WHERE Subject.Name = ? AND Entity.Name = ? AND Attribute.Name = ? AND "
        u"Value.Name = ?");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(fact.AgeMin)) && q->BindInt(1, static_cast<int32_t>(fact.AgeMax)) &&
           q->BindInt(2, fact.Negate ? 1 : 0) && BindName(q, 3, fact.Subject) && BindName(q, 4, fact.Entity.Name) &&
           BindName(q, 5, fact.Attribute.Name) && BindName(q, 6, fact.Value.Name) && q->Run();
}

bool KICDatabase::GetFactId(uint32_t* id, const KICFactDTO& fact)
{
    return GetId(kGetFactId,
                 u"SELECT Fact.ID FROM Fact WHERE Fact.IDSubjectMajor = (SELECT Subject.IDMajor FROM Subject WHERE "
                 u"Subject.Name= ?) AND Fact.IDSubjectMinor = (SELECT Subject.IDMinor FROM Subject WHERE Subject.Name= "
                 u"?) AND Fact.IDEntity = (SELECT Entity.ID FROM Entity WHERE Entity.Name= ?) AND Fact.IDAttribute = "
                 u"(SELECT Attribute.ID FROM Attribute WHERE Attribute.Name= ?) AND Fact.IDValue = (SELECT Value.ID "
                 u"FROM Value WHERE Value.Name= ?) AND AgeMin = ? AND AgeMax = ? AND Negate = ?",
                 id, [&fact](KOSDatabaseQuery* q) {
                     return BindName(q, 0, fact.Subject) && BindName(q, 1, fact.Subject) &&
                            BindName(q, 2, fact.Entity.Name) && BindName(q, 3, fact.Attribute.Name) &&
                            BindName(q, 4, fact.Value.Name) && q->BindInt(5, static_cast<int32_t>(fact.AgeMin)) &&
                            q->BindInt(6, static_cast<int32_t>(fact.AgeMax)) && q->BindInt(7, fact.Negate ? 1 : 0);
                 });
}

bool KICDatabase::InsertFactPackMap(uint32_t factId, uint32_t packId)
{
    KIC_RUN_PAIR(kInsertFactPackMap, u"INSERT INTO FactPackMap (IDFact, IDPack) VALUES (?, ?)", factId, packId);
}

bool KICDatabase::InsertLanguage(const KIC_LANGUAGE_INFO& language)
{
    return RunOnce(kInsertLanguage, u"INSERT OR IGNORE INTO Language (LocaleID) VALUES (?)", {language.LocaleID.GetBuffer()});
}

bool KICDatabase::GetLanguageId(uint32_t* id, const char16_t* locale)
{
    return GetId(kGetLanguageId, u"SELECT ID FROM Language WHERE LocaleID = ?", id,
                 [locale](KOSDatabaseQuery* q) { return q->BindText(0, locale); });
}

bool KICDatabase::InsertLanguagePackMap(uint32_t languageId, uint32_t packId)
{
    KIC_RUN_PAIR(kInsertLanguagePackMap, u"INSERT INTO LanguagePackMap (IDLanguage, IDPack) VALUES (?, ?)", languageId,
                 packId);
}

bool KICDatabase::GetPackLanguageId(uint32_t packId, KIC_LANGUAGE_INFO& language)
{
    return GetId(kGetPackLanguageId,
                 u"SELECT LanguagePackMap.IDLanguage FROM LanguagePackMap, Language WHERE LanguagePackMap.IDPack=? AND "
                 u"LanguagePackMap.IDLanguage=Language.ID AND Language.LocaleID = ?",
                 &language.ID, [packId, &language](KOSDatabaseQuery* q) {
                     return q->BindInt(0, static_cast<int32_t>(packId)) && BindName(q, 1, language.LocaleID);
                 });
}

bool KICDatabase::InsertText(const KIC_TRANSLATION_INFO& translation)
{
    return RunOnce(kInsertText, u"INSERT OR IGNORE INTO Text (DefaultText) VALUES (?)", {translation.DefaultText.GetBuffer()});
}

bool KICDatabase::GetTextId(uint32_t* id, const char16_t* text)
{
    return GetId(kGetTextId, u"SELECT ID FROM Text WHERE DefaultText = ?", id,
                 [text](KOSDatabaseQuery* q) { return q->BindText(0, text); });
}

bool KICDatabase::InsertTranslation(const KIC_TRANSLATION_INFO& translation)
{
    KOSDatabaseQuery* q = Statement(kInsertTranslation,
                                    u"INSERT OR IGNORE INTO Translation (IDLanguage, IDText, TranslatedText, "
                                    u"TranslatedTextPlural) VALUES (?, ?, ?, ?)");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(translation.IDLanguage)) &&
           q->BindInt(1, static_cast<int32_t>(translation.IDText)) && BindName(q, 2, translation.TranslatedText) &&
           BindOptional(q, 3, translation.TranslatedTextPlural) && q->Run();
}

bool KICDatabase::GetTranslationId(uint32_t* id, uint32_t languageId, uint32_t textId)
{
    return GetId(kGetTranslationId, u"SELECT ID FROM Translation WHERE IDLanguage = ? AND IDText = ?", id,
                 [languageId, textId](KOSDatabaseQuery* q) { return BindTwo(q, languageId, textId); });
}

bool KICDatabase::InsertTranslationPackMap(uint32_t translationId, uint32_t packId)
{
    KIC_RUN_PAIR(kInsertTranslationPackMap, u"INSERT INTO TranslationPackMap (IDTranslation, IDPack) VALUES (?, ?)",
                 translationId, packId);
}

// Removing a pack.

namespace {

// Runs `q` with the pack id bound at 0 (when it has a parameter).
bool RunForPack(KOSDatabaseQuery* q, uint32_t packId, bool bind = true)
{
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    return (!bind || q->BindInt(0, static_cast<int32_t>(packId))) && q->Run();
}

// Appends column 0 of every row as a string; false at the first unreadable one.
bool AppendColumnTexts(KOSDatabaseQuery* q, KOSList* out)
{
    KDKString text;
    while (q->NextRow()) {
        if (!ReadText(q, 0, text) || !AppendString(out, text)) return false;
    }
    return true;
}

} // namespace

bool KICDatabase::GetPackDataFiles(uint32_t packId, KOSList* out)
{
    KOSDatabaseQuery* q = Statement(kGetPackDataFiles,
                                    u"SELECT DataFileName FROM Asset WHERE ID IN (SELECT IDAsset FROM AssetPackMap WHERE "
                                    u"IDPack=? AND IDAsset IN (SELECT IDAsset FROM AssetPackMap GROUP BY IDAsset HAVING "
                                    u"COUNT(DISTINCT IDPack)=1))");
    if (q == nullptr || out == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(packId)) && q->Run() && AppendColumnTexts(q, out);
}

bool KICDatabase::GetAllDataFiles(KOSList* out)
{
    KOSDatabaseQuery* q = Statement(kGetAllDataFiles, u"SELECT DataFileName FROM Asset");
    if (q == nullptr || out == nullptr) return false;
    ResetOnExit reset{q};
    return q->Run() && AppendColumnTexts(q, out);
}

bool KICDatabase::DeletePackGroups(uint32_t packId)
{
    return RunForPack(Statement(kDeletePackGroups,
                                u"DELETE FROM AssetGroup WHERE ID IN (SELECT IDGroup FROM GroupPackMap WHERE IDPack=? AND "
                                u"IDGroup IN (SELECT IDGroup FROM GroupPackMap GROUP BY IDGroup HAVING COUNT(DISTINCT "
                                u"IDPack)=1))"),
                      packId);
}

bool KICDatabase::DeletePackAssets(uint32_t packId)
{
    return RunForPack(Statement(kDeletePackAssets,
                                u"DELETE FROM Asset WHERE ID IN (SELECT IDAsset FROM AssetPackMap WHERE IDPack=? AND "
                                u"IDAsset IN (SELECT IDAsset FROM AssetPackMap GROUP BY IDAsset HAVING COUNT(DISTINCT "
                                u"IDPack)=1))"),
                      packId);
}

bool KICDatabase::DeletePackTranslations(uint32_t packId)
{
    return RunForPack(Statement(kDeletePackTranslations,
                                u"DELETE FROM Translation WHERE ID IN (SELECT IDTranslation FROM TranslationPackMap WHERE "
                                u"IDPack=? AND IDTranslation IN (SELECT IDTranslation FROM TranslationPackMap GROUP BY "
                                u"IDTranslation HAVING COUNT(DISTINCT IDPack)=1))"),
                      packId) &&
           RunForPack(Statement(kDeleteOrphanTexts,
                                u"DELETE FROM Text WHERE ID NOT IN (SELECT DISTINCT IDText from Translation)"),
                      packId, false) &&
           RunForPack(Statement(kDeleteOrphanLanguages,
                                u"DELETE FROM Language WHERE ID NOT IN (SELECT DISTINCT IDLanguage from Translation)"),
                      packId, false);
}

bool KICDatabase::DeletePackFacts(uint32_t packId)
{
    // The entity delete's result is not read; the three later ones must each run.
    RunForPack(Statement(kDeletePackEntities,
                         u"DELETE FROM Entity WHERE ID IN (SELECT DISTINCT IDEntity FROM ViewPackEntityMap WHERE IDPack=? "
                         u"AND IDEntity IN (SELECT IDEntity FROM ViewPackEntityMap GROUP BY IDEntity HAVING "
                         u"COUNT(DISTINCT IDPack)=1))"),
               packId);
    return RunForPack(Statement(kDeletePackAttributes,
                                u"DELETE FROM Attribute WHERE ID IN (SELECT DISTINCT IDAttribute FROM ViewPackAttributeMap "
                                u"WHERE IDPack=? AND IDAttribute IN (SELECT IDAttribute FROM ViewPackAttributeMap GROUP "
                                u"BY IDAttribute HAVING COUNT(DISTINCT IDPack)=1))"),
                      packId) &&
           RunForPack(Statement(kDeletePackValues,
                                u"DELETE FROM Value WHERE ID IN (SELECT DISTINCT IDValue FROM ViewPackValueMap WHERE "
                                u"IDPack=? AND IDValue IN (SELECT IDValue FROM ViewPackValueMap GROUP BY IDValue HAVING "
                                u"COUNT(DISTINCT IDPack)=1))"),
                      packId) &&
           RunForPack(Statement(kDeletePackFactRows,
                                u"DELETE FROM Fact WHERE ID IN (SELECT IDFact FROM FactPackMap WHERE IDPack=? AND IDFact "
                                u"IN (SELECT IDFact FROM FactPackMap GROUP BY IDFact HAVING COUNT(DISTINCT IDPack)=1))"),
                      packId);
}

bool KICDatabase::DeleteContentPack(uint32_t packId)
{
    return RunForPack(Statement(kDeleteContentPack, u"DELETE FROM ContentPack WHERE ID=?"), packId);
}

// Queries.

bool KICDatabase::GetSubjects(KOSList* out)
{
    KOSDatabaseQuery* q = Statement(kGetSubjects,
                                    u"SELECT DISTINCT Subject.Name FROM Subject, Fact WHERE "
                                    u"Fact.IDSubjectMajor=Subject.IDMajor AND Fact.IDSubjectMinor=Subject.IDMinor");
    if (q == nullptr || out == nullptr) return false;
    ResetOnExit reset{q};
    return q->Run() && AppendColumnTexts(q, out);
}

bool KICDatabase::GetSubjectLocales(const char16_t* subject, KOSList* out)
{
    KOSDatabaseQuery* q = Statement(
        kGetSubjectLocales,
        u"SELECT SubjectLanguage.LocaleID FROM Subject, SubjectLanguage WHERE Subject.Name=? AND "
        u"Subject.IDMajor=SubjectLanguage.IDSubjectMajor AND Subject.IDMinor=SubjectLanguage.IDSubjectMinor");
    if (q == nullptr || out == nullptr) return false;
    ResetOnExit reset{q};
    return q->BindText(0, subject) && q->Run() && AppendColumnTexts(q, out);
}

bool KICDatabase::GetAges(const char16_t* subject, KOSArray** out)
{
    KOSDatabaseQuery* q = Statement(kGetAges,
                                    u"SELECT DISTINCT Fact.AgeMin, Fact.AgeMax FROM Fact, Subject WHERE Subject.Name=? "
                                    u"AND Subject.IDMajor=Fact.IDSubjectMajor AND Subject.IDMinor=Fact.IDSubjectMinor "
                                    u"ORDER BY Fact.AgeMin");
    if (q == nullptr || out == nullptr) return false;
    ResetOnExit reset{q};
    if (!q->BindText(0, subject) || !q->Run()) return false;
    int32_t highest = 0;
    auto append = [out](int32_t age) {
        if (*out == nullptr && !KDKObjectFactory->CreateArray(out)) return false;
        auto* number = new KDKObject<int32_t>(age);
        (*out)->Add(number);
        number->Release();
        return true;
    };
    while (q->NextRow()) {
        int32_t minimum = 0, maximum = 0;
        if (!q->GetInt(0, &minimum) || !q->GetInt(1, &maximum)) return false;
        // Ages come from packs: a row outside school ages would list billions of years.
        if (minimum < 0 || maximum > 99 || maximum < minimum) continue;
        const int32_t from = minimum > highest ? minimum : highest + 1;
        if (from > maximum) continue;
        for (int32_t age = from; age <= maximum; ++age)
            if (!append(age)) return false;
        highest = maximum;
    }
    return true;
}

bool KICDatabase::ReadEAVs(KOSDatabaseQuery* q, KOSArray** out)
{
    while (q->NextRow()) {
        KDKPtr<KICEAVDTO> row;
        row.Attach(new KICEAVDTO());
        if (!ReadUint(q, 0, row->ID) || !ReadText(q, 1, row->Name)) return false;
        (*out)->Add(row.Get());
    }
    return true;
}

bool KICDatabase::GetAttributes(const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                                const char16_t* locale, int32_t minimumValueCount, KOSArray** out)
{
    KOSDatabaseQuery* q = Statement(
        kGetAttributes,
        u"SELECT DISTINCT(IDAttribute), NameAttribute FROM ViewFact WHERE IDValue IN (SELECT DISTINCT(ViewFact.IDValue) "
        u"FROM ViewFact, ViewTranslation WHERE ViewFact.NameSubject = ? AND ? >= ViewFact.AgeMin AND ? <= "
        u"ViewFact.AgeMax AND (ViewTranslation.LocaleID=? OR ViewTranslation.LocaleID=\"xx_xx\") AND "
        u"ViewTranslation.Text=ViewFact.NameValue GROUP BY ViewFact.IDAttribute HAVING COUNT(DISTINCT ViewFact.IDValue) "
        u">= ?)AND ViewFact.IDAttribute IN (SELECT DISTINCT(Attribute.ID) FROM Attribute, Fact WHERE  "
        u"Fact.IDSubjectMajor = (SELECT Subject.IDMajor FROM Subject WHERE Subject.Name = ?)  AND Fact.IDSubjectMinor = "
        u"(SELECT Subject.IDMinor FROM Subject WHERE Subject.Name = ?) AND ? >= Fact.AgeMin AND ? <=  Fact.AgeMax AND "
        u"Attribute.ID = Fact.IDAttribute GROUP BY Attribute.ID HAVING COUNT(DISTINCT Fact.IDValue) >= ? )");
    if (q == nullptr || out == nullptr || !CreateArray(out)) return false;
    ResetOnExit reset{q};
    return q->BindText(0, subject) && q->BindInt(1, maximumAge) && q->BindInt(2, minimumAge) &&
           q->BindText(3, locale) && q->BindInt(4, minimumValueCount) && q->BindText(5, subject) &&
           q->BindText(6, subject) && q->BindInt(7, maximumAge) && q->BindInt(8, minimumAge) &&
           q->BindInt(9, minimumValueCount) && q->Run() && ReadEAVs(q, out);
}

bool KICDatabase::GetAttributeValues(const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                                     uint32_t attributeId, KOSArray** out)
{
    KOSDatabaseQuery* q = Statement(kGetAttributeValues,
                                    u"SELECT DISTINCT(IDValue), NameValue FROM ViewFact WHERE NameSubject = ? AND ? >= "
                                    u"AgeMin AND ? <= AgeMax AND IDAttribute = ?");
    if (q == nullptr || out == nullptr || !CreateArray(out)) return false;
    ResetOnExit reset{q};
    return q->BindText(0, subject) && q->BindInt(1, maximumAge) && q->BindInt(2, minimumAge) &&
           q->BindInt(3, static_cast<int32_t>(attributeId)) && q->Run() && ReadEAVs(q, out);
}

bool KICDatabase::GetEntities(uint32_t attributeId, uint32_t valueId, const char16_t* subject, int32_t minimumAge,
                              int32_t maximumAge, KOSArray** out)
{
    KOSDatabaseQuery* q = Statement(kGetEntities,
                                    u"SELECT DISTINCT(IDEntity), NameEntity FROM ViewFact WHERE IDAttribute = ?  AND "
                                    u"IDValue = ? AND NameSubject = ? AND ? >= AgeMin AND ? <= AgeMax");
    if (q == nullptr || out == nullptr || !CreateArray(out)) return false;
    ResetOnExit reset{q};
    return q->BindInt(0, static_cast<int32_t>(attributeId)) && q->BindInt(1, static_cast<int32_t>(valueId)) &&
           q->BindText(2, subject) && q->BindInt(3, maximumAge) && q->BindInt(4, minimumAge) && q->Run() &&
           ReadEAVs(q, out);
}

bool KICDatabase::GetFacts(const char16_t* subject, int32_t minimumAge, int32_t maximumAge, uint32_t attributeId,
                           KOSArray** out)
{
    KOSDatabaseQuery* q = Statement(kGetFacts,
                                    u"SELECT IDFact, IDEntity, IDValue, NameEntity, NameValue, AgeMin, AgeMax, Negate "
                                    u"FROM ViewFact WHERE NameSubject = ? AND ? >= AgeMin AND ? <= AgeMax AND "
                                    u"IDAttribute = ? ");
    if (q == nullptr || out == nullptr || !CreateArray(out)) return false;
    ResetOnExit reset{q};
    if (!q->BindText(0, subject) || !q->BindInt(1, maximumAge) || !q->BindInt(2, minimumAge) ||
        !q->BindInt(3, static_cast<int32_t>(attributeId)) || !q->Run())
        return false;
    while (q->NextRow()) {
        KDKPtr<KICFactDTO> fact;
        fact.Attach(new KICFactDTO());
        int32_t negate = 0;
        if (!ReadUint(q, 0, fact->ID) || !ReadUint(q, 1, fact->Entity.ID) || !ReadUint(q, 2, fact->Value.ID) ||
            !ReadText(q, 3, fact->Entity.Name) || !ReadText(q, 4, fact->Value.Name) || !ReadUint(q, 5, fact->AgeMin) ||
            !ReadUint(q, 6, fact->AgeMax) || !ReadInt(q, 7, negate))
            return false;
        fact->Negate = negate != 0;
        (*out)->Add(fact.Get());
    }
    return true;
}

bool KICDatabase::GetAssets(uint32_t assetType, const char16_t* tag, KOSArray** out, bool* foundDefault)
{
    if (out == nullptr || !CreateArray(out)) return false;
    if (foundDefault != nullptr) *foundDefault = false;
    const uint32_t primary = (assetType >> 16) & 0xFF, secondary = (assetType >> 8) & 0xFF, tertiary = assetType & 0xFF;
    const uint32_t levels = primary == 0 ? 0 : secondary == 0 ? 1 : tertiary == 0 ? 2 : 3;
    static constexpr const char16_t* kTails[] = {
        u" ORDER BY A.ID",
        u" AND A.IDPrimaryType=? ORDER BY A.ID",
        u" AND A.IDPrimaryType=? AND A.IDSecondaryType=? ORDER BY A.ID",
        u" AND A.IDPrimaryType=? AND A.IDSecondaryType=? AND A.IDTertiaryType=? ORDER BY A.ID",
    };
    KDKString sql(u"SELECT A.ID, A.Signature, A.Name, A.IDPrimaryType, A.IDSecondaryType, A.IDTertiaryType, A.Owner, "
                  u"A.DataFileName, A.ThumbnailFile, A.NameOverride, A.LocaleOverride, A.AccessControl, A.Source, T.ID, "
                  u"T.DefaultAsset from Asset A, AssetTag T WHERE T.IDAsset=A.ID AND T.UserDefined=? AND T.Value=? ");
    sql += kTails[levels];
    KOSDatabaseQuery* q = Statement(kGetAssetsAny + levels, sql.GetBuffer());
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    const uint32_t ids[] = {primary, secondary, tertiary};
    if (!q->BindInt(0, 0) || !q->BindText(1, tag)) return false;
    for (uint32_t i = 0; i < levels; ++i)
        if (!q->BindInt(2 + i, static_cast<int32_t>(ids[i]))) return false;
    if (!q->Run()) return false;
    KDKPtr<KICAssetDataDTO> current;
    while (q->NextRow()) {
        uint32_t id = 0;
        if (!ReadUint(q, 0, id)) return false;
        if (!current.IsValid() || current->ID != id) {
            if (current.IsValid()) (*out)->Add(current.Get());
            current.Attach(new KICAssetDataDTO());
            current->ID = id;
            if (!ReadText(q, 1, current->Signature) || !ReadText(q, 2, current->Name) ||
                !ReadUint(q, 3, current->PrimaryType) || !ReadUint(q, 4, current->SecondaryType) ||
                !ReadUint(q, 5, current->TertiaryType) || !ReadText(q, 6, current->Owner) ||
                !ReadText(q, 7, current->DataFileName) || !ReadBlob(q, 8, current->Thumbnail) ||
                !ReadText(q, 9, current->NameOverride) || !ReadText(q, 10, current->LocaleOverride) ||
                !ReadInt(q, 11, current->AccessControl) || !ReadText(q, 12, current->Source))
                return false;
        }
        KDKPtr<KICAssetTagDTO> tagRecord;
        tagRecord.Attach(new KICAssetTagDTO());
        int32_t isDefault = 0;
        if (!ReadUint(q, 13, tagRecord->ID) || !ReadInt(q, 14, isDefault)) return false;
        tagRecord->DefaultAsset = isDefault != 0;
        tagRecord->Value = tag;
        if (current->Tags.IsValid()) current->Tags->Add(tagRecord.Get());
        if (isDefault != 0) {
            current->IsDefault = true;
            if (foundDefault != nullptr) *foundDefault = true;
        }
    }
    if (current.IsValid()) (*out)->Add(current.Get());
    return true;
}

bool KICDatabase::GetTranslation(const char16_t* locale, const char16_t* text, KDKString& translated,
                                 KDKString& plural)
{
    KOSDatabaseQuery* q = Statement(
        kGetTranslation, u"SELECT Translated, TranslatedPlural FROM ViewTranslation WHERE LocaleID = ? AND Text = ?");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    if (!q->BindText(0, locale) || !q->BindText(1, text) || !q->Run()) return false;
    if (!q->NextRow()) return true;
    KDKString first, second;
    if (!ReadText(q, 0, first)) return false;
    ReadText(q, 1, second);
    translated = first;
    plural = second;
    return true;
}

bool KICDatabase::GetLanguagesLike(const char16_t* locale, KOSArray** out)
{
    if (out == nullptr || !CreateArray(out)) return false;
    // "%2ls_%2ls": a language part of one or two characters, an underscore, a country part of one
    // or two characters; what follows is not read.
    if (locale == nullptr) return false;
    std::u16string_view text(locale);
    auto filled = [&text](size_t at) { return at < text.size() && text[at] > u' '; };
    size_t language = 0;
    while (language < 2 && filled(language)) ++language;
    if (language == 0 || language >= text.size() || text[language] != u'_' || !filled(language + 1)) return false;
    KDKString pattern(std::u16string(text.substr(0, language)).c_str());
    pattern += u"_%";
    KOSDatabaseQuery* q =
        Statement(kGetLanguagesLike, u"SELECT LocaleID FROM Language WHERE LocaleID like ? ORDER BY LocaleID");
    if (q == nullptr) return false;
    ResetOnExit reset{q};
    if (!BindName(q, 0, pattern) || !q->Run()) return false;
    KDKString found;
    while (q->NextRow()) {
        if (!ReadText(q, 0, found)) break;
        KDKPtr<KOSString> s;
        if (KDKObjectFactory->CreateString(found.GetBuffer(), &s)) (*out)->Add(s.Get());
    }
    return (*out)->GetCount() > 0;
}
