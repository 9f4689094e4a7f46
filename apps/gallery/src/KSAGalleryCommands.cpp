// The folder and item commands of the gallery manager: the clipboard's folder and item formats,
// pasting and dropping on a folder, deleting with confirmation and installing imported items.
#include <algorithm>
#include <cstring>

#include "KSAGalleryItemPropertyDlg.h"
#include "KSAGalleryManager.h"
#include "KSAGalleryIds.h"
#include "KSAGallerySupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObject.h"
#include "kos/KOSCollections.h"
#include "kos/KOSObjectFactory.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowFactory.h"

std::u16string KSAGalleryManager::FolderPathOfData(const void* bytes, size_t size)
{
    if (bytes == nullptr) return {};
    // Only what the block holds is read: the text must end inside it.
    const size_t units = size / sizeof(char16_t);
    std::u16string text(units, u'\0');
    if (units != 0) std::memcpy(text.data(), bytes, units * sizeof(char16_t));
    const size_t end = text.find(u'\0');
    if (end == std::u16string::npos) return {};
    text.resize(end);
    if (text.empty() || text.front() != u'\\') return {};
    return text;
}

std::u16string KSAGalleryManager::FolderPathOf(KWSClipboard* data) const
{
    const uint32_t format = KWS_CLIPBOARD_REGISTERED | m_folderFormat;
    KDKPtr<KOSInterface> object;
    KDKPtr<KOSData> block;
    if (data == nullptr || m_folderFormat == 0 || !data->IsFormatAvailable(format) || !data->GetData(format, &object) ||
        !object.IsValid() || !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&block)) || !block.IsValid())
        return {};
    return FolderPathOfData(block->GetBuffer(), block->GetSize());
}

namespace {

// The content kinds the gallery takes from the editor: objects, pages, backgrounds and files.
constexpr uint32_t kEditorKinds = 15;

KDKPtr<KOMClipboardManager> EditorClipboard()
{
    return KSARootService<KOMClipboardManager>(IID_KOMClipboardManager);
}

} // namespace

bool KSAGalleryManager::CanPaste(KWSClipboard* data) const
{
    if (data == nullptr || IsProtectedPath(m_currentFolder)) return false;
    const std::u16string folder = FolderPathOf(data);
    if (!folder.empty()) return !KSAPathLiesIn(m_currentFolder, folder);
    if (m_itemFormat != 0 && data->IsFormatAvailable(KWS_CLIPBOARD_REGISTERED | m_itemFormat) && !m_draggedItems.empty())
        return true;
    bool own = false;
    const KDKPtr<KOMClipboardManager> editor = EditorClipboard();
    return editor.IsValid() && editor->GetPasteContentKind(data, kEditorKinds, &own) != 0;
}

bool KSAGalleryManager::CopyFolderCommand(KWSClipboard* clipboard)
{
    if (clipboard == nullptr || m_folderFormat == 0 || !CanModifyFolder(m_currentFolder) || !KDKObjectFactory.IsValid())
        return false;
    KDKPtr<KOSData> block;
    const size_t bytes = (m_currentFolder.size() + 1) * sizeof(char16_t);
    if (!KDKObjectFactory->CreateData(m_currentFolder.c_str(), static_cast<uint32_t>(bytes), false, &block)) return false;
    clipboard->Clear();
    return clipboard->SetData(KWS_CLIPBOARD_REGISTERED | m_folderFormat, block.Get());
}

