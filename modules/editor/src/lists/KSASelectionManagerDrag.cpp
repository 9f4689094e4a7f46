// Dragging the selection out of the list, drops between and onto items, and the drop menu.
#include <algorithm>

#include "KOMEditorGlobals.h"
#include "KSASelectionManager.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kom/KOMObject.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSKeys.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint8_t kDragControl = 79;
constexpr uint16_t kDropMenuCancel = 2;

KOMClipboardManager* DragClipboardManager() { return KOMEditorModule().clipboardManager.Get(); }

} // namespace

void KSASelectionManager::DragOutOfList()
{
    m_buttonDown = false;
    if (!KDKWindowFactory.IsValid()) return;
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKWindowFactory->CreateDragClipboard(&clipboard) || !clipboard.IsValid()) return;
    KDKPtr<KSASelectionManager> keep(this); // the owner may let go of the manager during the loop
    const uint32_t allowed = m_callback->FillDragData(clipboard.Get());
    m_draggingFromList = true;
    uint32_t effect = 0;
    KDKPtr<KOMDocumentManager> manager;
    if (m_view != nullptr && m_view->GetDocumentManager(&manager) && manager.IsValid())
        effect = manager->DoDragDrop(m_window, clipboard.Get(), allowed);
    else if (m_window != nullptr)
        effect = m_window->DoDragDrop(clipboard.Get(), allowed);
    m_draggingFromList = false;
    if (effect == KWS_DROP_MOVE) m_callback->OnDeleteItems();
    m_callback->OnDragEnded(clipboard.Get());
}

uint32_t KSASelectionManager::DropEffectFor(uint32_t allowedEffects)
{
    uint32_t allowed = allowedEffects & (KWS_DROP_COPY | KWS_DROP_MOVE);
    if (m_args.externalDropsCopyOnly && !m_draggingFromList) allowed &= ~KWS_DROP_MOVE;
    if (allowed == 0 || m_dropContentKind == 0) return 0;
    if (KeyHeld(kDragControl)) return (allowed & KWS_DROP_COPY) != 0 ? KWS_DROP_COPY : KWS_DROP_MOVE;
    return (allowed & KWS_DROP_MOVE) != 0 ? KWS_DROP_MOVE : KWS_DROP_COPY;
}

bool KSASelectionManager::IsDropPossibleAt(float x, float y)
{
    const uint32_t flags = m_callback->GetPlacementFlags(m_dropContentKind);
    if ((flags & KOM_PLACE_ONTO_ITEM) != 0 && ItemAt(x, y) >= 0) return true;
    return (flags & KOM_PLACE_BETWEEN_ITEMS) != 0;
}

void KSASelectionManager::EmptyDroppedObjects()
{
    if (m_droppedObjects.IsValid()) m_droppedObjects->Clear();
}

// Replaces the dropped objects by what the data holds, moved so that together they start at the
// origin; an empty list when nothing can be read.
void KSASelectionManager::ReadDroppedObjects(KWSClipboard* data)
{
    KOMClipboardManager* clipboard = DragClipboardManager();
    KDKPtr<KOSList> read;
    bool fromFiles = false;
    const bool ok = clipboard != nullptr &&
                    clipboard->ReadObjects(data, nullptr, m_callback->GetAcceptedContentKinds(),
                                           m_callback->GetReadFlags(), &read, &fromFiles, nullptr) &&
                    read.IsValid();
    m_droppedFromFiles = ok && fromFiles;
    if (!ok) {
        m_droppedObjects.Release();
        if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_droppedObjects);
        return;
    }
    m_droppedObjects = read;
    std::vector<KDKPtr<KOMObject>> objects;
    KDKPtr<KOSEnumeration> items;
    if (read->GetEnumeration(&items)) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item) || item == nullptr) continue;
            KDKPtr<KOMObject> object;
            if (item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) && object.IsValid())
                objects.push_back(object);
        }
    }
    if (objects.empty()) return;
    KOSRECT bounds{};
    objects.front()->GetBoundingRect(&bounds);
    for (size_t i = 1; i < objects.size(); ++i) {
        KOSRECT r{};
        objects[i]->GetBoundingRect(&r);
        KDKUnionRect(&bounds, bounds, r);
    }
    if (bounds.left == 0 && bounds.top == 0) return;
    for (auto& object : objects) object->Move(-bounds.left, -bounds.top, 0, 0);
}

