// KSASinglePageWindow: the editor commands the page runs (clipboard, selection, undo, zoom,
// alignment, grouping, order, locks, recognition, the clone toggle) and their states.
#include <algorithm>
#include <cmath>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "KOMPageQueries.h"
#include "KOMPaste.h"
#include "KSAActionsDlg.h"
#include "KSASinglePageWindow.h"
#include "clipboard/KOMClipboardRecords.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKWindowFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kCommandTolerance = 0.0001f;

KDKPtr<KOSList> NewCommandList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

// The objects of a list (borrowed from it), in order.
std::vector<KOMObject*> ListedObjects(KOSCollection* list)
{
    std::vector<KOMObject*> out;
    KOMForEach(list, [&out](KOSInterface* item) { out.push_back(static_cast<KOMObject*>(item)); });
    return out;
}

// A new one-byte data value 1, the "on" of a metadata flag.
KDKPtr<KOSData> FlagValue()
{
    KDKPtr<KOSData> data;
    const uint8_t one = 1;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateData(&one, 1, false, &data);
    return data;
}

// Sets (a value) or removes (null) the item on the object, or on each direct member of a
// collection, which is not itself part of the page.
void SetOnObjectOrMembers(KOMObject* object, const char16_t* name, KOSObject* value)
{
    if (object->GetType() != KOM_TYPE_COLLECTION) {
        object->SetMetaData(name, value, 0);
        return;
    }
    auto* collection = static_cast<KOMGroupObject*>(object);
    for (uint32_t i = 0; i < collection->GetChildCount(); ++i) {
        KDKPtr<KOMObject> member;
        if (collection->GetChild(i, &member)) member->SetMetaData(name, value, 0);
    }
}

void SetTextItem(KOMObject* object, const char16_t* name, const char16_t* text)
{
    KDKPtr<KOSString> value;
    if (KOMMakeString(text, &value)) object->SetMetaData(name, value.Get(), 0);
}

} // namespace

bool KSASinglePageWindow::GetCommandState(KOM_COMMAND_STATE* state)
{
    if (state == nullptr) return false;
    if (GetTextCommandState(state)) return true;
    switch (state->command) {
    case KOM_COMMAND_ZOOM_IN:
        state->enabled = !AtLargestZoom();
        return true;
    case KOM_COMMAND_ZOOM_OUT:
        state->enabled = std::fabs(m_zoom - KSA_ZOOM_STEPS[0]) > kCommandTolerance;
        return true;
    case KOM_COMMAND_ZOOM_FULL:
        state->enabled = 1;
        state->checked = m_fitToWindow;
        return true;
    default: return false;
    }
}

bool KSASinglePageWindow::ExecuteCommand(uint32_t command, const char16_t*)
{
    // A clip playing in place gives up the keys and stores its settings before any command runs.
    DeactivateClip();
    // Undo and redo wait for the button: a gesture in progress owns the objects it changes.
    if ((command == KOM_COMMAND_UNDO || command == KOM_COMMAND_REDO) && m_leftDown) return true;
    if (ExecuteTextCommand(command)) return true;
    return RunViewCommand(command);
}

