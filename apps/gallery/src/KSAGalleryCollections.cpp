// Collections and content packs. A collection file (.kcf) is a zip archive of numbered entries,
// n.xml (an item's description), n.png (its preview) and n.ink (its content), n counting the
// exported items from 0. A content pack is a zip archive whose "0.xml" has a root VERSION of 8 or
// more; it goes to the first content repository.
//
// Unpacking is bounded: an entry named with an absolute path, a ".." component or a
// backslash is refused, as are more than KSA_IMPORT_MAX_ENTRIES entries, an entry of more than
// KSA_IMPORT_MAX_ENTRY_BYTES and more than KSA_IMPORT_MAX_TOTAL_BYTES in all: the file then fails
// as an invalid file. The number of entries is read from the archive's end record before the
// archive is opened, and when that record states 0xFFFF (which the zip reader takes for "unknown")
// the directory's headers are counted up to the cap, so that an archive holding too many is refused
// before the zip reader takes in its directory. A closing gallery stops at the next block. Nothing
// is written outside the import folder "gallery/import".
#include <algorithm>
#include <cstdint>
#include <vector>

#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKLocaleXMLDocument.h"
#include "kdk/KDKString.h"
#include "kdk/KDKVersion.h"
#include "kdk/KDKXML.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kpl/text.h"

