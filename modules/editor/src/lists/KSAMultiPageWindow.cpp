#include "KSAMultiPageWindow.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectMetadata.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKString.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr const char16_t* kPageListCommandNames[6] = {
    u"MENU_ITEM_COPY",       u"MENU_ITEM_CUT",           u"MENU_ITEM_PASTE",
    u"MENU_ITEM_NEW_PAGE",   u"MENU_ITEM_SET_BACKGROUND", u"MENU_ITEM_PAGE_TRANSITION",
};
constexpr uint32_t kPageListPaste = 0x1002;
constexpr uint32_t kPageListActivePage = 0xD000;
constexpr float kPageListNearZero = 0.0001f;

// The page an object lies on (itself included), or null.
KDKPtr<KOMPageObject> PageListPageOf(KOMObject* object)
{
    KDKPtr<KOMObject> at(object);
    while (at.IsValid()) {
        if (at->GetType() == KOM_TYPE_PAGE) return KOMQuery<KOMPageObject>(at.Get(), IID_KOMPageObject);
        KDKPtr<KOMObject> parent;
        if (!at->GetParent(&parent)) break;
        at = parent;
    }
    return {};
}

} // namespace

KSAMultiPageWindow* KSAMultiPageWindow::Create(KOMDocumentManager* manager, KWSWindow* parent, uint32_t flags,
                                               const KSA_PAGE_LIST_COLOURS& colours)
{
    auto* view = new (std::nothrow) KSAMultiPageWindow(manager, flags, colours);
    if (view != nullptr) view->Construct(parent);
    return view;
}

KSAMultiPageWindow::KSAMultiPageWindow(KOMDocumentManager* manager, uint32_t flags, const KSA_PAGE_LIST_COLOURS& colours)
    : m_flags(flags), m_manager(manager), m_colours(colours)
{
}

void KSAMultiPageWindow::Construct(KWSWindow* parent)
{
    KDKPtr<KWSWindow> host(parent);
    if (!host.IsValid() && m_manager != nullptr) m_manager->GetHostWindow(&host);
    if (KDKWindowFactory.IsValid())
        KDKWindowFactory->CreateVirtualScrollWindow(u"WINDOW_MULTI_PAGE_SCROLL", 0, 0, 0, 0, 0x9002, 0, host.Get(), 0,
                                                    0, &m_window);
    if (KDKWindowTable.IsValid()) {
        KDKWindowTable->CreateMenuWindow(u"MENU_MULTI_PAGE_SELECTION", 0x10001000, nullptr, &m_menuSelection);
        KDKWindowTable->CreateMenuWindow(u"MENU_MULTI_PAGE_NO_SELECTION", 0x10001000, nullptr, &m_menuNoSelection);
    }
    if (m_window != nullptr) {
        KDKPtr<KWSRangeWindow> bar;
        if (m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar) && bar.IsValid()) {
            UpdateThumbnailSize();
            bar->SetLineSize(m_thumbnailSize + 40);
        }
        m_window->SetDropEnabled(true);
    }
    KOMObjectViewFactory* factory = KOMEditorModule().viewFactory.Get();
    if (factory != nullptr)
        factory->CreateSelectionManager(this, m_window, this, IsFitMode() ? m_flags | KOM_LIST_VERTICAL : m_flags, 20,
                                        20, 4, 4, 10, 20, 1, 0, m_colours.selectionFill, m_colours.selectionLine,
                                        m_colours.inactiveFill, m_colours.inactiveLine, &m_selection);
    if (KDKWindowTable.IsValid())
        for (size_t i = 0; i < 6; ++i) m_commandIds[i] = KDKWindowTable->GetCommandID(kPageListCommandNames[i]);
    if (m_manager != nullptr) m_manager->AddView(this);
}

KSAMultiPageWindow::~KSAMultiPageWindow()
{
    if (m_manager != nullptr) m_manager->RemoveView(this);
    m_selection.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
    m_menuSelection.Release();
    m_menuNoSelection.Release();
    m_document.Release();
}

bool KSAMultiPageWindow::IsOwnWindow(KWSWindow* window)
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

// ---- KOMView ----

