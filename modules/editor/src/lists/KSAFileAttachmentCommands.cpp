// The attachment list's edits (adding, removing, opening), its commands, command states, context
// menus, clipboard and drag and drop. Files cross the clipboard and drags as file lists.
#include <algorithm>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KSAFileAttachmentWindow.h"
#include "kdk/KDKModule.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSFileSystem.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

enum : uint32_t {
    kAttachCopy = 0x1000,
    kAttachCut = 0x1001,
    kAttachPaste = 0x1002,
    kAttachDelete = 0x1003,
    kAttachSelectAll = 0x1004,
    kAttachUndo = 0x1005,
    kAttachRedo = 0x1006,
};


// Commands that make no sense for attachments: always disabled in the list.
bool AttachmentListRefuses(uint32_t command)
{
    return command == 3 || (command >= 0x2000 && command <= 0x2004) || (command >= 0x4000 && command <= 0x4002) ||
           (command >= 0x5001 && command <= 0x5003) || (command >= 0x6001 && command <= 0x6006) ||
           (command >= 0x7000 && command <= 0x7001) || (command >= 0x8000 && command <= 0x8003) ||
           (command >= 0x9000 && command <= 0x9004) || command == 0xA000 || (command >= 0xC000 && command <= 0xC002) ||
           (command >= 0xE000 && command <= 0xE002);
}

std::u16string AttachmentNameOf(const std::u16string& path)
{
    const size_t at = path.rfind(KOMPathSeparator());
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string AttachmentNumber(int n)
{
    std::u16string text;
    for (char c : std::to_string(n)) text.push_back(static_cast<char16_t>(c));
    return text;
}

} // namespace

// ---- adding, removing, opening ----

std::u16string KSAFileAttachmentWindow::MakeUniqueName(const std::u16string& name,
                                                       const std::vector<std::u16string>& taken) const
{
    // The extension in lower case, the base in its own case: Scan.PDF becomes Scan[1].pdf.
    const std::u16string extension = KOMExtensionOf(name.c_str());
    const size_t dot = name.rfind(u'.');
    const bool hasExtension = dot != std::u16string::npos;
    const std::u16string base = hasExtension ? name.substr(0, dot) : name;
    for (int n = 1;; ++n) {
        std::u16string candidate = base + u"[" + AttachmentNumber(n) + u"]";
        if (hasExtension) candidate += u"." + extension;
        if (!IsListed(candidate) && std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
    }
}

void KSAFileAttachmentWindow::AddFiles(const std::vector<std::u16string>& paths)
{
    if (paths.empty() || !m_document.IsValid()) return;
    KDKPtr<KOSList> list = GetAttachmentList();
    if (!list.IsValid() && (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list))) return;
    KOMObjectFactory* objects = KOMEditorModule().objectFactory.Get();
    // The names this batch has added so far: a second file of one name gets a new name too, so
    // that no attachment is hidden behind another.
    std::vector<std::u16string> added;
    for (const std::u16string& path : paths) {
        const std::u16string name = AttachmentNameOf(path);
        std::u16string source = path, finalName = name;
        bool moved = false;
        if (IsListed(name) || std::find(added.begin(), added.end(), name) != added.end()) {
            finalName = MakeUniqueName(name, added);
            KDKPtr<KOSFileSystem> files;
            KDKPtr<KOSString> temporary;
            if (KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) && files.IsValid() &&
                files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP)) {
                files->CreateDirectory(u"attachment_temp");
                if (files->ChangeDirectoryPath(u"attachment_temp") &&
                    files->GetFullPath(finalName.c_str(), &temporary) && temporary.IsValid()) {
                    source = KOMText(temporary.Get());
                    files->CopyFile(path.c_str(), source.c_str());
                    moved = true;
                }
            }
            if (!moved) continue; // no temporary copy: adding under the taken name would hide a file
        }
        KDKPtr<KOMAttachmentObject> attachment;
        if (objects == nullptr ||
            !objects->CreateAttachment(source.c_str(), false, moved ? KOM_ATTACHMENT_MOVE : 0, &attachment) ||
            !attachment.IsValid())
            continue;
        list->AddTail(attachment.Get());
        added.push_back(finalName);
    }
    m_document->SetMetaData(KSA_ATTACHMENT_KEY, list.Get(), 0);
}

