// KSASinglePageWindow: construction, life cycle, the view interface and the handling of document,
// page and object changes. Drawing and zoom are in KSASinglePageDrawing.cpp, pointer input and
// the selection in KSASinglePageInput.cpp.
#include "KSASinglePageWindow.h"
#include "KSATextObjectEditorWindow.h"

#include <cmath>
#include <new>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectMetadata.h"
#include "KOMPageQueries.h"
#include "KOMPaste.h"
#include "KSASinglePageSupport.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSXML.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

// The named menu items the view's commands and menus refer to, in the order of m_menuItemIds.
constexpr const char16_t* kMenuItemNames[] = {
    u"MENU_ITEM_UNDO",           u"MENU_ITEM_REDO",           u"MENU_ITEM_COPY",
    u"MENU_ITEM_CUT",            u"MENU_ITEM_PASTE",          u"MENU_ITEM_ALIGN_LEFT",
    u"MENU_ITEM_ALIGN_CENTER",   u"MENU_ITEM_ALIGN_RIGHT",    u"MENU_ITEM_ALIGN_TOP",
    u"MENU_ITEM_ALIGN_MIDDLE",   u"MENU_ITEM_ALIGN_BOTTOM",   u"MENU_ITEM_LOCK",
    u"MENU_ITEM_UNLOCK_ALL",     u"MENU_ITEM_FIXED_ASPECT_RATIO", u"MENU_ITEM_NEW_ACTIVITY",
    u"MENU_ITEM_EDIT_ACTIVITY",  u"MENU_ITEM_REFRESH_ACTIVITY", u"MENU_ITEM_SOLVE_ACTIVITY",
    u"MENU_ITEM_CHECK_ACTIVITY", u"MENU_ITEM_RESET_ACTIVITY", u"MENU_ITEM_GROUP",
    u"MENU_ITEM_UNGROUP",        u"MENU_ITEM_FRONT",          u"MENU_ITEM_BACK",
    u"MENU_ITEM_FORWARD",        u"MENU_ITEM_BACKWARD",       u"MENU_ITEM_ACTIONS",
    u"MENU_ITEM_HYPERLINK",      u"MENU_ITEM_CLONE",          u"MENU_ITEM_RECOGNIZE_TEXT",
    u"MENU_ITEM_RECOGNIZE_SHAPES", u"MENU_ITEM_SET_BACKGROUND", u"MENU_ITEM_PAGE_TRANSITION",
    u"MENU_ITEM_GRID",           u"MENU_ITEM_CLOSE",          u"MENU_ITEM_DRAG_COPY",
    u"MENU_ITEM_DRAG_MOVE",
};
constexpr size_t kSetBackgroundItem = 31;
constexpr size_t kPageTransitionItem = 32;
constexpr uint16_t kMenuTop = 0xFFFE;

} // namespace

KSASinglePageWindow* KSASinglePageWindow::Create(KOMDocumentManager* manager, KWSWindow* parent,
                                                 const KSA_SINGLE_PAGE_ARGS& args)
{
    auto* view = new (std::nothrow) KSASinglePageWindow(manager, args);
    if (view != nullptr) view->Construct(parent);
    return view;
}

KSASinglePageWindow::KSASinglePageWindow(KOMDocumentManager* manager, const KSA_SINGLE_PAGE_ARGS& args)
    : m_manager(manager), m_args(args)
{
}

