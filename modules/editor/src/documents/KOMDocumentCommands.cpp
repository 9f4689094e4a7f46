// The editor commands of one notebook: their states (what the manager knows itself, the scopes
// and actions it asks the active view, then the view's own say) and their execution (the state
// gate, the active view, the host callbacks, then the manager's own handlers).
#include <cstdio>
#include <vector>

#include "KOMDocumentFiles.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMObjectHelpers.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImage.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

bool IsHostCommand(uint32_t command) { return command >= 0x40000000 && command <= 0x4000FFFF; }
bool IsListCommand(uint32_t command) { return command >= 0x80000000 && command <= 0x8000FFFF; }

} // namespace

int32_t KOMDocumentManagerImpl::CurrentPageIndex()
{
    return m_document.IsValid() ? m_document->GetCurrentPageIndex() : -1;
}

uint32_t KOMDocumentManagerImpl::PageCount() { return m_document.IsValid() ? m_document->GetChildCount() : 0; }

// Without a current page (index -1) there is nowhere to go from and nothing to copy.
bool KOMDocumentManagerImpl::CanGoBack()
{
    const int32_t index = CurrentPageIndex();
    return PageCount() >= 2 && index > 0;
}

bool KOMDocumentManagerImpl::CanGoForward()
{
    const int32_t index = CurrentPageIndex();
    return PageCount() >= 2 && index >= 0 && static_cast<uint32_t>(index) != PageCount() - 1;
}

bool KOMDocumentManagerImpl::ScopeRule(uint32_t scope, uint32_t action)
{
    const uint32_t answer = m_activeView->GetEditActionScope(scope);
    return answer == 1 || (answer == 2 && m_activeView->IsEditActionEnabled(action));
}

bool KOMDocumentManagerImpl::CanPaste()
{
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard) || !clipboard.IsValid()) return false;
    uint32_t mask = 0;
    if ((m_flags & KOM_DM_INSERT_PAGES) != 0 && ScopeRule(2, 11)) mask |= 2;
    if (ScopeRule(1, 10)) mask |= 1;
    if ((m_flags & KOM_DM_INSERT_BACKGROUND) != 0 && ScopeRule(0, 9)) mask |= 4;
    if ((m_flags & KOM_DM_INSERT_DOCUMENTS) != 0 && ScopeRule(3, 12)) mask |= 8;
    const KOMEditorState& state = KOMEditorModule();
    if (state.clipboardFormat != 0 && clipboard->IsFormatAvailable(state.clipboardFormat)) return true;
    return state.clipboardManager.IsValid() && state.clipboardManager->GetPasteContentKind(clipboard.Get(), mask, nullptr) != 0;
}

void KOMDocumentManagerImpl::FillListState(KOM_COMMAND_STATE* state)
{
    if ((state->command & 0xFFFFF000) == KOM_COMMAND_RECENT_FILE) {
        if ((m_flags & KOM_DM_RECENT_FILES) == 0) return;
        const uint32_t i = state->command - KOM_COMMAND_RECENT_FILE;
        state->available = 0;
        if (i >= 4 || i >= m_recentFiles.size()) return;
        if (state->withText == 1) {
            char prefix[12];
            std::snprintf(prefix, sizeof prefix, "&%u ", i + 1);
            const std::u16string& path = m_recentFiles[i];
            const size_t separator = path.rfind(KOMPathSeparator());
            const std::u16string text = std::u16string(prefix, prefix + std::char_traits<char>::length(prefix)) +
                                        (separator == std::u16string::npos ? path : path.substr(separator + 1));
            KOMMakeString(text, &state->text);
        }
        state->available = 1;
        state->enabled = 1;
    } else if ((state->command & 0xFFFFF000) == KOM_COMMAND_CONNECT_DEVICE) {
        if ((m_flags & KOM_DM_DEVICES) == 0) return;
        FillDeviceState(state);
    }
}