bool KSASinglePageWindow::RunViewCommand(uint32_t command)
{
    switch (command) {
    case KOM_COMMAND_COPY: CopySelection(); return true;
    case KOM_COMMAND_CUT:
        CopySelection();
        DeleteSelection();
        return true;
    case KOM_COMMAND_PASTE: PasteIntoPage(); return true;
    case KOM_COMMAND_DELETE: DeleteSelection(); return true;
    case KOM_COMMAND_SELECT_ALL: SelectAllObjects(); return true;
    case KOM_COMMAND_UNDO: UndoOrRedo(false); return true;
    case KOM_COMMAND_REDO: UndoOrRedo(true); return true;
    case KOM_COMMAND_PAGE_NEW:
    case KOM_COMMAND_PAGE_COPY:
    case KOM_COMMAND_PAGE_NEW_ACTIVITY:
    case 0x2003:
    case 0x2004: EndTextEditing(false); return false;
    case KOM_COMMAND_ZOOM_IN: EndTextEditing(true); ZoomIn(); return true;
    case KOM_COMMAND_ZOOM_OUT: EndTextEditing(true); ZoomOut(); return true;
    case KOM_COMMAND_ZOOM_FULL: return ToggleFitToWindow();
    case KOM_COMMAND_ALIGN_LEFT:
    case KOM_COMMAND_ALIGN_CENTER:
    case KOM_COMMAND_ALIGN_RIGHT:
    case KOM_COMMAND_ALIGN_TOP:
    case KOM_COMMAND_ALIGN_MIDDLE:
    case KOM_COMMAND_ALIGN_BOTTOM:
        // The manager's own handling follows: the command reports unhandled.
        if (IsEditActionEnabled(KOM_VIEW_ACTION_ALIGN)) AlignSelection(command);
        return false;
    case KOM_COMMAND_GROUP:
        if (IsEditActionEnabled(KOM_VIEW_ACTION_GROUP)) GroupSelection();
        return true;
    case KOM_COMMAND_UNGROUP:
        if (IsEditActionEnabled(KOM_VIEW_ACTION_UNGROUP)) UngroupSelection();
        return true;
    case KOM_COMMAND_FRONT:
    case KOM_COMMAND_BACK:
    case KOM_COMMAND_FORWARD:
    case KOM_COMMAND_BACKWARD:
        if (IsEditActionEnabled(KOM_VIEW_ACTION_ORDER)) OrderSelection(command);
        return true;
    case KOM_COMMAND_CLONE: EditObjectAction(u"ONDRAG", u"CLONE"); return true;
    case KOM_COMMAND_ACTIONS: EditObjectAction(nullptr, nullptr); return true;
    case KOM_COMMAND_HYPERLINK: EditObjectAction(u"ONCLICK", u"HYPERLINK"); return true;
    case KOM_COMMAND_RECOGNIZE_INK: RecognizeSelection(0); return true;
    case KOM_COMMAND_RECOGNIZE_SHAPE: RecognizeSelection(1); return true;
    case KOM_COMMAND_LOCK: return IsEditActionEnabled(KOM_VIEW_ACTION_LOCK) && LockSelection();
    case KOM_COMMAND_UNLOCK_ALL: return IsEditActionEnabled(KOM_VIEW_ACTION_UNLOCK_ALL) && UnlockAll();
    case KOM_COMMAND_FIXED_ASPECT_RATIO:
        return IsEditActionEnabled(KOM_VIEW_ACTION_FIXED_ASPECT_RATIO) && ToggleFixedAspectRatio();
    default: return false;
    }
}

void KSASinglePageWindow::UpdateUndoCommandStates()
{
    static constexpr uint32_t kCommands[] = {KOM_COMMAND_UNDO, KOM_COMMAND_REDO};
    CloseCommandStates(kCommands, static_cast<uint32_t>(std::size(kCommands)));
}

bool KSASinglePageWindow::IsOwnWindow(KWSWindow* window)
{
    if (window == nullptr) return false;
    const uint32_t id = window->GetID();
    return (m_scrollWindow.IsValid() && m_scrollWindow->GetID() == id) ||
           (m_pageWindow.IsValid() && m_pageWindow->GetID() == id) ||
           (m_shownMenu != nullptr && m_shownMenu->GetID() == id) ||
           (m_activityMenu.IsValid() && m_activityMenu->GetID() == id);
}

float KSASinglePageWindow::GetAlignCoordinate(KOMObject* object, uint32_t command)
{
    KOSRECT r{};
    if (object != nullptr) object->GetBoundingRect(&r);
    switch (command) {
    case KOM_COMMAND_ALIGN_LEFT: return r.left;
    case KOM_COMMAND_ALIGN_CENTER: return (r.right - r.left) / 2 + r.left;
    case KOM_COMMAND_ALIGN_RIGHT: return r.right;
    case KOM_COMMAND_ALIGN_TOP: return r.top;
    case KOM_COMMAND_ALIGN_MIDDLE: return (r.bottom - r.top) / 2 + r.top;
    case KOM_COMMAND_ALIGN_BOTTOM: return r.bottom;
    default: return 0.0f;
    }
}

// ---- Clipboard ----------------------------------------------------------------------------------

void KSASinglePageWindow::CopySelection()
{
    KDKPtr<KOSList> objects;
    KDKPtr<KWSClipboard> clipboard;
    const KOMEditorState& state = KOMEditorModule();
    if (GetSelectedObjectsInZOrder(&objects) && !objects->IsEmpty() && KDKWindowSystem.IsValid() &&
        KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid() && state.clipboardManager.IsValid()) {
        // The formats are announced now and drawn from the manager's copies when asked for.
        KDKPtr<KWSWindow> host;
        if (m_manager != nullptr) m_manager->GetHostWindow(&host);
        clipboard->ClearForWindow(host.Get());
        clipboard->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, host.Get());
        clipboard->SetDataForWindow(KWS_CLIPBOARD_METAFILE, nullptr, host.Get());
        if (state.clipboardFormat != 0) clipboard->SetDataForWindow(state.clipboardFormat, nullptr, host.Get());
        KOMOfferAttachmentFiles(clipboard.Get(), objects.Get(), host.Get());
        state.clipboardManager->StoreObjects(clipboard->IsDragClipboard(), KOM_PASTE_OBJECTS, 0, objects.Get());
    }
    UpdatePasteCommandState();
}