void KSASinglePageWindow::Construct(KWSWindow* parent)
{
    if (KDKObjectFactory.IsValid()) {
        KDKObjectFactory->CreateList(&m_recognitionStrokes);
        KDKObjectFactory->CreateList(&m_recognitionRedoStrokes);
    }
    MarkCacheDirty(true, nullptr);
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateIdentity(&m_viewTransform);

    m_menuItemIds.assign(std::size(kMenuItemNames), 0);
    if (KDKWindowTable.IsValid())
        for (size_t i = 0; i < std::size(kMenuItemNames); ++i)
            m_menuItemIds[i] = KDKWindowTable->GetCommandID(kMenuItemNames[i]);

    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr) m_manager->GetHostWindow(&host);
    if (parent == nullptr) parent = host.Get();

    if (KDKWindowFactory.IsValid()) {
        KSACreateScrollWindow(u"WINDOW_SINGLE_PAGE_SCROLL", 0x1002, parent, &m_scrollWindow);
        KWSWindow* pageParent = m_scrollWindow.IsValid() ? m_scrollWindow.Get() : parent;
        KDKWindowFactory->CreateWindow(u"WINDOW_SINGLE_PAGE", 0, 0, 0, 0, 0x9002, 0, pageParent, &m_pageWindow);
    }
    m_window = m_scrollWindow.Get(); // borrowed by the wrapper for live scrolling

    if (KDKWindowTable.IsValid()) {
        if ((m_args.flags & KSA_VIEW_SIMPLE_MENU) != 0) {
            KDKWindowTable->CreateMenuWindow(u"MENU_SINGLE_PAGE_SIMPLE", 0x10001000, nullptr, &m_selectionMenu);
            m_noSelectionMenu = m_selectionMenu;
        } else {
            KDKWindowTable->CreateMenuWindow(u"MENU_SINGLE_PAGE_SELECTION", 0x10001000, nullptr, &m_selectionMenu);
            KDKWindowTable->CreateMenuWindow(u"MENU_SINGLE_PAGE_NO_SELECTION", 0x10001000, nullptr,
                                             &m_noSelectionMenu);
        }
    }
    TrimNoSelectionMenu();
    // The activity items come back when the menu shows on an activity page.
    if (m_noSelectionMenu.IsValid() && m_noSelectionMenu.Get() != m_selectionMenu.Get())
        TakeActivityItems(m_noSelectionMenu.Get());

    if (m_scrollWindow.IsValid() && m_pageWindow.IsValid()) KSASetScrollContent(m_scrollWindow.Get(), m_pageWindow.Get());
    if (m_pageWindow.IsValid()) m_pageWindow->SetDropEnabled(true);

    KDKGetImage(u"IMAGE_TRASHCAN", &m_trashImage);
    KDKGetImage(u"IMAGE_EDIT_MODE_ON", &m_editModeOnImage);
    KDKGetImage(u"IMAGE_EDIT_MODE_OFF", &m_editModeOffImage);

    OnToolChanged();
    m_regionManager.reset(new (std::nothrow) KSARegionManager(m_manager, this));
    if (m_manager != nullptr) m_manager->AddView(this);
}

void KSASinglePageWindow::TrimNoSelectionMenu()
{
    KWSMenuWindow* menu = m_noSelectionMenu.Get();
    if (menu == nullptr || m_manager == nullptr) return;
    const uint32_t flags = m_manager->GetFlags();
    auto positionOf = [menu](uint16_t id) -> int32_t {
        const uint16_t count = menu->GetChildCount(kMenuTop);
        for (uint16_t i = 0; i < count; ++i)
            if (menu->GetChildItem(kMenuTop, i) == id) return i;
        return -1;
    };
    if ((flags & KOM_DM_INSERT_BACKGROUND) == 0) {
        const uint16_t item = m_menuItemIds[kSetBackgroundItem];
        const int32_t at = positionOf(item);
        if (at > 0) menu->RemoveItem(menu->GetChildItem(kMenuTop, static_cast<uint16_t>(at - 1)));
        if (at >= 0) menu->RemoveItem(item);
    }
    if ((flags & KOM_DM_PAGE_TRANSITIONS) == 0 && positionOf(m_menuItemIds[kPageTransitionItem]) >= 0)
        menu->RemoveItem(m_menuItemIds[kPageTransitionItem]);

    auto isSeparator = [menu](uint16_t id) {
        KDKPtr<KOSString> text;
        return !menu->GetItemText(id, &text) || KOMText(text.Get()).empty();
    };
    bool previousSeparator = true; // a leading separator counts as following one
    for (uint16_t i = 0; i < menu->GetChildCount(kMenuTop);) {
        const uint16_t id = menu->GetChildItem(kMenuTop, i);
        const bool separator = isSeparator(id);
        if (separator && previousSeparator) {
            menu->RemoveItem(id);
            continue;
        }
        previousSeparator = separator;
        ++i;
    }
    const uint16_t count = menu->GetChildCount(kMenuTop);
    if (count > 0) {
        const uint16_t last = menu->GetChildItem(kMenuTop, static_cast<uint16_t>(count - 1));
        if (isSeparator(last)) menu->RemoveItem(last);
    }
}