void KSAFileAttachmentWindow::ReadFileList(KWSClipboard* data, std::vector<std::u16string>& files)
{
    files.clear();
    KDKPtr<KOSInterface> offered;
    if (data == nullptr || !data->GetData(KWS_CLIPBOARD_FILE_LIST, &offered) || !offered.IsValid()) return;
    KDKPtr<KOSFileSystem> fileSystem;
    if (KDKSystem.IsValid()) KDKSystem->GetFileSystem(&fileSystem);
    KOMForEach(KOMQuery<KOSList>(offered.Get(), IID_KOSList).Get(), [&](KOSInterface* item) {
        const std::u16string path = KOMText(KOMQuery<KOSString>(item, IID_KOSString).Get());
        if (path.empty()) return;
        uint32_t attributes = 0;
        if (fileSystem.IsValid() && fileSystem->GetAttributes(path.c_str(), &attributes) &&
            (attributes & KOS_FILE_FOLDER) != 0)
            return;
        // The list's own stored copies, dragged out and back in, are not added again.
        for (const auto& [name, item2] : m_items)
            if (item2.path == path) return;
        files.push_back(path);
    });
}

KDKPtr<KOSList> KSAFileAttachmentWindow::GetSelectedFilePaths()
{
    KDKPtr<KOSList> paths;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&paths) || !m_selection.IsValid()) return paths;
    uint32_t index = 0;
    for (const auto& [name, item] : m_items) {
        if (m_selection->IsItemSelected(index++)) {
            KDKPtr<KOSString> path;
            if (KOMMakeString(item.path, &path)) paths->AddTail(path.Get());
        }
    }
    return paths;
}

bool KSAFileAttachmentWindow::DeleteSelected()
{
    const uint32_t selected = m_selection.IsValid() ? m_selection->GetSelectedCount() : 0;
    if (m_document.IsValid()) {
        if (selected == m_items.size()) {
            // Everything goes, attachments hidden behind a duplicate name included.
            m_document->SetMetaData(KSA_ATTACHMENT_KEY, nullptr, 0);
        } else {
            KDKPtr<KOSList> list = GetAttachmentList();
            uint32_t index = 0;
            for (const auto& [name, item] : m_items) {
                if (!list.IsValid()) break;
                if (!m_selection->IsItemSelected(index++)) continue;
                const std::u16string stored = item.path;
                KDKPtr<KOSInterface> match;
                KOMForEach(list.Get(), [&](KOSInterface* entry) {
                    if (match.IsValid()) return;
                    KDKPtr<KOMAttachmentObject> a = KOMQuery<KOMAttachmentObject>(entry, IID_KOMAttachmentObject);
                    KDKPtr<KOSString> path;
                    if (a.IsValid() && a->GetFilePath(&path) && KOMText(path.Get()) == stored) match = entry;
                });
                if (match.IsValid()) list->Remove(match.Get());
            }
            const bool empty = !list.IsValid() || list->GetCount() == 0;
            m_document->SetMetaData(KSA_ATTACHMENT_KEY, empty ? nullptr : list.Get(), 0);
        }
    }
    if (m_selection.IsValid()) m_selection->ClearSelection();
    Redraw();
    UpdateSelectionCommandStates();
    UpdatePasteCommandState();
    return true;
}

void KSAFileAttachmentWindow::OnItemActivated(uint32_t index)
{
    const KSA_FILE_ATTACHMENT_INFO* item = ItemAt(index);
    // An attachment of somebody's notebook may be a program: it is never run, only shown.
    if (item == nullptr || KSAIsExecutableFile(item->path)) return;
    if (m_openDocument)
        m_openDocument(item->path.c_str());
    else if (KDKWindowSystem.IsValid())
        KDKWindowSystem->OpenDocument(item->path.c_str());
}

// ---- commands ----

bool KSAFileAttachmentWindow::ExecuteCommand(uint32_t command, const char16_t*)
{
    switch (command) {
    case kAttachCopy: return Copy();
    case kAttachCut:
        Copy();
        DeleteSelected();
        return true;
    case kAttachPaste: Paste(); return true;
    case kAttachDelete: return DeleteSelected();
    case kAttachSelectAll: SelectAll(); return true;
    case kAttachUndo:
        if (m_document.IsValid()) m_document->Undo();
        return true;
    case kAttachRedo:
        if (m_document.IsValid()) m_document->Redo();
        return true;
    default: return false;
    }
}

bool KSAFileAttachmentWindow::GetCommandState(KOM_COMMAND_STATE* state)
{
    if (state == nullptr) return false;
    if (state->command == kAttachPaste) {
        KDKPtr<KWSClipboard> clipboard;
        std::vector<std::u16string> files;
        if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid() &&
            clipboard->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST))
            ReadFileList(clipboard.Get(), files);
        state->enabled = files.empty() ? 0 : 1;
        state->checked = 0;
        return true;
    }
    if (!AttachmentListRefuses(state->command)) return false;
    state->enabled = 0;
    state->checked = 0;
    return true;
}

