// The grid's painting: background, header cells with their gloss, titles and sort icons, row
// headers, cells, the selected column's and rows' bands and the footer. Cells wholly outside the
// client area are skipped; the clip keeps scrolled cells out of the frozen area and the header.
#include <algorithm>
#include <cmath>

#include "KSAGridWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSGeometry.h"

namespace {

constexpr uint32_t kBackground = 0xFFF7F7F7;
constexpr uint32_t kContent = 0xFFFFFFFF;
constexpr uint32_t kLine = 0xFFD1D6DB;
constexpr uint32_t kHeaderSelected = 0xFF2659C2;
constexpr uint32_t kHeaderSelectable = 0xFF85A2DD;
constexpr uint32_t kHeaderOther = 0xFFC0C0C0;
constexpr uint32_t kGloss = 0x2EFFFFFF;
constexpr uint32_t kText = 0xFF122B62;
constexpr uint32_t kRowHeader = 0xFFEFF3F9;
constexpr uint32_t kRowHeaderSelected = 0xFF3C8DEE;
constexpr uint32_t kSelectionFill = 0x151F7DEE;
constexpr uint32_t kSelectionFrame = 0xFF1F7DEE;
constexpr uint32_t kTextFlags = 0x02 | 0x04; // no wrap, ellipsis
constexpr uint32_t kAlignLeft = 0x08, kAlignHCentre = 0x10, kAlignRight = 0x20;
// The kept text pictures' pixels: about four windows of 1280 x 800 full of cells.
constexpr size_t kTextPictureBudget = 4 * 1280 * 800;

void ClipTo(KGSGraphics* g, float x1, float y1, float x2, float y2)
{
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape))
        g->SetClip(shape.Get(), 3 /* intersect */);
}

void Frame(KGSGraphics* g, float left, float top, float right, float bottom, uint32_t colour)
{
    g->DrawRectangle(left, top, right, bottom, colour, 1, 0, 0, false);
}

// The right and bottom border of a cell.
void CellBorder(KGSGraphics* g, float left, float top, float right, float bottom)
{
    const KOS_POINTF points[3] = {{left + 1, bottom - 1}, {right - 1, bottom - 1}, {right - 1, top}};
    g->DrawLines(points, 3, kLine, 1, 0, 0, 0, 0);
}

void Line(KGSGraphics* g, float x1, float y1, float x2, float y2)
{
    const KOS_POINTF points[2] = {{x1, y1}, {x2, y2}};
    g->DrawLines(points, 2, kLine, 1, 0, 0, 0, 0);
}

} // namespace

bool KSAGridWindow::TextPicture(const std::u16string& text, int width, int height, uint32_t align, uint32_t colour,
                                const TextPictureEntry** out)
{
    const TextKeyView key{text, width, height, align, colour};
    if (const auto found = m_textPictures.find(key); found != m_textPictures.end()) {
        *out = &found->second;
        return true;
    }
    if (!KDKGraphicsFactory.IsValid()) return false;
    KDKPtr<KGSBitmapImage> box;
    KDKPtr<KGSGraphics> drawing;
    if (!KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height), nullptr,
                                               &box) ||
        !box.IsValid() || !KDKGraphicsFactory->CreateImageGraphics(box.Get(), &drawing) || !drawing.IsValid())
        return false;
    drawing->DrawText(text.c_str(), 0, 0, static_cast<float>(width), static_cast<float>(height), m_font.c_str(), 10, 0,
                      kTextFlags, align, colour);
    drawing.Release();
    // Only the pixels the text covers are kept: every draw of the picture passes over each of them.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!box->GetPixels(pixels.data())) return false;
    int left = width, top = height, right = 0, bottom = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] >> 24) != 0) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    TextPictureEntry entry;
    size_t kept = 0;
    if (left < right && top < bottom) {
        const int w = right - left, h = bottom - top;
        std::vector<uint32_t> cut(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            std::copy_n(&pixels[static_cast<size_t>(y + top) * static_cast<size_t>(width) + static_cast<size_t>(left)], w,
                        &cut[static_cast<size_t>(y) * static_cast<size_t>(w)]);
        KDKPtr<KGSBitmapImage> picture;
        if (!KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), cut.data(),
                                                   &picture) ||
            !picture.IsValid())
            return false;
        entry.picture = static_cast<KGSImage*>(picture.Get());
        entry.x = left;
        entry.y = top;
        kept = cut.size();
    }
    if (m_textPicturePixels + kept > kTextPictureBudget) {
        m_textPictures.clear();
        m_textPicturePixels = 0;
    }
    m_textPicturePixels += kept;
    *out = &m_textPictures.emplace(TextKey{text, width, height, align, colour}, std::move(entry)).first->second;
    return true;
}