KSASinglePageWindow::~KSASinglePageWindow()
{
    EndTextEditing(false);
    if (m_manager != nullptr) m_manager->RemoveView(this);
    ReleaseActionsAndClips();
    m_regionManager.reset();
    m_gestureObject.Release();
    if (m_scrollWindow.IsValid() || m_pageWindow.IsValid()) {
        KWSWindow* listened = m_scrollWindow.IsValid() ? m_scrollWindow.Get() : m_pageWindow.Get();
        if (m_listener.IsValid()) listened->RemoveListener(m_listener.Get());
        m_listening = false;
        if (m_pageWindow.IsValid()) m_pageWindow->SetVisible(false);
        if (m_scrollWindow.IsValid()) KSASetScrollContent(m_scrollWindow.Get(), nullptr);
    }
    m_window = nullptr;
    m_selectionMenu.Release();
    m_noSelectionMenu.Release();
    m_pageWindow.Release();
    m_scrollWindow.Release();
    m_viewTransform.Release();
    SetDocument(nullptr);
}

uint32_t KSASinglePageWindow::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KSASinglePageWindow::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

bool KSASinglePageWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOSInterface || *id == IID_KOMView)) {
        AddRef();
        *out = static_cast<KOMView*>(this);
        return true;
    }
    if (id != nullptr && *id == IID_KOMLiveBackgroundView) {
        AddRef();
        *out = static_cast<KOMLiveBackgroundView*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KSASinglePageWindow::GetWindow(KWSWindow** out)
{
    if (out == nullptr) return false;
    *out = m_scrollWindow.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KSASinglePageWindow::GetDocumentManager(KOMDocumentManager** out)
{
    if (out == nullptr) return false;
    *out = m_manager;
    if (m_manager == nullptr) return false;
    m_manager->AddRef();
    return true;
}

uint32_t KSASinglePageWindow::GetEditActionScope(uint32_t action)
{
    if (action <= 6) return 1;
    if (action <= 8) return 2;
    return 0;
}

bool KSASinglePageWindow::IsEditActionEnabled(uint32_t action)
{
    if (!m_selection.IsValid()) return false;
    if (IsTextEditing()) {
        // While text is edited, the edits act on its selected range.
        const bool range = m_textEditor->HasSelection();
        return action == KOM_VIEW_ACTION_NOTHING_SELECTED ? !range : action == KOM_VIEW_ACTION_SOMETHING_SELECTED && range;
    }
    const uint32_t count = m_selection->GetChildCount();
    switch (action) {
    case KOM_VIEW_ACTION_RECOGNIZE_INK:
    case KOM_VIEW_ACTION_RECOGNIZE_SHAPES: {
        const int32_t recognizer = GetRecognizerId(action == KOM_VIEW_ACTION_RECOGNIZE_INK ? 0 : 1);
        KDKPtr<KOMInkRecognitionManager> recognition = KOMEditorModule().recognitionManager;
        if (!recognition.IsValid())
            recognition = KOMRootService<KOMInkRecognitionManager>(IID_KOMInkRecognitionManager);
        return count > 0 && recognizer != -1 && recognition.IsValid() &&
               recognition->CanRecognize(static_cast<uint32_t>(recognizer), m_selection.Get(), 0);
    }
    case KOM_VIEW_ACTION_NOTHING_SELECTED: return count == 0;
    case KOM_VIEW_ACTION_SOMETHING_SELECTED:
    case KOM_VIEW_ACTION_ORDER:
    case KOM_VIEW_ACTION_LOCK:
    case KOM_VIEW_ACTION_FIXED_ASPECT_RATIO: return count > 0;
    case KOM_VIEW_ACTION_ALIGN: return count >= 2;
    case KOM_VIEW_ACTION_GROUP: {
        if (count >= 2) return true;
        if (count != 1) return false;
        KDKPtr<KOMObject> only;
        if (!m_selection->GetChild(0, &only) || only->GetType() != KOM_TYPE_COLLECTION) return false;
        KDKPtr<KOSList> members;
        return CollectObjectsRecursive(only.Get(), &members) && members->GetCount() > 1;
    }
    case KOM_VIEW_ACTION_UNGROUP:
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> child;
            if (m_selection->GetChild(i, &child) && child->GetType() == KOM_TYPE_GROUP && IsSelectable(child.Get()))
                return true;
        }
        return false;
    case KOM_VIEW_ACTION_OBJECT_ACTIONS: {
        if (count != 1) return false;
        KDKPtr<KOMObject> only;
        return m_selection->GetChild(0, &only) && only->GetType() != KOM_TYPE_MULTIMEDIA;
    }
    case KOM_VIEW_ACTION_UNLOCK_ALL: {
        if (!m_layer.IsValid()) return false;
        for (uint32_t i = 0; i < m_layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (m_layer->GetChild(i, &child) && IsObjectLocked(child.Get())) return true;
        }
        return false;
    }
    default: return false;
    }
}

bool KSASinglePageWindow::GetSelection(KOMObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSObject> copy;
    if (!m_selection.IsValid() || !m_selection->Clone(&copy) || !copy.IsValid()) return false;
    *out = static_cast<KOMObject*>(copy.Get()); // a selection's copy is a selection
    (*out)->AddRef();
    return true;
}

void KSASinglePageWindow::ClearSelection()
{
    if (!m_selection.IsValid()) return;
    m_selection->DeselectAll();
    InvalidateSelection();
}

void KSASinglePageWindow::SetActive(bool active)
{
    if (!active) EndTextEditing(false);
}

void KSASinglePageWindow::OnFocusChanged(KWSWindow* window)
{
    if (window == nullptr) return;
    if (m_scrollWindow.IsValid() && window->GetID() == m_scrollWindow->GetID()) {
        // Handing the focus on makes the scroll window lose it, which is reported while it still
        // has it: the guard keeps that report from handing the focus on again.
        if (!m_passingFocus && m_scrollWindow->HasFocus() && m_pageWindow.IsValid() && !m_pageWindow->HasFocus()) {
            m_passingFocus = true;
            m_pageWindow->SetFocus();
            m_passingFocus = false;
        }
        return;
    }
    if (!IsPageWindow(window)) return;
    const bool focused = m_pageWindow->HasFocus();
    if (!focused && m_leftDown) OnMouseUp(m_pageWindow.Get(), KWS_KEY_LEFT_BUTTON, m_lastLeftX, m_lastLeftY, m_lastLeftTime);
    if (focused) {
        if (GetCurrentToolId() == KOM_TOOL_SELECTION) {
            BeginSelectionUpdate();
            EndSelectionUpdate(false);
        }
        UpdatePasteCommandState();
    }
}

void KSASinglePageWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (window == nullptr || !IsTextEditing()) return;
    const bool scroll = m_scrollWindow.IsValid() && window->GetID() == m_scrollWindow->GetID();
    if ((scroll || IsPageWindow(window)) && !window->IsVisible()) EndTextEditing(false);
}

