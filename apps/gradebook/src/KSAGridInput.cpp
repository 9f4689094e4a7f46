// The grid under the mouse and the keyboard: hit test, selection, sorting, column resizing,
// scrolling and the in-cell editor's opening, moving and committing.
#include <algorithm>
#include <cmath>

#include "KSAGridWindow.h"
#include "kdk/KDKModule.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kMinimumColumnWidth = 26;
constexpr uint8_t kKeyEscape = 71, kKeyTab = 73, kKeyEnter = 74, kKeyShift = 78;
constexpr uint8_t kKeyLeft = 100, kKeyUp = 101, kKeyRight = 102, kKeyDown = 103;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

bool ShiftDown() { return KDKWindowSystem.IsValid() && (KDKWindowSystem->GetKeyState(kKeyShift) & 1) != 0; }

} // namespace

// ---- Selection ---------------------------------------------------------------------------------

bool KSAGridWindow::SelectColumn(uint16_t id, bool select)
{
    const KSAGridColumn* column = FindColumn(id);
    if (column == nullptr || (column->flags & GRID_COLUMN_SELECTABLE) == 0) return false;
    if (select) {
        m_selectedRows.clear();
        m_selectedColumns[id] = true;
    } else {
        m_selectedColumns.erase(id);
    }
    Redraw();
    if (m_callback != nullptr) m_callback->OnColumnSelected(m_window, id);
    return true;
}

bool KSAGridWindow::SelectRow(uint16_t id, bool select)
{
    const bool exists = m_rows.count(id) != 0;
    if (exists) {
        if (select) {
            m_selectedColumns.clear();
            m_selectedRows[id] = true;
        } else {
            m_selectedRows.erase(id);
        }
        Redraw();
    }
    if (m_callback != nullptr) m_callback->OnRowSelected(m_window, id);
    return exists;
}

void KSAGridWindow::ClearColumnSelection()
{
    m_selectedColumns.clear();
    Redraw();
}

void KSAGridWindow::ClearRowSelection()
{
    m_selectedRows.clear();
    Redraw();
}

void KSAGridWindow::ClearSelection()
{
    ClearRowSelection();
    ClearColumnSelection();
    if (m_callback != nullptr) m_callback->OnSelectionCleared(m_window);
}

uint16_t KSAGridWindow::GetSelectedColumn() const
{
    return m_selectedColumns.empty() ? GRID_NO_ID : m_selectedColumns.begin()->first;
}

uint16_t KSAGridWindow::GetSelectedRowAt(uint32_t index) const
{
    if (index >= m_selectedRows.size()) return GRID_NO_ID;
    auto it = m_selectedRows.begin();
    std::advance(it, index);
    return it->first;
}

// ---- Sorting -----------------------------------------------------------------------------------

void KSAGridWindow::SortRows(uint16_t column, bool descending)
{
    if (column == GRID_HEADER_ID || m_callback == nullptr || m_rowOrder.size() < 3) {
        if (column != GRID_HEADER_ID) Redraw();
        return;
    }
    // A stable merge sort gives the order a selection sort that keeps equal rows in place would
    // give, for every consistent comparison, with about n log n comparisons.
    struct Entry {
        KSAGridRow* row;
        const std::u16string* cell;
    };
    std::vector<Entry> entries;
    entries.reserve(m_rowOrder.size() - 1);
    for (size_t i = 1; i < m_rowOrder.size(); ++i) entries.push_back({m_rowOrder[i], m_rowOrder[i]->Cell(column)});
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return m_callback->CompareCells(m_window, column, b.cell, a.cell, descending) > 0;
    });
    for (size_t i = 0; i < entries.size(); ++i) m_rowOrder[i + 1] = entries[i].row;
    Redraw();
}

void KSAGridWindow::SortByColumn(uint16_t column, bool descending)
{
    if (column == GRID_NO_ID) return;
    m_sortColumn = column;
    m_sortDescending = descending;
    SortRows(column, descending);
}

void KSAGridWindow::Resort()
{
    if (m_sortColumn != GRID_HEADER_ID) SortRows(m_sortColumn, m_sortDescending);
}