bool KSAMultiPageWindow::GetWindow(KWSWindow** out)
{
    if (out == nullptr) return false;
    *out = m_window;
    if (m_window == nullptr) return false;
    m_window->AddRef();
    return true;
}

bool KSAMultiPageWindow::GetDocumentManager(KOMDocumentManager** out)
{
    if (out == nullptr) return false;
    *out = m_manager;
    if (m_manager == nullptr) return false;
    m_manager->AddRef();
    return true;
}

bool KSAMultiPageWindow::GetSelection(KOMObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOMObjectFactory* factory = KOMEditorModule().objectFactory.Get();
    KDKPtr<KOMSelectionObject> selection;
    if (factory == nullptr || !factory->CreateSelection(0, 0, 0, 0, 0, nullptr, &selection) || !selection.IsValid()) return false;
    KOMForEach(GetSelectedPages().Get(), [&](KOSInterface* item) {
        if (KDKPtr<KOMObject> page = KOMQuery<KOMObject>(item, IID_KOMObject); page.IsValid())
            selection->SelectObject(page.Get());
    });
    *out = selection.Get();
    selection->AddRef();
    return true;
}

void KSAMultiPageWindow::SetDocument(KOMDocumentObject* document)
{
    m_document = document;
    if (m_window == nullptr || !m_listener.IsValid()) return;
    if (document == nullptr) {
        m_window->RemoveListener(m_listener.Get());
        return;
    }
    if (!m_window->HasListener(m_listener.Get())) m_window->AddListener(m_listener.Get());
    OnClientSizeChanged(m_window);
    OnVisibilityChanged(m_window);
    Redraw();
}

void KSAMultiPageWindow::Redraw()
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KSAMultiPageWindow::OnObjectChanged(KOMObject* object)
{
    if (object != nullptr && !object->IsAnimating()) RefreshIfVisible(object);
}

void KSAMultiPageWindow::OnObjectMetaDataChanged(KOMObject* object, const char16_t* name)
{
    if (object == nullptr || m_window == nullptr || !m_window->IsVisible()) return;
    const bool clipProperty = object->GetType() == KOM_TYPE_MULTIMEDIA && name != nullptr &&
                              std::u16string_view(name).find(u"MM_") != std::u16string_view::npos;
    if (clipProperty && !IsPropertySerialized(object, name)) return;
    RefreshPageOf(object);
}

void KSAMultiPageWindow::RefreshIfVisible(KOMObject* object)
{
    if (m_window != nullptr && m_window->IsVisible()) RefreshPageOf(object);
}

void KSAMultiPageWindow::OnLayerChanged(KOMPageObject* page, KOMLayerObject*) { RefreshIfVisible(page); }

void KSAMultiPageWindow::RefreshPageOf(KOMObject* object)
{
    KDKPtr<KOMPageObject> page = PageListPageOf(object);
    if (!page.IsValid() || !m_document.IsValid()) return;
    const int32_t index = m_document->GetChildIndex(page.Get());
    if (index < 0 || static_cast<uint32_t>(index) >= m_items.size()) return;
    const KSA_PAGE_INFO& item = m_items[static_cast<size_t>(index)];
    KOSRECT visible{};
    GetVisibleRect(&visible, m_window);
    const KOSRECT rect{item.left, item.top, item.right, item.bottom};
    if (!KDKRectsIntersect(rect, visible)) return;
    const float area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    m_window->Redraw(1, area);
}

void KSAMultiPageWindow::OnObjectAdded(KOMObject* container, KOMObject*)
{
    if (container != nullptr && m_document.IsValid() && container == static_cast<KOMObject*>(m_document.Get())) {
        Layout();
        Redraw();
        return;
    }
    RefreshIfVisible(container);
}

void KSAMultiPageWindow::OnObjectRemoved(KOMObject* container, KOMObject* object)
{
    if (container == nullptr || !m_document.IsValid() || container != static_cast<KOMObject*>(m_document.Get())) {
        RefreshIfVisible(container);
        return;
    }
    // Keep the remaining selected pages selected at their new indexes.
    std::vector<bool> selected(m_items.size(), false);
    for (size_t i = 0; i < m_items.size(); ++i)
        selected[i] = m_selection.IsValid() && m_selection->IsItemSelected(static_cast<uint32_t>(i));
    const uint32_t removedId = object != nullptr ? object->GetId() : 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].pageId != removedId) continue;
        selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    Layout();
    if (m_selection.IsValid()) {
        m_selection->ClearSelection();
        for (size_t i = 0; i < selected.size() && i < m_items.size(); ++i)
            if (selected[i]) m_selection->SelectItem(static_cast<uint32_t>(i));
    }
    OnSelectionCommitted();
    Redraw();
}

