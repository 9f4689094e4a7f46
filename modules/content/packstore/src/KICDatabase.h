// KICDatabase: the content repository's SQLite file (contentrepository.db) through the core's
// database wrapper. It creates the schema, runs transactions and offers one operation per
// statement: storing and removing content packs row by row, and the asset and knowledge queries.
// Nothing above this class writes SQL.
//
// Each operation's statement is prepared once per open database and kept in its slot; the
// operation binds every parameter again, runs, reads and resets it. Not locked: one thread uses
// one object at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "KICContentPackDTO.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kos/KOSDatabase.h"

class KICDatabase {
public:
    explicit KICDatabase(const char16_t* path);
    ~KICDatabase();
    KICDatabase(const KICDatabase&) = delete;
    KICDatabase& operator=(const KICDatabase&) = delete;

    // Opens the file (creating it when missing) without creating the schema.
    bool Open();
    // Opens, creates the schema and its seed rows in one transaction, closes again.
    bool Create();
    // Releases every cached statement. Always true.
    bool FinalizeStatements();
    // Finalizes the statements and closes the database.
    bool Close();
    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();
    bool Execute(const char16_t* sql);
    bool CreateArray(KOSArray** out);
    const KDKString& GetPath() const { return m_path; }

    // Storing a pack.
    bool InsertContentPack(const KIC_PACK_INFO& pack);
    bool GetContentPackId(uint32_t* id, const char16_t* name);
    bool GetContentPack(KIC_PACK_INFO& pack);
    bool InsertAsset(const KICAssetDataDTO& asset);
    bool GetAssetId(uint32_t* id, const char16_t* signature);
    bool InsertAssetPackMap(uint32_t assetId, uint32_t packId);
    bool InsertAssetTag(uint32_t assetId, const KICAssetTagDTO& tag);
    bool InsertAssetGroup(const KIC_GROUP_INFO& group);
    bool GetAssetGroupId(uint32_t* id, uint32_t parentId, const char16_t* name);
    bool InsertGroupPackMap(uint32_t groupId, uint32_t packId);
    bool InsertGroupAssetMap(uint32_t groupId, uint32_t assetId);
    bool InsertGroupTag(uint32_t groupId, const KICAssetTagDTO& tag);
    bool InsertSubject(const KIC_SUBJECT_INFO& subject);
    bool InsertSubjectLanguage(const KIC_SUBJECT_INFO& subject);
    bool InsertEntity(const KICFactDTO::EAV& entity);
    bool InsertAttribute(const KICFactDTO::EAV& attribute);
    bool InsertValue(const KICFactDTO::EAV& value);
    bool InsertFact(const KICFactDTO& fact);
    bool GetFactId(uint32_t* id, const KICFactDTO& fact);
    bool InsertFactPackMap(uint32_t factId, uint32_t packId);
    bool InsertLanguage(const KIC_LANGUAGE_INFO& language);
    bool GetLanguageId(uint32_t* id, const char16_t* locale);
    bool InsertLanguagePackMap(uint32_t languageId, uint32_t packId);
    bool GetPackLanguageId(uint32_t packId, KIC_LANGUAGE_INFO& language);
    bool InsertText(const KIC_TRANSLATION_INFO& translation);
    bool GetTextId(uint32_t* id, const char16_t* text);
    bool InsertTranslation(const KIC_TRANSLATION_INFO& translation);
    bool GetTranslationId(uint32_t* id, uint32_t languageId, uint32_t textId);
    bool InsertTranslationPackMap(uint32_t translationId, uint32_t packId);

    // Removing a pack: each removes only rows no other pack holds.
    bool GetPackDataFiles(uint32_t packId, KOSList* out);
    bool DeletePackGroups(uint32_t packId);
    bool DeletePackAssets(uint32_t packId);
    bool DeletePackTranslations(uint32_t packId);
    bool DeletePackFacts(uint32_t packId);
    bool DeleteContentPack(uint32_t packId);
    // Every DataFileName of the Asset table, appended as strings (recovery after a kill).
    bool GetAllDataFiles(KOSList* out);

    // Queries. Age parameters are whole years; a fact qualifies when its range overlaps.
    bool GetSubjects(KOSList* out);
    bool GetSubjectLocales(const char16_t* subject, KOSList* out);
    // The distinct whole ages the subject's facts cover, as number objects (KDKObject<int32_t>),
    // ascending; `*out` is made when the first age is appended. Rows with an age outside
    // 0-99 are skipped.
    bool GetAges(const char16_t* subject, KOSArray** out);
    // KICEAVDTO per row.
    bool GetAttributes(const char16_t* subject, int32_t minimumAge, int32_t maximumAge, const char16_t* locale,
                       int32_t minimumValueCount, KOSArray** out);
    bool GetAttributeValues(const char16_t* subject, int32_t minimumAge, int32_t maximumAge, uint32_t attributeId,
                            KOSArray** out);
    bool GetEntities(uint32_t attributeId, uint32_t valueId, const char16_t* subject, int32_t minimumAge,
                     int32_t maximumAge, KOSArray** out);
    // KICFactDTO per row (subject and attribute left empty).
    bool GetFacts(const char16_t* subject, int32_t minimumAge, int32_t maximumAge, uint32_t attributeId,
                  KOSArray** out);
    // KICAssetDataDTO per asset carrying the tag (not user-defined), each with its tag records.
    bool GetAssets(uint32_t assetType, const char16_t* tag, KOSArray** out, bool* foundDefault);
    // True also when there is no row (outputs untouched).
    bool GetTranslation(const char16_t* locale, const char16_t* text, KDKString& translated, KDKString& plural);
    // The stored locales of the same language part, ascending; true when one was found.
    bool GetLanguagesLike(const char16_t* locale, KOSArray** out);

    // The number of cache slots; one per operation with a statement.
    static constexpr uint32_t kSlots = 64;

private:
    KOSDatabaseQuery* Statement(uint32_t slot, const char16_t* sql);
    bool RunOnce(uint32_t slot, const char16_t* sql, std::initializer_list<const char16_t*> texts = {});
    bool GetId(uint32_t slot, const char16_t* sql, uint32_t* id, const std::function<bool(KOSDatabaseQuery*)>& bind);
    bool ReadEAVs(KOSDatabaseQuery* query, KOSArray** out);

    KDKString m_path;
    KDKPtr<KOSDatabase> m_database;
    std::array<KDKPtr<KOSDatabaseQuery>, kSlots> m_statements;
};