void KSAGridWindow::ResortRow(uint16_t id)
{
    const auto found = m_rows.find(id);
    if (found == m_rows.end() || id == GRID_HEADER_ID || m_sortColumn == GRID_HEADER_ID || m_callback == nullptr) return;
    KSAGridRow* row = found->second.get();
    const auto at = std::find(m_rowOrder.begin(), m_rowOrder.end(), row);
    if (at == m_rowOrder.end()) return;
    m_rowOrder.erase(at);
    const size_t first = HasHeaderRow() ? 1 : 0;
    const std::u16string* cell = row->Cell(m_sortColumn);
    // The first row that the new one comes before; SortRows's order: a before b when
    // CompareCells(b, a) > 0.
    const auto place = std::upper_bound(m_rowOrder.begin() + static_cast<std::ptrdiff_t>(first), m_rowOrder.end(), cell,
                                        [&](const std::u16string* value, const KSAGridRow* other) {
                                            return m_callback->CompareCells(m_window, m_sortColumn,
                                                                            other->Cell(m_sortColumn), value,
                                                                            m_sortDescending) > 0;
                                        });
    m_rowOrder.insert(place, row);
    Redraw();
}

// ---- Hit test ----------------------------------------------------------------------------------

KSA_GRID_HIT KSAGridWindow::HitTest(float x, float y)
{
    KSA_GRID_HIT hit;
    const int frozen = FrozenIndex();
    const float scrollX = static_cast<float>(ScrollX());
    float running = 0;
    for (size_t i = 0; i < m_columnOrder.size(); ++i) {
        const float width = static_cast<float>(m_columnOrder[i]->width);
        const float left = running, right = running + width;
        running += width - 1;
        if (static_cast<int>(i) == frozen) running += 1;
        const float px = static_cast<int>(i) > frozen ? x + scrollX : x;
        if (px < left || px > right) continue;
        hit.column = m_columnOrder[i]->id;
        hit.resizeEdge = std::fabs(px - right) <= 1;
        if (right - 2 * m_iconWidth <= px && px <= right - 2) {
            hit.sortArea = true;
            m_sortAreaColumn = hit.column;
        }
        break;
    }
    float clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);
    const float footerTop = FooterTop(clientHeight);
    const float scrollY = static_cast<float>(ScrollY());
    for (size_t i = 0; i < m_rowOrder.size(); ++i) {
        const float top = RowTop(static_cast<uint32_t>(i)), bottom = top + m_rowHeight;
        const float py = i > 0 ? y + scrollY : y;
        if (py < top || py > bottom) continue;
        if (m_footerVisible && y >= footerTop) break;
        hit.row = m_rowOrder[i]->id;
        break;
    }
    hit.hit = hit.column != GRID_NO_ID && hit.row != GRID_NO_ID;
    if (!hit.hit) {
        hit.column = GRID_NO_ID;
        hit.row = GRID_NO_ID;
    }
    return hit;
}

// ---- Mouse -------------------------------------------------------------------------------------

void KSAGridWindow::RedrawSortIcon(uint16_t column)
{
    float left = 0, right = 0;
    if (column == GRID_NO_ID || !GetColumnExtent(column, &left, &right)) return;
    const int index = GetColumnIndex(column);
    const float x = right - 1.5f * m_iconWidth - (index > FrozenIndex() ? static_cast<float>(ScrollX()) : 0);
    const float y = m_rowHeight / 2 - m_iconHeight / 2;
    const float rect[4] = {x, y, x + m_iconWidth, y + m_iconHeight};
    Redraw(rect);
}

void KSAGridWindow::OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!SameWindow(window, m_window)) return;
    if (m_resizingColumn != GRID_NO_ID) {
        if (KSAGridColumn* column = FindColumn(m_resizingColumn)) {
            float width = x - m_pressX + m_resizeStartWidth;
            float others = 0; // the other columns that stay in view: up to the frozen one, or all
            const int frozen = FrozenIndex();
            for (size_t i = 0; i < m_columnOrder.size(); ++i) {
                if (frozen >= 0 && static_cast<int>(i) > frozen) break;
                if (m_columnOrder[i] != column) others += static_cast<float>(m_columnOrder[i]->width);
            }
            float clientWidth = 0, clientHeight = 0;
            GetClientSize(&clientWidth, &clientHeight);
            if (clientWidth < width + others) width = clientWidth - others - 1;
            // The minimum comes last: the cap above falls below it, or below 0, when the
            // columns that stay in view already fill the client.
            if (width <= kMinimumColumnWidth) width = kMinimumColumnWidth;
            column->width = static_cast<uint32_t>(width);
            UpdateLayout();
        }
    }
    const KSA_GRID_HIT hit = HitTest(x, y);
    const bool buttonHeld = m_buttonDown || key != 0;
    if (!buttonHeld) {
        // Set only when it changes: a move must not make the window's cursor again.
        const bool resizeCursor = hit.hit && hit.row == GRID_HEADER_ID && hit.resizeEdge && m_resizeCursor.IsValid();
        if (resizeCursor != m_resizeCursorShown) {
            m_resizeCursorShown = resizeCursor;
            if (resizeCursor)
                m_window->SetCursor(m_resizeCursor.Get(), 16, 16);
            else
                m_window->SetCursor(nullptr, 0, 0);
        }
        const uint16_t hover = hit.hit && hit.row == GRID_HEADER_ID ? hit.column : GRID_NO_ID;
        const bool hot = hover != GRID_NO_ID && hit.sortArea;
        if (hover != m_hoverColumn || hot != m_sortAreaHot) {
            const uint16_t previous = m_hoverColumn;
            m_hoverColumn = hover;
            m_sortAreaHot = hot;
            RedrawSortIcon(hover);
            if (previous != hover) RedrawSortIcon(previous);
        }
    }
}

