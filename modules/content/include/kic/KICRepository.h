// Content repositories: the factory that makes them, the repository with its import of content
// packs, its asset base (assets by tag and type) and its knowledge base (subjects, ages,
// attributes, values, facts and entities), and the progress record of an import.
#pragma once

#include <cstdint>

#include "kic/KICContentModel.h"

// Also the root service id under which the local repository's factory is registered.
KOS_DEFINE_ID(IID_KICRepositoryFactory, "{D6B42DFD-77D1-4D90-A432-566DAEA8A796}");
KOS_DEFINE_ID(IID_KICRepository, "{B247DA69-324B-485A-BD69-77E549739A36}");
KOS_DEFINE_ID(IID_KICAssetBase, "{62559C9F-8344-478D-91BF-4CCE29330AE4}");
KOS_DEFINE_ID(IID_KICKnowledgeBase, "{12289A2F-64EF-461F-9E58-E4DC7EE2181A}");

class KOMObject;
class KICAssetBase;
class KICKnowledgeBase;

// Phases of a content-pack import.
enum KIC_IMPORT_PHASE : int32_t {
    KIC_IMPORT_PHASE_PACK = 1,
    KIC_IMPORT_PHASE_ASSETS = 2,
    KIC_IMPORT_PHASE_FACTS = 3,
    KIC_IMPORT_PHASE_TRANSLATIONS = 4,
    KIC_IMPORT_PHASE_REMOVE = 5, // the installed version is removed before an upgrade
    KIC_IMPORT_PHASE_FAILED = 6, // the import stopped without a commit: Failure says why
};

// Handed to the progress callback of an import; it lives only during the call.
struct KIC_IMPORT_PROGRESS {
    int32_t Phase;          // KIC_IMPORT_PHASE
    double Percent;         // 0 to 100 within the phase
    const char16_t* PackName;
    int32_t Index;          // translations: the 1-based number of the translation file, else 0
    int32_t Count;          // translations: the number of translation files, else 0
    const char16_t* Failure = nullptr; // KIC_IMPORT_PHASE_FAILED: the first error met, else null
};

// Called synchronously on the importing thread; its result is not read.
using KIC_IMPORT_PROGRESS_PROC = bool (*)(KIC_IMPORT_PROGRESS* progress);

class KICRepository : public KOSInterface {
public:
    // 0 when open (or opened now), 1 when the database cannot be opened.
    virtual uint32_t Open(uint32_t reserved1, uint32_t reserved2) = 0;
    // Always 0.
    virtual uint32_t Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual uint32_t GetType() = 0;
    virtual bool GetAssetBase(KICAssetBase** out) = 0;
    virtual bool GetKnowledgeBase(KICKnowledgeBase** out) = 0;
    // Imports one content pack; true when it was committed.
    virtual bool Import(const char16_t* packFile, KIC_IMPORT_PROGRESS_PROC progress) = 0;
    // Exports nothing; 0.
    virtual uint32_t Export(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) = 0;
};

class KICRepositoryFactory : public KOSInterface {
public:
    virtual uint32_t GetType() = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool CreateRepository(const char16_t* databaseFile, KICRepository** out) = 0;
};

class KICAssetBase : public KOSInterface {
public:
    virtual bool GetRepository(KICRepository** out) = 0;
    // The first object of the asset's notebook file.
    virtual bool GetAssetObject(KICAssetData* asset, KOMObject** out) = 0;
    // The assets that carry the tag, of the packed asset type, named in the locale.
    virtual bool GetAssets(const char16_t* tag, uint32_t assetType, uint32_t reserved, const char16_t* locale,
                           KOSList** out, uint32_t reserved2) = 0;
};

class KICKnowledgeBase : public KOSInterface {
public:
    virtual bool GetSubjects(const char16_t* locale, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                             uint32_t reserved) = 0;
    virtual bool GetAges(const char16_t* subject, KOSArray** out) = 0;
    // 0 success, 1 locale not resolvable or names missing, 0x10000 list or item factory missing,
    // 0x20000 database not openable or query failed, 0x30000 no attribute found.
    virtual uint32_t GetAttributes(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                                   int32_t maximumAge, int32_t minimumValueCount, KOSList** out, uint32_t reserved) = 0;
    virtual bool GetAttributeValues(const char16_t* locale, const char16_t* subject, int32_t minimumAge,
                                    int32_t maximumAge, KICItem* attribute, KOSList** out, uint32_t reserved) = 0;
    virtual bool GetFacts(const char16_t* locale, KICItem* entity, KICItem* attribute, KICItem* value,
                          const char16_t* subject, int32_t minimumAge, int32_t maximumAge, KOSList** out,
                          uint32_t reserved) = 0;
    virtual bool GetEntities(const char16_t* locale, KICItem* attribute, KICItem* value, const char16_t* subject,
                             int32_t minimumAge, int32_t maximumAge, KOSList** out, uint32_t reserved) = 0;
    virtual bool GetRepository(KICRepository** out) = 0;
};
