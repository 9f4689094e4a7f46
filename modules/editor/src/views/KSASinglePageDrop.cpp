// KSASinglePageWindow: the page as a drop target (objects, pages, a page background and document
// files dragged onto it, with a live preview of dropped objects and a trash can), and the drag of
// the page's own selection out of the window with its feedback at the source.
#include <cmath>

#include "KOMCursorManager.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KSASinglePageSupport.h"
#include "KSASinglePageWindow.h"
#include "clipboard/KOMClipboardRecords.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMSettingsManager.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr uint32_t kDropCopy = 1;
constexpr uint32_t kDropMove = 2;
constexpr uint32_t kKindObjects = 1;
constexpr uint32_t kKindPages = 2;
constexpr uint32_t kKindBackground = 4;
constexpr uint32_t kKindFiles = 8;
constexpr uint8_t kDropControlKey = 79;
constexpr float kDropTolerance = 0.0001f;

KOMClipboardManager* DropClipboardManager() { return KOMEditorModule().clipboardManager.Get(); }

KDKPtr<KOSList> DropNewList()
{
    KDKPtr<KOSList> list;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&list);
    return list;
}

KDKPtr<KOMObject> DropFirstOf(KOSList* list)
{
    KDKPtr<KOMObject> first;
    KOMForEach(list, [&first](KOSInterface* item) {
        if (!first.IsValid()) first = KOMQuery<KOMObject>(item, IID_KOMObject);
    });
    return first;
}

// The steps of a change of the drop feedback state.
enum : uint32_t {
    kDropStepRestore = 0x1,
    kDropStepFollow = 0x2,
    kDropStepSelectDragged = 0x4,
    kDropStepSelectDropped = 0x8,
    kDropStepClear = 0x10,
    kDropStepJump = 0x20,
    kDropStepShow = 0x40,
    kDropStepHide = 0x80,
};

// Rows: the old state, columns: the new one.
constexpr uint32_t kDropSteps[6][6] = {
    {0, kDropStepShow | kDropStepSelectDragged | kDropStepJump, kDropStepSelectDropped | kDropStepJump, kDropStepHide | kDropStepClear, 0,
     kDropStepSelectDropped | kDropStepJump},
    {kDropStepRestore, kDropStepFollow, kDropStepRestore | kDropStepSelectDropped | kDropStepJump, kDropStepHide | kDropStepRestore | kDropStepClear,
     kDropStepRestore | kDropStepSelectDragged, 0},
    {kDropStepRestore | kDropStepClear, kDropStepRestore | kDropStepSelectDragged | kDropStepJump, kDropStepFollow,
     kDropStepHide | kDropStepRestore | kDropStepClear, kDropStepRestore | kDropStepClear, 0},
    {kDropStepShow | kDropStepSelectDragged, kDropStepShow | kDropStepSelectDragged | kDropStepJump, kDropStepShow | kDropStepSelectDropped | kDropStepJump,
     0, kDropStepShow | kDropStepClear, 0},
    {kDropStepRestore | kDropStepSelectDragged, kDropStepSelectDragged | kDropStepJump, kDropStepSelectDropped | kDropStepJump,
     kDropStepHide | kDropStepClear, 0, 0},
    {kDropStepRestore | kDropStepClear, 0, 0, 0, 0, kDropStepFollow},
};

} // namespace

// ---- Accepted kinds and the trash can -----------------------------------------------------------

uint32_t KSASinglePageWindow::GetAcceptedContentKinds()
{
    uint32_t kinds = kKindObjects;
    const uint32_t flags = m_manager != nullptr ? m_manager->GetFlags() : 0;
    if ((flags & 0x4) != 0) kinds |= kKindPages;
    if ((flags & 0x2) != 0) kinds |= kKindBackground;
    if ((flags & 0x8) != 0) kinds |= kKindFiles;
    return kinds;
}

KOSRECT KSASinglePageWindow::GetTrashCanRect(KOSRECT* out)
{
    KOSRECT r{};
    float w = 0, h = 0;
    if (m_scrollWindow.IsValid()) m_scrollWindow->GetClientSize(&w, &h);
    const float iw = m_trashImage.IsValid() ? static_cast<float>(m_trashImage->GetWidth()) : 0.0f;
    const float ih = m_trashImage.IsValid() ? static_cast<float>(m_trashImage->GetHeight()) : 0.0f;
    float x = w - 1.2f * iw, y = h - 1.2f * ih;
    if (m_scrollWindow.IsValid()) {
        const KOS_POINTF scroll = KSAScrollBarPositions(m_scrollWindow.Get(), -1.0f);
        if (scroll.x >= 0) x += scroll.x;
        if (scroll.y >= 0) y += scroll.y;
    }
    r = {x, y, x + iw, y + ih};
    if (out != nullptr) *out = r;
    return r;
}