namespace {

// The manager whose pack import is running: the repository's progress callback has no context.
std::atomic<KSAGalleryManager*> g_packManager{nullptr};

// Why the pack being imported failed, as the repository reported it (worker or install pass).
std::u16string g_packFailure;

bool PackProgress(KIC_IMPORT_PROGRESS* progress)
{
    if (progress != nullptr && progress->Phase == KIC_IMPORT_PHASE_FAILED) {
        g_packFailure = progress->Failure != nullptr ? progress->Failure : u"";
        return true;
    }
    KSAGalleryManager* manager = g_packManager;
    if (manager == nullptr || progress == nullptr || manager->IsClosing()) return true;
    // The record lives only during this call: the main thread reads a copy of it, and the name.
    KIC_IMPORT_PROGRESS copy = *progress;
    auto name = std::make_shared<std::u16string>(progress->PackName != nullptr ? progress->PackName : u"");
    const uint64_t id = manager->PostCall([manager, copy, name]() mutable {
        copy.PackName = name->c_str();
        manager->ShowPackProgress(copy);
    });
    manager->WaitForCall(id);
    return true;
}

KDK_VERSION RootVersion(KOSXMLDocument* document, bool* present)
{
    KDK_VERSION version;
    KDKPtr<KOSXMLElement> root;
    std::u16string text;
    *present = document != nullptr && document->GetDocumentElement(&root) && root.IsValid() &&
               KDKXMLGetAttribute(root.Get(), u"VERSION", text);
    KDKParseVersion(&version, text.c_str());
    return version;
}

// Whether a zip entry name stays inside the folder it is unpacked into.
bool SafeEntryName(const std::u16string& name)
{
    if (name.empty() || name.front() == u'/' || name.find(u'\\') != std::u16string::npos ||
        name.find(char16_t(0)) != std::u16string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(u'/', start);
        const std::u16string part = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (part == u"..") return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

uint64_t LittleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Reads `count` bytes at `at` of `file`.
bool ReadAt(KOSIO* file, uint64_t at, uint8_t* out, uint32_t count)
{
    if (at > UINT32_MAX || !file->SetPosition(static_cast<uint32_t>(at))) return false;
    for (uint32_t got = 0; got < count;) {
        uint32_t done = 0;
        if (!file->Read(out + got, 1, count - got, &done) || done == 0) return false;
        got += done;
    }
    return true;
}

// The position in the file of the last `signature` in `tail` (the file's last bytes, from
// `tailAt`) where the zip reader's backward search finds it: from the tail's second byte to its
// fourth last. 0 when there is none.
uint64_t FindLast(const std::vector<uint8_t>& tail, uint64_t tailAt, uint32_t signature)
{
    for (size_t at = tail.size() >= 4 ? tail.size() - 3 : 0; at-- > 1;)
        if (LittleEndian(&tail[at], 4) == signature) return tailAt + at;
    return 0;
}

// The number of central directory headers from `at` on, as the zip reader walks them (each
// header's fixed part, then over its name, extra field and comment by their stated lengths, until
// a header is missing), counting no further than `limit`. Only the headers are read, in blocks.
uint64_t CountDirectoryHeaders(KOSIO* file, uint64_t size, uint64_t at, uint64_t limit)
{
    constexpr uint64_t kHeader = 46, kBlock = 64 * 1024;
    std::vector<uint8_t> block;
    uint64_t blockAt = 0, count = 0;
    while (count < limit && at <= size && size - at >= kHeader) {
        if (at < blockAt || at + kHeader > blockAt + block.size()) {
            block.resize(static_cast<size_t>(std::min(kBlock, size - at)));
            if (!ReadAt(file, at, block.data(), static_cast<uint32_t>(block.size()))) break;
            blockAt = at;
        }
        const uint8_t* header = &block[static_cast<size_t>(at - blockAt)];
        if (LittleEndian(header, 4) != 0x02014b50) break;
        ++count;
        at += kHeader + LittleEndian(header + 28, 2) + LittleEndian(header + 30, 2) + LittleEndian(header + 32, 2);
    }
    return count;
}

// How many entries the zip reader would list from the archive `path`, found from the file's tail
// without opening the archive, as the reader finds them: the zip64 end record when its locator
// is found, else the end record. The reader stops after the number of entries the record states,
// except when it states 0xFFFF: it then takes the count for unknown and reads every directory
// header it finds, so those are counted here, no further than `limit`. 0 when the reader would
// not open the archive; UINT64_MAX for a file that cannot be measured.
uint64_t ListedEntryCount(const std::u16string& path, uint64_t limit)
{
    KDKPtr<KOSIO> file;
    file.Attach(KSAOpenFile(path, KOS_IO_READ));
    uint32_t size = 0;
    if (!file.IsValid() || !file->GetSize(&size)) return UINT64_MAX;
    // The reader looks for both records among the file's last 65,535 bytes.
    const uint32_t tailSize = std::min<uint32_t>(size, 0xFFFF);
    const uint64_t tailAt = size - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (tailSize > 0 && !ReadAt(file.Get(), tailAt, tail.data(), tailSize)) return UINT64_MAX;

    uint64_t count = 0, directorySize = 0, directoryAt = 0, recordAt = 0;
    uint8_t zip64[56];
    const uint64_t locator = FindLast(tail, tailAt, 0x07064b50);
    const uint8_t* fields = locator != 0 && locator - tailAt + 20 <= tailSize ? &tail[locator - tailAt] : nullptr;
    // A locator that names no zip64 end record (or one at the file's start) is passed over.
    if (fields != nullptr && LittleEndian(fields + 4, 4) == 0 && LittleEndian(fields + 16, 4) == 1 &&
        LittleEndian(fields + 8, 8) != 0 && ReadAt(file.Get(), LittleEndian(fields + 8, 8), zip64, 4) &&
        LittleEndian(zip64, 4) == 0x06064b50) {
        recordAt = LittleEndian(fields + 8, 8);
        if (!ReadAt(file.Get(), recordAt, zip64, sizeof zip64)) return 0;
        count = LittleEndian(&zip64[24], 8);
        directorySize = LittleEndian(&zip64[40], 8);
        directoryAt = LittleEndian(&zip64[48], 8);
    } else {
        recordAt = FindLast(tail, tailAt, 0x06054b50);
        if (recordAt == 0 || recordAt - tailAt + 22 > tailSize) return 0;
        const uint8_t* end = &tail[recordAt - tailAt];
        count = LittleEndian(end + 8, 2);
        directorySize = LittleEndian(end + 12, 4);
        directoryAt = LittleEndian(end + 16, 4);
    }
    if (recordAt < directoryAt + directorySize) return 0;
    if (count != 0xFFFF) return count;
    // The reader's first header lies the directory's size before the record, whatever the
    // record says of the directory's offset.
    return CountDirectoryHeaders(file.Get(), size, recordAt - directorySize, limit);
}

// The archive `path`, unless the zip reader would list more entries than an import takes (it
// would hold every one of them in memory before they could be counted).
// `why`, when given, receives the resource name of the reason it is not opened.
KDKPtr<KOSZipFileIO> OpenArchive(const std::u16string& path, const char16_t** why = nullptr)
{
    if (const uint64_t listed = ListedEntryCount(path, KSA_IMPORT_MAX_ENTRIES + 1); listed > KSA_IMPORT_MAX_ENTRIES) {
        if (why != nullptr) *why = listed == UINT64_MAX ? u"STR_INVALID_NOT_ARCHIVE" : u"STR_INVALID_TOO_MANY";
        return {};
    }
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() ||
        !zip->Open(path.c_str(), KOS_IO_READ)) {
        if (why != nullptr) *why = u"STR_INVALID_NOT_ARCHIVE";
        return {};
    }
    return zip;
}

std::vector<std::u16string> EntryNames(KOSZipFileIO* zip)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSArray> list;
    if (!zip->GetEntryNames(&list) || !list.IsValid()) return names;
    for (uint32_t i = 0; i < list->GetCount(); ++i) {
        KOSInterface* element = nullptr; // borrowed
        if (!list->GetAt(i, &element) || element == nullptr) continue;
        KDKPtr<KOSString> name;
        element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name));
        if (name.IsValid()) names.emplace_back(name->GetBuffer(), name->GetLength());
    }
    return names;
}

} // namespace