void KSASelectionManager::OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data,
                                      uint32_t allowed, uint32_t* effect)
{
    if (!IsListWindow(window) || m_callback->IsDropDisabled()) return;
    MapPoint(&x, &y);
    KDKPtr<KOMDocumentManager> manager;
    if (m_view != nullptr && m_view->GetDocumentManager(&manager) && manager.IsValid()) {
        KDKPtr<KOMView> active;
        if (manager->GetActiveView(&active) && active.IsValid() && active.Get() != m_view)
            manager->SetActiveView(m_view);
    }
    m_dragOverList = true;
    EmptyDroppedObjects();
    KOMClipboardManager* clipboard = DragClipboardManager();
    m_dropContentKind =
        clipboard != nullptr ? clipboard->GetPasteContentKind(data, m_callback->GetAcceptedContentKinds(), nullptr) : 0;
    if (effect != nullptr) *effect = 0;
    if (m_dropContentKind != 0 || m_draggingFromList) {
        m_dropEffect = DropEffectFor(allowed);
        if (effect != nullptr) *effect = m_dropEffect;
        if (m_dropEffect != 0) {
            m_lastX = x;
            m_lastY = y;
            m_insertPoint = InsertionIndexAt(x, y);
            m_dragButton = key;
            ReadDroppedObjects(data);
            const bool nothingRead = !m_droppedObjects.IsValid() || m_droppedObjects->GetCount() == 0;
            if (nothingRead && !m_draggingFromList) {
                // Data from elsewhere that gives nothing is refused for the rest of this drag.
                m_dropContentKind = 0;
                if (effect != nullptr) *effect = 0;
            } else if (!IsDropPossibleAt(x, y) && effect != nullptr) {
                *effect = 0;
            }
        }
    }
    m_callback->RequestRepaint();
}

void KSASelectionManager::OnDragOver(KWSWindow* window, uint8_t, float x, float y, KWSClipboard*, uint32_t allowed,
                                     uint32_t* effect)
{
    if (!IsListWindow(window) || m_callback->IsDropDisabled()) return;
    MapPoint(&x, &y);
    m_lastX = x;
    m_lastY = y;
    m_insertPoint = InsertionIndexAt(x, y);
    const uint32_t before = m_dropEffect;
    m_dropEffect = DropEffectFor(allowed);
    if (!IsDropPossibleAt(x, y)) m_dropEffect = 0;
    if (effect != nullptr) *effect = m_dropEffect;
    if (m_dropEffect != 0 || before != 0) m_callback->RequestRepaint();
}

void KSASelectionManager::OnDragLeave(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t,
                                      uint32_t* effect)
{
    if (!IsListWindow(window) || m_callback->IsDropDisabled()) return;
    m_dropEffect = 0;
    EmptyDroppedObjects();
    if (effect != nullptr) *effect = 0;
    m_dragOverList = false;
    m_callback->RequestRepaint();
    if (KOMClipboardManager* clipboard = DragClipboardManager()) clipboard->ClearDragObjects(true);
}

