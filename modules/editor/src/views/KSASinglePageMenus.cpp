// KSASinglePageWindow: the page's context menus. A right click (or the menu key) first settles
// the selection under the pointer with a replayed left click, then pops up the selection or the
// no-selection menu with its items enabled and checked by the command states. Chosen items come
// back as commands through the document manager.
#include <cmath>

#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "KSASinglePageWindow.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kom/KOMTypes.h"
#include "kos/KOSSystem.h"
#include "kws/KWSKeys.h"

namespace {

// What each named menu item sends, in the order of the view's item ids; 0 for the items handled
// otherwise (the activity menu's, the drop menu's).
constexpr uint32_t kMenuItemCommands[] = {
    KOM_COMMAND_UNDO,          KOM_COMMAND_REDO,         KOM_COMMAND_COPY,
    KOM_COMMAND_CUT,           KOM_COMMAND_PASTE,        KOM_COMMAND_ALIGN_LEFT,
    KOM_COMMAND_ALIGN_CENTER,  KOM_COMMAND_ALIGN_RIGHT,  KOM_COMMAND_ALIGN_TOP,
    KOM_COMMAND_ALIGN_MIDDLE,  KOM_COMMAND_ALIGN_BOTTOM, KOM_COMMAND_LOCK,
    KOM_COMMAND_UNLOCK_ALL,    KOM_COMMAND_FIXED_ASPECT_RATIO, KOM_COMMAND_PAGE_NEW_ACTIVITY,
    0x2003,                    0x2004,                   0,
    0,                         0,                        KOM_COMMAND_GROUP,
    KOM_COMMAND_UNGROUP,       KOM_COMMAND_FRONT,        KOM_COMMAND_BACK,
    KOM_COMMAND_FORWARD,       KOM_COMMAND_BACKWARD,     KOM_COMMAND_ACTIONS,
    KOM_COMMAND_HYPERLINK,     KOM_COMMAND_CLONE,        KOM_COMMAND_RECOGNIZE_INK,
    KOM_COMMAND_RECOGNIZE_SHAPE, KOM_COMMAND_BACKGROUND_DIALOG, KOM_COMMAND_PAGE_TRANSITION_DIALOG,
    KOM_COMMAND_GRID_DIALOG,   KOM_COMMAND_FULLSCREEN,   0,
    0,
};

// Indices into the view's named menu items.
enum : size_t {
    kItemUndo = 0,
    kItemRedo = 1,
    kItemCopy = 2,
    kItemCut = 3,
    kItemPaste = 4,
    kItemAlignLeft = 5,
    kItemAlignBottom = 10,
    kItemLock = 11,
    kItemUnlockAll = 12,
    kItemFixedAspectRatio = 13,
    kItemNewActivity = 14,
    kItemEditActivity = 15,
    kItemRefreshActivity = 16,
    kItemSolveActivity = 17,
    kItemCheckActivity = 18,
    kItemResetActivity = 19,
    kItemGroup = 20,
    kItemUngroup = 21,
    kItemFront = 22,
    kItemBackward = 25,
    kItemActions = 26,
    kItemHyperlink = 27,
    kItemClone = 28,
    kItemRecognizeText = 29,
    kItemRecognizeShapes = 30,
    kItemClose = 34,
};

bool SamePoint(float a, float b) { return std::fabs(a - b) <= 0.0001f; }

} // namespace

void KSASinglePageWindow::OnContextMenu(KWSWindow* window, float x, float y)
{
    if (!IsPageWindow(window)) return;
    if (m_manager != nullptr) {
        KDKPtr<KOMView> active;
        if (!m_manager->GetActiveView(&active) || active.Get() != static_cast<KOMView*>(this))
            m_manager->SetActiveView(this);
    }
    if (m_leftDown) OnMouseUp(m_pageWindow.Get(), KWS_KEY_LEFT_BUTTON, m_lastLeftX, m_lastLeftY, m_lastLeftTime);

    // The menu speaks for what is selected: a click on something unselected selects it first.
    auto onSelection = [this, x, y] {
        const KOS_POINTF page = ToPage(x, y);
        return m_selection.IsValid() && (HitTest(m_selection.Get(), page.x, page.y) & 0xFF) != 0;
    };
    const uint32_t now = KDKSystem.IsValid() ? KDKSystem->GetTickCount() : m_lastLeftTime;
    if (!onSelection()) SelectionClick(x, y, now);
    DeactivateClip();

    const bool keyboard = SamePoint(x, -1.0f) && SamePoint(y, -1.0f);
    KOS_POINTF at{x, y};
    if (!keyboard) {
        if (!onSelection()) {
            if (KOMEditorTools* tools = KOMEditorModule().editorTools.Get())
                tools->SetSelectionProperties(0, 0, 0, 0, 0, 0, 0, 0);
            // An activity clip takes the right click as a press of its own and shows its own menu
            // when it asks for its settings; the page's menu does not come up.
            if (PressActivityClip(x, y)) return;
            SelectionClick(x, y, now);
        }
    } else {
        at = {0, 0};
        bool first = true;
        KOSRECT box{};
        for (uint32_t i = 0; m_selection.IsValid() && i < m_selection->GetChildCount(); ++i) {
            KDKPtr<KOMObject> object;
            if (!m_selection->GetChild(i, &object)) continue;
            KOSRECT bounds{};
            object->GetBoundingRect(&bounds);
            if (first) box = bounds;
            else KDKUnionRect(&box, box, bounds);
            first = false;
        }
        if (!first) at = ToWindow(box.left, box.top);
    }
    FlushRedraw(true);

    const bool selected = IsEditActionEnabled(KOM_VIEW_ACTION_SOMETHING_SELECTED);
    KWSMenuWindow* menu = selected ? m_selectionMenu.Get() : m_noSelectionMenu.Get();
    if (menu == nullptr || !m_pageWindow.IsValid()) return;
    SetContextMenuItems(menu, selected);
    if (!selected) UpdateActivityItems(menu);
    UpdateCloseItem(menu);
    KDKPtr<KWSMenuWindow> held(menu);
    m_shownMenu = menu;
    m_pageWindow->ShowPopupMenu(menu, at.x, at.y);
    m_shownMenu = nullptr;
}