std::u16string KSAGalleryManager::ImportFolderName(std::u16string_view collectionPath) const
{
    const std::u16string title = GetFileTitle(collectionPath);
    const std::u16string pack = String(u"STR_PACK");
    std::u16string folder = m_rootPaths[KSA_ROOT_IMPORTS] + u"\\" + title;
    const std::u16string lowerTitle = MakeLowerCopy(title), lowerPack = MakeLowerCopy(pack);
    const bool endsWithPack = lowerTitle.size() > lowerPack.size() &&
                              lowerTitle.compare(lowerTitle.size() - lowerPack.size(), lowerPack.size(), lowerPack) == 0;
    if (!endsWithPack) {
        if (folder.empty() || folder.back() != u' ') folder += u' ';
        folder += pack;
    }
    return folder;
}

void KSAGalleryManager::PostPackMessage(const std::u16string& pack, const char16_t* reason, const std::u16string& detail)
{
    KDKString text;
    const std::u16string name = GetFileTitle(pack);
    text.Format(String(reason == nullptr ? u"STR_PACK_IMPORTED" : u"STR_PACK_FAILED").c_str(), name.c_str());
    std::u16string message(text.GetBuffer());
    if (reason != nullptr) message += u" " + String(reason);
    if (!detail.empty()) message += u" " + detail + u".";
    InstallReport(message);
    if (m_views == nullptr) return;
    PostCall([this, message = std::move(message)] {
        if (m_views != nullptr) m_views->ShowMessage(message, String(u"STR_GALLERY_NAME"), false);
    });
}

void KSAGalleryManager::PostCollectionMessage(const std::u16string& collection)
{
    if (m_views == nullptr) return;
    KDKString text;
    const std::u16string name = GetFileTitle(collection);
    if (m_importRefused == 0)
        text.Format(String(u"STR_COLLECTION_IMPORTED").c_str(), m_importAdded, name.c_str(),
                    ImportFolderName(collection).c_str());
    else
        text.Format(String(u"STR_COLLECTION_REFUSED").c_str(), m_importAdded, name.c_str(), m_importRefused);
    std::u16string message(text.GetBuffer());
    for (size_t i = 0; m_importRefused != 0 && i < m_importRefusals.size(); ++i)
        message += (i == 0 ? u" " : u"; ") + String(m_importRefusals[i]);
    PostCall([this, message = std::move(message)] {
        if (m_views != nullptr) m_views->ShowMessage(message, String(u"STR_GALLERY_NAME"), false);
    });
}