void KSASinglePageWindow::DeleteSelection()
{
    KDKPtr<KOSList> objects;
    if (!m_layer.IsValid() || !GetSelectedObjectsInZOrder(&objects) || objects->IsEmpty()) return;
    InvalidateSelection();
    m_layer->RemoveObjects(objects.Get(), 1);
    SetSelection(nullptr, nullptr);
    FlushRedraw(false);
}

void KSASinglePageWindow::PasteIntoPage()
{
    if (!m_document.IsValid() || !m_page.IsValid()) return;
    KDKPtr<KOSList> pages = NewCommandList();
    if (!pages.IsValid()) return;
    pages->AddTail(m_page.Get());
    const uint32_t index = static_cast<uint32_t>(m_document->GetChildIndex(m_page.Get()) + 1);
    const uint32_t flags = m_manager != nullptr ? m_manager->GetFlags() : 0;
    uint32_t accepted = KOM_PASTE_OBJECTS;
    if ((flags & KOM_DM_INSERT_PAGES) != 0) accepted |= KOM_PASTE_PAGES;
    if ((flags & KOM_DM_INSERT_BACKGROUND) != 0) accepted |= KOM_PASTE_PAGE_PROPERTIES;
    if ((flags & KOM_DM_INSERT_DOCUMENTS) != 0) accepted |= KOM_PASTE_FILES;

    KDKPtr<KOSList> inserted;
    bool invalid = false;
    KDKPtr<KOSString> fileName;
    const uint32_t result = PasteFromClipboard(m_document.Get(), pages.Get(), index, accepted, m_viewTransform.Get(),
                                               &inserted, &invalid, &fileName);
    KOSRECT bounds{};
    switch (result) {
    case KOM_PASTE_OBJECTS:
        if (inserted.IsValid() && !inserted->IsEmpty() && IsScrollWindowVisible()) {
            SetSelection(inserted.Get(), nullptr);
            InvalidateSelection();
        }
        break;
    case KOM_PASTE_PAGES:
        m_document->SetCurrentPageAt(index);
        if (m_page.IsValid()) m_page->GetBoundingRect(&bounds);
        InvalidatePageRect(bounds);
        break;
    case KOM_PASTE_PAGE_PROPERTIES:
        m_page->GetBoundingRect(&bounds);
        InvalidatePageRect(bounds);
        break;
    case KOM_PASTE_FILES:
        for (KOSInterface* item : ListedObjects(inserted.Get())) {
            const std::u16string path = KOMText(static_cast<KOSString*>(item));
            if (m_manager != nullptr && !path.empty()) m_manager->Open(path.c_str(), 0);
        }
        break;
    case 0:
        if (invalid) {
            KDKPtr<KWSWindow> host;
            if (m_manager != nullptr) m_manager->GetHostWindow(&host);
            if (!fileName.IsValid()) {
                KDKMessageBox(host.Get(), KOMResourceString(u"STR_INVALID_FILE_TITLE").c_str(),
                              KOMResourceString(u"STR_INVALID_FILE_MESSAGE").c_str(), 0x40001);
            } else {
                KDKString text;
                text.Format(KOMResourceString(u"STR_INVALID_MULTIMEDIA_CLIP_MESSAGE").c_str(),
                            KOMText(fileName.Get()).c_str());
                KDKMessageBox(host.Get(), KOMResourceString(u"STR_INVALID_CLIP_TITLE").c_str(), text.GetBuffer(),
                              0x40001);
            }
        }
        break;
    default: break;
    }
    FlushRedraw(false);
}

// ---- Selection and undo -------------------------------------------------------------------------

