#include "KSASelectionManager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KOMEditorGlobals.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSKeys.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint8_t kSelShift = 78;
constexpr uint8_t kSelControl = 79;
constexpr uint8_t kSelEnter = 74;
constexpr uint8_t kSelEnd = 92;
constexpr uint8_t kSelHome = 93;
constexpr uint8_t kSelLeft = 100;
constexpr uint8_t kSelUp = 101;
constexpr uint8_t kSelRight = 102;
constexpr uint8_t kSelDown = 103;
constexpr float kSelTolerance = 0.0001f;

KOSRECT SelNormalized(KOSRECT r)
{
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool SelLargerThanFour(KOSRECT r)
{
    r = SelNormalized(r);
    return r.right - r.left > 4.0f && r.bottom - r.top > 4.0f;
}

} // namespace

KSASelectionManager* KSASelectionManager::Create(KOMView* view, KWSWindow* listWindow,
                                                 KOMSelectionManagerCallback* callback,
                                                 const KSA_SELECTION_MANAGER_ARGS& args)
{
    if (callback == nullptr) return nullptr;
    return new (std::nothrow) KSASelectionManager(view, listWindow, callback, args);
}

KSASelectionManager::KSASelectionManager(KOMView* view, KWSWindow* listWindow, KOMSelectionManagerCallback* callback,
                                         const KSA_SELECTION_MANAGER_ARGS& args)
    : m_view(view), m_callback(callback), m_args(args)
{
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_droppedObjects);
    m_window = listWindow; // borrowed: the owner keeps the list window alive
    if (m_window != nullptr && m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSASelectionManager::~KSASelectionManager()
{
    if (m_window != nullptr && m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window = nullptr;
}

// ---- the selection ----

int32_t KSASelectionManager::GetSelectedItem(uint32_t position)
{
    if (position >= m_selected.size()) return -1;
    return static_cast<int32_t>(m_selected[position]);
}

bool KSASelectionManager::IsItemSelected(uint32_t index)
{
    return std::find(m_selected.begin(), m_selected.end(), index) != m_selected.end();
}

void KSASelectionManager::ClearSelection()
{
    m_selected.clear();
    m_focusItem = -1;
}

void KSASelectionManager::SelectItem(uint32_t index)
{
    m_focusItem = static_cast<int32_t>(index);
    auto at = std::lower_bound(m_selected.begin(), m_selected.end(), index);
    if (at != m_selected.end() && *at == index) return;
    m_selected.insert(at, index);
    if (m_selected.back() == index) m_insertPoint = index + 1;
}

void KSASelectionManager::DeselectItem(uint32_t index)
{
    auto at = std::find(m_selected.begin(), m_selected.end(), index);
    if (at != m_selected.end()) m_selected.erase(at);
    if (m_selected.empty()) m_insertPoint = 0;
}

int32_t KSASelectionManager::GetFocusItem()
{
    if (static_cast<uint32_t>(m_focusItem) >= ItemCount()) return -1;
    return m_focusItem;
}

uint32_t KSASelectionManager::GetInsertPoint() { return std::min(m_insertPoint, ItemCount()); }

void KSASelectionManager::ScrollToItem(uint32_t index)
{
    if (m_window == nullptr || index >= ItemCount()) return;
    KOSRECT r{};
    KDKInflateRect(&r, ItemBounds(index), m_args.horizontalSpacing, m_args.verticalSpacing);
    struct Axis {
        uint32_t which;
        float low;
        float high;
    };
    for (const Axis& axis : {Axis{KWS_SCROLL_BAR_VERTICAL, r.top, r.bottom},
                             Axis{KDK_SCROLL_BAR_HORIZONTAL, r.left, r.right}}) {
        KDKPtr<KWSRangeWindow> bar;
        if (!m_window->GetScrollBar(axis.which, &bar) || !bar.IsValid() || !bar->IsVisible()) continue;
        const int32_t pos = bar->GetRangePosition();
        const int32_t page = bar->GetPageSize();
        if (axis.high > static_cast<float>(pos + page))
            bar->SetRangePosition(static_cast<int32_t>(axis.high) - page);
        else if (axis.low < static_cast<float>(pos))
            bar->SetRangePosition(static_cast<int32_t>(axis.low));
    }
    m_window->Redraw(1, nullptr);
}

// ---- geometry ----

uint32_t KSASelectionManager::ItemCount() { return m_callback->GetItemCount(); }

KOSRECT KSASelectionManager::ItemBounds(uint32_t index)
{
    KOSRECT r{};
    m_callback->GetItemBounds(&r, index);
    return r;
}

int32_t KSASelectionManager::ItemAt(float x, float y)
{
    const uint32_t n = ItemCount();
    for (uint32_t i = 0; i < n; ++i) {
        KOSRECT r = ItemBounds(i);
        if (IsVertical()) {
            r.left -= m_args.horizontalSpacing;
            r.right += m_args.horizontalSpacing;
        }
        if (KDKPointInRect(x, y, r)) return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t KSASelectionManager::InsertionIndexAt(float x, float y)
{
    const uint32_t n = ItemCount();
    for (uint32_t i = 0; i < n; ++i) {
        const KOSRECT r = ItemBounds(i);
        if (IsVertical()) {
            if (y < r.top) return i;
            if (y < r.bottom + m_args.verticalSpacing) return i + 1;
        } else if (r.top < y && y < r.bottom) {
            if (x < r.left) return i;
            if (x < r.right + m_args.horizontalSpacing) return i + 1;
        }
    }
    return n;
}

uint32_t KSASelectionManager::ColumnCount()
{
    std::vector<float> lefts;
    const uint32_t n = ItemCount();
    for (uint32_t i = 0; i < n; ++i) {
        const float left = ItemBounds(i).left;
        const bool known =
            std::any_of(lefts.begin(), lefts.end(), [left](float l) { return std::fabs(l - left) < kSelTolerance; });
        if (!known) lefts.push_back(left);
    }
    return static_cast<uint32_t>(lefts.size());
}

bool KSASelectionManager::IsContiguous() const
{
    for (size_t k = 1; k < m_selected.size(); ++k)
        if (m_selected[k] != m_selected[k - 1] + 1) return false;
    return true;
}

// ---- events ----

bool KSASelectionManager::IsListWindow(KWSWindow* window)
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

bool KSASelectionManager::KeyHeld(uint8_t key)
{
    if (m_keyState != nullptr) return m_keyState(key);
    return KDKWindowSystem.IsValid() && (KDKWindowSystem->GetKeyState(key) & 1) != 0;
}

void KSASelectionManager::MapPoint(float* x, float* y)
{
    KOSTransform* transform = nullptr;
    if (!m_callback->GetPointTransform(&transform) || transform == nullptr) return;
    KOS_POINTF p{*x, *y};
    transform->TransformPoint(&p);
    transform->Release();
    *x = p.x;
    *y = p.y;
}

void KSASelectionManager::Commit()
{
    m_callback->OnSelectionCommitted();
    m_callback->RequestRepaint();
}

void KSASelectionManager::ReleaseAtLastPoint()
{
    // The point is already in list coordinates: no mapping again.
    OnMouseUp(nullptr, KWS_KEY_LEFT_BUTTON, m_lastX, m_lastY, 0);
}

void KSASelectionManager::OnFocusChanged(KWSWindow* window)
{
    if (!IsListWindow(window)) return;
    if (m_buttonDown && !m_window->HasFocus()) ReleaseAtLastPoint();
    m_window->Redraw(1, nullptr);
}

void KSASelectionManager::OnCommand(KWSWindow* window, uint16_t command)
{
    if (m_menuChoice == nullptr || window == nullptr) return;
    const bool fromMenu = m_dropMenu.IsValid() && window->GetID() == m_dropMenu->GetID();
    if (fromMenu || IsListWindow(window)) *m_menuChoice = command;
}

void KSASelectionManager::OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsListWindow(window)) return;
    MapPoint(&x, &y);
    if (m_buttonDown) ReleaseAtLastPoint();
    m_buttonDown = true;
    m_lastX = x;
    m_lastY = y;
    const bool control = KeyHeld(kSelControl);
    const bool shift = KeyHeld(kSelShift);
    const int32_t hit = ItemAt(x, y);
    if (hit < 0) {
        m_band = KOSRECT{x, y, x, y};
        m_bandActive = true;
        m_bandBase.clear();
        if (!control && !shift) ClearSet();
        m_bandBase = m_selected;
        m_callback->OnSelectionTracking();
        m_callback->RequestRepaint();
        return;
    }
    const auto item = static_cast<uint32_t>(hit);
    if (key == KWS_KEY_LEFT_BUTTON) {
        if (shift) {
            if (!IsItemSelected(item)) {
                const uint32_t anchor = m_focusItem >= 0 ? static_cast<uint32_t>(m_focusItem) : 0;
                ClearSet();
                uint32_t i = anchor;
                while (i != item) {
                    i = i < item ? i + 1 : i - 1;
                    SelectItem(i);
                }
                SelectItem(anchor);
            }
        } else if (!control && !IsItemSelected(item)) {
            ClearSet();
            SelectItem(item);
        }
        Commit();
    } else if (key == KWS_KEY_RIGHT_BUTTON) {
        if (!IsItemSelected(item)) {
            ClearSet();
            SelectItem(item);
        }
        Commit();
    }
}

void KSASelectionManager::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!IsListWindow(window) || !m_buttonDown) return;
    MapPoint(&x, &y);
    m_lastX = x;
    m_lastY = y;
    m_insertPoint = InsertionIndexAt(x, y);
    const bool control = KeyHeld(kSelControl);
    if (m_bandActive) {
        m_band.right = x;
        m_band.bottom = y;
        const KOSRECT band = SelNormalized(m_band);
        ClearSet();
        const uint32_t n = ItemCount();
        for (uint32_t i = 0; i < n; ++i) {
            const bool inBase = std::find(m_bandBase.begin(), m_bandBase.end(), i) != m_bandBase.end();
            const bool under = KDKRectsIntersect(ItemBounds(i), band);
            if (under ? !(control && inBase) : inBase) SelectItem(i);
        }
        m_callback->OnSelectionTracking();
        m_callback->RequestRepaint();
        return;
    }
    const int32_t hit = ItemAt(x, y);
    if (control && hit >= 0 && !IsItemSelected(static_cast<uint32_t>(hit))) {
        SelectItem(static_cast<uint32_t>(hit));
        Commit();
    }
    if (!m_selected.empty() && hit < 0) DragOutOfList();
}