void KSAGalleryManager::PostMessageBox(uint32_t code, const char16_t* reason)
{
    std::u16string text = String(code == 1 ? u"STR_IMPORT_ERROR_INVALID_VERSION" : u"STR_INVALID_FILE_MESSAGE");
    if (code != 1 && reason != nullptr) text += u" " + String(reason);
    InstallReport(text);
    if (m_views == nullptr) return;
    PostCall([this, text] {
        if (m_views != nullptr) m_views->ShowMessage(text, String(u"STR_GALLERY_NAME"), false);
    });
}

void KSAGalleryManager::RefuseImportedItem(const char16_t* reason)
{
    ++m_importRefused;
    const auto same = [reason](const char16_t* known) { return std::u16string_view(known) == reason; };
    if (std::none_of(m_importRefusals.begin(), m_importRefusals.end(), same)) m_importRefusals.push_back(reason);
}

bool KSAGalleryManager::ImportFiles(const std::vector<std::u16string>& files)
{
    if (IsWorking()) {
        m_pendingImports.insert(m_pendingImports.end(), files.begin(), files.end());
        return false;
    }
    if (m_views != nullptr) {
        m_views->ClearSearchText();
        m_views->SetPanesEnabled(KSAGalleryViews::SEARCH | KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT,
                                 false);
    }
    return StartWorker(String(u"STR_IMPORTING_GALLERY"), [this, files] { return ImportContentFiles(files, false); });
}