void KSASinglePageWindow::OnRangeTrack(KWSWindow* window, int32_t position)
{
    if (window == nullptr) return;
    for (uint32_t which : {KWS_SCROLL_BAR_VERTICAL, KDK_SCROLL_BAR_HORIZONTAL}) {
        KDKPtr<KWSRangeWindow> bar = KSAScrollBar(m_scrollWindow.Get(), which);
        if (!bar.IsValid() || bar->GetID() != window->GetID()) continue;
        if (bar->IsVisible()) bar->SetRangePosition(position);
        return;
    }
}

void KSASinglePageWindow::SaveViewState()
{
    const KOS_POINTF scroll = KSAScrollBarPositions(m_scrollWindow.Get(), -1);
    m_savedScrollX = static_cast<int32_t>(scroll.x);
    m_savedScrollY = static_cast<int32_t>(scroll.y);
    m_savedFitToWindow = m_fitToWindow;
    m_savedZoom = m_zoom;
}

void KSASinglePageWindow::RestoreViewState()
{
    m_fitToWindow = m_savedFitToWindow;
    if (!m_fitToWindow) m_zoom = m_savedZoom;
    Relayout();
    if (!m_fitToWindow) KSASetScrollBarPositions(m_scrollWindow.Get(), m_savedScrollX, m_savedScrollY);
    UpdateZoomCommandStates();
}

void KSASinglePageWindow::SetFullScreen(uint32_t on)
{
    if (on == 1) {
        SaveViewState();
        m_fullScreen = true;
    } else if (on == 0) {
        m_fullScreen = false;
        RestoreViewState();
    }
}

void KSASinglePageWindow::FitToWindow()
{
    m_fitToWindow = true;
    Relayout();
    UpdateZoomCommandStates();
}

