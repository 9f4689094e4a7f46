// The gallery index, gallery.dat in <install>/system/app_gallery:
//
//   u32 n                 number of UTF-16 units of the locale id plus 1
//   n UTF-16 units        the locale id of the run that wrote it, with its terminating 0
//   u32 count             number of item records
//   count item records    KSAGalleryItem::WriteIndexRecord, in the manager's key order
//
// All integers little-endian, no header, no padding. Built-in items are not written. The file is
// written through a temporary file renamed over the old one, so a run killed while writing leaves
// the previous index or none, never a part of one; a length or count that the rest of the file
// cannot hold makes the index invalid before anything is allocated for it.
#include "KSAGalleryManager.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKLocaleIO.h"
#include "kdk/KDKVersion.h"
#include "kdk/KDKXML.h"
#include "kos/KOSFileSystem.h"

namespace {

constexpr char16_t kIndexFolder[] = u"app_gallery";
constexpr char16_t kIndexFile[] = u"gallery.dat";

// The full path of the index's folder; empty when the system folder cannot be reached or, with
// `create`, the folder cannot be made.
std::u16string IndexFolder(bool create)
{
    KDKPtr<KOSFileSystem> fs;
    KDKPtr<KOSString> current;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&fs) || !fs.IsValid() ||
        !fs->ChangeDirectory(KOS_FOLDER_SYSTEM))
        return {};
    if (!fs->ChangeDirectoryPath(kIndexFolder) &&
        !(create && fs->CreateDirectory(kIndexFolder) && fs->ChangeDirectoryPath(kIndexFolder)))
        return {};
    if (!fs->GetCurrentDirectory(&current) || !current.IsValid()) return {};
    return std::u16string(current->GetBuffer(), current->GetLength()) + KDKSystem->GetPathSeparator();
}

} // namespace

std::u16string KSAGalleryManager::IndexPath()
{
    const std::u16string folder = IndexFolder(false);
    return folder.empty() ? folder : folder + kIndexFile;
}

std::u16string KSAGalleryManager::ClipArtStampPath()
{
    const std::u16string folder = IndexFolder(true);
    return folder.empty() ? folder : folder + u"clipart.stamp";
}

void KSAGalleryManager::DiscardIndex()
{
    m_indexDiscarded = true;
    const std::u16string path = IndexPath();
    KDKPtr<KOSFileSystem> fs;
    if (!path.empty() && KDKSystem.IsValid() && KDKSystem->GetFileSystem(&fs) && fs.IsValid())
        fs->RemoveFile(path.c_str());
}

void KSAGalleryManager::DiscardIndexOnce()
{
    if (!m_indexDiscarded) DiscardIndex();
}

