#include "KSAGalleryManager.h"

#include <algorithm>

#include "KSAGalleryIds.h"
#include "KSAMarkupFiles.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kos/KOSDebug.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

namespace {

constexpr size_t kMaxFolderName = 128;

const char16_t* const kRootNames[KSA_ROOT_COUNT] = {u"STR_GALLERY_FOLDER", u"STR_VOTE_FOLDER", u"STR_IMPORTS_FOLDER",
                                                    u"STR_MARKUPS_FOLDER"};

// "<install>/<name>/", made when missing; empty when that fails.
std::u16string InstallSubFolder(const char16_t* name)
{
    KDKPtr<KOSFileSystem> fs;
    KDKPtr<KOSString> current;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&fs) || !fs.IsValid() || !fs->ChangeDirectory(KOS_FOLDER_BASE))
        return {};
    if (!fs->ChangeDirectoryPath(name) && !(fs->CreateDirectory(name) && fs->ChangeDirectoryPath(name))) return {};
    if (!fs->GetCurrentDirectory(&current) || !current.IsValid()) return {};
    std::u16string path(current->GetBuffer(), current->GetLength());
    path += KDKSystem->GetPathSeparator();
    return path;
}

std::u16string TopFolder(std::u16string_view path)
{
    const size_t second = path.find(u'\\', 1);
    return std::u16string(second == std::u16string_view::npos ? path : path.substr(0, second));
}

bool Trimmable(char16_t c) { return c == u' '; }

} // namespace

std::u16string KSABuiltInGalleryString(const char16_t* name)
{
    static const char16_t* const english[KSA_ROOT_COUNT] = {u"Gallery", u"Vote", u"Imports", u"Markups"};
    const std::u16string n(name);
    for (uint32_t r = 0; r < KSA_ROOT_COUNT; ++r)
        if (n == kRootNames[r]) return english[r];
    return n;
}

KSAGalleryManager::KSAGalleryManager(StringLookup strings, KSAGalleryViews* views, KSA_GALLERY_MODES modes)
    : m_strings(strings), m_views(views), m_modes(modes)
{
    for (uint32_t r = 0; r < KSA_ROOT_COUNT; ++r) m_rootPaths[r] = u"\\" + String(kRootNames[r]);
    m_dataFolder = InstallSubFolder(KSA_GALLERY_FOLDER);
    KDKPtr<KOSFileSystem> fs;
    if (KDKSystem.IsValid() && KDKSystem->GetFileSystem(&fs) && fs.IsValid()) m_markupsFolder = KSAEnterMarkupsFolder(fs.Get());
}

KSAGalleryManager::~KSAGalleryManager()
{
    Shutdown();
    SaveIndex();
    // Items may outlive the manager in other hands: they must not call back into it.
    m_items.clear();
    m_folders.clear();
    m_signatures.clear();
}

char16_t KSAGalleryManager::SubstituteCharacter(char16_t c)
{
    switch (c) {
    case u' ': case u'\\': case u'/': case u'*': case u'?': case u'<': case u'>': case u'"':
    case u'.': case u':': case u'\n': case u'\r': case u'\t': case u'$':
        return u'_';
    default: return 0;
    }
}

bool KSAGalleryManager::FolderImage(KGSImage** out) const
{
    *out = nullptr;
    return KDKGetImage(u"IMAGE_CONTENT_ITEM_FOLDER", out) && *out != nullptr;
}

// ---- Items ----------------------------------------------------------------------------------------

bool KSAGalleryManager::CreateRootFolders()
{
    bool ok = true;
    for (uint32_t r = 0; r < KSA_ROOT_COUNT; ++r) {
        KDKPtr<KSAGalleryItem> root;
        const bool isProtected = r == KSA_ROOT_VOTE || r == KSA_ROOT_MARKUPS;
        if (!KSAGalleryItem::CreateFolderItem(this, m_rootPaths[r], &root, true, isProtected) || !root.IsValid()) {
            ok = false;
            continue;
        }
        InsertItem(root.Get(), true);
    }
    return ok;
}