bool KSASinglePageWindow::IsOverTrashCan(float x, float y, KOSRECT* out)
{
    if ((m_args.flags & KSA_VIEW_TRASH_CAN) == 0 || m_manager == nullptr) return false;
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (settings == nullptr || !settings->GetTrashCan() || !m_manager->GetDragWindow(nullptr)) return false;
    const KOSRECT r = GetTrashCanRect(nullptr);
    if (!KDKPointInRect(x, y, r)) return false;
    if (out != nullptr) *out = r;
    return true;
}

// Faint until a drag is over it.
void KSASinglePageWindow::DrawTrashCan(KGSGraphics* graphics)
{
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (graphics == nullptr || !m_trashImage.IsValid() || (m_args.flags & KSA_VIEW_TRASH_CAN) == 0 ||
        settings == nullptr || !settings->GetTrashCan())
        return;
    const KOSRECT r = GetTrashCanRect(nullptr);
    graphics->SetTransform(nullptr);
    graphics->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
    const uint8_t opacity = graphics->GetOpacity();
    if (!m_trashHighlighted) graphics->SetOpacity(0x6E);
    graphics->DrawImageAt(m_trashImage.Get(), r.left, r.top);
    graphics->SetOpacity(opacity);
}

uint32_t KSASinglePageWindow::GetCurrentPageNumber()
{
    if (!m_document.IsValid() || !m_page.IsValid()) return 0;
    return static_cast<uint32_t>(m_document->GetChildIndex(m_page.Get()) + 1);
}

// ---- Feedback -----------------------------------------------------------------------------------

// The selection's tracking mode, as the drop handlers set it (the selection itself does not report
// it).
void KSASinglePageWindow::SetDropTracking(bool on)
{
    m_dropTracking = on;
    m_selection->SetAnimating(on);
}

void KSASinglePageWindow::ReplaceSelectionForDrop(KOSList* objects)
{
    KOMObject* handled = m_handledObject.Get();
    SetSelection(objects, &handled);
    m_handledObject = handled;
}

void KSASinglePageWindow::MoveSelectionForDrop(float dx, float dy)
{
    uint32_t flags = 0;
    float spacing = 0;
    if (m_manager != nullptr && m_manager->GetSnapToGrid()) {
        flags = KOM_SELECTION_SNAP;
        spacing = static_cast<float>(m_manager->GetGridSpacing());
    }
    InvalidateSelection();
    m_selection->MoveSelection(m_handledObject.Get(), dx, dy, flags, spacing);
    InvalidateSelection();
}

void KSASinglePageWindow::UpdateDropFeedback(KWSClipboard*, float x, float y, uint32_t effect)
{
    if (!m_selection.IsValid()) return;
    const uint32_t old = m_dropFeedback < 6 ? m_dropFeedback : 0;
    uint32_t now = 0;
    if (!m_dragOverPage)
        now = effect == kDropCopy ? 4 : effect == kDropMove ? 3 : 0;
    else if (!m_draggingOut)
        now = effect == kDropCopy || effect == kDropMove ? 5 : 0;
    else if (m_trashHighlighted)
        now = 3;
    else
        now = effect == kDropCopy ? 2 : effect == kDropMove ? 1 : 0;
    const uint32_t steps = kDropSteps[old][now];
    m_dropFeedback = now;

    const bool tracking = m_dropTracking;
    if ((steps & kDropStepRestore) != 0) {
        m_selection->Move(0, 0, 0, 0.0f);
        SetDropTracking(false);
        InvalidateSelection();
    } else if ((steps & kDropStepFollow) != 0) {
        if (std::fabs(x - m_dragCurrentX) >= kDropTolerance || std::fabs(y - m_dragCurrentY) >= kDropTolerance) {
            const float dx = x - m_dragStartX, dy = y - m_dragStartY;
            if (std::fabs(dx) >= kDropTolerance || std::fabs(dy) >= kDropTolerance) MoveSelectionForDrop(dx, dy);
            m_dragCurrentX = x;
            m_dragCurrentY = y;
        }
    }
    if ((steps & kDropStepSelectDragged) != 0 && m_draggedOut.IsValid()) ReplaceSelectionForDrop(m_draggedOut.Get());
    if ((steps & kDropStepSelectDropped) != 0) ReplaceSelectionForDrop(m_dropObjects.Get());
    if ((steps & kDropStepClear) != 0) ReplaceSelectionForDrop(nullptr);
    if (tracking && (steps & (kDropStepSelectDragged | kDropStepSelectDropped | kDropStepClear | kDropStepRestore)) != 0)
        SetDropTracking(true);
    if ((steps & kDropStepJump) != 0) {
        const float dx = x - m_pressX, dy = y - m_pressY;
        if (std::fabs(dx) >= kDropTolerance || std::fabs(dy) >= kDropTolerance) {
            MoveSelectionForDrop(dx, dy);
            m_dragCurrentX = x;
            m_dragCurrentY = y;
        }
    }
    if ((steps & (kDropStepShow | kDropStepHide)) != 0 && m_draggedOut.IsValid())
        KOMForEach(m_draggedOut.Get(), [this, steps](KOSInterface* item) {
            auto* object = static_cast<KOMObject*>(item);
            object->SetVisible((steps & kDropStepShow) != 0);
            KOSRECT bounds{};
            object->GetBoundingRect(&bounds);
            InvalidatePageRect(bounds);
        });
}