bool KOMDocumentManagerImpl::GetCommandState(KOM_COMMAND_STATE* state)
{
    if (state == nullptr) return false;
    state->enabled = 0;
    state->checked = 0;
    if (!m_activeView.IsValid()) return false;
    const uint32_t command = state->command;
    auto set = [&](bool enabled) { state->enabled = enabled ? 1 : 0; };
    auto action = [&](uint32_t a) { return m_activeView->IsEditActionEnabled(a); };
    switch (command) {
    case KOM_COMMAND_OPEN:
    case KOM_COMMAND_SAVE:
    case KOM_COMMAND_SAVE_AS:
    case KOM_COMMAND_PRINT:
    case KOM_COMMAND_GRID_DIALOG:
    case KOM_COMMAND_PAGE_SETTINGS_DIALOG:
    case KOM_COMMAND_ACTIVE_PAGE:
    case KOM_COMMAND_INSERT_CONTENT:
    case KOM_COMMAND_INSERT_FIRST_OBJECT:
    case KOM_COMMAND_SET_BACKGROUND:
    case KOM_COMMAND_INSERT_OBJECT: set(true); break;
    case KOM_COMMAND_IMPORT: set(ScopeRule(3, 12)); break;
    case KOM_COMMAND_COPY:
    case KOM_COMMAND_CUT:
    case KOM_COMMAND_DELETE: set(action(1)); break;
    case KOM_COMMAND_PASTE: set(CanPaste()); break;
    case KOM_COMMAND_SELECT_ALL: set(!action(2)); break;
    case KOM_COMMAND_UNDO: set(m_document.IsValid() && m_document->CanUndo()); break;
    case KOM_COMMAND_REDO: set(m_document.IsValid() && m_document->CanRedo()); break;
    case KOM_COMMAND_PAGE_NEW:
    case KOM_COMMAND_PAGE_NEW_ACTIVITY: set(ScopeRule(2, 11)); break;
    case KOM_COMMAND_PAGE_COPY: set(CurrentPageIndex() >= 0 && ScopeRule(4, 13) && ScopeRule(2, 11)); break;
    case KOM_COMMAND_EDIT_ACTIVITY:
    case KOM_COMMAND_REFRESH_ACTIVITY: {
        const uint32_t answer = m_activeView->GetEditActionScope(command == KOM_COMMAND_EDIT_ACTIVITY ? 7 : 8);
        bool enabled = answer == 1;
        if (answer == 2) {
            KDKPtr<KOMPageObject> page;
            KDKPtr<KOSObject> data;
            enabled = m_document.IsValid() && m_document->GetCurrentPage(&page) && page.IsValid() &&
                      page->GetMetaData(u"SAVED_ACTIVITY_DATA", &data) && data.IsValid();
        }
        set(enabled);
        break;
    }
    case KOM_COMMAND_PAGE_FORWARD:
    case KOM_COMMAND_PAGE_END: set(CanGoForward()); break;
    case KOM_COMMAND_PAGE_BACK:
    case KOM_COMMAND_PAGE_HOME: set(CanGoBack()); break;
    case KOM_COMMAND_FULLSCREEN:
        set(true);
        state->checked = m_hostWindow->IsFullScreen() ? 1 : 0;
        break;
    case KOM_COMMAND_ALIGN_LEFT:
    case KOM_COMMAND_ALIGN_CENTER:
    case KOM_COMMAND_ALIGN_RIGHT:
    case KOM_COMMAND_ALIGN_TOP:
    case KOM_COMMAND_ALIGN_MIDDLE:
    case KOM_COMMAND_ALIGN_BOTTOM: set(action(19)); break;
    case KOM_COMMAND_GROUP: set(action(3)); break;
    case KOM_COMMAND_UNGROUP: set(action(4)); break;
    case KOM_COMMAND_FRONT:
    case KOM_COMMAND_BACK:
    case KOM_COMMAND_FORWARD:
    case KOM_COMMAND_BACKWARD: set(action(5)); break;
    case KOM_COMMAND_ACTIONS:
    case KOM_COMMAND_HYPERLINK: set(action(6)); break;
    case KOM_COMMAND_CLONE:
        set(action(6));
        if (state->enabled != 0) {
            KDKPtr<KOMObject> selection;
            KDKPtr<KOMGroupObject> group;
            KDKPtr<KOMObject> first;
            KDKPtr<KOSObject> value;
            KDKPtr<KOSData> data;
            if (m_activeView->GetSelection(&selection) && selection.IsValid() &&
                (group = KOMQuery<KOMGroupObject>(selection.Get(), IID_KOMGroupObject)).IsValid() &&
                group->GetChild(0, &first) && first.IsValid() && first->GetMetaData(u"CLONE", &value) &&
                (data = KOMQuery<KOSData>(value.Get(), IID_KOSData)).IsValid() && data->GetSize() != 0)
                state->checked = *static_cast<const uint8_t*>(data->GetBuffer());
        }
        break;
    case KOM_COMMAND_RECOGNIZE_INK: set(action(7)); break;
    case KOM_COMMAND_RECOGNIZE_SHAPE: set(action(8)); break;
    case KOM_COMMAND_SCREEN_CAPTURE: set((m_flags & KOM_DM_SCREEN_CAPTURE) != 0); break;
    case KOM_COMMAND_DOWNLOAD_INK: set(CanDownloadInk()); break;
    case KOM_COMMAND_BACKGROUND_DIALOG: set((m_flags & KOM_DM_INSERT_BACKGROUND) != 0 && ScopeRule(0, 9)); break;
    case KOM_COMMAND_INSERT_FILE_DIALOG: set(ScopeRule(1, 10)); break;
    case KOM_COMMAND_PAGE_TRANSITION_DIALOG: set((m_flags & KOM_DM_PAGE_TRANSITIONS) != 0 && ScopeRule(6, 18)); break;
    case KOM_COMMAND_LOCK: set(action(15)); break;
    case KOM_COMMAND_UNLOCK_ALL: set(action(16)); break;
    case KOM_COMMAND_FIXED_ASPECT_RATIO:
        set(action(17));
        if (state->enabled != 0) {
            KDKPtr<KOMObject> selection;
            KDKPtr<KOMGroupObject> group;
            KDKPtr<KOSList> objects;
            if (m_activeView->GetSelection(&selection) && selection.IsValid() &&
                (group = KOMQuery<KOMGroupObject>(selection.Get(), IID_KOMGroupObject)).IsValid() &&
                KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&objects)) {
                for (uint32_t i = 0, n = group->GetChildCount(); i < n; ++i) {
                    KDKPtr<KOMObject> child;
                    if (group->GetChild(i, &child) && child.IsValid()) objects->AddTail(child.Get());
                }
                state->checked = AllHaveFixedAspectRatio(objects.Get()) ? 1 : 0;
            }
        }
        break;
    default:
        if (IsListCommand(command)) FillListState(state);
        break;
    }
    return m_activeView->GetCommandState(state);
}