void KSAMultiPageWindow::SelectCurrentPage()
{
    if (!m_selection.IsValid() || !m_document.IsValid()) return;
    m_selection->ClearSelection();
    const int32_t current = m_document->GetCurrentPageIndex();
    if (current >= 0) m_selection->SelectItem(static_cast<uint32_t>(current));
    OnSelectionCommitted();
}

void KSAMultiPageWindow::SetCurrentPage(KOMDocumentObject*, KOMPageObject*)
{
    if (!IsFitMode() || m_window == nullptr || !m_window->IsVisible()) return;
    if (!m_committing) {
        SelectCurrentPage();
        ScrollToSelectedItems();
        RequestRepaint();
    }
    KDKPtr<KCSDevice> device;
    if (m_manager != nullptr && m_manager->GetConnectedDevice(&device) && device.IsValid() && device->IsConnected())
        m_manager->RemoveViewGraphics(this);
}

void KSAMultiPageWindow::SetActive(bool active)
{
    if (IsFitMode() || !m_document.IsValid() || !m_selection.IsValid()) return;
    if (!active) {
        const uint32_t count = m_selection->GetSelectedCount();
        uint32_t index = count > 0 ? static_cast<uint32_t>(m_selection->GetSelectedItem(count - 1))
                                   : m_selection->GetInsertPoint();
        const uint32_t pages = m_document->GetChildCount();
        if (pages == 0) return;
        if (index >= pages) index = pages - 1;
        m_document->SetCurrentPageAt(index);
    } else {
        m_selection->SetInsertPoint(static_cast<uint32_t>(m_document->GetCurrentPageIndex() + 1));
    }
}

// ---- layout ----

void KSAMultiPageWindow::UpdateThumbnailSize()
{
    if (!IsFitMode() || !m_document.IsValid()) {
        m_thumbnailSize = 100;
        return;
    }
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetSize(&width, &height);
    if (m_thumbnailSize != -1 || width <= 40) return;
    m_thumbnailSize = static_cast<int32_t>(width) - 40;
    const uint32_t pages = m_document->GetChildCount();
    const auto needed = static_cast<uint32_t>((m_thumbnailSize + 40) * static_cast<int64_t>(pages) + 20);
    if (needed > static_cast<uint32_t>(static_cast<int32_t>(height))) {
        float bar = 0;
        if (KDKWindowSystem.IsValid()) bar = static_cast<float>(KDKWindowSystem->GetSystemSize(3).x);
        m_thumbnailSize = static_cast<int32_t>(width - bar) - 40;
    }
}

void KSAMultiPageWindow::Layout()
{
    m_thumbnailSize = -1;
    UpdateThumbnailSize();
    const auto t = static_cast<float>(m_thumbnailSize);
    const uint32_t n = m_document.IsValid() ? m_document->GetChildCount() : 0;
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    m_rows = 0;
    m_columns = 0;
    if (std::fabs(width) < kPageListNearZero || std::fabs(height) < kPageListNearZero) return;
    // At least one column and one row, whatever the window's size: a narrow window lists one page
    // a row instead of none.
    const auto pitchAcross = static_cast<int32_t>(t + 20);
    const auto pitchDown = static_cast<int32_t>(t + 40);
    if ((m_flags & KSA_PAGE_LIST_ROWS_FROM_HEIGHT) == 0) {
        m_columns = 1;
        if (width > 20 && pitchAcross > 0)
            m_columns = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<int32_t>(width) - 20) /
                                                  static_cast<uint32_t>(pitchAcross));
        m_rows = static_cast<uint32_t>(std::ceil(static_cast<float>(n) / static_cast<float>(m_columns)));
    } else {
        m_rows = 1;
        if (height > 20 && pitchDown > 0)
            m_rows = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<int32_t>(height) - 20) /
                                               static_cast<uint32_t>(pitchDown));
        m_columns = static_cast<uint32_t>(std::ceil(static_cast<float>(n) / static_cast<float>(m_rows)));
    }
    if (m_window != nullptr)
        m_window->SetVirtualSize((t + 20) * static_cast<float>(m_columns) + 20.0f,
                                 (t + 40) * static_cast<float>(m_rows) + 20.0f);
    m_items.clear();
    uint32_t column = 0, row = 0;
    for (uint32_t i = 0; i < n; ++i) {
        KDKPtr<KOMObject> page;
        m_document->GetChild(i, &page);
        const float left = (t + 20) * static_cast<float>(column) + 20.0f;
        const float top = (t + 40) * static_cast<float>(row) + 20.0f;
        m_items.push_back({left, top, left + t, top + t, page.IsValid() ? page->GetId() : 0});
        if (++column >= m_columns) {
            column = 0;
            ++row;
        }
    }
}

