#include "KICLibraryItemDisplay.h"

#include <algorithm>
#include <cmath>

#include "KICLessonCommon.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kom/KOMEditorServices.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

KICLibraryItemDisplay::KICLibraryItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager,
                                             const KDKString& nameKey, float width, float height, float x, float y,
                                             KWSWindow* parent)
    : KICItemDisplay(owner, manager, nameKey)
{
    const KOSSIZE initial = GetVirtualSize(width, height);
    if (!CreateGridWindow(u"LIBRARY_ITEM_DISPLAY", x, y, width, height, parent, initial.width, initial.height))
        return;
    KDKPtr<KWSRangeWindow> bar;
    if (m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar) && bar.IsValid()) bar->SetLineSize(65);
    FinishGridWindow();
}

KICLibraryItemDisplay::~KICLibraryItemDisplay()
{
    m_selection.Release();
    CloseGridWindow();
    m_menu.Release();
}

void KICLibraryItemDisplay::SetItems(KOSList* items)
{
    float width = 0, height = 0;
    if (m_window != nullptr) m_window->GetClientSize(&width, &height);
    KICItemDisplay::SetItems(items, m_selection.Get(), width, height);
    if (m_window == nullptr) return;
    const KOSSIZE size = GetVirtualSize(width, height);
    m_window->SetVirtualSize(size.width, size.height);
    m_window->Redraw(1, nullptr);
}

bool KICLibraryItemDisplay::SetInclusion(int32_t inclusion, int32_t mode, KOSList** entering, KOSList** leaving)
{
    return SetInclusionOfSelection(inclusion, mode, m_selection.Get(), entering, leaving);
}

KOSSIZE KICLibraryItemDisplay::GetVirtualSize(float width, float /*height*/)
{
    // A window narrower than one pitch still shows one column.
    const uint32_t columns = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(width / kPitch)));
    const uint32_t rows = (static_cast<uint32_t>(m_cells.size()) + columns - 1) / columns;
    const float bar = KDKWindowSystem.IsValid() ? static_cast<float>(KDKWindowSystem->GetSystemSize(3).x) : 0;
    return KOSSIZE{width - bar, static_cast<float>(rows) * kPitch + 10};
}

void KICLibraryItemDisplay::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (IsOwnWindow(window)) m_window->SetFocus();
}

void KICLibraryItemDisplay::OnRangeTrackEnd(KWSWindow*, int32_t)
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KICLibraryItemDisplay::RequestRepaint()
{
    if (m_window != nullptr) m_window->Redraw(1, nullptr);
}

void KICLibraryItemDisplay::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, 0xFFFFFFFF);
    const KOSRECT visible = GetVisibleRect(window);
    for (const KIC_ITEM_DISPLAY_INFO& cell : m_cells) {
        if (!KDKRectsIntersect(cell.Picture, visible)) continue;
        DrawCellContent(graphics, cell);
        graphics->DrawRectangle(cell.Frame.left, cell.Frame.top, cell.Frame.right, cell.Frame.bottom, 0xFF9B9B9B, 1, 0,
                                2, false);
        DrawMark(graphics, cell);
    }
    if (m_selection.IsValid()) m_selection->Draw(graphics);
}

void KICLibraryItemDisplay::OnContextMenu(float x, float y)
{
    m_menu.Release();
    if (!KDKWindowTable.IsValid() || m_window == nullptr ||
        !KDKWindowTable->CreateMenuWindow(u"MENU_IMAGE_CONTEXT", kMenuStyle, m_window, &m_menu) || !m_menu.IsValid()) {
        m_menu.Release();
        return;
    }
    for (uint16_t id : {m_includeId, m_excludeId, m_clearId}) m_menu->SetItemEnabled(id, true);
    m_window->ShowPopupMenu(m_menu.Get(), x, y);
    m_menu.Release();
}

void KICLibraryItemDisplay::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!m_menu.IsValid() || window == nullptr || window->GetID() != m_menu->GetID() || m_owner == nullptr) return;
    if (const int32_t inclusion = InclusionOfCommand(command); inclusion != 0)
        m_owner->SetInclusion(inclusion, m_window);
}