void KOMDocumentManagerImpl::UpdateCommandStates(const uint32_t* commands, uint32_t count)
{
    if (commands == nullptr || count == 0) return;
    std::vector<KOM_COMMAND_STATE> states(count);
    bool lists = false;
    for (uint32_t i = 0; i < count; ++i) {
        KOM_COMMAND_STATE& state = states[i];
        state = KOM_COMMAND_STATE{};
        state.command = commands[i];
        if (IsListCommand(commands[i])) {
            state.withText = 1;
            lists = true;
        }
        GetCommandState(&state);
    }
    SendCommandStates(states.data(), count);
    if (lists) {
        for (KOM_COMMAND_STATE& state : states) {
            if (state.text != nullptr) state.text->Release();
            if (state.image != nullptr) state.image->Release();
            state.text = nullptr;
            state.image = nullptr;
        }
    }
}

void KOMDocumentManagerImpl::SendCommandStates(KOM_COMMAND_STATE* states, uint32_t count)
{
    for (const auto& control : Controls()) control->OnCommandStates(states, count);
}

bool KOMDocumentManagerImpl::ExecuteCommand(uint32_t command, const char16_t* parameter)
{
    if (!IsHostCommand(command)) {
        KOM_COMMAND_STATE state{};
        state.command = command;
        GetCommandState(&state);
        if (state.enabled == 0) return false;
    }
    if (!m_activeView.IsValid()) return false;
    if (KDKPtr<KOMView> view = m_activeView; view->ExecuteCommand(command, parameter)) return true;
    for (const auto& control : Controls())
        if (control->OnCommand(command)) return true;
    return RunOwnHandler(command, parameter);
}