uint32_t KSAGalleryManager::DropOnFolder(KWSClipboard* data, uint32_t effect, std::u16string_view targetPath)
{
    const std::u16string target(targetPath);
    if (data == nullptr || target.empty() || IsProtectedPath(target)) return 0;
    const std::u16string source = FolderPathOf(data);
    if (!source.empty()) {
        // A folder dropped into itself or below itself is refused.
        if (KSAPathLiesIn(target, source) || !FolderExists(source)) return 0;
        bool failed = false;
        for (const KDKPtr<KSAGalleryItem>& item : QueryItems(source, true, true, false)) {
            if (item->CopyFolder(source, target)) item->Save();
            else if (!item->IsFolder()) failed = true;
        }
        if (failed) return 0;
        SelectFolder(target);
        return effect;
    }
    if (m_itemFormat == 0 || !data->IsFormatAvailable(KWS_CLIPBOARD_REGISTERED | m_itemFormat) ||
        m_draggedItems.empty()) {
        // The editor's objects, pages or files become new items of the target.
        const KDKPtr<KOMClipboardManager> editor = EditorClipboard();
        KDKPtr<KOSList> objects;
        bool own = false, fromFiles = false, background = false;
        if (!editor.IsValid()) return 0;
        const uint32_t dataKind = editor->GetPasteContentKind(data, kEditorKinds, &own);
        const uint32_t flags = editor->GetDropContentKind(data, kEditorKinds, &background);
        if (dataKind == 0 || !editor->ReadObjects(data, nullptr, kEditorKinds, 0, &objects, &fromFiles, nullptr) ||
            !objects.IsValid())
            return 0;
        return AddObjects(objects.Get(), target, flags, dataKind).empty() ? 0 : effect;
    }
    bool failed = false;
    for (const KDKPtr<KSAGalleryItem>& item : m_draggedItems) {
        if (item->CopyFolder({}, target)) item->Save();
        else failed = true;
    }
    if (failed) return 0;
    SelectFolder(target);
    return effect;
}

void KSAGalleryManager::CompleteItemMove(std::u16string_view targetPath)
{
    if (m_dragSource.empty() || targetPath.empty()) return;
    const std::u16string source = m_dragSource, target(targetPath);
    // An entry the drop put into the target (or one already there) stays: mapping it again would
    // file the item in a folder below the target that does not exist.
    auto moved = [&](const KSAStringSet& folders) {
        KSAStringSet out;
        for (const std::u16string& folder : folders)
            out.insert(KSAPathLiesIn(folder, source) && !KSAPathLiesIn(folder, target)
                           ? target + folder.substr(source.size())
                           : folder);
        return out;
    };
    for (const KDKPtr<KSAGalleryItem>& item : std::vector<KDKPtr<KSAGalleryItem>>(m_draggedItems)) {
        const KSAStringSet folders = moved(item->GetFolders());
        if (item->IsFolder()) {
            RemoveItem(item.Get(), false, true);
            item->SetFolders(folders);
            EnsureFolder(GetParentPath(*folders.begin()));
            if (AddItem(item.Get(), true)) item->Save();
            continue;
        }
        item->SetFolders(folders);
        for (const std::u16string& folder : folders) EnsureFolder(folder);
        item->Save();
    }
    SelectFolder(m_currentFolder);
}

uint32_t KSAGalleryManager::PasteCommand(KWSClipboard* clipboard)
{
    if (!CanPaste(clipboard)) return 0;
    return DropOnFolder(clipboard, 1, m_currentFolder);
}

void KSAGalleryManager::DeleteFolderCommand()
{
    if (!CanModifyFolder(m_currentFolder) || m_views == nullptr) return;
    if (m_views->Ask(String(u"STR_DELETE_CONFIRMATION"), String(u"STR_GALLERY_NAME")) != 4) return;
    DeleteFolder(m_currentFolder);
}

void KSAGalleryManager::DeleteItemsCommand()
{
    if (!CanDeleteSelection() || m_views == nullptr) return;
    if (m_views->Ask(String(u"STR_DELETE_CONFIRMATION"), String(u"STR_GALLERY_NAME")) != 4) return;
    int32_t focus = -1;
    const std::u16string folder = m_currentFolder;
    for (const KDKPtr<KSAGalleryItem>& item : SelectionOrEmpty(&focus)) {
        item->RemoveFolder(folder);
        if (!item->GetFolders().empty())
            item->Save();
        else
            RemoveItem(item.Get(), true, true);
    }
    SelectFolder(folder);
}

bool KSAGalleryManager::CanInstall() const
{
    return KSAPathLiesIn(m_currentFolder, RootPath(KSA_ROOT_IMPORTS)) &&
           !QueryItems(m_currentFolder, true, false, false).empty();
}

void KSAGalleryManager::InstallFolderCommand()
{
    if (CanInstall()) InstallItems(QueryItems(m_currentFolder, true, true, false));
}