void KSASelectionManager::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    // A null window is the manager's own replay of a lost release, already in list coordinates.
    if (window != nullptr) {
        if (!IsListWindow(window)) return;
        MapPoint(&x, &y);
    }
    if (!m_buttonDown) return;
    m_lastX = x;
    m_lastY = y;
    bool click = true;
    if (m_bandActive) {
        click = !SelLargerThanFour(m_band);
        m_bandActive = false;
        Commit();
        m_band = KOSRECT{};
        m_bandBase.clear();
    }
    if (click && key == KWS_KEY_LEFT_BUTTON) {
        const bool control = KeyHeld(kSelControl);
        const bool shift = KeyHeld(kSelShift);
        const int32_t hit = ItemAt(x, y);
        if (hit >= 0 && !shift) {
            const auto item = static_cast<uint32_t>(hit);
            if (!control && IsItemSelected(item)) {
                ClearSet();
                SelectItem(item);
            } else if (control) {
                if (IsItemSelected(item))
                    DeselectItem(item);
                else
                    SelectItem(item);
            }
        }
        Commit();
    }
    m_buttonDown = false;
}

void KSASelectionManager::OnMouseDoubleClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsListWindow(window)) return;
    MapPoint(&x, &y);
    m_lastX = x;
    m_lastY = y;
    m_insertPoint = InsertionIndexAt(x, y);
    if (key != KWS_KEY_LEFT_BUTTON) return;
    const int32_t hit = ItemAt(x, y);
    if (hit >= 0) m_callback->OnItemActivated(static_cast<uint32_t>(hit));
}