void KSASinglePageWindow::SelectAllObjects()
{
    if (!m_selection.IsValid() || !m_layer.IsValid()) return;
    BeginSelectionUpdate();
    InvalidateSelection();
    SetSelection(nullptr, nullptr);
    KDKPtr<KOSList> strokes = NewCommandList();
    for (uint32_t i = 0; i < m_layer->GetChildCount(); ++i) {
        KDKPtr<KOMObject> child;
        if (!m_layer->GetChild(i, &child) || !IsSelectable(child.Get())) continue;
        if (child->GetType() == KOM_TYPE_STROKE) {
            if (strokes.IsValid()) strokes->AddTail(child.Get());
        } else {
            m_selection->SelectObject(child.Get());
        }
    }
    // The ink of the page is selected as one piece.
    if (strokes.IsValid() && strokes->GetCount() == 1) {
        KOSInterface* only = nullptr;
        strokes->GetHead(&only);
        m_selection->SelectObject(static_cast<KOMObject*>(only));
    } else if (strokes.IsValid() && strokes->GetCount() > 1) {
        KDKPtr<KOSList> ordered;
        KDKPtr<KOMGroupObject> collection;
        KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
        if (factory != nullptr && CopyObjectList(strokes.Get(), m_layer.Get(), &ordered) &&
            factory->CreateCollection(ordered.Get(), &collection) && collection.IsValid())
            m_selection->SelectObject(collection.Get());
    }
    InvalidateSelection();
    EndSelectionUpdate(true);
    FlushRedraw(false);
}

void KSASinglePageWindow::UndoOrRedo(bool redo)
{
    if (!m_document.IsValid()) return;
    const bool recognizing = (GetCurrentToolId() & 0x800000) != 0;
    auto moveLast = [](KOSList* from, KOSList* to) {
        KOSInterface* last = nullptr;
        if (from == nullptr || to == nullptr || !from->GetTail(&last)) return;
        to->AddTail(last);
        from->RemoveTail();
    };
    if (!redo) {
        if (recognizing) {
            moveLast(m_recognitionStrokes.Get(), m_recognitionRedoStrokes.Get());
            if (m_recognitionCount > 0) --m_recognitionCount;
        }
        InvalidateSelection();
        SetSelection(nullptr, nullptr);
        m_document->Undo();
        RedrawAll();
        return;
    }
    if (m_document->CanRedo()) {
        InvalidateSelection();
        SetSelection(nullptr, nullptr);
        m_document->Redo();
        RedrawAll();
    }
    if (recognizing) {
        moveLast(m_recognitionRedoStrokes.Get(), m_recognitionStrokes.Get());
        if (m_recognitionCount < m_recognitionHistory.size()) ++m_recognitionCount;
    }
}

// ---- Arranging ----------------------------------------------------------------------------------

void KSASinglePageWindow::AlignSelection(uint32_t command)
{
    if (!m_selection.IsValid() || !m_document.IsValid() || m_selection->GetChildCount() == 0) return;
    m_document->BeginUndoGroup();
    const uint32_t count = m_selection->GetChildCount();
    std::vector<KDKPtr<KOMObject>> objects;
    float target = 0;
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> object;
        if (!m_selection->GetChild(i, &object)) continue;
        const float value = GetAlignCoordinate(object.Get(), command);
        if (objects.empty()) target = value;
        else if (command == KOM_COMMAND_ALIGN_LEFT || command == KOM_COMMAND_ALIGN_TOP) target = std::min(target, value);
        else if (command == KOM_COMMAND_ALIGN_RIGHT || command == KOM_COMMAND_ALIGN_BOTTOM) target = std::max(target, value);
        else target += value;
        objects.push_back(object);
    }
    if (command == KOM_COMMAND_ALIGN_CENTER || command == KOM_COMMAND_ALIGN_MIDDLE)
        target /= static_cast<float>(objects.size());
    m_selection->DeselectAll();
    InvalidateSelection();
    const bool horizontal = command <= KOM_COMMAND_ALIGN_RIGHT;
    KDKPtr<KOSList> moved = NewCommandList();
    for (const KDKPtr<KOMObject>& object : objects) {
        const float delta = target - GetAlignCoordinate(object.Get(), command);
        object->Move(horizontal ? delta : 0.0f, horizontal ? 0.0f : delta, 0, 0.0f);
        if (m_regionManager) m_regionManager->CheckMovedObjects(object.Get());
        if (moved.IsValid()) moved->AddTail(object.Get());
    }
    m_selection->SelectObjects(moved.Get(), 1);
    InvalidateSelection();
    m_document->EndUndoGroup(0);
    FlushRedraw(false);
}