bool KSAGalleryManager::SaveIndex()
{
    const std::u16string folder = IndexFolder(true);
    if (folder.empty()) return false;
    std::u16string locale;
    if (KDKSystem.IsValid()) {
        KDKPtr<KOSString> text;
        if (KDKSystem->GetLocale(&text) && text.IsValid()) locale.assign(text->GetBuffer(), text->GetLength());
    }
    // Written beside the old index and renamed over it when whole.
    KDKPtr<KDKLocaleIO> stream;
    stream.Attach(new KDKLocaleIO(KDKRoot.Get(), KDKLocaleIO::Kind::File));
    const std::u16string path = folder + kIndexFile;
    bool ok = stream->IsUsable() && stream->Open(path.c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    if (ok) {
        uint32_t count = 0;
        for (const KDKPtr<KSAGalleryItem>& item : m_items) count += item->IsBuiltIn() ? 0 : 1;
        ok = WriteTerminatedString(stream.Get(), locale) && WriteU32(stream.Get(), count);
        for (size_t i = 0; ok && i < m_items.size(); ++i)
            if (!m_items[i]->IsBuiltIn()) ok = m_items[i]->WriteIndexRecord(stream.Get());
        if (!ok) stream->Discard();
        ok = stream->Close() && ok;
    }
    if (!ok) DiscardIndexOnce();
    return ok;
}

bool KSAGalleryManager::LoadIndex(uint32_t expectedCount)
{
    const std::u16string path = IndexPath();
    KDKPtr<KOSIO> stream;
    if (!path.empty()) stream.Attach(KSAReadWholeFile(path));
    std::vector<KDKPtr<KSAGalleryItem>> items;
    bool valid = stream.IsValid();
    if (valid) {
        uint32_t units = 0;
        valid = ReadU32(stream.Get(), &units) && units <= KSARemainingBytes(stream.Get()) / 2;
        std::u16string stored, current;
        if (valid) {
            std::string bytes(static_cast<size_t>(units) * 2, '\0');
            uint32_t done = 0;
            valid = units == 0 || (stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), 1, &done) && done == 1);
            for (uint32_t i = 0; valid && i < units; ++i) {
                const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
                if (c == 0) break;
                stored += c;
            }
        }
        KDKPtr<KOSString> locale;
        if (KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid())
            current.assign(locale->GetBuffer(), locale->GetLength());
        uint32_t count = 0;
        valid = valid && stored == current && ReadU32(stream.Get(), &count) && count == expectedCount;
        for (uint32_t i = 0; valid && i < count; ++i) {
            KDKPtr<KSAGalleryItem> item;
            valid = KSAGalleryItem::ReadIndexRecord(this, stream.Get(), &item) && item.IsValid();
            if (valid) items.push_back(item);
        }
    }
    if (!valid) {
        DiscardIndexOnce();
        return false;
    }
    for (const KDKPtr<KSAGalleryItem>& item : items) AddItem(item.Get(), false);
    return true;
}

bool KSAGalleryManager::LoadGalleryJob()
{
    const std::vector<std::u16string> names = KSAListFiles(m_dataFolder, u"*.xml");
    if (!LoadIndex(static_cast<uint32_t>(names.size()))) {
        for (const std::u16string& name : names) {
            if (m_closing) break;
            KDKPtr<KSAGalleryItem> item;
            if (KSAGalleryItem::LoadFromXmlFile(this, m_dataFolder, name, &item) && item.IsValid())
                AddItem(item.Get(), true);
            else
                SetAsideDamaged(name);
        }
        for (const KDKPtr<KSAGalleryItem>& item : std::vector<KDKPtr<KSAGalleryItem>>(m_items))
            for (const std::u16string& folder : KSAStringSet(item->GetFolders())) EnsureFolder(folder);
    }
    ImportMarkups();
    if (m_modes.repair) {
        for (const KDKPtr<KSAGalleryItem>& item : std::vector<KDKPtr<KSAGalleryItem>>(m_items)) {
            if (item->IsBuiltIn() || m_closing) continue;
            RemoveItem(item.Get(), false, true);
            item->Regenerate();
            AddItem(item.Get(), true);
        }
    }
    if (m_views != nullptr) {
        PostCall([this] { OnJobDone(); });
        PostCall([this] { ReselectCurrentFolder(); });
    }
    return true;
}

void KSAGalleryManager::SetAsideDamaged(const std::u16string& xmlName)
{
    // A description that cannot be read is kept for a person to look at, with the preview and
    // content files of the same title, rather than deleted with its item's content.
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (!fs.IsValid() || m_dataFolder.empty()) return;
    const std::u16string damaged = m_dataFolder + u"damaged";
    if (!fs->ChangeDirectoryPath(damaged.c_str()) && !fs->CreateDirectory(damaged.c_str())) return;
    const std::u16string title = xmlName.size() > 4 ? xmlName.substr(0, xmlName.size() - 4) : xmlName;
    for (const std::u16string& name : {xmlName, title + u".png", title + u".ink"}) {
        const std::u16string from = m_dataFolder + name;
        if (KSAFileExists(from)) fs->MoveFile(from.c_str(), (damaged + u"/" + name).c_str());
    }
}