void KSASelectionManager::OnContextMenu(KWSWindow* window, float x, float y)
{
    if (!IsListWindow(window)) return;
    m_buttonDown = false;
    const bool fromKeyboard = std::fabs(x + 1.0f) < kSelTolerance && std::fabs(y + 1.0f) < kSelTolerance;
    if (!fromKeyboard) {
        MapPoint(&x, &y);
        m_callback->OnContextMenu(x, y);
        return;
    }
    ShowContextMenu(x, y);
}

// A keyboard request: the menu goes to the first visible point of the first visible selected item.
void KSASelectionManager::ShowContextMenu(float, float)
{
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    KOSRECT visible{0, 0, width, height};
    // Clip by each parent's client area, in this window's coordinates.
    float offsetX = 0, offsetY = 0;
    KDKPtr<KWSWindow> child(m_window);
    KDKPtr<KWSWindow> parent;
    while (child->GetParent(&parent) && parent.IsValid()) {
        float x = 0, y = 0;
        child->GetPosition(&x, &y);
        offsetX += x;
        offsetY += y;
        float pw = 0, ph = 0;
        parent->GetClientSize(&pw, &ph);
        visible.left = std::max(visible.left, -offsetX);
        visible.top = std::max(visible.top, -offsetY);
        visible.right = std::min(visible.right, pw - offsetX);
        visible.bottom = std::min(visible.bottom, ph - offsetY);
        child = parent;
        parent.Release();
    }
    KOS_POINTF at{0, 0};
    const bool anyVisible = visible.right > visible.left && visible.bottom > visible.top;
    for (uint32_t index : m_selected) {
        if (!anyVisible) break;
        const KOSRECT r = ItemBounds(index);
        if (!KDKRectsIntersect(r, visible)) continue;
        const KOS_POINTF candidates[] = {{(r.left + r.right) / 2, (r.top + r.bottom) / 2},
                                         {r.left, r.top},
                                         {r.right, r.top},
                                         {r.left, r.bottom},
                                         {r.right, r.bottom}};
        const auto inside = std::find_if(std::begin(candidates), std::end(candidates), [&](const KOS_POINTF& p) {
            return p.x >= visible.left && p.x <= visible.right && p.y >= visible.top && p.y <= visible.bottom;
        });
        if (inside != std::end(candidates)) {
            at = *inside;
            break;
        }
    }
    m_callback->OnContextMenu(at.x, at.y);
}