bool KSAGalleryManager::ImportContentFiles(std::vector<std::u16string> files, bool install)
{
    m_progressFormat = u"STR_IMPORTING_GALLERY";
    const std::u16string temporary = m_dataFolder + u"import";
    m_progressTotal = 0;
    m_progressDone = 0;
    bool result = true;
    std::vector<std::u16string> packs;
    for (size_t i = 0; i < files.size();) {
        const char16_t* why = nullptr;
        KDKPtr<KOSZipFileIO> zip = OpenArchive(files[i], &why);
        if (!zip.IsValid()) {
            PostMessageBox(2, why);
            result = false;
            files.clear();
            packs.clear();
            break;
        }
        KDKPtr<KDKLocaleXMLDocument> first;
        first.Attach(new KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, KDKRoot.Get(), nullptr));
        bool present = false, oversized = false;
        KDK_VERSION version;
        uint32_t size = 0;
        if (zip->OpenEntry(u"0.xml")) {
            // A description is small: a huge first entry is not parsed to tell a pack apart. No
            // collection has one (an item's description is bounded as well): it is a pack too big
            // to be read.
            oversized = zip->GetSize(&size) && size > KSA_DESCRIPTION_MAX_BYTES;
            if (!oversized && first->IsUsable() && first->Load(zip.Get())) version = RootVersion(first.Get(), &present);
            zip->CloseEntry();
        }
        if (oversized) {
            PostPackMessage(files[i], u"STR_PACK_TOO_LARGE");
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (present && version.part1 >= 8) {
            packs.push_back(files[i]);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        m_progressTotal += 2 * static_cast<uint32_t>(std::min<size_t>(EntryNames(zip.Get()).size(), 1u << 20));
        ++i;
    }

    for (const std::u16string& pack : packs) {
        if (m_closing) break;
        if (KDKDebug.IsValid())
            KDKDebug->Log("KSAGalleryManager", __LINE__, "KSAGalleryManager::_ImportContentFiles", 1, 2, 0, nullptr,
                          u"Importing the content pack %ls", pack.c_str());
        KDKPtr<KICRepositoryManager> repositories = KSARootService<KICRepositoryManager>(IID_KICRepositoryManager);
        KDKPtr<KOSList> list;
        KOSInterface* head = nullptr;
        KDKPtr<KICRepository> repository;
        if (repositories.IsValid() && repositories->GetRepositories(&list, 0) && list.IsValid() &&
            list->GetHead(&head) && head != nullptr)
            head->QueryInterface(&IID_KICRepository, reinterpret_cast<void**>(&repository));
        bool imported = false;
        if (repository.IsValid()) {
            // The install pass runs on the main thread itself: it shows no progress, which the
            // main thread would be asked for and waited on.
            g_packManager = install ? nullptr : this;
            g_packFailure.clear();
            imported = repository->Import(pack.c_str(), PackProgress);
            g_packManager = nullptr;
        }
        if (KDKDebug.IsValid())
            KDKDebug->Log("KSAGalleryManager", __LINE__, "KSAGalleryManager::_ImportContentFiles", imported ? 1 : 2, 2,
                          0, nullptr, imported ? u"The content pack %ls was imported" : u"The content pack %ls failed",
                          pack.c_str());
        PostPackMessage(pack, imported                ? nullptr
                              : repository.IsValid() ? u"STR_PACK_REFUSED"
                                                     : u"STR_PACK_NO_REPOSITORY",
                        imported || !repository.IsValid() ? std::u16string() : g_packFailure);
    }

    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    for (const std::u16string& file : files) {
        if (m_closing || !result) break;
        result = fs.IsValid() && !m_dataFolder.empty();
        if (result) {
            fs->RemoveDirectory(temporary.c_str(), true);
            result = fs->CreateDirectory(temporary.c_str());
        }
        const char16_t* why = u"STR_INVALID_UNPACK";
        result = result && UnpackCollection(file, temporary, &why);
        // A collection cut short by the program's end is not an invalid file.
        if (!result && !m_closing) PostMessageBox(2, why);
        m_importAdded = m_importRefused = 0;
        m_importRefusals.clear();
        result = result && ImportGalleryFolder(temporary, m_rootPaths[KSA_ROOT_GALLERY], file, install);
        if (result && !install && !m_closing) PostCollectionMessage(file);
        if (fs.IsValid() && !fs->RemoveDirectory(temporary.c_str(), true)) result = false;
        for (const KDKPtr<KSAGalleryItem>& item : std::vector<KDKPtr<KSAGalleryItem>>(m_items))
            for (const std::u16string& folder : KSAStringSet(item->GetFolders())) EnsureFolder(folder);
    }
    if (m_views != nullptr) {
        PostCall([this] { OnJobDone(); });
        PostCall([this] { ReselectCurrentFolder(); });
    }
    return result;
}

bool KSAGalleryManager::UnpackCollection(const std::u16string& file, const std::u16string& folder, const char16_t** why)
{
    const char16_t* ignored = nullptr;
    if (why == nullptr) why = &ignored;
    KDKPtr<KOSZipFileIO> zip = OpenArchive(file, why);
    if (!zip.IsValid()) return false;
    const std::vector<std::u16string> names = EntryNames(zip.Get());
    if (names.size() > KSA_IMPORT_MAX_ENTRIES) {
        *why = u"STR_INVALID_TOO_MANY";
        return false;
    }
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    uint64_t total = 0;
    std::string block(4096, '\0');
    for (const std::u16string& name : names) {
        if (!SafeEntryName(name)) *why = u"STR_INVALID_ENTRY_NAME";
        if (m_closing || !SafeEntryName(name) || !fs.IsValid()) return false;
        ReportProgress(1);
        // Folders named by the entry are made inside the import folder.
        for (size_t slash = name.find(u'/'); slash != std::u16string::npos; slash = name.find(u'/', slash + 1)) {
            const std::u16string sub = folder + u"/" + name.substr(0, slash);
            if (!fs->ChangeDirectoryPath(sub.c_str()) && !fs->CreateDirectory(sub.c_str())) return false;
        }
        if (name.back() == u'/') continue;
        if (!zip->OpenEntry(name.c_str())) return false;
        // What the archive says of the entry's size is checked first; the bytes read are
        // counted as well, in case it does not tell the truth.
        uint32_t declared = 0;
        if (zip->GetSize(&declared) && (declared > KSA_IMPORT_MAX_ENTRY_BYTES || total + declared > KSA_IMPORT_MAX_TOTAL_BYTES)) {
            zip->CloseEntry();
            *why = u"STR_INVALID_TOO_LARGE";
            return false;
        }
        KDKPtr<KOSIO> out;
        out.Attach(KSAOpenFile(folder + u"/" + name, KOS_IO_WRITE | KOS_IO_CREATE));
        bool ok = out.IsValid();
        uint64_t written = 0;
        while (ok) {
            // A closing gallery does not wait for the rest of a large entry.
            if (m_closing) {
                ok = false;
                break;
            }
            uint32_t got = 0;
            zip->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &got);
            written += got;
            total += got;
            if (written > KSA_IMPORT_MAX_ENTRY_BYTES || total > KSA_IMPORT_MAX_TOTAL_BYTES) {
                ok = false;
                *why = u"STR_INVALID_TOO_LARGE";
            }
            uint32_t put = 0;
            if (ok && got > 0) ok = out->Write(block.data(), 1, got, &put) && put == got;
            if (got < block.size()) break;
        }
        ok = zip->CloseEntry() && ok;
        if (out.IsValid()) ok = out->Close() && ok;
        if (!ok) return false;
    }
    return true;
}