// ---- Drop target --------------------------------------------------------------------------------

void KSASinglePageWindow::OnDragEnter(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data,
                                      uint32_t allowed, uint32_t* effect)
{
    if (!IsPageWindow(window) || !m_selection.IsValid()) return;
    if (m_manager != nullptr) {
        KDKPtr<KOMView> active;
        if (!m_manager->GetActiveView(&active) || active.Get() != static_cast<KOMView*>(this))
            m_manager->SetActiveView(this);
    }
    m_dragOverPage = true;
    m_dragButton = key == KWS_KEY_LEFT_BUTTON || key == KWS_KEY_RIGHT_BUTTON ? key : 0;
    // Pieces may arrive: the activity regions size their cells for what they hold now.
    if (m_regionManager) m_regionManager->RecalculateGridSizes();
    m_dropObjects = DropNewList();
    SetDropTracking(true);
    KOMClipboardManager* clipboard = DropClipboardManager();
    m_dropContentKind = clipboard != nullptr && data != nullptr
                            ? clipboard->GetPasteContentKind(data, GetAcceptedContentKinds(), nullptr)
                            : 0;
    const bool ownDrag = m_manager != nullptr && m_manager->GetDragWindow(nullptr);
    if (m_dropContentKind == kKindPages && ownDrag && !m_dropFlag) m_dropContentKind = 0;
    if (m_dropContentKind != 0 && clipboard != nullptr) {
        const uint32_t chosen = clipboard->GetDropEffect(allowed);
        if (effect != nullptr) *effect = chosen;
        if (chosen != 0) {
            KDKPtr<KOSList> read;
            if (clipboard->ReadObjects(data, m_page.Get(), GetAcceptedContentKinds(), 0x100, &read, nullptr, nullptr) &&
                read.IsValid())
                m_dropObjects = read;
            else
                m_dropObjects = DropNewList();
            if (!m_dropObjects.IsValid() || m_dropObjects->GetCount() == 0) {
                m_dropContentKind = 0;
                if (effect != nullptr) *effect = 0;
            } else if (m_dropContentKind == kKindObjects && !m_draggingOut) {
                KOSRECT bounds{};
                bool first = true;
                KOMForEach(m_dropObjects.Get(), [&](KOSInterface* item) {
                    KOSRECT r{};
                    static_cast<KOMObject*>(item)->GetBoundingRect(&r);
                    if (first) bounds = r;
                    else KDKUnionRect(&bounds, bounds, r);
                    first = false;
                });
                SetDropTracking(false);
                m_handledObject.Release();
                ReplaceSelectionForDrop(m_dropObjects.Get());
                m_handledObject = DropFirstOf(m_dropObjects.Get());
                const KOS_POINTF page = ToPage(x, y);
                SetDropTracking(true);
                m_pressX = m_dragStartX = m_dragCurrentX = (bounds.left + bounds.right) / 2;
                m_pressY = m_dragStartY = m_dragCurrentY = (bounds.top + bounds.bottom) / 2;
                m_dropFeedback = 5;
                UpdateDropFeedback(data, page.x, page.y, chosen);
            } else if (m_dropContentKind == kKindObjects) {
                if (m_dropFeedback != 1) {
                    UpdateDropFeedback(data, x, y, 0);
                    m_dropFeedback = 1;
                }
                if (!m_handledObject.IsValid()) m_handledObject = DropFirstOf(m_draggedOut.Get());
            }
        }
    }
    SuspendAnimationTimer();
}