void KSASelectionManager::OnDrop(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data, uint32_t allowed,
                                 uint32_t* effect)
{
    if (!IsListWindow(window) || m_callback->IsDropDisabled()) return;
    MapPoint(&x, &y);
    KDKPtr<KSASelectionManager> keep(this); // the owner's handlers may let go of the manager
    m_lastX = x;
    m_lastY = y;
    m_insertPoint = InsertionIndexAt(x, y);
    int32_t chosen = static_cast<int32_t>(IsDropPossibleAt(x, y) ? DropEffectFor(allowed) : 0);
    if (chosen != 0 && m_dragButton == KWS_KEY_RIGHT_BUTTON) {
        chosen = m_callback->ChooseDropEffect(data, allowed, x, y);
        if (chosen == -1) chosen = static_cast<int32_t>(ShowDropMenu(allowed, x, y));
    }
    if (chosen == KWS_DROP_COPY || chosen == KWS_DROP_MOVE) {
        uint32_t target = m_insertPoint;
        bool onto = false;
        if ((m_callback->GetPlacementFlags(m_dropContentKind) & KOM_PLACE_ONTO_ITEM) != 0) {
            const int32_t hit = ItemAt(m_lastX, m_lastY);
            if (hit >= 0) {
                target = static_cast<uint32_t>(hit);
                onto = true;
            }
        }
        if (m_draggingFromList && m_dragButton == KWS_KEY_LEFT_BUTTON && !KeyHeld(kDragControl))
            chosen = KWS_DROP_MOVE;
        if (m_draggingFromList && chosen == KWS_DROP_MOVE) {
            m_callback->MoveSelectedItems(target);
            chosen = 0; // moved within the list: the source must not delete anything
        } else {
            m_callback->InsertDroppedData(target, onto ? 1 : 0, m_lastX, m_lastY, data, m_droppedObjects.Get(),
                                          m_dropContentKind, 0, m_droppedFromFiles ? 1 : 0);
        }
    } else {
        chosen = 0;
    }
    if (effect != nullptr) *effect = static_cast<uint32_t>(chosen);
    m_dropEffect = 0;
    EmptyDroppedObjects();
    m_dragOverList = false;
    m_callback->RequestRepaint();
    if (KOMClipboardManager* clipboard = DragClipboardManager()) clipboard->ClearDragObjects(false);
}

void KSASelectionManager::OnDragEnd(KWSWindow* window, uint8_t, float, float, KWSClipboard*, uint32_t,
                                    uint32_t* effect)
{
    if (!IsListWindow(window) || m_callback->IsDropDisabled()) return;
    if (!m_dragOverList || KeyHeld(kDragControl)) return;
    m_window->SetCursor(nullptr, 0, 0);
    if (effect != nullptr) *effect = 2;
}

uint32_t KSASelectionManager::ShowDropMenu(uint32_t allowedEffects, float x, float y)
{
    if (!KDKWindowTable.IsValid() || m_window == nullptr) return 0;
    uint16_t choice = kDropMenuCancel;
    if (!KDKWindowTable->CreateMenuWindow(u"MENU_DRAG_DROP", 0x10001000, nullptr, &m_dropMenu) ||
        !m_dropMenu.IsValid()) {
        m_dropMenu.Release();
        return 0;
    }
    m_menuChoice = &choice;
    const uint16_t moveId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_MOVE");
    const uint16_t copyId = KDKWindowTable->GetCommandID(u"MENU_ITEM_DRAG_COPY");
    m_dropMenu->SetItemEnabled(moveId, m_draggingFromList || (allowedEffects & KWS_DROP_MOVE) != 0);
    m_dropMenu->SetItemEnabled(copyId, m_draggingFromList || (allowedEffects & KWS_DROP_COPY) != 0);
    // The menu's command event reaches the manager through its own listener while it is shown.
    const bool listening = m_listener.IsValid() && m_dropMenu->AddListener(m_listener.Get());
    if (m_runDropMenu)
        m_runDropMenu(m_dropMenu.Get());
    else
        m_window->ShowPopupMenu(m_dropMenu.Get(), x, y);
    if (listening) m_dropMenu->RemoveListener(m_listener.Get());
    m_dropMenu.Release();
    m_menuChoice = nullptr;
    if (choice == copyId) return KWS_DROP_COPY;
    if (choice == moveId) return KWS_DROP_MOVE;
    return 0;
}
