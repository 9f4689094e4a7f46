// The local content repository: one contentrepository.db and the assets folder beside it.
// KICLocalRepositoryImpl is the repository, its asset base and its knowledge base on one object
// (one reference count); KICLocalRepositoryFactoryImpl makes it.
//
// Queries work without Open: a query on a closed repository opens the database for itself and
// closes it again before it returns. No locks: callers must not overlap calls on one object.
#pragma once

#include <cstdint>

#include "KICDatabase.h"
#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kic/KICRepository.h"

class KOMSerializerManager;

class KICLocalRepositoryImpl final : public KICRepository, public KICAssetBase, public KICKnowledgeBase {
public:
    // `readOnly`: this user cannot write the repository's folder; queries answer, Import fails.
    KICLocalRepositoryImpl(const char16_t* databaseFile, bool readOnly);

    // KOSInterface (one count for the three bases).
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KICRepository
    uint32_t Open(uint32_t reserved1, uint32_t reserved2) override;
    uint32_t Close() override;
    bool IsOpen() override { return m_open; }
    bool GetName(KOSString** out) override;
    uint32_t GetType() override { return 0; }
    bool GetAssetBase(KICAssetBase** out) override;
    bool GetKnowledgeBase(KICKnowledgeBase** out) override;
    bool Import(const char16_t* packFile, KIC_IMPORT_PROGRESS_PROC progress) override;
    uint32_t Export(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) override;

    // KICAssetBase and KICKnowledgeBase
    bool GetRepository(KICRepository** out) override;
    bool GetAssetObject(KICAssetData* asset, KOMObject** out) override;
    bool GetAssets(const char16_t* tag, uint32_t assetType, uint32_t reserved, const char16_t* locale, KOSList** out,
                   uint32_t reserved2) override;
    bool GetSubjects(const char16_t* locale, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                     uint32_t reserved) override;
    bool GetAges(const char16_t* subject, KOSArray** out) override;
    uint32_t GetAttributes(const char16_t* locale, const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                           int32_t minimumValueCount, KOSList** out, uint32_t reserved) override;
    bool GetAttributeValues(const char16_t* locale, const char16_t* subject, int32_t minimumAge, int32_t maximumAge,
                            KICItem* attribute, KOSList** out, uint32_t reserved) override;
    bool GetFacts(const char16_t* locale, KICItem* entity, KICItem* attribute, KICItem* value,
                  const char16_t* subject, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                  uint32_t reserved) override;
    bool GetEntities(const char16_t* locale, KICItem* attribute, KICItem* value, const char16_t* subject,
                     int32_t minimumAge, int32_t maximumAge, KOSList** out, uint32_t reserved) override;

    // The assets folder (empty when it could not be made).
    const KDKString& GetAssetsFolder() const { return m_assetsFolder; }
    // Finishes or undoes an import a kill interrupted; true when there was nothing to do.
    bool RecoverInterruptedImport();

    // Locale resolution: the locale when stored, else the first stored locale of its language,
    // else the same for "en_us". False when nothing resolves.
    bool ResolveLocale(KDKString& locale);
    // Names `item` under "KEY" and, translated, under `locale`; false (logged) without a
    // translation in the locale, its resolved locale or "xx_xx".
    bool SetNames(KICItem* item, const char16_t* key, const char16_t* locale);

private:
    ~KICLocalRepositoryImpl();

    // Opens the database for one query when the repository is closed; the destructor closes it.
    class Connection {
    public:
        explicit Connection(KICLocalRepositoryImpl* repository);
        ~Connection();
        bool Ok() const { return m_ok; }

    private:
        KICLocalRepositoryImpl* m_repository;
        bool m_temporary = false;
        bool m_ok = false;
    };

    bool OpenDatabase();
    bool GetItemFactory();
    bool CreateList(KOSList** out);
    bool BuildAssetData(KICAssetDataDTO* record, const char16_t* locale, KICAssetData** out);
    bool LoadThumbnail(const std::vector<uint8_t>& bytes, KGSImage** out);
    // One item per row (KICEAVDTO) made by `create`, named in `locale` and appended to `out`;
    // an item that cannot be named is left out, and the result is then false.
    using CreateItem = bool (KICItemFactory::*)(int32_t, KOSInterface*, KICItem**);
    bool AppendNamedItems(KOSArray* rows, CreateItem create, const char16_t* locale, KOSList* out);
    bool FilterSubjectsByLocale(KOSList* subjects, const char16_t* locale, KOSList** out);

    int32_t m_refCount = 1;
    KDKString m_name;
    KICDatabase m_database;
    bool m_open = false;
    bool m_readOnly = false;
    KDKPtr<KICItemFactory> m_itemFactory;
    KDKString m_assetsFolder;
    KDKPtr<KOMSerializerManager> m_serializers;
};

class KICLocalRepositoryFactoryImpl final : public KICRefCounted<KICRepositoryFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICRepositoryFactory, IID_KOSInterface);
    }
    uint32_t GetType() override { return 65; }
    bool GetName(KOSString** out) override { return KICNewString(u"Local Repository for Kavra Content Model", out); }
    bool CreateRepository(const char16_t* databaseFile, KICRepository** out) override;
    // As CreateRepository; `readOnly` when this user cannot write the repository's folder.
    bool CreateRepository(const char16_t* databaseFile, bool readOnly, KICRepository** out);
};
