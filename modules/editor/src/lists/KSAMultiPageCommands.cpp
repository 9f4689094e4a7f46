// The page list's edit actions, command states, commands and context menus.
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMPaste.h"
#include "KSAMultiPageWindow.h"
#include "clipboard/KOMClipboardRecords.h"
#include "kdk/KDKModule.h"
#include "kom/KOMEditorServices.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

enum : uint32_t {
    kListCopy = 0x1000,
    kListCut = 0x1001,
    kListPaste = 0x1002,
    kListDelete = 0x1003,
    kListSelectAll = 0x1004,
    kListUndo = 0x1005,
    kListRedo = 0x1006,
    kListPageNew = 0x2000,
    kListPageCopy = 0x2001,
    kListBackgroundDialog = 0xC001,
    kListTransitionDialog = 0xC005,
};

// Commands that make no sense for pages: always disabled in the list.
bool PageListRefuses(uint32_t command)
{
    return (command >= 0x4000 && command <= 0x4002) || (command >= 0x5001 && command <= 0x5003) ||
           (command >= 0x6001 && command <= 0x6006) || (command >= 0x7000 && command <= 0x7001) ||
           (command >= 0x8000 && command <= 0x8003) || (command >= 0x9000 && command <= 0x9004) ||
           command == 0xC000 || (command >= 0xE000 && command <= 0xE002);
}

} // namespace

uint32_t KSAMultiPageWindow::GetEditActionScope(uint32_t action)
{
    switch (action) {
    case 0:
    case 1:
    case 4:
    case 6: return 2;
    case 2:
    case 3: return 1;
    default: return 0;
    }
}

bool KSAMultiPageWindow::IsEditActionEnabled(uint32_t action)
{
    // Scope kinds 0, 1, 4 and 6 ask these actions.
    const uint32_t count = m_selection.IsValid() ? m_selection->GetSelectedCount() : 0;
    if (count == 0) return action == 0;
    switch (action) {
    case 1:
    case 9:
    case 10:
    case 18: return true;
    case 13: return count == 1;
    default: return false;
    }
}

bool KSAMultiPageWindow::GetCommandState(KOM_COMMAND_STATE* state)
{
    if (state == nullptr || !PageListRefuses(state->command)) return false;
    state->enabled = 0;
    state->checked = 0;
    return true;
}

bool KSAMultiPageWindow::ExecuteCommand(uint32_t command, const char16_t*)
{
    switch (command) {
    case kListCopy: CopySelectedPages(); return true;
    case kListCut:
        CopySelectedPages();
        DeletePages(GetSelectedPages().Get());
        return true;
    case kListPaste: PasteIntoList(); return true;
    case kListDelete: DeletePages(GetSelectedPages().Get()); return true;
    case kListSelectAll: SelectAllPages(); return true;
    case kListUndo:
        if (m_document.IsValid()) {
            m_document->Undo();
            SelectCurrentPageQuietly();
        }
        Redraw();
        return true;
    case kListRedo:
        if (m_document.IsValid()) {
            m_document->Redo();
            // Without a focus item the current page stays: -1 would leave the document without one.
            const int32_t focus = m_selection.IsValid() ? m_selection->GetFocusItem() : -1;
            if (focus >= 0) m_document->SetCurrentPageAt(static_cast<uint32_t>(focus));
        }
        Redraw();
        return true;
    case kListPageCopy: DuplicateSelectedPage(); return true;
    default: return false;
    }
}

void KSAMultiPageWindow::SelectCurrentPageQuietly()
{
    if (!m_selection.IsValid() || !m_document.IsValid()) return;
    m_selection->ClearSelection();
    const int32_t current = m_document->GetCurrentPageIndex();
    if (current >= 0) m_selection->SelectItem(static_cast<uint32_t>(current));
}

void KSAMultiPageWindow::CopySelectedPages()
{
    KDKPtr<KOSList> pages = GetSelectedPages();
    KOMClipboardManager* clipboardManager = KOMEditorModule().clipboardManager.Get();
    KDKPtr<KWSClipboard> clipboard;
    if (pages.IsValid() && pages->GetCount() > 0 && clipboardManager != nullptr && KDKWindowSystem.IsValid() &&
        KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid()) {
        KDKPtr<KWSWindow> host;
        if (m_manager != nullptr) m_manager->GetHostWindow(&host);
        clipboard->ClearForWindow(host.Get());
        clipboardManager->StoreObjects(clipboard->IsDragClipboard(), 2, 0, pages.Get());
        clipboard->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, host.Get());
        clipboard->SetDataForWindow(KWS_CLIPBOARD_METAFILE, nullptr, host.Get());
        clipboard->SetDataForWindow(KOMEditorModule().clipboardFormat, nullptr, host.Get());
        KOMOfferAttachmentFiles(clipboard.Get(), pages.Get(), host.Get());
    }
    UpdatePasteCommandState();
}