void KSAGridWindow::DrawCellText(KGSGraphics* g, const std::u16string* text, float left, float top, float right,
                                 float bottom, int alignment, uint32_t colour)
{
    if (text == nullptr || text->empty()) return;
    const uint32_t align = static_cast<uint32_t>(alignment);
    // Within a group the first bit wins: left before centre before right.
    const bool leftAligned = (align & kAlignLeft) != 0 || (align & (kAlignHCentre | kAlignRight)) == 0;
    const bool rightAligned = !leftAligned && (align & kAlignHCentre) == 0 && (align & kAlignRight) != 0;
    if (leftAligned) left += 2;
    if (rightAligned) right -= 2;
    // A box on whole pixels takes the kept picture of its text; any other is drawn directly.
    const float width = right - left, height = bottom - top;
    const bool whole = left == std::floor(left) && top == std::floor(top) && width == std::floor(width) &&
                       height == std::floor(height) && width >= 1 && height >= 1 && width <= 4096 && height <= 4096;
    const TextPictureEntry* entry = nullptr;
    if (whole && TextPicture(*text, static_cast<int>(width), static_cast<int>(height), align, colour, &entry)) {
        if (entry->picture.IsValid())
            g->DrawImageAt(entry->picture.Get(), left + static_cast<float>(entry->x), top + static_cast<float>(entry->y));
        return;
    }
    g->DrawText(text->c_str(), left, top, right, bottom, m_font.c_str(), 10, 0, kTextFlags, align, colour);
}

void KSAGridWindow::OnPaint(KWSWindow* window, KGSGraphics* g, KOSRECT)
{
    if (g == nullptr || window == nullptr || m_window == nullptr || window->GetID() != m_window->GetID()) return;
    float clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);
    g->FillRectangle(0, 0, clientWidth, clientHeight, kBackground);
    g->FillRectangle(0, 0, m_totalWidth, m_totalHeight + 1, kContent);
    PaintCells(g, clientWidth, clientHeight);
    if (m_footerVisible) PaintFooter(g, clientWidth, clientHeight);
}

void KSAGridWindow::PaintCells(KGSGraphics* g, float clientWidth, float clientHeight)
{
    const int frozen = FrozenIndex();
    const float frozenRight = FrozenRight();
    const float scrollX = static_cast<float>(ScrollX()), scrollY = static_cast<float>(ScrollY());
    const float headerBottom = HeaderBottom();
    const size_t rows = m_rowOrder.size();
    // Data rows that can show: row r (from 1) spans r * step + 1 to that + row height, moved up
    // by the scroll position; the rest are skipped.
    size_t firstRow = 1, lastRow = rows; // [firstRow, lastRow)
    if (rows > 1) {
        const float step = m_rowHeight - 1;
        const auto index = [&](float v) { return static_cast<size_t>(std::max(0.0f, v)); };
        firstRow = std::clamp<size_t>(index(std::floor((scrollY - 1) / step)), 1, rows);
        lastRow = std::clamp<size_t>(index(std::ceil((clientHeight + scrollY) / step)) + 1, firstRow, rows);
    }
    const float lastBottom = rows > 0 ? RowTop(static_cast<uint32_t>(rows - 1)) + m_rowHeight : 0;

    // Column extents as painted (moved by the horizontal scroll position after the frozen one).
    struct Painted {
        const KSAGridColumn* column;
        float left, right;
        bool moves;
    };
    std::vector<Painted> columns;
    columns.reserve(m_columnOrder.size());
    float running = 0;
    for (size_t c = 0; c < m_columnOrder.size(); ++c) {
        const float width = static_cast<float>(m_columnOrder[c]->width);
        const bool moves = static_cast<int>(c) > frozen;
        const float dx = moves ? scrollX : 0;
        columns.push_back({m_columnOrder[c], running - dx, running + width - dx, moves});
        running += width - 1;
        if (static_cast<int>(c) == frozen) running += 1;
    }

    // Rows before headers: a header cell is opaque and covers the part of a row scrolled under
    // it, so only the columns that scroll sideways need a clip (each clip costs a pass over the
    // whole window), to keep them right of the frozen area.
    const auto paint = [&](bool moving, bool header) {
        const float clipLeft = moving && frozen >= 0 ? frozenRight : 0;
        bool any = false;
        for (const Painted& p : columns)
            any = any || (p.moves == moving && p.right >= clipLeft && p.left <= clientWidth);
        if (!any || rows == 0 || (!header && rows < 2)) return;
        g->Save();
        if (clipLeft > 0) ClipTo(g, clipLeft, 0, clientWidth, clientHeight);
        for (size_t c = 0; c < columns.size(); ++c) {
            const Painted& p = columns[c];
            if (p.moves != moving || p.right < clipLeft || p.left > clientWidth) continue;
            if (header)
                PaintColumnHeader(g, p.column, p.left, p.right, static_cast<int>(c) == frozen);
            else
                PaintColumnRows(g, p.column, p.left, p.right, static_cast<int>(c) == frozen, firstRow, lastRow,
                                scrollY, lastBottom);
        }
        g->Restore();
    };
    paint(true, false);
    paint(false, false);
    // The selected rows' bands span every column and do not move sideways.
    if (!m_selectedRows.empty() && !columns.empty()) {
        const float rowHeaderRight = columns.front().right + (columns.front().moves ? scrollX : 0);
        const float lastRight = columns.back().right + (columns.back().moves ? scrollX : 0);
        for (const auto& [id, selected] : m_selectedRows) {
            float top = 0, bottom = 0;
            if (!GetRowExtent(id, &top, &bottom)) continue;
            top -= scrollY;
            bottom -= scrollY;
            if (bottom < headerBottom || top > clientHeight) continue;
            g->FillRectangle(rowHeaderRight, top, lastRight, bottom, kSelectionFill);
            Frame(g, rowHeaderRight, top, lastRight - 1, bottom - 1, kSelectionFrame);
        }
    }
    paint(true, true);
    paint(false, true);
}