void KSAGridWindow::OnMouseDown(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!SameWindow(window, m_window)) return;
    m_buttonDown = true;
    m_pressX = x;
    CloseEditor();
    m_window->SetFocus();
    const KSA_GRID_HIT hit = HitTest(x, y);
    if (!hit.hit) {
        ClearSelection();
        return;
    }
    ClearRowSelection();
    ClearColumnSelection();
    bool editing = false;
    if (hit.row == GRID_HEADER_ID) {
        if (hit.column != GRID_HEADER_ID) {
            if (hit.resizeEdge) {
                m_resizingColumn = hit.column;
                m_resizeStartWidth = static_cast<float>(GetColumnWidth(hit.column));
            } else {
                if (hit.sortArea) {
                    m_sortDescending = m_sortColumn == hit.column ? !m_sortDescending : false;
                    SortByColumn(hit.column, m_sortDescending);
                }
                SelectColumn(hit.column, true);
            }
        }
    } else if (hit.column == GRID_HEADER_ID) {
        SelectRow(hit.row, true);
    } else {
        if (m_callback != nullptr) m_callback->OnCellClicked(m_window, hit.row, hit.column);
        editing = BeginCellEdit(hit.row, hit.column);
    }
    if (m_selectedColumns.empty() && m_selectedRows.empty() && !editing && m_callback != nullptr)
        m_callback->OnSelectionCleared(m_window);
}

void KSAGridWindow::OnMouseUp(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (!SameWindow(window, m_window)) return;
    m_buttonDown = false;
    m_resizingColumn = GRID_NO_ID;
}

void KSAGridWindow::OnMouseDoubleClick(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!SameWindow(window, m_window) || m_callback == nullptr) return;
    const KSA_GRID_HIT hit = HitTest(x, y);
    if (!hit.hit) return;
    if (hit.row == GRID_HEADER_ID) {
        if (!hit.sortArea) m_callback->OnColumnHeaderDoubleClick(m_window, hit.column);
    } else if (hit.column == GRID_HEADER_ID) {
        m_callback->OnRowHeaderDoubleClick(m_window, hit.row);
    }
}

void KSAGridWindow::OnContextMenu(KWSWindow* window, float x, float y)
{
    if (!SameWindow(window, m_window) || m_callback == nullptr) return;
    const KSA_GRID_HIT hit = HitTest(x, y);
    m_callback->OnContextMenu(m_window, hit.hit, hit.row, hit.column, x, y);
}

// ---- Keys and scroll bars ----------------------------------------------------------------------

void KSAGridWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!m_editor.IsValid() || window == nullptr) return;
    if (IsEditorPart(window) && window->IsVisible()) {
        switch (key) {
        case kKeyEscape: {
            const uint16_t row = m_editor->GetRow(), column = m_editor->GetColumn();
            m_editor->ForgetCell(); // nothing is committed while the parts hide
            m_editor->Close(true);
            if (m_callback != nullptr) m_callback->OnCellEditStateChanged(m_window, false, row, column);
            ClearSelection();
            break;
        }
        case kKeyEnter: MoveCellEditor(ShiftDown() ? GRID_MOVE_UP : GRID_MOVE_DOWN); break;
        case kKeyTab: MoveCellEditor(ShiftDown() ? GRID_MOVE_LEFT : GRID_MOVE_RIGHT); break;
        default: break;
        }
        return;
    }
    KWSRangeWindow* bar = nullptr;
    int32_t step = 0;
    switch (key) {
    case kKeyUp: bar = m_verticalBar.Get(), step = -1; break;
    case kKeyDown: bar = m_verticalBar.Get(), step = 1; break;
    case kKeyLeft: bar = m_horizontalBar.Get(), step = -1; break;
    case kKeyRight: bar = m_horizontalBar.Get(), step = 1; break;
    default: return;
    }
    if (bar == nullptr || !bar->IsVisible()) return;
    int32_t minimum = 0, maximum = 0;
    bar->GetRange(&minimum, &maximum);
    const int64_t target = static_cast<int64_t>(bar->GetRangePosition()) + step * static_cast<int64_t>(bar->GetLineSize());
    SetScroll(bar, static_cast<int32_t>(std::clamp<int64_t>(target, minimum, maximum)));
    Redraw();
}