void KSAMultiPageWindow::DeletePages(KOSList* pages)
{
    if (!m_document.IsValid() || pages == nullptr || pages->GetCount() == 0) return;
    m_document->BeginUndoGroup();
    if (pages->GetCount() == m_document->GetChildCount() && m_manager != nullptr)
        m_manager->ExecuteCommand(kListPageNew, nullptr);
    m_document->RemovePages(pages, 1);
    m_document->EndUndoGroup(0);
    Redraw();
}

void KSAMultiPageWindow::SelectAllPages()
{
    if (!m_selection.IsValid()) return;
    m_selection->ClearSelection();
    for (uint32_t i = 0; i < GetItemCount(); ++i) m_selection->SelectItem(i);
    OnSelectionCommitted();
    RequestRepaint();
}

void KSAMultiPageWindow::DuplicateSelectedPage()
{
    if (!m_selection.IsValid() || m_selection->GetSelectedCount() != 1 || !m_document.IsValid()) return;
    KDKPtr<KOMObject> child;
    if (!m_document->GetChild(static_cast<uint32_t>(m_selection->GetSelectedItem(0)), &child)) return;
    KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject);
    KDKPtr<KOSObject> copy;
    if (!page.IsValid() || !page->Clone(&copy) || !copy.IsValid()) return;
    KDKPtr<KOMPageObject> clone = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject);
    if (!clone.IsValid()) return;
    const int32_t layer = page->GetCurrentLayerIndex();
    if (layer >= 0) clone->SetCurrentLayerAt(static_cast<uint32_t>(layer));
    InsertObject(clone.Get(), 0);
}

void KSAMultiPageWindow::PasteIntoList()
{
    if (!m_document.IsValid() || !m_selection.IsValid()) return;
    KDKPtr<KOSList> targets = GetSelectedPages();
    const uint32_t insert = m_selection->GetInsertPoint();
    uint32_t kinds = GetAcceptedContentKinds();
    if (m_selection->GetSelectedCount() == 0) kinds &= ~1u; // objects need a page to land on
    KDKPtr<KOSList> pasted;
    const uint32_t result =
        PasteFromClipboard(m_document.Get(), targets.Get(), insert, kinds, nullptr, &pasted, nullptr, nullptr);
    if (result == 2 && pasted.IsValid() && m_window != nullptr && m_window->IsVisible()) {
        m_selection->ClearSelection();
        for (uint32_t i = 0; i < pasted->GetCount(); ++i) m_selection->SelectItem(insert + i);
        OnSelectionCommitted();
        ScrollToSelectedItems();
    } else if (result == 8 && pasted.IsValid() && m_manager != nullptr) {
        KOMForEach(pasted.Get(), [&](KOSInterface* item) {
            if (KDKPtr<KOSString> path = KOMQuery<KOSString>(item, IID_KOSString); path.IsValid())
                m_manager->Open(path->GetBuffer(), 0);
        });
    }
    Redraw();
}

void KSAMultiPageWindow::OnContextMenu(float x, float y)
{
    if (m_window == nullptr || m_manager == nullptr) return;
    const bool selection = IsEditActionEnabled(1);
    KOM_COMMAND_STATE state{};
    bool enabled[4] = {};
    const uint32_t asked[4] = {kListPaste, kListPageNew, kListBackgroundDialog, kListTransitionDialog};
    for (size_t i = 0; i < 4; ++i) {
        state.command = asked[i];
        state.enabled = 0;
        m_manager->GetCommandState(&state);
        enabled[i] = state.enabled != 0;
    }
    if (state.text != nullptr) state.text->Release();
    if (state.image != nullptr) state.image->Release();
    KWSMenuWindow* menu = selection ? m_menuSelection.Get() : m_menuNoSelection.Get();
    if (menu == nullptr) return;
    menu->SetItemEnabled(m_commandIds[0], selection);
    menu->SetItemEnabled(m_commandIds[1], selection);
    for (size_t i = 0; i < 4; ++i) menu->SetItemEnabled(m_commandIds[2 + i], enabled[i]);
    m_shownMenu = menu;
    if (m_runMenu)
        m_runMenu(menu);
    else
        m_window->ShowPopupMenu(menu, x, y);
    m_shownMenu = nullptr;
}

void KSAMultiPageWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (window == nullptr || m_manager == nullptr) return;
    const bool own = IsOwnWindow(window) || (m_shownMenu != nullptr && window->GetID() == m_shownMenu->GetID());
    if (!own) return;
    const uint32_t commands[6] = {kListCopy, kListCut, kListPaste, kListPageNew, kListBackgroundDialog,
                                  kListTransitionDialog};
    for (size_t i = 0; i < 6; ++i) {
        if (command != m_commandIds[i]) continue;
        m_manager->ExecuteCommand(commands[i], nullptr);
        return;
    }
}