void KSASelectionManager::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!IsListWindow(window)) return;
    const uint32_t n = ItemCount();
    switch (key) {
    case kSelEnter:
        if (GetFocusItem() >= 0) m_callback->OnItemActivated(static_cast<uint32_t>(m_focusItem));
        return;
    case kSelHome:
    case kSelEnd: {
        if (n == 0) return;
        const uint32_t target = key == kSelHome ? 0 : n - 1;
        ClearSelection();
        SelectItem(target);
        ScrollToItem(target);
        Commit();
        return;
    }
    case kSelLeft:
    case kSelUp:
    case kSelRight:
    case kSelDown:
        if (m_buttonDown || m_bandActive || m_draggingFromList || n == 0) return;
        MoveByArrow(key);
        return;
    default: return;
    }
}

void KSASelectionManager::MoveByArrow(uint8_t key)
{
    const auto n = static_cast<int64_t>(ItemCount());
    const bool hasSelection = !m_selected.empty();
    bool shift = KeyHeld(kSelShift);
    int64_t c = 0;
    int64_t target = 0;
    if (hasSelection || m_args.showInsertPoint) {
        if (hasSelection)
            c = GetFocusItem() >= 0 ? m_focusItem : static_cast<int64_t>(m_selected.front());
        else
            c = GetInsertPoint();
        const auto w = static_cast<int64_t>(ColumnCount());
        switch (key) {
        case kSelLeft:
            if (hasSelection && w == 1 && n == 1) return;
            if (!hasSelection) shift = false;
            if (c == 0) return;
            target = c - 1;
            break;
        case kSelRight:
            if (hasSelection) {
                if ((w == 1 && n == 1) || c == n - 1) return;
                target = c + 1;
            } else {
                shift = false;
                if (c == n) return;
                target = c;
            }
            break;
        case kSelUp:
            if (c < w) return;
            target = c - w;
            if (!hasSelection && shift) c = c - 1;
            break;
        default: // Down
            target = hasSelection ? c + w : c;
            if (target >= n) return;
            break;
        }
    } else {
        shift = false;
    }
    if (target < 0 || target >= n) return;
    if (!shift) {
        ClearSelection();
        SelectItem(static_cast<uint32_t>(target));
    } else {
        if (!IsContiguous()) {
            ClearSelection();
            SelectItem(static_cast<uint32_t>(c));
        }
        int64_t first = c, last = c;
        if (m_selected.size() >= 2) {
            first = m_selected.front();
            last = m_selected.back();
        }
        int64_t anchor = c;
        const bool forward = key == kSelRight || key == kSelDown;
        if (first == last)
            anchor = first;
        else if (forward)
            anchor = last > c ? last : (first < c ? first : c);
        else
            anchor = first < c ? first : (last > c ? last : c);
        ClearSelection();
        SelectItem(static_cast<uint32_t>(anchor));
        for (int64_t i = anchor; i != target;) {
            i += i < target ? 1 : -1;
            SelectItem(static_cast<uint32_t>(i));
        }
    }
    ScrollToItem(static_cast<uint32_t>(target));
    Commit();
}

// ---- drawing ----