bool KSAGalleryManager::AddItem(KSAGalleryItem* item, bool sorted)
{
    if (item == nullptr) return false;
    KDKPtr<KSAGalleryItem> hold(item);
    if (!item->IsFolder()) {
        auto found = m_signatures.find(item->GetSignature());
        if (found != m_signatures.end() && found->second != item) {
            KDKPtr<KSAGalleryItem> old(found->second);
            item->MergeFrom(*old.Get(), false);
            RemoveItem(old.Get(), true, true);
            if (item->GetDataFolder() != m_dataFolder) item->MoveToDataFolder(m_dataFolder);
            m_signatures[item->GetSignature()] = item;
            InsertItem(item, sorted);
            item->Save();
            return true;
        }
        m_signatures[item->GetSignature()] = item;
        InsertItem(item, sorted);
        return true;
    }
    if (item->GetFolders().size() != 1) return false;
    const std::u16string& path = *item->GetFolders().begin();
    auto found = m_folders.find(path);
    if (found != m_folders.end() && found->second != item) {
        KDKPtr<KSAGalleryItem> old(found->second);
        if (old->IsBuiltIn()) return false;
        old->DeleteFiles();
        std::erase_if(m_items, [&](const KDKPtr<KSAGalleryItem>& i) { return i.Get() == old.Get(); });
        m_folders.erase(found);
        item->MoveToDataFolder(m_dataFolder);
        InsertItem(item, sorted);
        item->Save();
        return true;
    }
    InsertItem(item, sorted);
    return true;
}

void KSAGalleryManager::InsertItem(KSAGalleryItem* item, bool sorted)
{
    if (item->IsFolder() && !item->GetFolders().empty()) {
        const std::u16string& path = *item->GetFolders().begin();
        m_folders[path] = item;
        if (m_views != nullptr && (m_views->Panes() & KSAGalleryViews::NAVIGATION) != 0)
            m_views->AddTreeFolder(path, !item->IsBuiltIn());
    }
    if (!sorted) {
        m_items.emplace_back(item);
        return;
    }
    // Before the first item whose key is greater: equal keys keep their order of arrival.
    auto at = std::upper_bound(m_items.begin(), m_items.end(), item->GetKey(),
                               [](const std::u16string& key, const KDKPtr<KSAGalleryItem>& i) { return key < i->GetKey(); });
    m_items.emplace(at, item);
}

void KSAGalleryManager::OnItemKeyChanged(KSAGalleryItem* item)
{
    auto at = std::find_if(m_items.begin(), m_items.end(), [&](const KDKPtr<KSAGalleryItem>& i) { return i.Get() == item; });
    if (at == m_items.end()) return;
    KDKPtr<KSAGalleryItem> hold(item);
    m_items.erase(at);
    auto to = std::upper_bound(m_items.begin(), m_items.end(), item->GetKey(),
                               [](const std::u16string& key, const KDKPtr<KSAGalleryItem>& i) { return key < i->GetKey(); });
    m_items.emplace(to, item);
}

void KSAGalleryManager::RemoveItem(KSAGalleryItem* item, bool deleteFiles, bool updateTree)
{
    if (item == nullptr) return;
    KDKPtr<KSAGalleryItem> hold(item);
    if (item->IsFolder()) {
        if (updateTree && !item->GetFolders().empty()) {
            const std::u16string path = *item->GetFolders().begin();
            auto found = m_folders.find(path);
            if (found != m_folders.end() && found->second == item) m_folders.erase(found);
            if (m_views != nullptr && (m_views->Panes() & KSAGalleryViews::NAVIGATION) != 0)
                m_views->RemoveTreeFolder(path);
        }
    } else {
        auto found = m_signatures.find(item->GetSignature());
        if (found != m_signatures.end() && found->second == item) m_signatures.erase(found);
    }
    if (deleteFiles) item->DeleteFiles();
    std::erase_if(m_items, [&](const KDKPtr<KSAGalleryItem>& i) { return i.Get() == item; });
}

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryManager::QueryItems(std::u16string_view path, bool includeFolders,
                                                                 bool includeSelf, bool includeAncestors) const
{
    const std::u16string folder(path.empty() ? std::u16string_view(m_currentFolder) : path);
    std::vector<KDKPtr<KSAGalleryItem>> out;
    for (const KDKPtr<KSAGalleryItem>& item : m_items) {
        if (!item->IsFolder()) {
            if (std::any_of(item->GetFolders().begin(), item->GetFolders().end(),
                            [&](const std::u16string& f) { return KSAPathLiesIn(f, folder); }))
                out.push_back(item);
            continue;
        }
        if (!includeFolders || item->GetFolders().empty()) continue;
        const std::u16string& own = *item->GetFolders().begin();
        if (own == folder) {
            if (includeSelf) out.push_back(item);
        } else if (KSAPathLiesIn(own, folder) || (includeAncestors && KSAPathLiesIn(folder, own))) {
            out.push_back(item);
        }
    }
    return out;
}