void KSAGalleryManager::InstallSelectionCommand()
{
    int32_t focus = -1;
    const std::vector<KDKPtr<KSAGalleryItem>> selection = SelectionOrEmpty(&focus);
    if (CanInstall() && !selection.empty()) InstallItems(selection);
}

void KSAGalleryManager::InstallItems(const std::vector<KDKPtr<KSAGalleryItem>>& items)
{
    const std::u16string& imports = RootPath(KSA_ROOT_IMPORTS);
    const std::u16string& gallery = RootPath(KSA_ROOT_GALLERY);
    KSAStringSet firstLevel;
    for (const KDKPtr<KSAGalleryItem>& item : items) {
        const KSAStringSet entries = item->GetFolders();
        bool moved = false;
        for (const std::u16string& entry : entries) {
            if (entry.size() <= imports.size() || entry.compare(0, imports.size(), imports) != 0 ||
                entry[imports.size()] != u'\\')
                continue;
            const size_t next = entry.find(u'\\', imports.size() + 1);
            const std::u16string first = entry.substr(0, next);
            firstLevel.insert(first);
            moved = true;
            if (item->IsFolder() && next == std::u16string::npos) continue; // the first level stays
            const std::u16string target = gallery + (next == std::u16string::npos ? std::u16string() : entry.substr(next));
            KDKPtr<KSAGalleryItem> hold(item);
            RemoveItem(item.Get(), false, true);
            item->RenameFolder(entry, target);
            if (item->IsFolder()) {
                // A folder of the Gallery root that exists already takes the items.
                if (FolderExists(target)) {
                    item->DeleteFiles();
                    moved = false;
                    continue;
                }
                EnsureFolder(GetParentPath(target));
            } else {
                for (const std::u16string& folder : item->GetFolders()) EnsureFolder(folder);
            }
            AddItem(item.Get(), true);
        }
        if (moved) item->Save();
    }
    PurgeFolders(firstLevel);
    SelectFolder(m_currentFolder);
}

uint32_t KSAGalleryManager::FillItemDragData(KWSClipboard* clipboard, KWSWindow* owner,
                                             KOMClipboardManager* clipboardManager)
{
    if (clipboard == nullptr || m_views == nullptr || !KDKObjectFactory.IsValid()) return 0;
    int32_t focus = -1;
    const std::vector<KDKPtr<KSAGalleryItem>> selection = SelectionOrEmpty(&focus);
    bool hasFolder = false, mixed = false;
    const KSA_ITEM_KIND kind = selection.empty() ? KSA_ITEM_NONE : selection[0]->GetKind();
    for (const KDKPtr<KSAGalleryItem>& item : selection) {
        hasFolder = hasFolder || item->IsFolder();
        mixed = mixed || item->GetKind() != kind;
    }
    const uint32_t itemFormat = KWS_CLIPBOARD_REGISTERED | m_itemFormat;
    // 1. Folders go nowhere; items of several kinds go only between gallery folders.
    if (mixed || kind == KSA_ITEM_NONE || kind == KSA_ITEM_FOLDER) {
        if (hasFolder) return 0;
        clipboard->ClearForWindow(owner);
        if (m_itemFormat != 0) clipboard->SetDataForWindow(itemFormat, nullptr, owner);
        SetDraggedItems(selection, m_currentFolder);
        return 3;
    }
    // 2. The formats, rendered when asked for.
    clipboard->ClearForWindow(owner);
    const bool picture = selection.size() == 1 &&
                         (kind == KSA_ITEM_IMAGE || kind == KSA_ITEM_BACKGROUND || kind == KSA_ITEM_MARKUP);
    if (kind != KSA_ITEM_LESSON) {
        if (picture) clipboard->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, owner);
        if (KDKWindowFactory.IsValid())
            clipboard->SetDataForWindow(KDKWindowFactory->RegisterClipboardFormat(&KOM_EDITOR_CLIPBOARD_FORMAT_ID),
                                        nullptr, owner);
    }
    if (m_itemFormat != 0) clipboard->SetDataForWindow(itemFormat, nullptr, owner);
    SetDraggedItems(selection, m_currentFolder);
    // 3. What the items hold.
    KDKPtr<KOSList> objects, files;
    if (!KDKObjectFactory->CreateList(&objects) || !KDKObjectFactory->CreateList(&files)) return 0;
    uint32_t contentKind = 1;
    bool markup = false, copyOnly = false;
    for (const KDKPtr<KSAGalleryItem>& item : selection) {
        for (const std::u16string& folder : item->GetFolders()) copyOnly = copyOnly || IsProtectedPath(folder);
        if (item->GetKind() == KSA_ITEM_LESSON) {
            KDKPtr<KOSString> path;
            if (KDKObjectFactory->CreateString(item->GetContentPath().c_str(), &path)) files->AddTail(path.Get());
            contentKind = 8;
            continue;
        }
        KDKPtr<KOMObject> content;
        if (!item->LoadContent(&content) || !content.IsValid()) continue;
        const uint32_t type = content->GetType();
        KDKPtr<KOMGroupObject> group;
        if ((type == KOM_TYPE_DOCUMENT || type == KOM_TYPE_PAGE) &&
            content->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&group)) && group.IsValid()) {
            for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (group->GetChild(i, &child) && child.IsValid()) objects->AddTail(child.Get());
            }
            contentKind = item->GetKind() == KSA_ITEM_BACKGROUND ? 4 : 2;
            markup = markup || item->GetKind() == KSA_ITEM_MARKUP;
        } else {
            objects->AddTail(content.Get());
        }
    }
    // 4. Lessons as files, everything else through the editor's clipboard manager.
    if (kind == KSA_ITEM_LESSON)
        clipboard->SetData(KWS_CLIPBOARD_FILE_LIST, files.Get());
    else if (clipboardManager != nullptr)
        clipboardManager->StoreObjects(clipboard->IsDragClipboard(), contentKind, markup ? 1 : 0, objects.Get());
    // 5. Items of a protected root are only copied.
    return copyOnly ? 1 : 3;
}