bool KSAGalleryManager::ImportGalleryFolder(const std::u16string& source, const std::u16string& destinationRoot,
                                            const std::u16string& collection, bool install)
{
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (!fs.IsValid() || !fs->ChangeDirectoryPath(source.c_str())) return true;
    std::u16string importFolder;
    bool madeFolder = false;
    if (!install && !collection.empty()) {
        importFolder = ImportFolderName(collection);
        madeFolder = !FolderExists(importFolder);
        EnsureFolder(importFolder);
    }
    // A folder made for the collection that receives nothing goes again.
    struct DropEmpty {
        KSAGalleryManager* manager;
        const std::u16string& folder;
        bool made;
        ~DropEmpty()
        {
            KSAGalleryItem* item = made ? manager->FindFolder(folder) : nullptr;
            if (item == nullptr || item->IsBuiltIn() || !manager->QueryItems(folder, true, false, false).empty()) return;
            manager->m_folders.erase(folder);
            manager->RemoveItem(item, true, false);
        }
    } dropEmpty{this, importFolder, madeFolder};
    std::vector<std::u16string> names = KSAListFiles(source, u"*.xml");
    // Numbered entries in their numeric order, so that folders come before their items.
    std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::u16string& name : names) {
        if (m_closing) return false;
        if (!ImportGalleryXml(source + u"/" + name, destinationRoot, importFolder, install)) return false;
    }
    return true;
}