void KSASinglePageWindow::GroupSelection()
{
    KDKPtr<KOSList> objects;
    if (!m_layer.IsValid() || !GetSelectedObjectsInZOrder(&objects)) return;
    // A selected ink collection is grouped by its strokes.
    KDKPtr<KOSList> members = NewCommandList();
    if (!members.IsValid()) return;
    for (KOMObject* object : ListedObjects(objects.Get())) {
        if (object->GetType() != KOM_TYPE_COLLECTION) {
            members->AddTail(object);
            continue;
        }
        KDKPtr<KOSList> expanded;
        if (CollectObjectsRecursive(object, &expanded))
            for (KOMObject* member : ListedObjects(expanded.Get())) members->AddTail(member);
    }
    InvalidateSelection();
    KDKPtr<KOMGroupObject> group;
    if (GroupObjectsWithoutAnimations(m_layer.Get(), members.Get(), &group)) SelectOnly(group.Get());
    FlushRedraw(false);
}

void KSASinglePageWindow::UngroupSelection()
{
    KDKPtr<KOSList> objects;
    KDKPtr<KOSList> result = NewCommandList();
    if (!m_layer.IsValid() || !result.IsValid() || !GetSelectedObjectsInZOrder(&objects)) return;
    InvalidateSelection();
    for (KOMObject* object : ListedObjects(objects.Get())) {
        KDKPtr<KOSList> children;
        if (object->GetType() == KOM_TYPE_GROUP && m_layer->UngroupById(object->GetId(), &children, 1) &&
            children.IsValid()) {
            for (KOMObject* child : ListedObjects(children.Get())) result->AddTail(child);
        } else {
            result->AddTail(object);
        }
    }
    SetSelection(result.Get(), nullptr);
    FlushRedraw(false);
}

void KSASinglePageWindow::OrderSelection(uint32_t command)
{
    KDKPtr<KOSList> objects;
    if (!m_layer.IsValid() || !GetSelectedObjectsInZOrder(&objects)) return;
    switch (command) {
    case KOM_COMMAND_FRONT: m_layer->BringToFront(objects.Get(), 1); break;
    case KOM_COMMAND_BACK: m_layer->SendToBack(objects.Get(), 1); break;
    case KOM_COMMAND_FORWARD: m_layer->BringForward(objects.Get(), 1); break;
    default: m_layer->SendBackward(objects.Get(), 1); break;
    }
    FlushRedraw(false);
}

// ---- Object flags -------------------------------------------------------------------------------

bool KSASinglePageWindow::LockSelection()
{
    if (!m_selection.IsValid() || !m_document.IsValid()) return false;
    m_document->BeginUndoGroup();
    std::vector<KDKPtr<KOMObject>> locked;
    for (uint32_t i = 0; i < m_selection->GetChildCount(); ++i) {
        KDKPtr<KOMObject> object;
        if (!m_selection->GetChild(i, &object)) continue;
        KDKPtr<KOSData> on = FlagValue();
        SetOnObjectOrMembers(object.Get(), u"LOCKED", on.Get());
        locked.push_back(object);
    }
    m_document->EndUndoGroup(0);
    InvalidateSelection();
    for (const KDKPtr<KOMObject>& object : locked) RemoveFromSelection(object.Get());
    FlushRedraw(false);
    return true;
}

bool KSASinglePageWindow::UnlockAll()
{
    if (!m_layer.IsValid() || !m_document.IsValid()) return false;
    KDKPtr<KOSList> unlocked = NewCommandList();
    if (m_layer->GetChildCount() > 0 && unlocked.IsValid()) {
        m_document->BeginUndoGroup();
        for (uint32_t i = 0; i < m_layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (!m_layer->GetChild(i, &child) || !IsObjectLocked(child.Get())) continue;
            child->SetMetaData(u"LOCKED", nullptr, 0);
            unlocked->AddTail(child.Get());
        }
        m_document->EndUndoGroup(0);
        AddObjectsToSelection(unlocked.Get());
    }
    FlushRedraw(false);
    return true;
}

bool KSASinglePageWindow::ToggleFixedAspectRatio()
{
    KDKPtr<KOSList> objects;
    if (!m_document.IsValid() || !GetSelectedObjectsInZOrder(&objects)) return false;
    m_document->BeginUndoGroup();
    const bool set = !AllHaveFixedAspectRatio(objects.Get());
    for (KOMObject* object : ListedObjects(objects.Get())) {
        KDKPtr<KOSData> value;
        if (set) value = FlagValue();
        SetOnObjectOrMembers(object, u"FIXED_ASPECT_RATIO", value.Get());
    }
    m_document->EndUndoGroup(0);
    UpdateEditCommandStates();
    return true;
}