bool KSAFileAttachmentWindow::Copy()
{
    if (!m_selection.IsValid() || m_selection->GetSelectedCount() == 0) return false;
    KDKPtr<KWSClipboard> clipboard;
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid()) {
        KDKPtr<KWSWindow> host;
        if (m_manager != nullptr) m_manager->GetHostWindow(&host);
        clipboard->ClearForWindow(host.Get());
        clipboard->SetDataForWindow(KWS_CLIPBOARD_FILE_LIST, GetSelectedFilePaths().Get(), host.Get());
    }
    UpdatePasteCommandState();
    return true;
}

void KSAFileAttachmentWindow::Paste()
{
    KDKPtr<KWSClipboard> clipboard;
    std::vector<std::u16string> files;
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid())
        ReadFileList(clipboard.Get(), files);
    AddFiles(files);
    UpdatePasteCommandState();
}

void KSAFileAttachmentWindow::SelectAll()
{
    if (m_selection.IsValid()) {
        m_selection->ClearSelection();
        for (uint32_t i = 0; i < GetItemCount(); ++i) m_selection->SelectItem(i);
    }
    UpdateSelectionCommandStates();
    Redraw();
}

void KSAFileAttachmentWindow::UpdateSelectionCommandStates()
{
    static constexpr uint32_t kCommands[4] = {kAttachCopy, kAttachCut, kAttachDelete, kAttachSelectAll};
    if (m_manager != nullptr) m_manager->UpdateCommandStates(kCommands, 4);
}

void KSAFileAttachmentWindow::UpdatePasteCommandState()
{
    const uint32_t paste = kAttachPaste;
    if (m_manager != nullptr) m_manager->UpdateCommandStates(&paste, 1);
}

// ---- context menus ----

void KSAFileAttachmentWindow::OnContextMenu(float x, float y)
{
    if (m_window == nullptr || m_manager == nullptr) return;
    const bool selection = IsEditActionEnabled(1);
    KOM_COMMAND_STATE state{};
    state.command = kAttachPaste;
    m_manager->GetCommandState(&state);
    if (state.text != nullptr) state.text->Release();
    if (state.image != nullptr) state.image->Release();
    KWSMenuWindow* menu = selection ? m_menuSelection.Get() : m_menuNoSelection.Get();
    if (menu == nullptr) return;
    if (selection) {
        menu->SetItemEnabled(m_commandIds[0], true);
        menu->SetItemEnabled(m_commandIds[1], true);
    }
    menu->SetItemEnabled(m_commandIds[2], state.enabled != 0);
    menu->SetItemEnabled(m_commandIds[3], true);
    m_shownMenu = menu;
    if (m_runMenu)
        m_runMenu(menu);
    else
        m_window->ShowPopupMenu(menu, x, y);
    m_shownMenu = nullptr;
}

void KSAFileAttachmentWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_manager == nullptr) return;
    const bool own = IsOwnWindow(window) || (m_shownMenu != nullptr && window->GetID() == m_shownMenu->GetID());
    if (!own) return;
    const uint32_t commands[4] = {kAttachCopy, kAttachCut, kAttachPaste, kAttachSelectAll};
    for (size_t i = 0; i < 4; ++i) {
        if (command != m_commandIds[i]) continue;
        m_manager->ExecuteCommand(commands[i], nullptr);
        return;
    }
}

// ---- drag and drop ----

void KSAFileAttachmentWindow::OnDragEnter(KWSWindow*, uint8_t, float, float, KWSClipboard* data, uint32_t,
                                          uint32_t* effect)
{
    if (m_manager != nullptr) {
        KDKPtr<KOMView> active;
        if (!m_manager->GetActiveView(&active) || active.Get() != static_cast<KOMView*>(this))
            m_manager->SetActiveView(this);
    }
    m_pendingDrop.clear();
    if (data != nullptr && data->IsFormatAvailable(KWS_CLIPBOARD_FILE_LIST)) ReadFileList(data, m_pendingDrop);
    if (effect != nullptr) *effect = m_pendingDrop.empty() ? 0 : 1;
}

void KSAFileAttachmentWindow::OnDragOver(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t,
                                         uint32_t* effect)
{
    if (effect != nullptr) *effect = m_pendingDrop.empty() ? 0 : 1;
}

void KSAFileAttachmentWindow::OnDragLeave(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t,
                                          uint32_t* effect)
{
    m_pendingDrop.clear();
    if (effect != nullptr) *effect = 0;
}

void KSAFileAttachmentWindow::OnDrop(KWSWindow*, uint8_t, float, float, KWSClipboard*, uint32_t, uint32_t*)
{
    const std::vector<std::u16string> files = std::move(m_pendingDrop);
    m_pendingDrop.clear();
    AddFiles(files);
}

uint32_t KSAFileAttachmentWindow::FillDragData(KWSClipboard* clipboard)
{
    if (clipboard != nullptr) {
        clipboard->Clear();
        clipboard->SetData(KWS_CLIPBOARD_FILE_LIST, GetSelectedFilePaths().Get());
    }
    return 1;
}