void KSASinglePageWindow::ReleasePendingInsert()
{
    m_insertPending = false;
    m_pendingPen.Release();
    m_pendingCursor.Release();
}

void KSASinglePageWindow::SetPendingInsert(KOMObjectPen* pen, KGSImage* cursor, const KOS_POINTF* hotSpot)
{
    ReleasePendingInsert();
    if (pen != nullptr) {
        m_insertPending = true;
        m_pendingPen = pen;
        if (cursor != nullptr) {
            KDKPtr<KOSObject> copy;
            if (cursor->Clone(&copy) && copy.IsValid()) m_pendingCursor = KOMQuery<KGSImage>(copy.Get(), IID_KGSImage);
        }
        m_pendingHotSpot = hotSpot != nullptr ? *hotSpot : KOS_POINTF{0, 0};
    }
    OnToolChanged();
}

// ---- Document, page and object changes ---------------------------------------------------------

void KSASinglePageWindow::SetDocument(KOMDocumentObject* document)
{
    m_document.Release();
    m_selection.Release();
    m_page.Release();
    m_layer.Release();
    KOMEditorState& state = KOMEditorModule();
    if (document != nullptr) {
        m_document = document;
        if (m_regionManager) m_regionManager->SetDocument(document);
        if (state.objectFactory.IsValid())
            state.objectFactory->CreateSelection(m_args.handleSize, m_args.selectionColorA, m_args.selectionColorB,
                                                 m_args.selectionColorC, m_args.selectionColorD, document,
                                                 &m_selection);
    }
    KWSWindow* listened = m_scrollWindow.IsValid() ? m_scrollWindow.Get() : m_pageWindow.Get();
    if (listened != nullptr && m_listener.IsValid()) {
        if (document == nullptr && m_listening) {
            listened->RemoveListener(m_listener.Get());
            m_listening = false;
        } else if (document != nullptr && !m_listening) {
            m_listening = listened->AddListener(m_listener.Get());
        }
    }
    if (document != nullptr) {
        KDKPtr<KOMPageObject> page;
        document->GetCurrentPage(&page);
        SetCurrentPage(document, page.Get());
    }
}

void KSASinglePageWindow::SetCurrentPage(KOMDocumentObject*, KOMPageObject* page)
{
    if (page != m_page.Get()) EndTextEditing(false);
    ClearRecognitionStrokes();
    m_previousPageIndex = -1;
    if (m_page.IsValid() && page != nullptr && page != m_page.Get() && m_document.IsValid())
        m_previousPageIndex = m_document->GetChildIndex(m_page.Get());
    if (page == m_page.Get()) return;
    if (m_page.IsValid()) {
        StopAnimationSet(-1, true);
        ForgetClipPlayers(m_page.Get());
        m_soundPlayers.clear();
        if (m_leftDown && m_pageWindow.IsValid())
            OnMouseUp(m_pageWindow.Get(), KWS_KEY_LEFT_BUTTON, m_lastLeftX, m_lastLeftY, m_lastLeftTime);
        if (m_selection.IsValid()) {
            BeginSelectionUpdate();
            SetSelection(nullptr, nullptr);
            EndSelectionUpdate(false);
        }
        if (m_regionManager) m_regionManager->Reset();
        m_page.Release();
    }
    if (page != nullptr) {
        m_page = page;
        page->GetBoundingRect(&m_pageBounds);
        KDKPtr<KOMLayerObject> layer;
        page->GetCurrentLayer(&layer);
        SetCurrentLayer(page, layer.Get());
        Relayout();
        if (m_regionManager) m_regionManager->Refresh();
        RefreshMultimediaObjects(page);
        PlayAnimationSet(page, 1);
    }
}

void KSASinglePageWindow::OnRegionsChanged()
{
    if (m_regionManager) m_regionManager->Refresh();
}

void KSASinglePageWindow::SetCurrentLayer(KOMPageObject*, KOMLayerObject* layer) { m_layer = layer; }

void KSASinglePageWindow::OnLayerChanged(KOMPageObject*, KOMLayerObject*)
{
    if (IsScrollWindowVisible()) RedrawAll();
}