void KSASinglePageWindow::RecognizeSelection(uint32_t kind)
{
    const int32_t id = GetRecognizerId(kind);
    KDKPtr<KOMInkRecognitionManager> manager = KOMEditorModule().recognitionManager;
    if (!manager.IsValid()) manager = KOMRootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
    if (id == -1 || !manager.IsValid() || !m_selection.IsValid()) return;
    InvalidateSelection();
    manager->RecognizeSelection(static_cast<uint32_t>(id), m_selection.Get(), m_layer.Get(), m_document.Get(), 0, 1);
    RedrawAll();
}

// What the first selected object does when clicked or dragged. The clone behaviour (feature
// "CLONE") is switched on and off without a dialog; anything else opens the actions dialog on the
// object, at the action `key` and `feature` when given. A collection is grouped first, so that its
// action belongs to one object.
void KSASinglePageWindow::EditObjectAction(const char16_t* key, const char16_t* feature)
{
    if (!m_selection.IsValid() || !m_document.IsValid() || !m_layer.IsValid()) return;
    KDKPtr<KOMObject> object;
    if (m_selection->GetChildCount() == 0 || !m_selection->GetChild(0, &object)) return;
    m_document->BeginUndoGroup();
    KDKPtr<KOMObject> collection;
    if (object->GetType() == KOM_TYPE_COLLECTION) {
        KDKPtr<KOSList> members;
        KDKPtr<KOMGroupObject> group;
        if (CollectObjectsRecursive(object.Get(), &members) && m_layer->GroupObjects(members.Get(), &group, 1) &&
            group.IsValid()) {
            collection = object;
            SelectOnly(group.Get());
            object = group.Get();
        }
    }
    if (feature != nullptr && std::u16string(feature) == u"CLONE") {
        ToggleClone(object.Get(), key != nullptr ? key : u"ONDRAG");
        m_document->EndUndoGroup(0);
        RedrawAll();
        UpdateEditCommandStates();
        return;
    }
    // The links of a saved notebook are shown relative to its folder.
    KDKPtr<KOSString> folder;
    const bool withFolder = m_manager != nullptr && (m_manager->GetFlags() & 0x10) != 0 &&
                            m_manager->GetFileFolder(&folder) && folder.IsValid();
    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr) m_manager->GetHostWindow(&host);
    uint32_t result = 2;
    {
        KSAActionsDlg dialog(m_document.Get(), withFolder ? folder->GetBuffer() : nullptr, object.Get(), key, feature);
        result = dialog.DoModal(host.Get());
    }
    const bool confirmed = result == 1;
    m_document->EndUndoGroup(confirmed ? 0 : 1);
    if (confirmed) {
        // A changed sound gets a new player.
        ForgetObjectSound(object.Get());
    } else if (collection.IsValid()) {
        SelectOnly(collection.Get());
    }
    RedrawAll();
    if (m_pageWindow.IsValid()) m_pageWindow->SetFocus();
}

// The clone behaviour of `object`, given by its click or drag action (`key` names the action the
// behaviour goes to when neither has it), switched on and off.
void KSASinglePageWindow::ToggleClone(KOMObject* object, const char16_t* key)
{
    std::u16string click, drag;
    KOMGetMetaDataText(object, u"ONCLICK", click);
    KOMGetMetaDataText(object, u"ONDRAG", drag);
    const bool on = HasMetaDataFlag(object, u"CLONE");
    const bool clickClones = click == u"CLONE", dragClones = drag == u"CLONE";
    if (clickClones || dragClones) {
        if (on) {
            if (clickClones) object->SetMetaData(u"ONCLICK", nullptr, 0);
            if (dragClones) object->SetMetaData(u"ONDRAG", nullptr, 0);
            object->SetMetaData(u"CLONE", nullptr, 0);
        } else {
            KDKPtr<KOSData> value = FlagValue();
            object->SetMetaData(u"CLONE", value.Get(), 0);
        }
        return;
    }
    // The action's former feature loses its data unless the other action still uses it.
    const bool onClick = std::u16string(key) == u"ONCLICK";
    const std::u16string& current = onClick ? click : drag;
    const std::u16string& other = onClick ? drag : click;
    if (!current.empty() && current != other) object->SetMetaData(current.c_str(), nullptr, 0);
    SetTextItem(object, key, u"CLONE");
    KDKPtr<KOSData> value = FlagValue();
    object->SetMetaData(u"CLONE", value.Get(), 0);
}