void KSASinglePageWindow::OnDragOver(KWSWindow* window, uint8_t key, float x, float y, KWSClipboard* data,
                                     uint32_t allowed, uint32_t* effect)
{
    if (!IsPageWindow(window) || !m_selection.IsValid()) return;
    const KOS_POINTF page = ToPage(x, y);
    KOMClipboardManager* clipboard = DropClipboardManager();
    if (m_dropContentKind != 0 && clipboard != nullptr) {
        const uint32_t chosen = clipboard->GetDropEffect(allowed);
        if (effect != nullptr) *effect = chosen;
        if (chosen != 0 && m_dropContentKind == kKindObjects) {
            UpdateDropFeedback(data, page.x, page.y, chosen);
            OnAnimationTimer(true);
            FlushRedraw(true);
        }
    }
    const bool over = IsOverTrashCan(x, y, nullptr);
    if (over == m_trashHighlighted) return;
    m_trashHighlighted = over;
    if (m_manager != nullptr && m_manager->GetDragWindow(nullptr)) {
        if (m_dropContentKind == 0 || m_dropContentKind == kKindPages) {
            uint32_t ignored = 0;
            m_dropFlag = m_dropContentKind == 0;
            OnDragLeave(window, key, x, y, data, allowed, &ignored);
            OnDragEnter(window, key, x, y, data, allowed, effect);
            m_dropFlag = false;
        }
    }
    if (m_pageWindow.IsValid()) m_pageWindow->Redraw(KWS_REDRAW_NOW, nullptr);
}

void KSASinglePageWindow::OnDragLeave(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data, uint32_t,
                                      uint32_t*)
{
    if (!IsPageWindow(window) || !m_selection.IsValid()) return;
    const KOS_POINTF page = ToPage(x, y);
    m_dragOverPage = false;
    if (m_dropObjects.IsValid()) m_dropObjects->Clear();
    if (!m_draggingOut)
        UpdateDropFeedback(data, page.x, page.y, 0);
    else
        UpdateDropFeedback(data, page.x, page.y, KeyDown(kDropControlKey) ? kDropCopy : kDropMove);
    FlushRedraw(true);
    SetDropTracking(false);
    m_handledObject.Release();
    if (KOMClipboardManager* clipboard = DropClipboardManager()) clipboard->ClearDragObjects(true);
    ResumeAnimationTimer();
}