void KSASinglePageWindow::OnObjectChanged(KOMObject* object)
{
    if (object == nullptr) return;
    if (object == static_cast<KOMObject*>(m_page.Get())) {
        m_page->GetBoundingRect(&m_pageBounds);
        Relayout();
        return;
    }
    if (!m_pageWindow.IsValid() || !m_pageWindow->HasFocus()) RedrawAll();
}

void KSASinglePageWindow::OnObjectStyleChanged(KOMObject* object, uint32_t)
{
    if (!IsScrollWindowVisible() || object == nullptr) return;
    InvalidateSelection();
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidateArea(bounds.left, bounds.top, bounds.right, bounds.bottom);
}

void KSASinglePageWindow::OnObjectAdded(KOMObject*, KOMObject* object)
{
    if (object == nullptr) return;
    RefreshMultimediaObjects(object);
    if (!IsScrollWindowVisible()) return;
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
    const uint32_t type = object->GetType();
    if ((type == KOM_TYPE_IMAGE || type == KOM_TYPE_TEXT) && m_regionManager) m_regionManager->Refresh();
}

void KSASinglePageWindow::OnObjectRemoved(KOMObject*, KOMObject* object)
{
    if (object == nullptr) return;
    ForgetClipPlayers(object);
    if (!IsScrollWindowVisible()) return;
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
    const uint32_t type = object->GetType();
    if ((type == KOM_TYPE_IMAGE || type == KOM_TYPE_TEXT) && m_regionManager) m_regionManager->Refresh();
}

void KSASinglePageWindow::OnObjectReordered(KOMObject*, KOMObject*)
{
    if (!IsScrollWindowVisible() || !m_page.IsValid()) return;
    KOSRECT bounds{};
    m_page->GetBoundingRect(&bounds);
    InvalidatePageRect(bounds);
}

void KSASinglePageWindow::OnSelectionChanged(KOMSelectionObject* selection)
{
    if (!IsScrollWindowVisible() || selection == nullptr || selection != m_selection.Get()) return;
    InvalidateSelection();
    UpdateEditCommandStates();
}

void KSASinglePageWindow::OnToolChanged()
{
    EndTextEditing(false);
    // A clip is active only under the selection tool: another tool gets the keys back.
    if (GetCurrentToolId() != KOM_TOOL_SELECTION) DeactivateClip();
    ChooseCursor(ToPage(m_lastLeftX, m_lastLeftY).x, ToPage(m_lastLeftX, m_lastLeftY).y);
    if (m_document.IsValid() && m_selection.IsValid()) {
        const uint32_t tool = GetCurrentToolId();
        if (tool == KOM_TOOL_SELECTION)
            m_selection->SetHandleMode(KOM_HANDLE_DEFAULT);
        else if (tool == KOM_TOOL_ZOOM_IN || tool == KOM_TOOL_ZOOM_OUT)
            m_selection->SetHandleMode(0x1000011);
        else
            m_selection->DeselectAll();
        FlushRedraw(false);
    }
    if ((GetCurrentToolId() & 0x800000) == 0) ClearRecognitionStrokes();
}

void KSASinglePageWindow::OnToolOptionsChanged()
{
    if ((GetCurrentToolId() & 0x800000) != 0) ClearRecognitionStrokes();
}

void KSASinglePageWindow::OnToolPropertiesChanged(KOMObject*, uint32_t bits)
{
    if (!m_document.IsValid()) return;
    KOMEditorTools* tools = KOMEditorModule().editorTools.Get();
    if (GetCurrentToolId() == KOM_TOOL_SELECTION && tools != nullptr && m_selection.IsValid()) {
        const uint32_t valid = tools->GetValidProperties();
        auto applies = [bits, valid](uint32_t bit) { return (bits & bit) != 0 && (valid & bit) != 0; };
        if (applies(KOM_PROPERTY_FILL_COLOR)) m_selection->SetFillColor(tools->GetFillColor());
        if (applies(KOM_PROPERTY_LINE_ENDS)) m_selection->SetLineCaps(tools->GetLineEnds());
        if (applies(KOM_PROPERTY_LINE_COLOR)) m_selection->SetLineColor(tools->GetLineColor());
        if (applies(KOM_PROPERTY_LINE_STYLE)) m_selection->SetLineStyle(tools->GetLineStyle());
        if (applies(KOM_PROPERTY_LINE_WIDTH)) m_selection->SetLineWidth(tools->GetLineWidth());
        if (applies(KOM_PROPERTY_TRANSPARENCY)) m_selection->SetTransparency(tools->GetTransparency());
    }
    FlushRedraw(false);
}