bool KOMDocumentManagerImpl::RunOwnHandler(uint32_t command, const char16_t* parameter)
{
    switch (command) {
    case KOM_COMMAND_OPEN: OpenDocument(nullptr, 1, false); return true;
    case KOM_COMMAND_SAVE: return SaveDocumentAs(false, false);
    case KOM_COMMAND_SAVE_AS: return SaveDocumentAs(true, false);
    case KOM_COMMAND_IMPORT: OpenDocument(nullptr, 2, true); return true;
    case KOM_COMMAND_UNDO: return Undo();
    case KOM_COMMAND_REDO: return Redo();
    case KOM_COMMAND_PAGE_NEW: return NewPage();
    case KOM_COMMAND_PAGE_COPY: return CopyPage();
    case KOM_COMMAND_PAGE_FORWARD: return GoToPage(CanGoForward(), CurrentPageIndex() + 1);
    case KOM_COMMAND_PAGE_BACK: return GoToPage(CanGoBack(), CurrentPageIndex() - 1);
    case KOM_COMMAND_PAGE_HOME: return GoToPage(CanGoBack(), 0);
    case KOM_COMMAND_PAGE_END: return GoToPage(CanGoForward(), static_cast<int32_t>(PageCount()) - 1);
    case KOM_COMMAND_FULLSCREEN: return ToggleFullScreen();
    case KOM_COMMAND_SCREEN_CAPTURE: return StartScreenCapture();
    case KOM_COMMAND_INSERT_FILE_DIALOG: return InsertFile();
    case KOM_COMMAND_INSERT_CONTENT:
    case KOM_COMMAND_INSERT_FIRST_OBJECT:
    case KOM_COMMAND_SET_BACKGROUND:
    case KOM_COMMAND_INSERT_OBJECT: return InsertFileContent(command, parameter);
    case KOM_COMMAND_DOWNLOAD_INK: return DownloadInk();
    case KOM_COMMAND_PAGE_NEW_ACTIVITY: return NewActivityPage();
    case KOM_COMMAND_EDIT_ACTIVITY: return EditActivity(1);
    case KOM_COMMAND_REFRESH_ACTIVITY: return EditActivity(2);
    case KOM_COMMAND_PRINT: return PrintDocument();
    case KOM_COMMAND_PAGE_SETTINGS_DIALOG: return ShowPageSettingsDialog();
    case KOM_COMMAND_GRID_DIALOG: return ShowGridDialog();
    case KOM_COMMAND_PAGE_TRANSITION_DIALOG: return ShowPageTransitionDialog();
    case KOM_COMMAND_BACKGROUND_DIALOG: return ShowBackgroundDialog();
    default: break;
    }
    if ((command & 0xFFFFF000) == KOM_COMMAND_CONNECT_DEVICE && command - KOM_COMMAND_CONNECT_DEVICE < 4)
        return ConnectListedDevice(command - KOM_COMMAND_CONNECT_DEVICE);
    if ((command & 0xFFFFF000) == KOM_COMMAND_RECENT_FILE && command - KOM_COMMAND_RECENT_FILE < 4 &&
        command - KOM_COMMAND_RECENT_FILE < m_recentFiles.size()) {
        const std::u16string path = m_recentFiles[command - KOM_COMMAND_RECENT_FILE];
        OpenDocument(path.c_str(), 1, false);
        return true;
    }
    return false;
}

bool KOMDocumentManagerImpl::Undo()
{
    const bool can = m_document.IsValid() && m_document->CanUndo();
    if (can) m_document->Undo();
    return can;
}

bool KOMDocumentManagerImpl::Redo()
{
    const bool can = m_document.IsValid() && m_document->CanRedo();
    if (can) m_document->Redo();
    return can;
}

bool KOMDocumentManagerImpl::NewPage()
{
    KDKPtr<KOSObject> copy;
    KDKPtr<KOMPageObject> page;
    if (m_pageTemplate.IsValid() && m_pageTemplate->Clone(&copy) &&
        (page = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject)).IsValid()) {
        page->SetCurrentLayerAt(0);
        if (m_activeView.IsValid()) m_activeView->InsertObject(page.Get(), 0);
    }
    return true;
}