void KSASinglePageWindow::OnDrop(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data, uint32_t allowed,
                                 uint32_t* effect)
{
    if (!IsPageWindow(window) || !m_selection.IsValid()) return;
    const KOS_POINTF page = ToPage(x, y);
    const bool overTrash = IsOverTrashCan(x, y, nullptr);
    m_trashHighlighted = false;
    KOMClipboardManager* clipboard = DropClipboardManager();
    const bool ownDrag = m_manager != nullptr && m_manager->GetDragWindow(nullptr);
    uint32_t chosen = 0;
    bool redraw = false;
    if (m_dropContentKind != 0) {
        if (overTrash) {
            if (ownDrag && !m_draggingOut) {
                chosen = kDropMove; // pages of this document's page list: their source deletes them
            } else {
                UpdateDropFeedback(data, page.x, page.y, 0);
                SetDropTracking(false);
                chosen = 0;
                DeleteSelectionForDrop();
                redraw = true;
            }
        } else if (m_dragButton == KWS_KEY_RIGHT_BUTTON) {
            chosen = ChooseFromDropMenu(x, y, allowed);
        } else if (clipboard != nullptr) {
            chosen = clipboard->GetDropEffect(allowed);
        }
        if (!overTrash || (ownDrag && !m_draggingOut)) {
            switch (m_dropContentKind) {
            case kKindPages:
                if (chosen != 0 && (!ownDrag || m_draggingOut) && m_document.IsValid()) {
                    const uint32_t n = GetCurrentPageNumber();
                    m_document->InsertPages(n, m_dropObjects.Get(), 1);
                    m_document->SetCurrentPageAt(n);
                    Redraw();
                }
                break;
            case kKindBackground:
                if (chosen != 0 && m_dropObjects.IsValid() && m_dropObjects->GetCount() > 0)
                    InsertAsBackground(DropFirstOf(m_dropObjects.Get()).Get());
                break;
            case kKindObjects:
                UpdateDropFeedback(data, page.x, page.y, 0);
                SetDropTracking(false);
                if (chosen != 0 && m_document.IsValid()) {
                    m_document->BeginUndoGroup();
                    m_dragOverPage = true;
                    UpdateDropFeedback(data, page.x, page.y, chosen);
                    if ((m_dropFeedback == 2 || m_dropFeedback == 5) && m_layer.IsValid()) {
                        KOMForEach(m_dropObjects.Get(), [this](KOSInterface* item) {
                            m_layer->AddObject(static_cast<KOMObject*>(item));
                        });
                        ReplaceSelectionForDrop(m_dropObjects.Get());
                    }
                    // Pieces dropped on an activity region take their place there; outside every
                    // region they go home.
                    if (m_regionManager) m_regionManager->DropObjectsAt(m_selection.Get(), page);
                    if (m_page.IsValid()) {
                        KOSRECT bounds{};
                        m_page->GetBoundingRect(&bounds);
                        InvalidatePageRect(bounds);
                    }
                    m_document->EndUndoGroup(0);
                }
                if (!m_draggingOut) redraw = true;
                break;
            case kKindFiles:
                // Document files open only when the drop copies or moves them.
                if (chosen == kDropCopy || chosen == kDropMove)
                    KOMForEach(m_dropObjects.Get(), [this](KOSInterface* item) {
                        const std::u16string path = KOMText(static_cast<KOSString*>(item));
                        if (m_manager != nullptr && !path.empty()) m_manager->Open(path.c_str(), 1);
                    });
                break;
            default: break;
            }
        }
    }
    if (effect != nullptr) *effect = chosen;
    if (chosen != 0 && m_manager != nullptr) {
        KDKPtr<KWSWindow> host;
        if (m_manager->GetHostWindow(&host) && host.IsValid()) host->BringToForeground();
    }
    m_handledObject.Release();
    if (m_dropObjects.IsValid()) m_dropObjects->Clear();
    SetDropTracking(false);
    m_dropFeedback = 0;
    if (!m_draggingOut) m_dragOverPage = false;
    if (redraw) {
        FlushRedraw(true);
        if (m_pageWindow.IsValid()) m_pageWindow->Redraw(KWS_REDRAW_NOW, nullptr);
    }
    if (clipboard != nullptr) clipboard->ClearDragObjects(false);
    ResumeAnimationTimer();
}

uint32_t KSASinglePageWindow::ChooseFromDropMenu(float x, float y, uint32_t allowed)
{
    const uint16_t copyId = m_menuItemIds.size() > KSA_DRAG_COPY_ITEM ? m_menuItemIds[KSA_DRAG_COPY_ITEM] : 0;
    const uint16_t moveId = m_menuItemIds.size() > KSA_DRAG_MOVE_ITEM ? m_menuItemIds[KSA_DRAG_MOVE_ITEM] : 0;
    m_dropMenuChoice = 2;
    if (KDKWindowTable.IsValid() &&
        KDKWindowTable->CreateMenuWindow(u"MENU_DRAG_DROP", 0x10001000, nullptr, &m_dropMenu) && m_dropMenu.IsValid()) {
        m_dropMenu->SetItemEnabled(moveId, (allowed & kDropMove) != 0);
        if (m_services.dropMenu) {
            m_dropMenuChoice = m_services.dropMenu(m_dropMenu.Get());
        } else if (!m_pageWindow.IsValid() || !m_pageWindow->ShowPopupMenu(m_dropMenu.Get(), x, y)) {
            m_dropMenuChoice = 2;
        }
    }
    m_dropMenu.Release();
    if (m_dropMenuChoice != 2 && m_dropMenuChoice == copyId) return kDropCopy;
    if (m_dropMenuChoice != 2 && m_dropMenuChoice == moveId && (allowed & kDropMove) != 0) return kDropMove;
    return 0;
}

bool KSASinglePageWindow::TakeDropMenuCommand(KWSWindow* window, uint16_t command)
{
    if (!m_dropMenu.IsValid() || window == nullptr || window->GetID() != m_dropMenu->GetID()) return false;
    m_dropMenuChoice = command;
    return true;
}