bool KSASinglePageWindow::PressActivityClip(float x, float y)
{
    const KOS_POINTF page = ToPage(x, y);
    KDKPtr<KOMObject> action;
    if (!FindActionObjectAt(nullptr, page.x, page.y, &action, nullptr) || !action.IsValid() ||
        action->GetType() != KOM_TYPE_MULTIMEDIA)
        return false;
    KDKPtr<KOMObject> clip;
    KDKPtr<KMSMultimediaPlayer> player;
    KOS_POINTF point{};
    if (!FindClipAt(page.x, page.y, &clip, &player, &point) || !player.IsValid()) return false;
    KOSRECT bounds{};
    clip->GetBoundingRect(&bounds);
    const KOS_POINTF a = ToWindow(bounds.left, bounds.top), b = ToWindow(bounds.right, bounds.bottom);
    m_activityMenuPoint = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (!HasMetaDataItem(clip.Get(), u"MM_ACTIVITY_SETTINGS")) return false;
    ActivateClip(clip.Get(), player.Get());
    SetMultimediaActive(true);
    player->OnMouseDown(KWS_KEY_LEFT_BUTTON, point.x, point.y);
    DeactivateClip();
    return true;
}

void KSASinglePageWindow::SetContextMenuItems(KWSMenuWindow* menu, bool selected)
{
    auto state = [this](uint32_t command) {
        KOM_COMMAND_STATE s{};
        s.command = command;
        if (m_manager != nullptr) m_manager->GetCommandState(&s);
        return s;
    };
    auto enable = [this, menu](size_t item, bool on) { menu->SetItemEnabled(m_menuItemIds[item], on); };
    enable(kItemRecognizeText, state(KOM_COMMAND_RECOGNIZE_INK).enabled != 0);
    enable(kItemRecognizeShapes, state(KOM_COMMAND_RECOGNIZE_SHAPE).enabled != 0);
    enable(kItemUndo, state(KOM_COMMAND_UNDO).enabled != 0);
    enable(kItemRedo, state(KOM_COMMAND_REDO).enabled != 0);
    enable(kItemCopy, selected);
    enable(kItemCut, selected);
    enable(kItemPaste, state(KOM_COMMAND_PASTE).enabled != 0);
    enable(kItemLock, selected);
    enable(kItemFixedAspectRatio, state(KOM_COMMAND_FIXED_ASPECT_RATIO).enabled != 0);
    KDKPtr<KOSList> objects;
    menu->SetItemChecked(m_menuItemIds[kItemFixedAspectRatio],
                         GetSelectedObjectsInZOrder(&objects) && AllHaveFixedAspectRatio(objects.Get()));
    enable(kItemNewActivity, state(KOM_COMMAND_PAGE_NEW_ACTIVITY).enabled != 0);
    enable(kItemEditActivity, state(0x2003).enabled != 0);
    enable(kItemRefreshActivity, state(0x2004).enabled != 0);
    const bool align = IsEditActionEnabled(KOM_VIEW_ACTION_ALIGN);
    for (size_t item = kItemAlignLeft; item <= kItemAlignBottom; ++item) enable(item, align);
    enable(kItemUnlockAll, state(KOM_COMMAND_UNLOCK_ALL).enabled != 0);
    if (!selected) return;
    enable(kItemGroup, state(KOM_COMMAND_GROUP).enabled != 0);
    enable(kItemUngroup, state(KOM_COMMAND_UNGROUP).enabled != 0);
    const bool order = state(KOM_COMMAND_FRONT).enabled != 0;
    for (size_t item = kItemFront; item <= kItemBackward; ++item) enable(item, order);
    enable(kItemActions, state(KOM_COMMAND_ACTIONS).enabled != 0);
    enable(kItemHyperlink, state(KOM_COMMAND_HYPERLINK).enabled != 0);
    const KOM_COMMAND_STATE clone = state(KOM_COMMAND_CLONE);
    enable(kItemClone, clone.enabled != 0);
    menu->SetItemChecked(m_menuItemIds[kItemClone], clone.checked != 0);
}