std::vector<KDKPtr<KSAGalleryItem>> KSAGalleryManager::AddObjects(KOSList* objects, std::u16string_view folder,
                                                                  uint32_t flags, uint32_t dataKind)
{
    std::vector<KDKPtr<KSAGalleryItem>> made;
    KDKPtr<KOSEnumeration> entries;
    if (objects == nullptr || folder.empty() || IsProtectedPath(folder) || !objects->GetEnumeration(&entries) ||
        !entries.IsValid())
        return made;
    while (entries->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        if (!entries->GetNextElement(&entry)) break;
        KDKPtr<KOMObject> object;
        KDKPtr<KOSString> file;
        if (dataKind == 8 && entry != nullptr &&
            entry->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&file)) && file.IsValid()) {
            // A file name: the file's content, named after the file.
            const std::u16string path = file->GetBuffer() != nullptr ? file->GetBuffer() : u"";
            if (path.empty() || !LoadContentFile(path, 0, &object) || !object.IsValid()) continue;
            object->SetMetaData(u"SOURCE_FILE", file.Get(), 7);
        } else if (entry == nullptr || !entry->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) ||
                   !object.IsValid()) {
            continue;
        }
        KDKPtr<KSAGalleryItem> item;
        if (KSAGalleryItem::CreateFromObject(this, &item, object.Get(), flags, folder, m_dataFolder) && item.IsValid() &&
            AddItem(item.Get(), true))
            made.push_back(item);
    }
    SelectFolder(folder);
    if (m_views != nullptr && !made.empty()) m_views->ShowNewItems(made);
    return made;
}