bool KSAGalleryManager::ImportGalleryXml(const std::u16string& path, const std::u16string& destinationRoot,
                                         const std::u16string& importFolder, bool install)
{
    KDKPtr<KDKLocaleXMLDocument> document;
    document.Attach(new KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, KDKRoot.Get(), nullptr));
    for (const char16_t* kind : {u"IMAGE", u"BACKGROUND", u"MULTIMEDIA", u"LESSON", u"MARKUP", u"VOTE"})
        document->AddLocalizedContent(kind, KOS_XML_ATTRIBUTE_NODE, u"NAME");
    document->AddLocalizedContent(u"FOLDERS", KOS_XML_ELEMENT_NODE, nullptr);
    document->AddLocalizedContent(u"KEYWORDS", KOS_XML_ELEMENT_NODE, nullptr);
    // Read with its keywords cut as they stream in: a huge keyword is never held whole.
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAReadDescription(path));
    bool present = false;
    KDK_VERSION version;
    if (stream.IsValid() && document->IsUsable() && document->Load(stream.Get()))
        version = RootVersion(document.Get(), &present);
    if (!present) {
        PostMessageBox(2, u"STR_INVALID_DESCRIPTION");
        return false;
    }
    const std::u16string folder = path.substr(0, path.rfind(u'/') + 1);
    const std::u16string xmlName = path.substr(path.rfind(u'/') + 1);
    KDKPtr<KOSXMLElement> root;
    document->GetDocumentElement(&root);
    const bool current = KDKCompareVersion(version, KDK_VERSION{3, 0, 0, 0}) >= 0;
    if (current && KDKCompareVersion(version, KDK_VERSION{5, 0, 0, 0}) > 0) {
        PostMessageBox(1);
        return false;
    }
    for (const KDKPtr<KOSXMLElement>& child : KDKXMLChildElementList(root.Get())) {
        if (m_closing) return false;
        if (current) {
            KDKPtr<KSAGalleryItem> item;
            if (!KSAGalleryItem::ReadFromElement(this, &item, child.Get(), xmlName, folder, importFolder) ||
                !item.IsValid()) {
                RefuseImportedItem(u"STR_REFUSED_DESCRIPTION");
                continue;
            }
            // The signature decides which item this one replaces: it is taken from the content,
            // never from the description.
            if (!item->IsFolder() && !item->ComputeSignature()) {
                RefuseImportedItem(u"STR_REFUSED_MISSING");
                continue;
            }
            // An item whose notebook (or picture) does not open would put nothing on a page.
            KDKPtr<KOMObject> content;
            if (!item->IsFolder() && (!item->LoadContent(&content) || !content.IsValid())) {
                RefuseImportedItem(u"STR_REFUSED_DAMAGED");
                continue;
            }
            if (AddItem(item.Get(), true)) {
                if (!item->IsFolder()) ++m_importAdded;
                item->MoveToDataFolder(m_dataFolder);
                item->Save();
                if (!item->IsFolder()) ReportProgress(2);
            }
            continue;
        }
        ImportCatalogElement(child.Get(), folder, destinationRoot, install);
    }
    return true;
}

void KSAGalleryManager::ImportCatalogElement(KOSXMLElement* element, const std::u16string& folder,
                                             const std::u16string& destinationRoot, bool install)
{
    std::u16string name, location, attributes, catalog;
    KDKXMLGetAttribute(element, u"NAME", name);
    KDKXMLGetAttribute(element, u"LOCATION", location);
    KDKXMLGetAttribute(element, u"ATTRIBUTES", attributes);
    KDKXMLGetAttribute(element, u"CATALOG", catalog);
    if (name.empty()) return;
    // Older catalogs wrote Windows paths relative to the description's folder; one that leaves
    // that folder is not followed.
    std::replace(location.begin(), location.end(), u'\\', u'/');
    if (!SafeEntryName(location) && !location.empty()) return;
    const std::u16string located = folder + location;
    const std::u16string tag = KDKXMLTagName(element);
    const std::u16string target = destinationRoot + u"\\" + name;
    if (tag == u"SECTION") {
        ImportGalleryFolder(located, target, {}, install);
    } else if (tag == u"COLLECTION") {
        for (const char16_t* sub : {u"/backgrounds", u"/pictures"}) ImportGalleryFolder(located + sub, target, {}, install);
    } else if ((tag == u"PICTURE" && catalog == u"kavra Content") || tag == u"BACKGROUND" || tag == u"PAGE") {
        KDKPtr<KOMObject> loaded;
        KDKPtr<KOMGroupObject> document;
        KOMObject* page = nullptr;
        if (!LoadContentFile(located, 0, &loaded) || !loaded.IsValid() ||
            !loaded->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)) ||
            !document->GetChild(0, &page) || page == nullptr)
            return;
        KDKPtr<KOMObject> object;
        object.Attach(page);
        if (tag == u"PICTURE") {
            KDKPtr<KOMPageObject> first;
            KDKPtr<KOMLayerObject> layer;
            KOMObject* child = nullptr;
            if (!page->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&first)) ||
                !first->GetCurrentLayer(&layer) || !layer.IsValid() || !layer->GetChild(0, &child) || child == nullptr)
                return;
            object.Attach(child);
        }
        KDKPtr<KSAGalleryItem> item;
        if (!KSAGalleryItem::CreateFromObject(this, &item, object.Get(), tag == u"PAGE" ? KSA_CREATE_MARKUP : 0,
                                              destinationRoot, m_dataFolder) ||
            !item.IsValid())
            return;
        uint32_t bits = 0;
        if (!attributes.empty()) {
            const std::string text = kpl::ToUtf8(attributes);
            bits = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
        }
        item->SetAttributes(bits);
        item->SetName(name);
        if (AddItem(item.Get(), true)) item->Save();
        ReportProgress(1);
    }
}

