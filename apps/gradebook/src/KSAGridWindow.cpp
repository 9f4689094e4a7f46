// The grid's model, geometry and scroll bars.
#include "KSAGridWindow.h"

#include <unordered_set>
#include <algorithm>
#include <cmath>

#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr float kRowHeaderWidth = 20;

} // namespace

KSAGridWindow::KSAGridWindow(KWSWindow* parent, float width, float height, KSAGridCallback* callback)
    : m_callback(callback)
{
    m_footer.id = GRID_FOOTER_ROW_ID;
    if (const char16_t* font = KDKGetString(u"STR_FONT_SHELL_DLG")) m_font = font;
    if (KDKWindowFactory.IsValid()) KDKWindowFactory->CreateWindow(u"", 0, 0, width, height, 0x9002, 0, parent, &m_window);
    // The row height follows the font: "XXX" as measured off screen, plus 10.
    KDKPtr<KGSOffScreenGraphics> measure;
    if (KDKGraphicsFactory.IsValid() && KDKGraphicsFactory->CreateOffScreenGraphics(1, 1, &measure) &&
        measure.IsValid()) {
        measure->BeginPaint();
        m_rowHeight = std::ceil(measure->MeasureText(u"XXX", m_font.c_str(), 10, 0, 0, 0x12).height + 10);
        measure->EndPaint();
    }
    if (m_window != nullptr) {
        m_editor.Attach(new KSACellEditWindow(m_window, 20, m_rowHeight, m_font));
        m_window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &m_verticalBar);
        m_window->GetScrollBar(KDK_SCROLL_BAR_HORIZONTAL, &m_horizontalBar);
    }
    InsertColumnRecord(0, GRID_HEADER_ID, static_cast<uint32_t>(kRowHeaderWidth), GRID_CELL_READ_ONLY, 0, nullptr);
    auto header = std::make_unique<KSAGridRow>();
    header->id = GRID_HEADER_ID;
    m_rowOrder.push_back(header.get());
    m_rows[GRID_HEADER_ID] = std::move(header);
    KDKGetImage(u"IMAGE_CURSOR_COLUMN_RESIZE", &m_resizeCursor);
    KDKGetImage(u"IMAGE_SORT_COLUMN_ASCENDING", &m_sortAscending);
    KDKGetImage(u"IMAGE_SORT_COLUMN_DESCENDING", &m_sortDescendingImage);
    if (m_sortAscending.IsValid()) {
        m_iconWidth = static_cast<float>(m_sortAscending->GetWidth());
        m_iconHeight = static_cast<float>(m_sortAscending->GetHeight());
    }
    // The editor's parts forward their events through the editor to this window's listeners:
    // their keys, focus and visibility reach the handlers below from there.
    if (m_window != nullptr && m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    UpdateLayout();
}