KSAGalleryItem* KSAGalleryManager::FindFolder(std::u16string_view path) const
{
    auto found = m_folders.find(std::u16string(path));
    return found != m_folders.end() ? found->second : nullptr;
}

KSAGalleryItem* KSAGalleryManager::FindSignature(const KSA_ITEM_SIGNATURE& signature) const
{
    auto found = m_signatures.find(signature);
    return found != m_signatures.end() ? found->second : nullptr;
}

// ---- Folders --------------------------------------------------------------------------------------

void KSAGalleryManager::SelectFolder(std::u16string_view path)
{
    if (m_views == nullptr) return;
    const uint32_t all = KSAGalleryViews::SEARCH | KSAGalleryViews::NAVIGATION | KSAGalleryViews::CONTENT;
    if ((m_views->Panes() & all) != all) return;
    m_views->ClearSearchText();
    m_currentFolder = std::u16string(path);
    m_views->ShowFolder(m_currentFolder, QueryItems(m_currentFolder, false, false, false));
    m_views->SelectTreeFolder(m_currentFolder);
    m_views->UpdateCommandStates();
}

void KSAGalleryManager::RenameFolder(std::u16string_view text)
{
    const std::u16string oldPath = m_currentFolder;
    std::u16string name(text);
    std::erase(name, u'\\');
    while (!name.empty() && Trimmable(name.front())) name.erase(name.begin());
    while (!name.empty() && Trimmable(name.back())) name.pop_back();
    KSACutText(name, kMaxFolderName);
    const std::u16string newPath = GetParentPath(oldPath) + u"\\" + name;
    if (newPath == oldPath) return;
    auto box = [&](const char16_t* message) {
        if (m_views != nullptr) m_views->ShowMessage(String(message), String(u"STR_GALLERY_NAME"), true);
    };
    if (FolderExists(newPath)) return box(u"STR_DUPLICATE_FOLDER");
    if (name.empty()) return box(u"STR_INVALID_FOLDER_NAME");
    KSAGalleryItem* renamed = FindFolder(oldPath);
    if (renamed == nullptr) {
        if (KDKDebug.IsValid())
            KDKDebug->Log("KSAGalleryManager", __LINE__, "KSAGalleryManager::RenameFolder", 2, 2, 0, nullptr,
                          u"Folder %ls is missing in the map.", oldPath.c_str());
        return;
    }
    KDKPtr<KSAGalleryItem> hold(renamed);
    for (const KDKPtr<KSAGalleryItem>& item : QueryItems(oldPath, true, false, false)) {
        if (item->IsFolder()) {
            const std::u16string before = *item->GetFolders().begin();
            m_folders.erase(before);
            if (m_views != nullptr) m_views->RemoveTreeFolder(before);
        }
        item->RenameFolder(oldPath, newPath);
        if (item->IsFolder()) {
            const std::u16string after = *item->GetFolders().begin();
            m_folders[after] = item.Get();
            if (m_views != nullptr) m_views->AddTreeFolder(after, true);
        }
        item->Save();
    }
    m_folders.erase(oldPath);
    if (m_views != nullptr) m_views->RemoveTreeFolder(oldPath);
    renamed->SetFolders({newPath});
    m_folders[newPath] = renamed;
    if (m_views != nullptr) m_views->AddTreeFolder(newPath, true);
    m_currentFolder = newPath;
    SelectFolder(newPath);
    renamed->Save();
}

void KSAGalleryManager::DeleteFolder(std::u16string_view path)
{
    const std::u16string folder(path);
    for (const KDKPtr<KSAGalleryItem>& item : QueryItems(folder, true, true, false)) {
        if (item->IsFolder()) {
            if (!item->IsBuiltIn()) RemoveItem(item.Get(), true, true);
            continue;
        }
        item->RemoveFolder(folder);
        if (!item->GetFolders().empty())
            item->Save();
        else
            RemoveItem(item.Get(), true, true);
    }
    if (m_views != nullptr && (m_views->Panes() & KSAGalleryViews::NAVIGATION) != 0) SelectFolder(GetParentPath(folder));
}

void KSAGalleryManager::PurgeFolders(const KSAStringSet& paths)
{
    for (const std::u16string& path : paths) {
        const std::vector<KDKPtr<KSAGalleryItem>> inside = QueryItems(path, true, false, false);
        if (inside.empty()) DeleteFolder(path);
    }
}