namespace {

bool IsFolder(KOSFileSystem* fs, const std::u16string& path)
{
    uint32_t attributes = 0;
    return fs->GetAttributes(path.c_str(), &attributes) && (attributes & KOS_FILE_FOLDER) != 0;
}

// Whether "index.xml" of the gallery folder says it is of the format before version 3.
bool IsOldGallery(const std::u16string& dataFolder)
{
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAOpenFile(dataFolder + u"index.xml", KOS_IO_READ));
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (!stream.IsValid() || !KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) ||
        !document->Load(stream.Get()) || !document->GetDocumentElement(&root) || !root.IsValid())
        return false;
    std::u16string text;
    KDKXMLGetAttribute(root.Get(), u"VERSION", text);
    KDK_VERSION version;
    KDKParseVersion(&version, text.c_str());
    return KDKCompareVersion(version, KDK_VERSION{3, 0, 0, 0}) < 0;
}

} // namespace

bool KSAGalleryManager::Install()
{
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (!fs.IsValid() || m_dataFolder.empty()) return false;
    const std::u16string galleryUpgrade = m_dataFolder + u"upgrade";
    const std::u16string markupsUpgrade = m_markupsFolder.empty() ? u"" : m_markupsFolder + u"upgrade";
    const std::u16string installFolder = m_dataFolder + u"install";

    if (IsOldGallery(m_dataFolder)) {
        // The whole old gallery moves aside, is made again, and its shipped collections and then
        // its descriptions come back to be imported.
        const std::u16string gallery = m_dataFolder.substr(0, m_dataFolder.size() - 1);
        const std::u16string aside = IndexFolder(true) + u"gallery-upgrade";
        if (aside.size() > std::u16string(u"gallery-upgrade").size() && fs->MoveDirectory(gallery.c_str(), aside.c_str()) &&
            fs->CreateDirectory(gallery.c_str())) {
            if (IsFolder(fs.Get(), aside + u"/install")) fs->MoveDirectory((aside + u"/install").c_str(), installFolder.c_str());
            fs->MoveDirectory(aside.c_str(), galleryUpgrade.c_str());
        }
    }
    const bool upgradeGallery = IsFolder(fs.Get(), galleryUpgrade);
    const bool upgradeMarkups = !markupsUpgrade.empty() && IsFolder(fs.Get(), markupsUpgrade);
    const bool installing = IsFolder(fs.Get(), installFolder);
    if (upgradeGallery || upgradeMarkups || installing) LoadGalleryJob();
    bool result = true;
    if (upgradeGallery) {
        if (ImportGalleryFolder(galleryUpgrade, m_rootPaths[KSA_ROOT_GALLERY], {}, true))
            fs->RemoveDirectory(galleryUpgrade.c_str(), true);
        else
            result = false;
    }
    if (upgradeMarkups) {
        if (ImportGalleryFolder(markupsUpgrade, m_rootPaths[KSA_ROOT_MARKUPS], {}, true))
            fs->RemoveDirectory(markupsUpgrade.c_str(), true);
        else
            result = false;
    }
    if (installing) {
        // The collections shipped with the program, and its content packs (zip archives).
        std::vector<std::u16string> shipped = KSAListFiles(installFolder, u"*.kcf");
        for (const std::u16string& pack : KSAListFiles(installFolder, u"*.zip")) shipped.push_back(pack);
        for (const std::u16string& name : shipped) {
            const std::u16string path = installFolder + u"/" + name;
            InstallReport(u"Importing " + path);
            if (ImportContentFiles({path}, true)) {
                fs->RemoveFile(path.c_str());
            } else {
                InstallReport(u"Not imported (kept for the next install pass): " + path);
                result = false;
            }
        }
        // Only an empty folder goes: a collection that failed stays for the next pass.
        fs->RemoveDirectory(installFolder.c_str(), false);
    }
    if (!m_clipArtFolder.empty() && !IndexClipArt(m_clipArtFolder, upgradeGallery || upgradeMarkups || installing))
        result = false;
    return result;
}