// ---- Commands -----------------------------------------------------------------------------------

void KSASinglePageWindow::CloseCommandStates(const uint32_t* commands, uint32_t count)
{
    if (m_manager != nullptr) m_manager->UpdateCommandStates(commands, count);
}

void KSASinglePageWindow::UpdateEditCommandStates()
{
    static constexpr uint32_t kCommands[] = {
        KOM_COMMAND_COPY,        KOM_COMMAND_CUT,          KOM_COMMAND_DELETE,         KOM_COMMAND_SELECT_ALL,
        KOM_COMMAND_ALIGN_LEFT,  KOM_COMMAND_ALIGN_CENTER, KOM_COMMAND_ALIGN_RIGHT,    KOM_COMMAND_ALIGN_TOP,
        KOM_COMMAND_ALIGN_MIDDLE, KOM_COMMAND_ALIGN_BOTTOM, KOM_COMMAND_LOCK,          KOM_COMMAND_UNLOCK_ALL,
        KOM_COMMAND_FIXED_ASPECT_RATIO, KOM_COMMAND_GROUP, KOM_COMMAND_UNGROUP,        KOM_COMMAND_FRONT,
        KOM_COMMAND_BACK,        KOM_COMMAND_FORWARD,      KOM_COMMAND_BACKWARD,       KOM_COMMAND_PAGE_NEW,
        KOM_COMMAND_PAGE_COPY,   KOM_COMMAND_PAGE_NEW_ACTIVITY, 0x2003,                0x2004,
        KOM_COMMAND_ACTIONS,     KOM_COMMAND_HYPERLINK,    KOM_COMMAND_CLONE,          KOM_COMMAND_RECOGNIZE_INK,
        KOM_COMMAND_RECOGNIZE_SHAPE,
    };
    CloseCommandStates(kCommands, static_cast<uint32_t>(std::size(kCommands)));
}

void KSASinglePageWindow::UpdatePasteCommandState()
{
    static constexpr uint32_t kCommands[] = {KOM_COMMAND_PASTE};
    CloseCommandStates(kCommands, 1);
}

void KSASinglePageWindow::UpdateZoomCommandStates()
{
    static constexpr uint32_t kCommands[] = {KOM_COMMAND_ZOOM_IN, KOM_COMMAND_ZOOM_OUT, KOM_COMMAND_ZOOM_FULL};
    CloseCommandStates(kCommands, static_cast<uint32_t>(std::size(kCommands)));
}

// ---- Activity regions ----------------------------------------------------------------------------

void KSASinglePageWindow::ShowActivityMenu()
{
    if (!KDKWindowTable.IsValid() || !m_pageWindow.IsValid()) return;
    m_activityMenu.Release();
    if (!KDKWindowTable->CreateMenuWindow(u"MENU_ACTIVITY", 0x10001000, m_scrollWindow.Get(), &m_activityMenu) ||
        !m_activityMenu.IsValid())
        return;
    KDKPtr<KWSMenuWindow> menu = m_activityMenu;
    // Checking is offered only to an activity that gives its feedback when asked.
    bool delayed = false;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOSObject> data;
    if (m_document.IsValid() && m_document->GetCurrentPage(&page) && page->GetMetaData(u"SAVED_ACTIVITY_DATA", &data)) {
        KDKPtr<KOSXMLElement> element = KOMQuery<KOSXMLElement>(data.Get(), IID_KOSXMLElement);
        KDKPtr<KOSString> feedback;
        delayed = element.IsValid() && element->GetAttribute(u"FEEDBACK", &feedback) &&
                  KOMText(feedback.Get()) == u"DELAYED";
    }
    menu->SetItemEnabled(m_menuItemIds[KSA_CHECK_ACTIVITY_ITEM], delayed);
    m_pageWindow->ShowPopupMenu(menu.Get(), m_lastLeftX, m_lastLeftY);
    m_activityMenu.Release();
}

// ---- Insertion ----------------------------------------------------------------------------------