void KSAGridWindow::PaintColumnHeader(KGSGraphics* g, const KSAGridColumn* column, float left, float right,
                                      bool frozen)
{
    const float top = 0, bottom = m_rowHeight, width = right - left;
    if (column->id == GRID_HEADER_ID) {
        g->FillRectangle(left, top, right, bottom, kRowHeader);
        Frame(g, left, top, right - 1, bottom - 1, kLine);
    } else {
        const bool selected = IsColumnSelected(column->id);
        const uint32_t fill = selected                                         ? kHeaderSelected
                              : (column->flags & GRID_COLUMN_SELECTABLE) != 0 ? kHeaderSelectable
                                                                               : kHeaderOther;
        g->FillRectangle(left, top, right, bottom, fill);
        const float half = std::ceil(m_rowHeight / 2);
        g->FillRectangle(left, top, right, bottom - half, kGloss);
        g->FillRectangle(left, top, right, bottom - half + 1, kGloss);
        const bool sortColumn = column->id == m_sortColumn;
        const bool hot = m_hoverColumn == column->id && m_sortAreaHot && !m_buttonDown;
        const float iconX = right - 1.5f * m_iconWidth;
        float textRight = right;
        const std::u16string* title = m_rowOrder[0]->Cell(column->id);
        if ((sortColumn || hot) && title != nullptr && !title->empty()) {
            // The title's box ends before the icon when the measured title would reach it.
            const uint32_t align = static_cast<uint32_t>(column->alignment);
            const KOSSIZE size = g->MeasureText(title->c_str(), m_font.c_str(), 10, 0, kTextFlags, align);
            float textLeft = right - 2 - size.width;
            if ((align & kAlignLeft) != 0 || (align & (kAlignHCentre | kAlignRight)) == 0)
                textLeft = left + 2;
            else if ((align & kAlignHCentre) != 0)
                textLeft = left + (width - size.width) / 2;
            if (textLeft + size.width > iconX) textRight = iconX;
        }
        DrawCellText(g, title, left, top, textRight, bottom, column->alignment, selected ? 0xFFFFFFFF : kText);
        Frame(g, left, top, right - 1, bottom - 1, kLine);
        KGSImage* icon = nullptr;
        uint8_t opacity = 255;
        if (sortColumn) {
            icon = m_sortDescending ? m_sortDescendingImage.Get() : m_sortAscending.Get();
            if (hot) opacity = 128;
        } else if (hot) {
            icon = m_sortAscending.Get();
            opacity = 128;
        }
        if (icon != nullptr) {
            const uint8_t saved = g->GetOpacity();
            g->SetOpacity(opacity);
            g->DrawImageAt(icon, iconX, bottom / 2 - m_iconHeight / 2);
            g->SetOpacity(saved);
        }
    }
    Line(g, left, bottom, right - 1, bottom);
    if (frozen) Line(g, right, top, right, bottom - 1);
}

