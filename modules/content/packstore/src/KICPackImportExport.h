// KICPackImportExport: reads one content pack into the local repository. The pack's subjects,
// assets, groups, facts and translations go into the repository database in one transaction;
// the assets' data files go into the assets folder. A pack is new, an upgrade of the installed
// version (which is removed first), the installed version again (only its missing languages are
// added) or older (refused).
//
// Crash safety: the importer holds an exclusive lock on <content>/import.lock (the content folder
// is the assets folder's parent) and, before it changes the first file, writes and flushes
// <content>/import.journal naming the pack and its new version. Data files and renames are
// flushed before the commit; the ".delete" copies of an upgraded pack's files go only after it.
// An import killed part-way is finished or undone by RecoverInterruptedImport, which the next
// import runs first.
//
// Limits, checked while reading (past one the import fails): 65,536 entries; XML entries 16 MiB;
// thumbnails 1 MiB; data files 256 MiB; 2 GiB unpacked in all; groups nested 64 deep; ages 0-99.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KICContentPackDTO.h"
#include "KICDatabase.h"
#include "kdk/KDKPtr.h"
#include "kic/KICRepository.h"
#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

enum KIC_PACK_STATUS : int32_t {
    KIC_PACK_STATUS_ERROR = 0,
    KIC_PACK_STATUS_NEW = 1,
    KIC_PACK_STATUS_UPGRADE = 2,
    KIC_PACK_STATUS_INSTALLED = 3,
    KIC_PACK_STATUS_OLDER = 4,
};

struct KICPackLimits {
    uint32_t entries = 65536;
    uint64_t xmlEntry = 16u << 20;
    uint64_t thumbnail = 1u << 20;
    uint64_t dataFile = 256u << 20;
    uint64_t unpacked = uint64_t(2) << 30;
    uint32_t groupDepth = 64;
};

class KICPackImportExport {
public:
    explicit KICPackImportExport(const char16_t* assetsFolder);
    virtual ~KICPackImportExport();
    KICPackImportExport(const KICPackImportExport&) = delete;
    KICPackImportExport& operator=(const KICPackImportExport&) = delete;

    // Imports the pack; true when its transaction was committed. `database` is closed on entry
    // and on return. A failure is reported to `progress` (KIC_IMPORT_PHASE_FAILED) with the first
    // error met.
    bool Import(const char16_t* packFile, KICDatabase* database, KIC_IMPORT_PROGRESS_PROC progress);

    // Exports nothing: logs "Method not implemented" and answers 0.
    uint32_t Export();

    // Finishes or undoes an import that was killed part-way (the journal says so), under the
    // import lock; true when there was nothing to do or the repository is whole again. The
    // database is closed on return.
    static bool RecoverInterruptedImport(const char16_t* assetsFolder, KICDatabase* database);

    // For tests: smaller limits.
    KICPackLimits limits;

private:
    // Import's work, without the failure report.
    bool ImportPack(const char16_t* packFile, KICDatabase* database, KIC_IMPORT_PROGRESS_PROC progress);
    // RecoverInterruptedImport's work; the caller holds the import lock.
    bool Recover(KICDatabase* database);

    bool ImportSubjects();
    bool CreateSubject(KOSXMLElement* subject);
    KIC_PACK_STATUS ImportPack(bool* ok);
    bool ValidateVersionXML(KOSXMLDocument* document);
    KIC_PACK_STATUS ComparePackVersion();
    void LogPackStatus(KIC_PACK_STATUS status);
    bool RemoveContentPack();
    bool BackupPackDataFiles();
    bool ImportAssets();
    bool ValidateAssetsXML(KOSXMLDocument* document, KDKPtr<KOSXMLElement>& data, KDKPtr<KOSXMLElement>& groups);
    bool CreateAssets(KOSXMLElement* data);
    bool CreateAsset(KOSXMLElement* element);
    bool GetAssetFromXML(KOSXMLElement* element, KICAssetDataDTO& asset, std::u16string& dataEntry);
    bool CopyAssetDataToRepository(const KICAssetDataDTO& asset, const std::u16string& dataEntry);
    bool CreateAssetTags(uint32_t assetId, const KICAssetDataDTO& asset);
    bool CreateGroups(KOSXMLElement* groups);
    bool GetAssetGroupFromXML(KOSXMLElement* element, KIC_GROUP_INFO& group, uint32_t depth);
    bool CreateGroup(KIC_GROUP_INFO& group);
    bool CreateGroupTags(uint32_t groupId, const KIC_GROUP_INFO& group);
    bool CreateGroupAssets(uint32_t groupId, const KIC_GROUP_INFO& group);
    bool ImportFacts();
    bool CreateFacts(KOSXMLElement* root);
    bool CreateFact(KOSXMLElement* element);
    bool GetFactFromXML(KOSXMLElement* element, KICFactDTO& fact);
    bool ImportTranslations(bool onlyNewLanguages);
    bool GetTranslationEntries(std::vector<std::u16string>& entries);
    bool CreateLanguageTranslations(const std::u16string& entry, KOSXMLElement* root, bool onlyNewLanguages,
                                    int32_t index, int32_t count);
    bool CreateLanguage(const std::u16string& locale, uint32_t* languageId);
    bool CreateTranslation(uint32_t languageId, const KDKString& name, const KDKString& value,
                           const KDKString& plural);
    bool CreateXMLDocument(const char16_t* entry, KDKPtr<KOSXMLDocument>& document);
    bool ValidateRoot(KOSXMLDocument* document, const char16_t* entry, const char16_t* tag,
                      KDKPtr<KOSXMLElement>& root);
    void CommitFiles();
    void RollbackFiles();

    // Reads the current zip entry into `out`, at most `cap` bytes; false past it (logged) or on a
    // read error.
    bool ReadEntryBytes(const std::u16string& entry, uint64_t cap, std::vector<uint8_t>& out);
    bool CountUnpacked(const std::u16string& entry, uint64_t bytes);
    bool WriteJournal();
    void Progress(int32_t phase, double percent, int32_t index = 0, int32_t count = 0);
    // The progress scheme: one report per 1/25 of `n` elements, from 50 to 100 %.
    template <class Each>
    bool ForEachWithProgress(int32_t phase, const std::vector<KDKPtr<KOSXMLElement>>& elements, Each each,
                             int32_t index = 0, int32_t count = 0);

    std::u16string m_assetsFolder;
    std::u16string m_contentFolder;
    std::vector<std::u16string> m_newFiles;
    std::vector<std::u16string> m_replacedFiles;
    std::map<std::u16string, uint32_t> m_assetIds;
    KIC_PACK_INFO m_pack;
    KIC_PACK_INFO m_installed;
    KIC_IMPORT_PROGRESS_PROC m_progress = nullptr;
    KICDatabase* m_database = nullptr;
    KDKPtr<KOSZipFileIO> m_zip;
    std::vector<std::u16string> m_entries;
    uint64_t m_unpacked = 0;
    bool m_journal = false;
};