bool KOMDocumentManagerImpl::CopyPage()
{
    const int32_t index = CurrentPageIndex();
    if (index < 0) return false;
    KDKPtr<KOMObject> child;
    KDKPtr<KOMPageObject> source;
    KDKPtr<KOSObject> copy;
    KDKPtr<KOMPageObject> page;
    if (m_document->GetChild(static_cast<uint32_t>(index), &child) &&
        (source = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject)).IsValid() && source->Clone(&copy) &&
        (page = KOMQuery<KOMPageObject>(copy.Get(), IID_KOMPageObject)).IsValid()) {
        const int32_t layer = source->GetCurrentLayerIndex();
        if (layer >= 0) page->SetCurrentLayerAt(static_cast<uint32_t>(layer));
        if (m_activeView.IsValid()) m_activeView->InsertObject(page.Get(), 0);
    }
    return true;
}

bool KOMDocumentManagerImpl::GoToPage(bool test, int32_t index)
{
    if (test && index >= 0) m_document->SetCurrentPageAt(static_cast<uint32_t>(index));
    return test;
}

bool KOMDocumentManagerImpl::ToggleFullScreen()
{
    m_hostWindow->SetFullScreen(!m_hostWindow->IsFullScreen(), KWS_MONITOR_OF_WINDOW);
    const uint32_t command = KOM_COMMAND_FULLSCREEN;
    UpdateCommandStates(&command, 1);
    return true;
}

bool KOMDocumentManagerImpl::StartScreenCapture()
{
    if (HostEnabled() && m_screenCaptureWindow.IsValid()) {
        if (m_activeView.IsValid()) m_activeView->SetActive(false);
        m_screenCaptureWindow->Show();
    }
    return true;
}

bool KOMDocumentManagerImpl::InsertFileContent(uint32_t command, const char16_t* path)
{
    if (!HostEnabled() || path == nullptr) return false;
    KDKPtr<KOMDocumentObject> loaded;
    if (!LoadNativeDocument(path, &loaded) || !loaded.IsValid()) return false;
    KDKPtr<KOMObject> first;
    KDKPtr<KOMPageObject> page;
    if (loaded->GetChildCount() != 0 && loaded->GetChild(0, &first))
        page = KOMQuery<KOMPageObject>(first.Get(), IID_KOMPageObject);
    // What goes into the view is taken out of the loaded document first: a layer or document
    // refuses an object that still has a parent, and the view would then only select it.
    switch (command) {
    case KOM_COMMAND_INSERT_CONTENT: {
        KDKPtr<KOMLayerObject> layer;
        if (!page.IsValid() || !page->GetCurrentLayer(&layer) || !layer.IsValid()) break;
        const uint32_t count = layer->GetChildCount();
        if (count == 1) {
            KDKPtr<KOMObject> object;
            if (layer->GetChild(0, &object) && object.IsValid()) {
                layer->RemoveObjectAt(0);
                m_activeView->InsertObject(object.Get(), 0);
            }
        } else if (count > 1) {
            KDKPtr<KOSList> objects;
            if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&objects)) break;
            for (uint32_t i = 0; i < count; ++i) {
                KDKPtr<KOMObject> object;
                if (layer->GetChild(i, &object) && object.IsValid()) objects->AddTail(object.Get());
            }
            KDKPtr<KOMGroupObject> group;
            if (layer->GroupObjects(objects.Get(), &group, 1) && group.IsValid()) {
                layer->RemoveObject(group.Get());
                m_activeView->InsertObject(group.Get(), 0);
            }
        }
        break;
    }
    case KOM_COMMAND_INSERT_FIRST_OBJECT:
        if (page.IsValid()) {
            loaded->RemovePageAt(0);
            m_activeView->InsertObject(page.Get(), 0);
        }
        break;
    case KOM_COMMAND_SET_BACKGROUND:
        if (page.IsValid()) m_activeView->InsertObject(page.Get(), KOM_INSERT_AS_BACKGROUND);
        break;
    default: m_activeView->InsertObject(loaded.Get(), 0); break;
    }
    m_hostWindow->BringToForeground();
    return true;
}