KSAGridWindow::~KSAGridWindow()
{
    m_editor.Release();
    m_verticalBar.Release();
    m_horizontalBar.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSAGridWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAGridWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// ---- Model -------------------------------------------------------------------------------------

const KSAGridColumn* KSAGridWindow::FindColumn(uint16_t id) const
{
    const auto it = m_columns.find(id);
    return it != m_columns.end() ? it->second.get() : nullptr;
}

KSAGridColumn* KSAGridWindow::FindColumn(uint16_t id)
{
    const auto it = m_columns.find(id);
    return it != m_columns.end() ? it->second.get() : nullptr;
}

const KSAGridRow* KSAGridWindow::FindRow(uint16_t id) const
{
    if (id == GRID_FOOTER_ROW_ID) return &m_footer;
    const auto it = m_rows.find(id);
    return it != m_rows.end() ? it->second.get() : nullptr;
}

KSAGridRow* KSAGridWindow::FindRow(uint16_t id)
{
    if (id == GRID_FOOTER_ROW_ID) return &m_footer;
    const auto it = m_rows.find(id);
    return it != m_rows.end() ? it->second.get() : nullptr;
}

void KSAGridWindow::InsertColumnRecord(uint32_t index, uint16_t id, uint32_t width, int kind, int flags,
                                       const std::vector<std::u16string>* choices)
{
    auto column = std::make_unique<KSAGridColumn>();
    column->id = id;
    column->kind = kind;
    column->flags = flags;
    if (kind == GRID_CELL_DROP_DOWN && choices != nullptr) column->choices = *choices;
    column->width = width;
    const auto at = index < m_columnOrder.size() ? m_columnOrder.begin() + index : m_columnOrder.end();
    m_columnOrder.insert(at, column.get());
    m_columns[id] = std::move(column);
}

void KSAGridWindow::InsertColumn(uint32_t index, uint16_t id, const char16_t* title, uint32_t width, int kind,
                                 int flags, const std::vector<std::u16string>* choices)
{
    if (m_columns.count(id) != 0) return;
    if (HasHeaderRow() || id == GRID_HEADER_ID) {
        InsertColumnRecord(index, id, width, kind, flags, choices);
        if (HasHeaderRow()) m_rowOrder[0]->cells[id] = title != nullptr ? title : u"";
    }
    UpdateLayout();
}

void KSAGridWindow::RemoveColumn(uint16_t id)
{
    const auto it = m_columns.find(id);
    if (it == m_columns.end()) return;
    m_selectedColumns.erase(id);
    std::erase(m_columnOrder, it->second.get());
    m_columns.erase(it);
    UpdateLayout();
}

void KSAGridWindow::RemoveAllColumns()
{
    m_columnOrder.clear();
    m_columns.clear();
    m_selectedColumns.clear();
    Redraw();
    InsertColumn(0, GRID_HEADER_ID, nullptr, static_cast<uint32_t>(kRowHeaderWidth), GRID_CELL_READ_ONLY, 0,
                 nullptr);
}

uint16_t KSAGridWindow::GetColumnIdAt(uint32_t index) const
{
    return index < m_columnOrder.size() ? m_columnOrder[index]->id : GRID_NO_ID;
}

uint16_t KSAGridWindow::GetColumnIndex(uint16_t id) const
{
    for (size_t i = 0; i < m_columnOrder.size(); ++i)
        if (m_columnOrder[i]->id == id) return static_cast<uint16_t>(i);
    return GRID_NO_ID;
}

uint32_t KSAGridWindow::GetColumnWidth(uint16_t id) const
{
    const KSAGridColumn* column = FindColumn(id);
    return column != nullptr ? column->width : 0;
}

void KSAGridWindow::SetColumnTitle(uint16_t id, const char16_t* text)
{
    if (!HasHeaderRow()) return;
    m_rowOrder[0]->cells[id] = text != nullptr ? text : u"";
    Redraw();
}

void KSAGridWindow::GetColumnTitle(uint16_t id, std::u16string* text) const
{
    text->clear();
    if (!HasHeaderRow()) return;
    if (const std::u16string* title = m_rowOrder[0]->Cell(id)) *text = *title;
}

void KSAGridWindow::SetColumnAlignment(uint16_t id, int alignment)
{
    if (KSAGridColumn* column = FindColumn(id)) column->alignment = alignment;
}

void KSAGridWindow::SetColumnFooterSpan(uint16_t id, int span)
{
    if (KSAGridColumn* column = FindColumn(id)) column->footerSpan = span;
}

void KSAGridWindow::InsertRow(uint32_t index, uint16_t id)
{
    if (m_rows.count(id) != 0) return;
    auto row = std::make_unique<KSAGridRow>();
    row->id = id;
    const auto at = index < m_rowOrder.size() ? m_rowOrder.begin() + index : m_rowOrder.end();
    m_rowOrder.insert(at, row.get());
    m_rows[id] = std::move(row);
    UpdateLayout();
}

void KSAGridWindow::RemoveRow(uint16_t id)
{
    const auto it = m_rows.find(id);
    if (it == m_rows.end()) return;
    std::erase(m_rowOrder, it->second.get());
    m_selectedRows.erase(id);
    m_rows.erase(it);
    UpdateLayout();
}

void KSAGridWindow::RemoveRows(const std::vector<uint16_t>& ids)
{
    std::unordered_set<const KSAGridRow*> gone;
    for (uint16_t id : ids) {
        const auto it = m_rows.find(id);
        if (it == m_rows.end() || id == GRID_HEADER_ID) continue;
        gone.insert(it->second.get());
    }
    if (gone.empty()) return;
    std::erase_if(m_rowOrder, [&](const KSAGridRow* row) { return gone.count(row) != 0; });
    for (uint16_t id : ids) {
        if (id == GRID_HEADER_ID) continue;
        m_selectedRows.erase(id);
        m_rows.erase(id);
    }
    UpdateLayout();
}

void KSAGridWindow::EndBatch()
{
    if (m_batch == 0 || --m_batch > 0) return;
    const bool layout = m_batchLayout, redraw = m_batchRedraw;
    m_batchLayout = m_batchRedraw = false;
    if (layout) UpdateLayout();
    else if (redraw) Redraw();
}

uint16_t KSAGridWindow::GetRowIdAt(uint32_t index) const
{
    return index < m_rowOrder.size() ? m_rowOrder[index]->id : GRID_NO_ID;
}

uint16_t KSAGridWindow::GetRowIndex(uint16_t id) const
{
    for (size_t i = 0; i < m_rowOrder.size(); ++i)
        if (m_rowOrder[i]->id == id) return static_cast<uint16_t>(i);
    return GRID_NO_ID;
}

void KSAGridWindow::SetCellText(uint16_t row, uint16_t column, const char16_t* text)
{
    const auto it = m_rows.find(row);
    if (it == m_rows.end()) return;
    it->second->cells[column] = text != nullptr ? text : u"";
    Redraw();
}

bool KSAGridWindow::GetCellText(uint16_t row, uint16_t column, std::u16string* text) const
{
    text->clear();
    const auto it = m_rows.find(row);
    if (it == m_rows.end()) return false;
    if (const std::u16string* cell = it->second->Cell(column)) *text = *cell;
    return true;
}

void KSAGridWindow::SetFooterText(uint16_t column, const char16_t* text)
{
    m_footer.cells[column] = text != nullptr ? text : u"";
}

// ---- Geometry ----------------------------------------------------------------------------------

int KSAGridWindow::FrozenIndex() const
{
    if (m_frozenColumn == GRID_NO_ID) return -1;
    for (size_t i = 0; i < m_columnOrder.size(); ++i)
        if (m_columnOrder[i]->id == m_frozenColumn) return static_cast<int>(i);
    return -1;
}

float KSAGridWindow::FrozenRight() const
{
    const int frozen = FrozenIndex();
    float x = 0;
    for (int i = 0; i <= frozen; ++i) {
        const float right = x + static_cast<float>(m_columnOrder[static_cast<size_t>(i)]->width);
        if (i == frozen) return right;
        x += static_cast<float>(m_columnOrder[static_cast<size_t>(i)]->width) - 1;
    }
    return 0;
}

bool KSAGridWindow::GetColumnExtent(uint16_t id, float* left, float* right) const
{
    const int frozen = FrozenIndex();
    float x = 0;
    for (size_t i = 0; i < m_columnOrder.size(); ++i) {
        const float width = static_cast<float>(m_columnOrder[i]->width);
        if (m_columnOrder[i]->id == id) {
            *left = x;
            *right = x + width;
            return true;
        }
        x += width - 1;
        if (static_cast<int>(i) == frozen) x += 1;
    }
    return false;
}

float KSAGridWindow::RowTop(uint32_t index) const
{
    // Row 0 at 0, then each row height - 1 further, one pixel more after the header row.
    return index == 0 ? 0 : static_cast<float>(index) * (m_rowHeight - 1) + 1;
}

bool KSAGridWindow::GetRowExtent(uint16_t id, float* top, float* bottom) const
{
    const uint16_t index = GetRowIndex(id);
    if (index == GRID_NO_ID) return false;
    *top = RowTop(index);
    *bottom = *top + m_rowHeight;
    return true;
}

float KSAGridWindow::FooterTop(float clientHeight) const
{
    if (clientHeight >= m_totalHeight + m_rowHeight) return m_totalHeight + 2;
    return clientHeight - m_rowHeight + 2;
}

void KSAGridWindow::GetClientSize(float* width, float* height) const
{
    *width = 0;
    *height = 0;
    if (m_window != nullptr) m_window->GetClientSize(width, height);
}

int32_t KSAGridWindow::ScrollX() const
{
    return m_horizontalBar.IsValid() && m_horizontalBar->IsVisible() ? m_horizontalBar->GetRangePosition() : 0;
}

int32_t KSAGridWindow::ScrollY() const
{
    return m_verticalBar.IsValid() && m_verticalBar->IsVisible() ? m_verticalBar->GetRangePosition() : 0;
}

void KSAGridWindow::SetScroll(KWSRangeWindow* bar, int32_t position)
{
    if (bar == nullptr) return;
    // The bar reports a set position as the end of a tracking, which closes the editor: the
    // grid's own moves are not the user's.
    const bool outer = !m_settingScroll;
    m_settingScroll = true;
    bar->SetRangePosition(position);
    if (outer) m_settingScroll = false;
}

void KSAGridWindow::Redraw(const float* rect)
{
    if (m_batch > 0) {
        m_batchRedraw = true;
        return;
    }
    if (m_window != nullptr) m_window->Redraw(0, rect);
}

void KSAGridWindow::UpdateLayout()
{
    if (m_batch > 0) {
        m_batchLayout = true;
        return;
    }
    // A scroll bar shown or hidden here changes the client size, which lays out again: that
    // happens once more after this pass instead of inside it.
    if (m_inLayout) {
        m_layoutAgain = true;
        return;
    }
    m_inLayout = true;
    for (int pass = 0; pass < 3; ++pass) {
        m_layoutAgain = false;
        LayoutPass();
        if (!m_layoutAgain) break;
    }
    m_inLayout = false;
    Redraw();
}

void KSAGridWindow::LayoutPass()
{
    float totalWidth = 0, frozenWidth = 0;
    const int frozen = FrozenIndex();
    const size_t count = m_columnOrder.size();
    for (size_t i = 0; i < count; ++i) {
        totalWidth += static_cast<float>(m_columnOrder[i]->width);
        if (static_cast<int>(i) <= frozen) frozenWidth += static_cast<float>(m_columnOrder[i]->width);
    }
    if (count >= 2) totalWidth -= static_cast<float>(count - 1);
    m_totalWidth = totalWidth;
    m_totalHeight = (m_rowHeight - 1) * static_cast<float>(m_rowOrder.size());

    float clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);
    const float available = clientHeight - (m_footerVisible ? m_rowHeight : 0);
    if (clientWidth <= frozenWidth) frozenWidth = clientWidth - 1;

    if (m_verticalBar.IsValid()) {
        if (available < m_totalHeight) {
            m_verticalBar->SetRange(0, static_cast<int32_t>(m_totalHeight - m_rowHeight - 1));
            m_verticalBar->SetPageSize(static_cast<int32_t>(available - m_rowHeight));
            m_verticalBar->SetLineSize(static_cast<int32_t>(m_rowHeight - 1));
            SetScroll(m_verticalBar.Get(), 0);
            m_verticalBar->SetVisible(true);
        } else {
            SetScroll(m_verticalBar.Get(), 0);
            m_verticalBar->SetVisible(false);
        }
    }
    // Showing the vertical bar narrows the client area.
    GetClientSize(&clientWidth, &clientHeight);
    if (m_horizontalBar.IsValid()) {
        if (clientWidth < totalWidth && count > 0) {
            const size_t scrollable = frozen >= 0 ? count - static_cast<size_t>(frozen) - 1 : count;
            float scrollableWidth = 0;
            for (size_t i = count - scrollable; i < count; ++i) scrollableWidth += static_cast<float>(m_columnOrder[i]->width);
            const int32_t line = scrollable > 0 ? static_cast<int32_t>(scrollableWidth) / static_cast<int32_t>(scrollable)
                                                : static_cast<int32_t>(totalWidth) / static_cast<int32_t>(count);
            m_horizontalBar->SetRange(0, static_cast<int32_t>(totalWidth - frozenWidth));
            m_horizontalBar->SetPageSize(static_cast<int32_t>(clientWidth - frozenWidth));
            m_horizontalBar->SetLineSize(line - 1);
            SetScroll(m_horizontalBar.Get(), 0);
            m_horizontalBar->SetVisible(true);
        } else {
            SetScroll(m_horizontalBar.Get(), 0);
            m_horizontalBar->SetVisible(false);
        }
    }
}

void KSAGridWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID()) UpdateLayout();
}