namespace {

// An entered name without the spaces around it.
std::u16string Trimmed(std::u16string_view text)
{
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

} // namespace

void KSAGalleryManager::NewFolderCommand()
{
    if (m_views == nullptr || m_currentFolder.empty() || IsProtectedPath(m_currentFolder)) return;
    const std::u16string parent = m_currentFolder;
    KSA_ITEM_PROPERTIES properties;
    properties.parentPath = parent;
    properties.kind = KSA_ITEM_FOLDER;
    if (m_views->EditProperties(properties) != 1) return;
    std::u16string name = properties.name;
    std::erase(name, u'\\');
    name = Trimmed(name);
    KSACutText(name, KSA_ITEM_NAME_LIMIT);
    if (name.empty()) return;
    const std::u16string path = parent + u"\\" + name;
    if (!FolderExists(path)) {
        KDKPtr<KSAGalleryItem> folder;
        if (!KSAGalleryItem::CreateFolderItem(this, path, &folder, false, false) || !folder.IsValid() ||
            !AddItem(folder.Get(), true))
            return;
    }
    KSAGalleryItem* folder = FindFolder(path);
    if (folder == nullptr) return;
    KSAStringSet keywords;
    TextToKeywords(properties.keywordsText, &keywords);
    folder->SetKeywords(keywords);
    folder->Save();
    SelectFolder(path);
}

void KSAGalleryManager::FolderPropertiesCommand()
{
    if (m_views == nullptr || !CanModifyFolder(m_currentFolder)) return;
    KSAGalleryItem* folder = FindFolder(m_currentFolder);
    if (folder == nullptr) return;
    KSA_ITEM_PROPERTIES properties;
    properties.parentPath = GetParentPath(m_currentFolder);
    properties.kind = KSA_ITEM_FOLDER;
    properties.name = properties.previousName = GetLastComponent(m_currentFolder);
    properties.keywordsText = KeywordsToText(folder->GetKeywords());
    if (m_views->EditProperties(properties) != 1) return;
    std::u16string name = properties.name;
    std::erase(name, u'\\');
    RenameFolder(Trimmed(name));
    // The folder keeps its item through a rename; a refused rename leaves it where it was.
    if ((folder = FindFolder(m_currentFolder)) == nullptr) return;
    KSAStringSet keywords;
    TextToKeywords(properties.keywordsText, &keywords);
    folder->SetKeywords(keywords);
    folder->Save();
}

void KSAGalleryManager::ItemPropertiesCommand()
{
    if (m_views == nullptr || !CanEditProperties()) return;
    int32_t focus = -1;
    const std::vector<KDKPtr<KSAGalleryItem>> selection = SelectionOrEmpty(&focus);
    if (selection.empty()) return;
    KSAGalleryItem* first = selection.front().Get();
    KSA_ITEM_PROPERTIES properties;
    properties.kind = first->GetKind();
    properties.several = selection.size() > 1;
    properties.name = properties.previousName = first->GetDisplayName();
    properties.keywordsText = KeywordsToText(first->GetKeywords());
    if (!properties.several && !first->LoadContent(&properties.content)) properties.content.Release();
    properties.browseAllowed = !properties.several && properties.kind == KSA_ITEM_BACKGROUND;
    if (m_views->EditProperties(properties) != 1) return;
    KSAStringSet keywords;
    TextToKeywords(properties.keywordsText, &keywords);
    const std::u16string folder = m_currentFolder;
    for (const KDKPtr<KSAGalleryItem>& item : selection) {
        item->SetKeywords(keywords);
        if (!properties.several) {
            const std::u16string name = Trimmed(properties.name);
            if (name.empty())
                m_views->ShowMessage(String(u"STR_INVALID_FILE_NAME"), String(u"STR_GALLERY_NAME"), false);
            else
                item->SetName(name);
        }
        const KDKPtr<KOMPageObject> page = KSAGalleryItemPropertyDlg::FirstPage(properties.content.Get());
        KDKPtr<KOMObject> pageObject;
        KDKPtr<KSAGalleryItem> replacement;
        if (!properties.several && properties.contentChanged && item->GetKind() == KSA_ITEM_BACKGROUND && page.IsValid() &&
            page->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&pageObject)) &&
            KSAGalleryItem::CreateFromObject(this, &replacement, pageObject.Get(), 0, {}, m_dataFolder) &&
            replacement.IsValid()) {
            replacement->SetName(item->GetDisplayName());
            replacement->SetKeywords(item->GetKeywords());
            replacement->SetFolders(item->GetFolders());
            KDKPtr<KSAGalleryItem> old(item);
            RemoveItem(old.Get(), true, true);
            if (AddItem(replacement.Get(), true)) replacement->Save();
            continue;
        }
        item->Save();
    }
    SelectFolder(folder);
}