void KSASinglePageWindow::DeleteSelectionForDrop()
{
    KDKPtr<KOSList> selected;
    if (!m_layer.IsValid() || !GetSelectedObjectsInZOrder(&selected) || !selected.IsValid() ||
        selected->GetCount() == 0)
        return;
    InvalidateSelection();
    SetSelection(nullptr, nullptr);
    m_layer->RemoveObjects(selected.Get(), 1);
}

// ---- Drag source --------------------------------------------------------------------------------

void KSASinglePageWindow::OnDragEnd(KWSWindow* window, uint8_t, float x, float y, KWSClipboard* data, uint32_t effect,
                                    uint32_t* cursorSet)
{
    if (!IsPageWindow(window) || !m_draggingOut) return;
    if (!m_dragOverPage) {
        UpdateDropFeedback(data, x, y, effect);
        FlushRedraw(true);
        return;
    }
    if (effect != kDropMove) return;
    KOMCursorManager* cursors = KOMEditorModule().cursorManager.Get();
    KOS_POINTF hot{};
    KGSImage* cursor = cursors != nullptr ? cursors->GetCursor(u"IMAGE_CURSOR_MOVE", &hot, false) : nullptr;
    if (cursor != nullptr && m_pageWindow.IsValid()) {
        m_pageWindow->SetCursor(cursor, hot.x, hot.y);
        if (cursorSet != nullptr) *cursorSet = 2;
    }
}

uint32_t KSASinglePageWindow::DragSelectionOut(float x, float y)
{
    if (!m_selection.IsValid() || !m_layer.IsValid() || m_manager == nullptr || !KDKWindowFactory.IsValid()) return 0;
    KDKPtr<KWSClipboard> drag;
    KDKPtr<KOSList> dragged;
    if (!KDKWindowFactory->CreateDragClipboard(&drag) || !drag.IsValid() || !GetSelectedObjectsInZOrder(&dragged) ||
        !dragged.IsValid() || dragged->GetCount() == 0)
        return 0;
    KDKPtr<KWSWindow> host;
    m_manager->GetHostWindow(&host);
    const uint32_t editorFormat = KOMEditorModule().clipboardFormat;
    drag->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, host.Get());
    drag->SetDataForWindow(KWS_CLIPBOARD_METAFILE, nullptr, host.Get());
    if (editorFormat != 0) drag->SetDataForWindow(editorFormat, nullptr, host.Get());
    KOMOfferAttachmentFiles(drag.Get(), dragged.Get(), host.Get());
    KOMClipboardManager* clipboard = DropClipboardManager();
    if (clipboard != nullptr) clipboard->StoreObjects(drag->IsDragClipboard(), 1, 0, dragged.Get());

    m_leftDown = false;
    m_dragStartX = m_dragCurrentX = m_pressX;
    m_dragStartY = m_dragCurrentY = m_pressY;
    m_draggedOut = dragged;
    m_draggingOut = true;
    m_dropFeedback = 1;
    SuspendAnimationTimer();
    if (m_document.IsValid()) m_document->BeginUndoGroup();
    // The dragged pieces lose their marks, inside the drag's undo step.
    if (m_regionManager) m_regionManager->ClearValidation(dragged.Get());
    const uint32_t effect = m_manager->DoDragDrop(m_pageWindow.Get(), drag.Get(), kDropCopy | kDropMove);
    CloseDragCloneGroup();
    ResumeAnimationTimer();
    m_draggingOut = false;
    const bool landedHere = m_dragOverPage;
    m_dragOverPage = false;
    const bool quiet = m_quietSelection;
    m_quietSelection = false;
    if (!landedHere) {
        UpdateDropFeedback(drag.Get(), x, y, 0);
        if (effect == kDropMove) {
            SetSelection(nullptr, nullptr);
            m_layer->RemoveObjects(dragged.Get(), 1);
        }
    } else if (effect == kDropMove && quiet) {
        SetSelection(nullptr, nullptr);
    }
    m_dropFeedback = 0;
    if (clipboard != nullptr) clipboard->ClearDragObjects(false);
    m_gesture = KSA_GESTURE_NONE;
    m_draggedOut.Release();
    if (m_document.IsValid()) m_document->EndUndoGroup(0);
    FlushRedraw(false);
    ClearSelectionSnapshot();
    return effect;
}