void KSASinglePageWindow::TakeActivityItems(KWSMenuWindow* menu)
{
    const uint16_t first = m_menuItemIds[kItemCheckActivity];
    const uint16_t index = first == KWS_NO_ITEM ? KWS_NO_ITEM : menu->GetItemIndex(first);
    if (index == KWS_NO_ITEM) return;
    size_t n = 0;
    for (size_t item : {kItemCheckActivity, kItemSolveActivity, kItemResetActivity}) {
        KDKPtr<KOSString> text;
        if (m_activityItemTexts[n].empty() && menu->GetItemText(m_menuItemIds[item], &text))
            m_activityItemTexts[n] = KOMText(text.Get());
        ++n;
    }
    if (index > 0) {
        const uint16_t before = menu->GetItemID(static_cast<uint16_t>(index - 1));
        KDKPtr<KOSString> text;
        if (!menu->GetItemText(before, &text) || KOMText(text.Get()).empty()) menu->RemoveItem(before);
    }
    for (size_t item : {kItemCheckActivity, kItemSolveActivity, kItemResetActivity}) menu->RemoveItem(m_menuItemIds[item]);
}

// Check, Show answers and Start again belong to activity pages (a page whose regions cut it into
// sub-areas): they end the page's menu there, after a separator, and are absent elsewhere.
void KSASinglePageWindow::UpdateActivityItems(KWSMenuWindow* menu)
{
    const uint16_t check = m_menuItemIds[kItemCheckActivity];
    if (menu == nullptr || check == KWS_NO_ITEM || menu == m_selectionMenu.Get()) return;
    const bool activity = m_regionManager != nullptr && m_regionManager->GetSubAreaCount() > 0;
    const bool shown = menu->GetItemIndex(check) != KWS_NO_ITEM;
    if (!activity) {
        if (shown) TakeActivityItems(menu);
        return;
    }
    if (shown || m_activityItemTexts[0].empty()) return;
    // The close item of full screen stays last: it goes and is added again after these.
    const uint16_t close = m_menuItemIds[kItemClose];
    const uint16_t closeIndex = close == KWS_NO_ITEM ? KWS_NO_ITEM : menu->GetItemIndex(close);
    if (closeIndex != KWS_NO_ITEM) {
        if (closeIndex > 0) menu->RemoveItem(menu->GetItemID(static_cast<uint16_t>(closeIndex - 1)));
        menu->RemoveItem(close);
    }
    menu->AddItem(KOMEditorModule().windowCommandIds[1], nullptr, nullptr);
    size_t n = 0;
    for (size_t item : {kItemCheckActivity, kItemSolveActivity, kItemResetActivity})
        menu->AddItem(m_menuItemIds[item], m_activityItemTexts[n++].c_str(), nullptr);
}

// In full screen the menu ends with a separator and the close item; out of it, both go. The
// change stays in the menu, so it follows the full-screen state from one menu to the next.
void KSASinglePageWindow::UpdateCloseItem(KWSMenuWindow* menu)
{
    const uint16_t close = m_menuItemIds[kItemClose];
    const uint16_t index = close == KWS_NO_ITEM ? KWS_NO_ITEM : menu->GetItemIndex(close);
    if (!m_fullScreen) {
        if (index == KWS_NO_ITEM) return;
        if (index > 0) menu->RemoveItem(menu->GetItemID(static_cast<uint16_t>(index - 1)));
        menu->RemoveItem(close);
        return;
    }
    if (index != KWS_NO_ITEM || close == KWS_NO_ITEM) return;
    KDKPtr<KOSString> text;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->ExpandString(u"%CLOSE%", &text);
    KDKPtr<KGSImage> image;
    KDKGetImage(u"IMAGE_CLOSE", &image);
    menu->AddItem(KOMEditorModule().windowCommandIds[1], nullptr, nullptr);
    menu->AddItem(close, KOMText(text.Get()).c_str(), image.Get());
}

bool KSASinglePageWindow::RunMenuItem(uint16_t command)
{
    if (command == KWS_NO_ITEM) return false;
    for (size_t i = 0; i < m_menuItemIds.size() && i < std::size(kMenuItemCommands); ++i) {
        if (m_menuItemIds[i] != command) continue;
        if (i == KSA_SOLVE_ACTIVITY_ITEM || i == KSA_CHECK_ACTIVITY_ITEM || i == KSA_RESET_ACTIVITY_ITEM) {
            if (!m_regionManager) return true;
            if (i == KSA_SOLVE_ACTIVITY_ITEM) m_regionManager->DisplayAnswers();
            else if (i == KSA_CHECK_ACTIVITY_ITEM) m_regionManager->ShowAnswers();
            else m_regionManager->ResetAnswers();
            Redraw();
            return true;
        }
        if (kMenuItemCommands[i] == 0) return false;
        if (m_manager != nullptr) m_manager->ExecuteCommand(kMenuItemCommands[i], nullptr);
        return true;
    }
    return false;
}