bool KSAGalleryManager::InsertFile(std::u16string_view path)
{
    if (path.empty() || m_currentFolder.empty() || IsProtectedPath(m_currentFolder) || !KDKObjectFactory.IsValid())
        return false;
    KDKPtr<KOMObject> object;
    if (!LoadContentFile(path, 256, &object) || !object.IsValid()) {
        if (m_views != nullptr)
            m_views->ShowMessage(String(u"STR_INVALID_FILE_MESSAGE") + u" " + String(u"STR_INVALID_NOT_CONTENT"),
                                 String(u"STR_INVALID_FILE_TITLE"), false);
        return false;
    }
    KDKPtr<KOSString> source;
    KDKPtr<KOSList> objects;
    const std::u16string file(path);
    if (!KDKObjectFactory->CreateString(file.c_str(), &source) || !KDKObjectFactory->CreateList(&objects)) return false;
    object->SetMetaData(u"SOURCE_FILE", source.Get(), 7);
    objects->AddTail(object.Get());
    return !AddObjects(objects.Get(), m_currentFolder, 0).empty();
}

void KSAGalleryManager::InsertFileCommand()
{
    if (m_views == nullptr || m_currentFolder.empty() || IsProtectedPath(m_currentFolder)) return;
    const std::u16string file = m_views->ChooseInsertFile();
    if (!file.empty()) InsertFile(file);
}

uint32_t KSAGalleryManager::CopyItemsCommand(KWSClipboard* clipboard, KWSWindow* owner,
                                             KOMClipboardManager* clipboardManager)
{
    return AnythingSelected() ? FillItemDragData(clipboard, owner, clipboardManager) : 0;
}

void KSAGalleryManager::SelectAllCommand()
{
    if (m_views != nullptr) m_views->SelectAllItems();
}

KDKPtr<KOMObject> KSAGalleryManager::SelectionDocument() const
{
    KDKPtr<KOMObject> out;
    const KDKPtr<KOMObjectFactory> factory = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOSList> pages;
    int32_t focus = -1;
    if (!PagesOnly() || !factory.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&pages))
        return out;
    for (const KDKPtr<KSAGalleryItem>& item : SelectionOrEmpty(&focus)) {
        KDKPtr<KOMObject> content;
        KDKPtr<KOSObject> copy;
        const KDKPtr<KOMPageObject> page = item->LoadContent(&content) ? KSAFirstPage(content.Get()) : KDKPtr<KOMPageObject>();
        if (!page.IsValid() || !page->Clone(&copy) || !copy.IsValid()) return out;
        pages->AddTail(copy.Get());
    }
    KDKPtr<KOMDocumentObject> document;
    if (factory->CreateDocument(pages.Get(), &document) && document.IsValid())
        document->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&out));
    return out;
}

void KSAGalleryManager::PrintCommand()
{
    if (m_views == nullptr) return;
    const KDKPtr<KOMObject> document = SelectionDocument();
    KDKPtr<KOMGroupObject> pages;
    if (!document.IsValid() || !document->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&pages)) ||
        !pages.IsValid() || pages->GetChildCount() == 0)
        return;
    KDKPtr<KGSPrinterGraphics> printer;
    if (!m_views->ChoosePrinter(pages->GetChildCount(), &printer) || !printer.IsValid()) return;
    const std::u16string name = String(u"STR_MARKUPS_FOLDER");
    printer->StartDocument(name.c_str());
    for (uint32_t i = 0; i < pages->GetChildCount(); ++i) {
        KDKPtr<KOMObject> page;
        if (pages->GetChild(i, &page) && page.IsValid()) PrintPage(page.Get(), printer.Get(), static_cast<int32_t>(i + 1));
    }
    printer->EndDocument();
}

void KSAGalleryManager::SaveAsNotebookCommand()
{
    if (m_views == nullptr || !PagesOnly()) return;
    const std::u16string file = m_views->ChooseNotebookFile();
    if (file.empty()) return;
    const KDKPtr<KOMObject> document = SelectionDocument();
    if (document.IsValid()) KSASaveDocument(file, document.Get());
}