KOSRECT* KSAMultiPageWindow::GetItemBounds(KOSRECT* out, uint32_t index)
{
    if (out == nullptr) return out;
    *out = KOSRECT{};
    if (index < m_items.size()) {
        const KSA_PAGE_INFO& item = m_items[index];
        *out = KOSRECT{item.left, item.top, item.right, item.bottom};
    }
    return out;
}

// ---- painting ----

void KSAMultiPageWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, m_colours.background);
    DrawPages(graphics, update);
    if (m_selection.IsValid()) m_selection->Draw(graphics);
}

void KSAMultiPageWindow::DrawPages(KGSGraphics* graphics, KOSRECT update)
{
    if (!m_document.IsValid() || m_window == nullptr) return;
    KOSRECT visible{};
    GetVisibleRect(&visible, m_window);
    KOSRECT clip{};
    KDKIntersectRect(&clip, visible, update);
    const KDKString font = KDKGetDefaultFontName();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const KSA_PAGE_INFO& item = m_items[i];
        if (!KDKRectsIntersect(KOSRECT{item.left, item.top, item.right, item.bottom}, clip)) continue;
        KDKPtr<KOMObject> child;
        if (!m_document->GetChild(static_cast<uint32_t>(i), &child)) continue;
        KDKPtr<KOMPageObject> page = KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject);
        if (!page.IsValid()) continue;
        KOSRECT frame{};
        KDKInflateRect(&frame, KOSRECT{item.left, item.top, item.right, item.bottom}, 1.0f, 1.0f);
        graphics->DrawRectangle(frame.left, frame.top, frame.right, frame.bottom, m_colours.frame, 1.0f, 0, 0, true);
        DrawPageThumbnail(graphics, page.Get(), item);
        std::u16string text;
        for (char c : std::to_string(m_document->GetChildIndex(page.Get()) + 1)) text.push_back(static_cast<char16_t>(c));
        graphics->DrawText(text.c_str(), frame.left, frame.bottom, frame.right, item.bottom + 20.0f, font.GetBuffer(),
                           10.0f, 1, 0, 0x24, m_colours.number);
    }
}