void KSAGridWindow::PaintColumnRows(KGSGraphics* g, const KSAGridColumn* column, float left, float right, bool frozen,
                                    size_t firstRow, size_t lastRow, float scrollY, float lastBottom)
{
    const bool rowHeader = column->id == GRID_HEADER_ID;
    for (size_t r = firstRow; r < lastRow; ++r) {
        const KSAGridRow* row = m_rowOrder[r];
        const float top = RowTop(static_cast<uint32_t>(r)) - scrollY, bottom = top + m_rowHeight;
        if (rowHeader) {
            g->FillRectangle(left, top, right, bottom, IsRowSelected(row->id) ? kRowHeaderSelected : kRowHeader);
            Frame(g, left, top, right - 1, bottom - 1, kLine);
        } else {
            DrawCellText(g, row->Cell(column->id), left, top, right, bottom, column->alignment, kText);
            CellBorder(g, left, top, right, bottom);
        }
        if (frozen) Line(g, right, top, right, bottom - 1);
    }
    if (IsColumnSelected(column->id)) {
        const float headerBottom = HeaderBottom(), bottom = lastBottom - scrollY;
        g->FillRectangle(left, headerBottom, right, bottom, kSelectionFill);
        Frame(g, left, headerBottom, right - 1, bottom - 1, kSelectionFrame);
    }
}

void KSAGridWindow::PaintFooter(KGSGraphics* g, float clientWidth, float clientHeight)
{
    float top = FooterTop(clientHeight);
    g->FillRectangle(0, top, m_totalWidth + 1, top + 2, kLine);
    top += 1;
    const float bottom = top + m_rowHeight;
    const int frozen = FrozenIndex();
    const float frozenRight = FrozenRight();
    const float scrollX = static_cast<float>(ScrollX());
    // Groups: a column and span - 1 more; those after the frozen column's group scroll sideways
    // (none scroll without a frozen column).
    struct Group {
        const KSAGridColumn* first;
        float left, right;
        bool moves;
    };
    std::vector<Group> groups;
    float frozenEdge = -1;
    const size_t count = m_columnOrder.size();
    for (size_t c = 0; c < count;) {
        const KSAGridColumn* first = m_columnOrder[c];
        const size_t span = first->footerSpan > 1 ? static_cast<size_t>(first->footerSpan) : 1;
        const size_t last = std::min(count, c + span) - 1;
        float left = 0, right = 0, unused = 0;
        GetColumnExtent(first->id, &left, &unused);
        GetColumnExtent(m_columnOrder[last]->id, &unused, &right);
        const bool moves = frozen >= 0 && static_cast<int>(c) > frozen;
        if (moves) {
            left -= scrollX;
            right -= scrollX;
        }
        groups.push_back({first, left, right, moves});
        if (frozen >= 0 && static_cast<int>(c) <= frozen && static_cast<int>(last) >= frozen) frozenEdge = right;
        c = last + 1;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const bool moving = pass == 1;
        g->Save();
        if (moving) ClipTo(g, frozenRight, top - 2, clientWidth, clientHeight + 2);
        for (const Group& group : groups) {
            if (group.moves != moving || group.right < (moving ? frozenRight : 0) || group.left > clientWidth) continue;
            if (group.first->id == GRID_HEADER_ID) {
                g->FillRectangle(group.left, top, group.right, bottom, kRowHeader);
                Frame(g, group.left, top, group.right - 1, bottom - 1, kLine);
            } else {
                g->FillRectangle(group.left + 1, top + 1, group.right, bottom, kContent);
                DrawCellText(g, m_footer.Cell(group.first->id), group.left, top, group.right, bottom,
                             group.first->alignment, kText);
                CellBorder(g, group.left, top, group.right, bottom);
            }
        }
        g->Restore();
        if (!moving && frozenEdge >= 0) Line(g, frozenEdge, top - 2, frozenEdge, bottom - 1);
        if (frozen < 0) break;
    }
}