void KSASinglePageWindow::InsertObject(KOMObject* object, uint32_t flags)
{
    if (object == nullptr || m_manager == nullptr) return;
    EndTextEditing(false);
    const uint32_t managerFlags = m_manager->GetFlags();
    if ((flags & KOM_INSERT_AS_BACKGROUND) != 0) {
        if ((managerFlags & KOM_DM_INSERT_BACKGROUND) != 0) InsertAsBackground(object);
        return;
    }
    const uint32_t type = object->GetType();
    if (type == KOM_TYPE_PAGE) {
        KDKPtr<KOMPageObject> current;
        if ((managerFlags & KOM_DM_INSERT_PAGES) == 0 || !m_document.IsValid() || !m_document->GetCurrentPage(&current))
            return;
        auto* page = static_cast<KOMPageObject*>(object);
        const bool replace = (flags & KOM_INSERT_REPLACE_BLANK_PAGE) != 0 && IsPageBlank(current.Get());
        const int32_t index = m_document->GetChildIndex(current.Get());
        if (replace) m_document->BeginUndoGroup();
        page->SetCurrentLayerAt(0);
        m_document->InsertPage(static_cast<uint32_t>(index + 1), page);
        if (replace) m_document->RemovePageAt(static_cast<uint32_t>(index));
        m_document->SetCurrentPage(page);
        if (replace) m_document->EndUndoGroup(0);
        return;
    }
    if (type == KOM_TYPE_DOCUMENT) {
        auto* source = static_cast<KOMDocumentObject*>(object);
        if ((managerFlags & KOM_DM_INSERT_DOCUMENTS) == 0 || !m_document.IsValid() || source->GetChildCount() == 0)
            return;
        // The pages belong to the inserted document; each is taken out of it before it goes in, as
        // a container refuses an object that still has a parent.
        std::vector<KDKPtr<KOMPageObject>> pages;
        for (uint32_t i = 0; i < source->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (source->GetChild(i, &child) && child->GetType() == KOM_TYPE_PAGE)
                pages.emplace_back(static_cast<KOMPageObject*>(child.Get()));
        }
        m_document->BeginUndoGroup();
        int32_t at = m_document->GetCurrentPageIndex() + 1;
        const uint32_t first = static_cast<uint32_t>(at);
        while (source->GetChildCount() > 0) source->RemovePageAt(source->GetChildCount() - 1);
        for (const KDKPtr<KOMPageObject>& page : pages) {
            page->SetCurrentLayerAt(0);
            m_document->InsertPage(static_cast<uint32_t>(at++), page.Get());
        }
        m_document->SetCurrentPageAt(first);
        MergeAttachmentLists(m_document.Get(), source);
        m_document->EndUndoGroup(0);
        return;
    }
    KDKPtr<KOMPageObject> current;
    if (m_document.IsValid()) m_document->GetCurrentPage(&current);
    FitObjectToPage(current.Get(), object, true);
    InsertOnLayer(object);
}

void KSASinglePageWindow::InsertAsBackground(KOMObject* object)
{
    if (object == nullptr || !m_page.IsValid()) return;
    if (object->GetType() == KOM_TYPE_PAGE)
        CopyPageProperties(m_page.Get(), static_cast<KOMPageObject*>(object), 0x6E);
    else
        m_page->SetBackground(object, KOM_BACKGROUND_PLACE);
}

void KSASinglePageWindow::InsertOnLayer(KOMObject* object)
{
    if (object == nullptr || !m_layer.IsValid()) return;
    m_layer->AddObject(object);
    SelectOnly(object);
    KDKPtr<KWSWindow> host;
    if (m_manager != nullptr && m_manager->GetHostWindow(&host) &&
        (!host->IsVisible() || host->GetShowState() == KWS_SHOW_MINIMIZED))
        RedrawAll();
    else
        FlushRedraw(false);
}

// ---- Small helpers ------------------------------------------------------------------------------

bool KSASinglePageWindow::IsPageWindow(KWSWindow* window) const
{
    return window != nullptr && m_pageWindow.IsValid() && window->GetID() == m_pageWindow->GetID();
}

bool KSASinglePageWindow::IsScrollWindowVisible()
{
    if (m_scrollWindow.IsValid()) return m_scrollWindow->IsVisible();
    return m_pageWindow.IsValid() && m_pageWindow->IsVisible();
}

bool KSASinglePageWindow::KeyDown(uint8_t key)
{
    if (m_keyState != nullptr) return m_keyState(key);
    return KDKWindowSystem.IsValid() && (KDKWindowSystem->GetKeyState(key) & 1) != 0;
}