void KSAMultiPageWindow::DrawPageThumbnail(KGSGraphics* graphics, KOMPageObject* page, const KSA_PAGE_INFO& item)
{
    KDKPtr<KOSTransform> kept;
    graphics->GetTransform(&kept);
    KOSRECT bounds{};
    GetObjectUntransformedBounds(&bounds, page);
    const KOSRECT target{item.left, item.top, item.right, item.bottom};
    KDKPtr<KOSTransform> transform;
    transform.Attach(FitRectKeepingAspect(&bounds, &target));
    if (!transform.IsValid()) return;
    if (kept.IsValid()) transform->Multiply(kept.Get());
    // Objects reaching past their page (a long text) are cut at the page's thumbnail, never drawn
    // over the thumbnails around it: the clip is the page's square on the window, intersected
    // with the clip of the paint.
    KOS_POINTF pageCorners[2] = {{bounds.left, bounds.top}, {bounds.right, bounds.bottom}};
    transform->TransformPoint(&pageCorners[0]);
    transform->TransformPoint(&pageCorners[1]);
    graphics->Save();
    graphics->SetTransform(nullptr);
    KDKPtr<KOSShape> pageShape;
    if (KDKGeometryFactory.IsValid() &&
        KDKGeometryFactory->CreateRectShape(std::min(pageCorners[0].x, pageCorners[1].x),
                                            std::min(pageCorners[0].y, pageCorners[1].y),
                                            std::max(pageCorners[0].x, pageCorners[1].x),
                                            std::max(pageCorners[0].y, pageCorners[1].y), nullptr, &pageShape))
        graphics->SetClip(pageShape.Get(), KGS_CLIP_INTERSECT);
    graphics->SetTransform(transform.Get());
    const bool smoothing = graphics->IsSmoothing();
    graphics->SetSmoothing(true);
    page->Draw(graphics, 0);
    graphics->SetSmoothing(smoothing);
    graphics->Restore();
    graphics->SetTransform(transform.Get());

    KDKPtr<KCSDevice> device;
    const bool overlay = m_manager != nullptr && m_manager->GetConnectedDevice(&device) && device.IsValid() &&
                         device->IsConnected() && m_document.IsValid() &&
                         page->GetId() == m_document->GetCurrentPageId();
    KDKPtr<KOSTransform> overlayTransform;
    if (overlay && KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateScaling(20.0, 20.0, &overlayTransform)) {
        KDKPtr<KOSTransform> current;
        graphics->GetTransform(&current);
        if (current.IsValid()) overlayTransform->Multiply(current.Get());
    }

    graphics->SetClip(nullptr, 0);
    graphics->SetTransform(nullptr);
    KOS_POINTF corners[2] = {{bounds.left, bounds.top}, {bounds.right, bounds.bottom}};
    transform->TransformPoint(&corners[0]);
    transform->TransformPoint(&corners[1]);
    KOSRECT shown{};
    KDKInflateRect(&shown, KOSRECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, 1.0f, 1.0f);
    shown.right -= 1.0f;
    shown.bottom -= 1.0f;
    graphics->DrawRectangle(shown.left, shown.top, shown.right, shown.bottom, m_colours.frame, 0, 0, 0, true);
    graphics->SetTransform(kept.Get());

    if (overlayTransform.IsValid()) {
        graphics->Save();
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreateRectShape(shown.left, shown.top, shown.right, shown.bottom, nullptr, &shape))
            graphics->SetClip(shape.Get(), 0);
        graphics->SetTransform(overlayTransform.Get());
        device->Draw(graphics, nullptr);
        graphics->Restore();
    }
}

// ---- window events ----

void KSAMultiPageWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (IsOwnWindow(window) && m_document.IsValid()) Layout();
}

void KSAMultiPageWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (!IsOwnWindow(window) || !m_window->IsVisible() || !m_document.IsValid()) return;
    if (m_document->GetCurrentPageIndex() < 0) return;
    SelectCurrentPage();
    RequestRepaint();
}

void KSAMultiPageWindow::OnRangeTrackEnd(KWSWindow*, int32_t) { Redraw(); }

void KSAMultiPageWindow::ScrollToRect(float left, float top, float right, float bottom)
{
    if (m_window == nullptr) return;
    struct Axis {
        uint32_t which;
        float low;
        float high;
    };
    for (const Axis& axis : {Axis{KWS_SCROLL_BAR_VERTICAL, top, bottom}, Axis{KDK_SCROLL_BAR_HORIZONTAL, left, right}}) {
        KDKPtr<KWSRangeWindow> bar;
        if (!m_window->GetScrollBar(axis.which, &bar) || !bar.IsValid() || !bar->IsVisible()) continue;
        const int32_t position = bar->GetRangePosition();
        const int32_t page = bar->GetPageSize();
        if (axis.high + 20 > static_cast<float>(position + page))
            bar->SetRangePosition(static_cast<int32_t>(axis.high + 20) - page);
        else if (axis.low - 20 < static_cast<float>(position))
            bar->SetRangePosition(static_cast<int32_t>(axis.low - 20));
    }
    Redraw();
}

void KSAMultiPageWindow::ScrollToSelectedItems()
{
    if (!m_selection.IsValid() || m_selection->GetSelectedCount() == 0) return;
    KOSRECT all{};
    for (uint32_t i = 0; i < m_selection->GetSelectedCount(); ++i) {
        KOSRECT r{};
        GetItemBounds(&r, static_cast<uint32_t>(m_selection->GetSelectedItem(i)));
        if (i == 0)
            all = r;
        else
            KDKUnionRect(&all, all, r);
    }
    ScrollToRect(all.left, all.top, all.right, all.bottom);
}