void KSAGridWindow::OnRangeTrack(KWSWindow* window, int32_t position)
{
    CloseEditor();
    TrackScrollBar(window, position);
    Redraw();
}

void KSAGridWindow::OnRangeTrackEnd(KWSWindow*, int32_t)
{
    if (!m_settingScroll) CloseEditor();
    Redraw();
}

// ---- Editor ------------------------------------------------------------------------------------

bool KSAGridWindow::IsEditorPart(KWSWindow* window) const
{
    return m_editor.IsValid() &&
           (SameWindow(window, m_editor->GetEditBox()) || SameWindow(window, m_editor->GetDropDown()));
}

void KSAGridWindow::OnFocusChanged(KWSWindow* window)
{
    // The focus moved: to or from an editor part, or to the grid's own window. A visible part
    // without the focus hides, which commits. Not while the editor is being opened: the focus
    // is on its way to the part then.
    if (m_openingEditor || !m_editor.IsValid() || (!IsEditorPart(window) && !SameWindow(window, m_window))) return;
    for (KWSWindow* part : {static_cast<KWSWindow*>(m_editor->GetEditBox()),
                            static_cast<KWSWindow*>(m_editor->GetDropDown())})
        if (part != nullptr && part->IsVisible() && !part->HasFocus()) {
            part->SetVisible(false);
            CommitEdit();
        }
}

void KSAGridWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (IsEditorPart(window) && !window->IsVisible()) CommitEdit();
}

void KSAGridWindow::HideEditorParts()
{
    if (!m_editor.IsValid()) return;
    for (KWSWindow* part : {static_cast<KWSWindow*>(m_editor->GetEditBox()),
                            static_cast<KWSWindow*>(m_editor->GetDropDown())})
        if (part != nullptr && part->IsVisible()) part->SetVisible(false);
    // The hide's own notice commits; this covers a window system that delivers it later.
    CommitEdit();
}

void KSAGridWindow::CommitEdit()
{
    if (!m_editor.IsValid() || m_editor->GetColumn() == GRID_NO_ID) return;
    const uint16_t row = m_editor->GetRow(), column = m_editor->GetColumn();
    const std::u16string text = m_editor->GetCurrentText();
    const bool changed = text != m_editor->GetOpeningText();
    m_editor->ForgetCell(); // a second notice of the same hide commits nothing
    if (changed && m_callback != nullptr) m_callback->OnCellEdited(m_window, row, column, text);
    m_editor->Close(false);
    if (m_callback != nullptr) m_callback->OnCellEditStateChanged(m_window, false, row, column);
}

void KSAGridWindow::CloseEditor()
{
    // A closed editor has nothing to close or report.
    if (!m_editor.IsValid() || m_editor->GetColumn() == GRID_NO_ID) return;
    const uint16_t row = m_editor->GetRow(), column = m_editor->GetColumn();
    HideEditorParts();
    m_editor->ForgetCell();
    if (m_callback != nullptr) m_callback->OnCellEditStateChanged(m_window, false, row, column);
}