bool KSAGalleryManager::ExportItems(const std::vector<KDKPtr<KSAGalleryItem>>& items, const std::u16string& filter,
                                    const std::u16string& target)
{
    if (IsWorking()) return false;
    if (m_views != nullptr)
        m_views->SetPanesEnabled(KSAGalleryViews::SEARCH | KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT,
                                 false);
    return StartWorker(String(u"STR_EXPORTING_GALLERY"), [this, items, filter, target] {
        return ExportItemsJob(items, filter, target);
    });
}

bool KSAGalleryManager::ExportItemsJob(const std::vector<KDKPtr<KSAGalleryItem>>& items, const std::u16string& filter,
                                       const std::u16string& target)
{
    m_progressFormat = u"STR_EXPORTING_GALLERY";
    KDKPtr<KOSZipFileIO> zip;
    bool result = KDKIOFactory.IsValid() && KDKIOFactory->CreateZipFileIO(&zip) && zip.IsValid() &&
                  zip->Open(target.c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    if (!result) {
        if (m_views != nullptr)
            PostCall([this, target] {
                KDKString text;
                text.Format(String(u"STR_EXPORT_FAIL_READ_ONLY").c_str(), target.c_str());
                if (m_views != nullptr) m_views->ShowMessage(text.GetBuffer(), String(u"STR_GALLERY_NAME"), false);
            });
    } else {
        m_progressTotal = static_cast<uint32_t>(items.size());
        m_progressDone = 0;
        for (size_t n = 0; n < items.size() && result && !m_closing; ++n) {
            if (!items[n]->IsBuiltIn()) result = items[n]->ExportToArchive(zip.Get(), static_cast<uint32_t>(n), filter);
            ReportProgress(1);
        }
        result = zip->Close() && result;
    }
    if (m_views != nullptr) {
        PostCall([this] { OnJobDone(); });
        PostCall([this] { ReselectCurrentFolder(); });
    }
    return result;
}

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryManager::FolderExportItems() const
{
    if (!m_modes.generateGallery) return QueryItems(m_currentFolder, true, true, true);
    std::vector<KDKPtr<KSAGalleryItem>> items = QueryItems(m_rootPaths[KSA_ROOT_GALLERY], true, true, true);
    const std::vector<KDKPtr<KSAGalleryItem>> vote = QueryItems(m_rootPaths[KSA_ROOT_VOTE], true, true, true);
    items.insert(items.end(), vote.begin(), vote.end());
    return items;
}

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryManager::SelectionExportItems() const
{
    int32_t focus = -1;
    std::vector<KDKPtr<KSAGalleryItem>> items;
    for (const KDKPtr<KSAGalleryItem>& item : SelectionOrEmpty(&focus)) {
        if (!item->IsFolder()) {
            items.push_back(item);
            continue;
        }
        // The query of a folder gives the content items of its whole sub-tree.
        if (!item->GetFolders().empty())
            for (const KDKPtr<KSAGalleryItem>& inside : QueryItems(*item->GetFolders().begin(), false, false, false))
                items.push_back(inside);
    }
    return items;
}