KDKPtr<KOSList> KSAMultiPageWindow::GetSelectedPages()
{
    KDKPtr<KOSList> pages;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&pages)) return pages;
    if (!m_selection.IsValid() || !m_document.IsValid()) return pages;
    for (uint32_t i = 0; i < m_selection->GetSelectedCount(); ++i) {
        KDKPtr<KOMObject> page;
        const int32_t index = m_selection->GetSelectedItem(i);
        if (index >= 0 && m_document->GetChild(static_cast<uint32_t>(index), &page) && page.IsValid())
            pages->AddTail(page.Get());
    }
    return pages;
}

// ---- selection callbacks ----

void KSAMultiPageWindow::OnItemActivated(uint32_t index)
{
    if (IsFitMode() || !m_document.IsValid()) return;
    m_document->SetCurrentPageAt(index);
    if (m_manager != nullptr) m_manager->ExecuteCommand(kPageListActivePage, nullptr);
}

void KSAMultiPageWindow::RequestRepaint()
{
    UpdatePasteCommandState();
    Redraw();
}

void KSAMultiPageWindow::OnSelectionTracking()
{
    if (!IsFitMode()) OnSelectionCommitted();
}

void KSAMultiPageWindow::OnSelectionCommitted()
{
    m_committing = true;
    if (IsFitMode() && m_document.IsValid() && m_selection.IsValid()) {
        const uint32_t count = m_selection->GetSelectedCount();
        int64_t target = 0;
        if (count > 0) {
            target = m_selection->GetSelectedItem(count - 1);
        } else {
            const uint32_t insert = m_selection->GetInsertPoint();
            target = insert > 0 ? insert - 1 : 0;
        }
        KDKPtr<KOMObject> page;
        if (target != m_document->GetCurrentPageIndex() && target >= 0 &&
            m_document->GetChild(static_cast<uint32_t>(target), &page)) {
            if (KDKPtr<KOMPageObject> p = KOMQuery<KOMPageObject>(page.Get(), IID_KOMPageObject); p.IsValid()) {
                m_document->SetCurrentPage(p.Get());
                Redraw();
            }
        }
    }
    UpdateEditCommandStates();
    m_committing = false;
}

void KSAMultiPageWindow::UpdateEditCommandStates()
{
    static constexpr uint32_t kCommands[32] = {
        0x1000, 0x1001, 0x1003, 0x1004, 0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0xE000,
        0xE001, 0xE002, 0x7000, 0x7001, 0x8000, 0x8001, 0x8002, 0x8003, 0x2000, 0x2001, 0x2002,
        0x2003, 0x2004, 0x9000, 0x9001, 0x9002, 0x9003, 0x9004, 0xC001, 0xC002, 0xC005,
    };
    if (m_manager != nullptr) m_manager->UpdateCommandStates(kCommands, 32);
}

void KSAMultiPageWindow::UpdatePasteCommandState()
{
    const uint32_t paste = kPageListPaste;
    if (m_manager != nullptr) m_manager->UpdateCommandStates(&paste, 1);
}

uint32_t KSAMultiPageWindow::GetAcceptedContentKinds()
{
    const uint32_t flags = m_manager != nullptr ? m_manager->GetFlags() : 0;
    uint32_t kinds = 1;
    if ((flags & KOM_DM_INSERT_PAGES) != 0) kinds |= 2;
    if ((flags & KOM_DM_INSERT_BACKGROUND) != 0) kinds |= 4;
    if ((flags & KOM_DM_INSERT_DOCUMENTS) != 0) kinds |= 8;
    return kinds;
}

uint32_t KSAMultiPageWindow::GetPlacementFlags(uint32_t contentKind)
{
    uint32_t placement = 0;
    if (contentKind == 1 || contentKind == 4) placement |= KOM_PLACE_ONTO_ITEM;
    if (contentKind != 1) placement |= KOM_PLACE_BETWEEN_ITEMS;
    return placement;
}

bool KSAMultiPageWindow::GetPointTransform(KOSTransform** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}