bool KSAGridWindow::BeginCellEdit(uint16_t row, uint16_t column)
{
    const KSAGridColumn* record = FindColumn(column);
    if (record == nullptr || !record->IsEditable() || !m_editor.IsValid()) return false;
    float left = 0, right = 0, top = 0, bottom = 0;
    if (!GetColumnExtent(column, &left, &right) || !GetRowExtent(row, &top, &bottom)) return false;
    ClearRowSelection();
    ClearColumnSelection();
    const int frozen = FrozenIndex();
    const bool afterFrozen = frozen >= 0 && GetColumnIndex(column) > frozen;
    const float frozenRight = FrozenRight();
    float clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);

    // Narrowed by a pixel on each side; moved by the scroll positions unless in the frozen area.
    left += 1;
    right -= 1;
    if (!(frozen >= 0 && left - 1 >= 0 && right + 1 <= frozenRight)) {
        left -= static_cast<float>(ScrollX());
        right -= static_cast<float>(ScrollX());
    }
    top += 1 - static_cast<float>(ScrollY());
    bottom -= 1 + static_cast<float>(ScrollY());
    const float usable = clientHeight - (m_footerVisible ? m_rowHeight : 0);

    if (afterFrozen) {
        float by = 0;
        if (left < frozenRight)
            by = left - frozenRight;
        else if (right > clientWidth)
            by = clientWidth - frozenRight > right - left ? right - clientWidth : left - frozenRight;
        if (by != 0 && m_horizontalBar.IsValid()) {
            const int32_t before = ScrollX();
            SetScroll(m_horizontalBar.Get(), before + static_cast<int32_t>(by));
            const float moved = static_cast<float>(ScrollX() - before);
            left -= moved;
            right -= moved;
        }
    } else if (right > clientWidth) {
        return false;
    }
    float by = 0;
    if (top < m_rowHeight)
        by = top - m_rowHeight;
    else if (bottom > usable)
        by = bottom - usable;
    if (by != 0 && m_verticalBar.IsValid()) {
        const int32_t before = ScrollY();
        SetScroll(m_verticalBar.Get(), before + static_cast<int32_t>(by));
        const float moved = static_cast<float>(ScrollY() - before);
        top -= moved;
        bottom -= moved;
    }
    Redraw();

    std::u16string text;
    if (m_callback == nullptr || !m_callback->GetCellEditText(m_window, row, column, &text))
        GetCellText(row, column, &text);
    if (text == u"--") text.clear();
    m_openingEditor = true;
    // The first horizontal bit of the alignment word wins; left comes before the centre.
    const bool centred = (record->alignment & KGS_ALIGN_LEFT) == 0 && (record->alignment & KGS_ALIGN_HCENTER) != 0;
    m_editor->Show(column, row, text, record->kind, record->choices, left, top, right, bottom, centred);
    m_openingEditor = false;
    if (m_callback != nullptr) m_callback->OnCellEditStateChanged(m_window, true, row, column);
    return true;
}

uint16_t KSAGridWindow::NextEditableColumn(int index, int step) const
{
    for (int i = index + step; i >= 0 && i < static_cast<int>(m_columnOrder.size()); i += step)
        if (m_columnOrder[static_cast<size_t>(i)]->IsEditable()) return m_columnOrder[static_cast<size_t>(i)]->id;
    return GRID_NO_ID;
}

void KSAGridWindow::MoveCellEditor(int direction)
{
    if (!m_editor.IsValid()) return;
    const uint16_t editedRow = GetRowIndex(m_editor->GetRow());
    int rowIndex = editedRow == GRID_NO_ID ? -1 : editedRow;
    uint16_t column = m_editor->GetColumn();
    CloseEditor();
    const int rows = static_cast<int>(m_rowOrder.size());
    for (;;) {
        const int columnIndex = column == GRID_NO_ID ? -1 : GetColumnIndex(column);
        switch (direction) {
        case GRID_MOVE_UP:
            if (rowIndex == 1) {
                rowIndex = rows - 1;
                column = NextEditableColumn(columnIndex, -1);
            } else {
                rowIndex -= 1;
            }
            break;
        case GRID_MOVE_DOWN:
            rowIndex += 1;
            if (rowIndex == rows) {
                rowIndex = 1;
                column = NextEditableColumn(columnIndex, 1);
            }
            break;
        case GRID_MOVE_LEFT:
            column = NextEditableColumn(columnIndex, -1);
            if (column == GRID_NO_ID) {
                column = NextEditableColumn(static_cast<int>(m_columnOrder.size()), -1);
                rowIndex -= 1;
            }
            break;
        case GRID_MOVE_RIGHT:
            column = NextEditableColumn(columnIndex, 1);
            if (column == GRID_NO_ID) {
                column = NextEditableColumn(-1, 1);
                rowIndex += 1;
            }
            break;
        default: return;
        }
        if (rowIndex < 1 || rowIndex > rows - 1 || column == GRID_NO_ID) break;
        BeginCellEdit(m_rowOrder[static_cast<size_t>(rowIndex)]->id, column);
        for (KWSWindow* part : {static_cast<KWSWindow*>(m_editor->GetEditBox()),
                                static_cast<KWSWindow*>(m_editor->GetDropDown())})
            if (part != nullptr && part->IsVisible() && part->HasFocus()) return;
        CloseEditor();
    }
    ClearSelection();
}