void KSASelectionManager::DrawBox(KGSGraphics* graphics, KOSRECT rect, uint32_t fill, uint32_t line)
{
    if (!SelLargerThanFour(rect)) return;
    graphics->FillRectangle(rect.left, rect.top, rect.right, rect.bottom, fill);
    graphics->DrawRectangle(rect.left, rect.top, rect.right, rect.bottom, line, 1.0f, KGS_DASH_SOLID, KGS_JOIN_ROUND,
                            false);
}

void KSASelectionManager::Draw(KGSGraphics* graphics)
{
    if (graphics == nullptr) return;
    int32_t dropTarget = -1;
    if (m_dragOverList && (m_callback->GetPlacementFlags(m_dropContentKind) & KOM_PLACE_ONTO_ITEM) != 0) {
        dropTarget = ItemAt(m_lastX, m_lastY);
        if (dropTarget >= 0)
            m_callback->DrawDropPreview(graphics, static_cast<uint32_t>(dropTarget), m_lastX, m_lastY,
                                        m_droppedObjects.Get(), m_dropContentKind);
    }
    const bool inactive = m_dragOverList || m_window == nullptr || !m_window->HasFocus();
    for (size_t position = 0; position < m_selected.size(); ++position) {
        const uint32_t index = m_selected[position];
        if (static_cast<int32_t>(index) == dropTarget) continue;
        uint32_t fill = m_args.activeFill;
        uint32_t line = m_args.activeLine;
        m_callback->GetItemHighlightColors(index, static_cast<uint32_t>(position), &fill, &line);
        if (inactive) {
            fill = m_args.inactiveFill;
            line = m_args.inactiveLine;
        }
        KOSRECT r{};
        KDKInflateRect(&r, ItemBounds(index), m_args.highlightMarginX, m_args.highlightMarginY);
        DrawBox(graphics, r, fill, line);
    }
    if (dropTarget >= 0) {
        KOSRECT r{};
        KDKInflateRect(&r, ItemBounds(static_cast<uint32_t>(dropTarget)), m_args.highlightMarginX,
                       m_args.highlightMarginY);
        DrawBox(graphics, r, m_args.activeFill, m_args.activeLine);
    }
    if (m_bandActive) DrawBox(graphics, SelNormalized(m_band), m_args.activeFill, m_args.activeLine);
    DrawInsertionLine(graphics);
}

void KSASelectionManager::DrawInsertionLine(KGSGraphics* graphics)
{
    if (!m_args.showInsertPoint) return;
    if (m_dragOverList) {
        const uint32_t flags = m_callback->GetPlacementFlags(m_dropContentKind);
        if ((flags & KOM_PLACE_BETWEEN_ITEMS) == 0) return;
        if ((flags & KOM_PLACE_ONTO_ITEM) != 0 && ItemAt(m_lastX, m_lastY) >= 0) return;
    } else {
        if (!m_selected.empty()) return;
        if (m_bandActive && SelLargerThanFour(m_band) && !KeyHeld(kSelControl) && !KeyHeld(kSelShift)) return;
    }
    const uint32_t n = ItemCount();
    if (n == 0) return; // the line would run from (0, 0) to (0, 0)
    const uint32_t p = GetInsertPoint();
    const float h = m_args.horizontalSpacing;
    const float v = m_args.verticalSpacing;
    KOS_POINTF line[2]{};
    if (!IsVertical()) {
        if (p == n) {
            const KOSRECT r = ItemBounds(p - 1);
            float x = r.right + h / 2;
            if (m_window != nullptr) {
                float width = 0, height = 0;
                m_window->GetClientSize(&width, &height);
                x = std::min(x, width - 4.0f);
            }
            line[0] = {x, r.top};
            line[1] = {x, r.bottom};
        } else {
            const KOSRECT r = ItemBounds(p);
            line[0] = {r.left - h / 2, r.top};
            line[1] = {r.left - h / 2, r.bottom};
        }
    } else if (p == n) {
        const KOSRECT r = ItemBounds(p - 1);
        line[0] = {r.left, r.bottom + v};
        line[1] = {r.right, r.bottom + v};
    } else {
        const KOSRECT r = ItemBounds(p);
        const float y = p == 0 ? r.top - v / 2 : r.top - v;
        line[0] = {r.left, y};
        line[1] = {r.right, y};
    }
    if (std::fabs(line[0].x - line[1].x) < kSelTolerance && std::fabs(line[0].y - line[1].y) < kSelTolerance) return;
    graphics->DrawLines(line, 2, m_args.activeLine, 1.0f, KGS_DASH_SOLID, KGS_CAP_ROUND, KGS_CAP_ROUND,
                        KGS_JOIN_ROUND);
}