void KSAGalleryManager::EnsureFolder(std::u16string_view path)
{
    if (path.empty() || FolderExists(path)) return;
    if (path.find(u'\\', 1) != std::u16string_view::npos) EnsureFolder(GetParentPath(path));
    KDKPtr<KSAGalleryItem> folder;
    if (!KSAGalleryItem::CreateFolderItem(this, path, &folder, false, false) || !folder.IsValid()) return;
    AddItem(folder.Get(), true);
    folder->Save();
}

std::u16string KSAGalleryManager::MakeUniqueName(std::u16string_view name) const
{
    const std::vector<KDKPtr<KSAGalleryItem>> items = QueryItems(m_currentFolder, false, false, false);
    auto taken = [&](const std::u16string& candidate) {
        return std::any_of(items.begin(), items.end(),
                           [&](const KDKPtr<KSAGalleryItem>& i) { return i->GetDisplayName() == candidate; });
    };
    std::u16string candidate(name);
    for (uint32_t n = 1; taken(candidate); ++n)
        candidate = std::u16string(name) + u" (" + kpl::FromUtf8(std::to_string(n)) + u")";
    return candidate;
}

bool KSAGalleryManager::IsBuiltInFolder(std::u16string_view path) const
{
    const KSAGalleryItem* folder = FindFolder(path);
    return folder != nullptr && folder->IsBuiltIn();
}

bool KSAGalleryManager::IsProtectedPath(std::u16string_view path) const
{
    const KSAGalleryItem* top = FindFolder(TopFolder(path));
    return top != nullptr && top->IsProtected();
}

bool KSAGalleryManager::CanModifyFolder(std::u16string_view path) const
{
    const std::u16string_view folder = path.empty() ? std::u16string_view(m_currentFolder) : path;
    return !IsBuiltInFolder(folder) && !IsProtectedPath(folder);
}

// ---- Command predicates -----------------------------------------------------------------------------

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryManager::SelectionOrEmpty(int32_t* focus) const
{
    *focus = -1;
    if (m_views == nullptr || (m_views->Panes() & KSAGalleryViews::CONTENT) == 0) return {};
    return m_views->Selection(focus);
}

bool KSAGalleryManager::AnythingSelected() const
{
    int32_t focus = -1;
    const auto selection = SelectionOrEmpty(&focus);
    return focus != -1 && !selection.empty();
}

bool KSAGalleryManager::CanDeleteSelection() const
{
    int32_t focus = -1;
    const auto selection = SelectionOrEmpty(&focus);
    if (IsProtectedPath(m_currentFolder) && m_currentFolder.substr(std::min<size_t>(1, m_currentFolder.size())) !=
                                                String(u"STR_MARKUPS_FOLDER"))
        return false;
    return !selection.empty() &&
           std::none_of(selection.begin(), selection.end(), [](const auto& i) { return i->IsBuiltIn(); });
}

bool KSAGalleryManager::CanEditProperties() const
{
    int32_t focus = -1;
    const auto selection = SelectionOrEmpty(&focus);
    const bool noneBuiltIn =
        std::none_of(selection.begin(), selection.end(), [](const auto& i) { return i->IsBuiltIn(); });
    if (m_modes.multiKeyword) return !selection.empty() && noneBuiltIn;
    return selection.size() == 1 && noneBuiltIn;
}

bool KSAGalleryManager::PagesOnly() const
{
    int32_t focus = -1;
    const auto selection = SelectionOrEmpty(&focus);
    return !selection.empty() && std::all_of(selection.begin(), selection.end(), [](const auto& i) {
        return i->GetKind() == KSA_ITEM_BACKGROUND || i->GetKind() == KSA_ITEM_LESSON || i->GetKind() == KSA_ITEM_MARKUP;
    });
}

bool KSAGalleryManager::FoldersInCommon() const
{
    int32_t focus = -1;
    const auto selection = SelectionOrEmpty(&focus);
    if (selection.empty() || selection.front()->GetFolders().empty()) return false;
    return std::all_of(selection.begin(), selection.end(),
                       [&](const auto& i) { return i->GetFolders() == selection.front()->GetFolders(); });
}

bool KSAGalleryManager::CurrentFolderKnown() const { return !QueryItems(m_currentFolder, true, true, false).empty(); }

bool KSAGalleryManager::NothingSelected() const
{
    int32_t focus = -1;
    return SelectionOrEmpty(&focus).empty();
}
