// KSARegionManager: laying the pieces of each sub-area out in a centred column, a spread grid or a
// grid stepped cell by cell, in the reading order of their current places.
#include <cmath>
#include <cstdint>
#include <limits>

#include "KOMHelperSupport.h"
#include "KSARegionManager.h"
#include "KSASinglePageWindow.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSImage.h"

namespace {

constexpr float kInset = 5.0f;
constexpr float kTolerance = 0.0001f;
// Grids are never grown past this many steps: a sub-area that needs more cannot show its pieces.
constexpr uint32_t kMaxGridSteps = 100000;

constexpr const char16_t* kNoTileBit = u"Cannot Layout Objects: No layout tile bit is set "
                                       u"(KOM_AREA_LAYOUT_TILE_VERTICAL or KOM_AREA_LAYOUT_TILE_HORIZONTAL required).";

void LayoutLog(const char* function, const void* object, const char16_t* message)
{
    if (KDKDebug.IsValid())
        KDKDebug->Log("KSARegionManager", 0, function, KOS_LOG_FAILURE, KOS_LOG_RING, 0, object, u"%ls", message);
}

bool Has(uint32_t flags, uint32_t bits) { return (flags & bits) == bits; }

// Truncation towards zero into 32 bits; NaN and values out of range are clamped instead of being
// undefined.
int32_t ToInt32(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

KOSRECT ShapeBounds(KSARegionSubArea* subArea)
{
    KOSRECT bounds{};
    if (subArea != nullptr && subArea->BaseShape() != nullptr) subArea->BaseShape()->GetBounds(&bounds);
    return bounds;
}

// How many cells of `cell` fit into `span`, counting a cell that ends within the tolerance of
// the span's end.
uint32_t CellsIn(float span, float cell)
{
    if (!(cell > 0.0f) || !(span > 0.0f) || !std::isfinite(span)) return 0;
    const double estimate = std::floor(static_cast<double>(span) / cell);
    uint32_t k = estimate > 2.0 ? static_cast<uint32_t>(std::min(estimate - 2.0, 4.0e9)) : 0;
    auto fits = [&](uint32_t count) {
        const float used = static_cast<float>(count) * cell;
        return used <= span || (used > span - kTolerance && used < span + kTolerance);
    };
    for (int step = 0; step < 8 && fits(k + 1); ++step) ++k;
    return k;
}

} // namespace

void KSARegionManager::UpdateMaxObjectSize(KOSRECT rect)
{
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w > m_maxWidth) m_maxWidth = w;
    if (h > m_maxHeight) m_maxHeight = h;
    if (m_maxWidth > KSA_MAX_PIECE_SIZE) m_maxWidth = KSA_MAX_PIECE_SIZE;
    if (m_maxHeight > KSA_MAX_PIECE_SIZE) m_maxHeight = KSA_MAX_PIECE_SIZE;
}

bool KSARegionManager::CalculateGridSize(KSARegionSubArea* subArea, uint32_t count, float* width, float* height)
{
    float w = m_maxWidth, h = m_maxHeight;
    *width = w;
    *height = h;
    const uint32_t flags = subArea != nullptr ? subArea->GetLayoutFlags() : 0;
    if (!Has(flags, KOM_AREA_LAYOUT_FIT)) return true;
    KOSRECT b = ShapeBounds(subArea);
    b = {b.left + kInset, b.top + kInset, b.right - kInset, b.bottom - kInset};
    const float bw = b.right - b.left, bh = b.bottom - b.top;
    // A fitted grid keeps the aspect of the largest piece: without a size on either axis (no
    // piece lay in a sub-area when the page was shown) there is no grid to fit.
    if (!(std::fabs(m_maxWidth) >= kTolerance) || !(std::fabs(m_maxHeight) >= kTolerance)) {
        LayoutLog("KSARegionManager::CalculateGridSize", this, u"Cannot Layout Objects: no piece size to fit a grid to.");
        return false;
    }
    // Counts are 32-bit as the grid keeps them; held wider so that growing them cannot overflow.
    int64_t rows = ToInt32(std::floor(bh / m_maxHeight));
    int64_t columns = ToInt32(std::floor(bw / m_maxWidth));
    const bool horizontal = Has(flags, KOM_AREA_LAYOUT_TILE_HORIZONTAL);
    const bool vertical = Has(flags, KOM_AREA_LAYOUT_TILE_VERTICAL);
    uint32_t steps = 0;
    while (static_cast<uint32_t>(rows) * static_cast<uint32_t>(columns) < count) {
        if (!horizontal && !vertical) {
            LayoutLog("KSARegionManager::CalculateGridSize", this, kNoTileBit);
            return false;
        }
        if (++steps > kMaxGridSteps) {
            LayoutLog("KSARegionManager::CalculateGridSize", this, u"Cannot Layout Objects: the grid does not fit.");
            return false;
        }
        if (horizontal) {
            ++rows;
            h = std::floor(bh / static_cast<float>(rows));
            w = std::floor(h * m_maxWidth / m_maxHeight);
            if (!(w >= 1.0f)) break;
            columns = ToInt32(std::floor(bw / w));
        } else {
            ++columns;
            w = std::floor(bw / static_cast<float>(columns));
            h = std::floor(w * m_maxHeight / m_maxWidth);
            if (!(h >= 1.0f)) break;
            rows = ToInt32(std::floor(bh / h));
        }
    }
    // A cell floored to nothing cannot hold a piece.
    if (!(w >= 1.0f) || !(h >= 1.0f)) {
        LayoutLog("KSARegionManager::CalculateGridSize", this, u"Cannot Layout Objects: the cells would be empty.");
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

void KSARegionManager::CalculateLayoutBounds(KSARegionSubArea* subArea, KOS_POINTF* first, KOS_POINTF* last, float w,
                                             float h)
{
    const KOSRECT b = ShapeBounds(subArea);
    KOS_POINTF p{b.left + kInset, b.top + kInset}, q{b.right - kInset, b.bottom - kInset};
    if (w != 0.0f && h != 0.0f) {
        const uint32_t columns = CellsIn(q.x - p.x, w);
        const float restX = (q.x - p.x) - static_cast<float>(columns) * w;
        if (restX > 0.0f) {
            p.x += std::floor(restX / 2);
            q.x -= std::floor(restX / 2);
        }
        const uint32_t rows = CellsIn(q.y - p.y, h);
        const float restY = (q.y - p.y) - static_cast<float>(rows) * h;
        const uint32_t flags = subArea != nullptr ? subArea->GetLayoutFlags() : 0;
        if (restY > 0.0f && !Has(flags, KOM_AREA_ANCHOR_DISTRIBUTE)) {
            p.y += std::floor(restY * 0.2f);
            q.y -= std::floor(restY * 0.8f);
        }
        p = {p.x + w / 2, p.y + h / 2};
        q = {q.x - w / 2, q.y - h / 2};
    }
    *first = p;
    *last = q;
}

void KSARegionManager::GetNextLayoutPoint(KOS_POINTF* c, KOS_POINTF p, KOS_POINTF q, float dx, float dy, uint32_t flags)
{
    if (Has(flags, KOM_AREA_ANCHOR_DISTRIBUTE) && !Has(flags, KOM_AREA_LAYOUT_FIT)) {
        c->y += dy;
    } else if (Has(flags, KOM_AREA_LAYOUT_TILE_HORIZONTAL)) {
        c->x += dx;
        if (c->x > q.x) {
            c->x = p.x;
            c->y += dy;
            if (c->y > q.y) c->y = p.y + 0.2f * dy;
        } else if (dx == 0.0f) {
            c->y += dy;
        }
    } else if (Has(flags, KOM_AREA_LAYOUT_TILE_VERTICAL)) {
        c->y += dy;
        if (c->y > q.y) {
            c->y = p.y;
            c->x += dx;
            if (c->x > q.x) {
                c->x = p.x;
                c->y = p.y + 0.2f * dy;
            }
        } else if (dy == 0.0f) {
            c->x += dx;
        }
    } else {
        LayoutLog("KSARegionManager::GetNextLayoutPoint", this, kNoTileBit);
    }
}

void KSARegionManager::FitObjectToCell(KOMObject* piece, float cellW, float cellH)
{
    if (piece == nullptr) return;
    KOSRECT base{};
    if (GetHomeLocation(piece, &base)) {
        KOSRECT now{};
        piece->GetBoundingRect(&now);
        Redraw(now);
    } else {
        piece->GetBoundingRect(&base);
    }
    KOSRECT r = base;
    const float w = base.right - base.left, h = base.bottom - base.top;
    if (m_maxWidth > cellW || m_maxHeight > cellH) {
        // Shrinking keeps the piece's aspect: a piece without width or height has none.
        if (!(std::fabs(w) >= kTolerance) || !(std::fabs(h) >= kTolerance)) {
            LayoutLog("KSARegionManager::FitObjectToCell", this, u"Cannot fit an object without a size to its cell.");
            return;
        }
        if (h < w) {
            r.right = r.left + cellW;
            r.bottom = r.top + (h / w) * cellW;
            if (r.bottom - r.top > cellH) {
                r.bottom = r.top + cellH;
                r.right = r.left + (w / h) * cellH;
            }
        } else {
            r.bottom = r.top + cellH;
            r.right = r.left + (w / h) * cellH;
            if (r.right - r.left > cellW) {
                r.right = r.left + cellW;
                r.bottom = r.top + (h / w) * cellW;
            }
        }
    }
    piece->SetRect(r.left, r.top, r.right, r.bottom, 0.0f);
}

bool KSARegionManager::LayoutObjectsInSubArea(KOSCollection* pieces, KSARegionSubArea* subArea)
{
    if (subArea == nullptr || pieces == nullptr) return false;
    const uint32_t flags = subArea->GetLayoutFlags();
    if (flags == 0 || pieces->GetCount() == 0) return false;
    const uint32_t n = pieces->GetCount();
    float w = 0, h = 0;
    if (!CalculateGridSize(subArea, n, &w, &h)) return false;
    KOS_POINTF p{}, q{};
    CalculateLayoutBounds(subArea, &p, &q, w, h);
    m_gridSizes[subArea] = {KDKPtr<KSARegionSubArea>(subArea), {w, h}};
    KOS_POINTF c = p;
    const bool fit = Has(flags, KOM_AREA_LAYOUT_FIT);

    const std::vector<KDKPtr<KOMObject>> ordered = ObjectsOf(pieces);

    if (Has(flags, KOM_AREA_ANCHOR_DISTRIBUTE)) {
        KOS_POINTF step{0.0f, 0.0f};
        if (!fit) {
            c.x = (q.x + p.x) / 2;
            if (n > 1) {
                step.y = (q.y - p.y) / static_cast<float>(n - 1);
                c.y = p.y;
            } else {
                c.y = (q.y + p.y) / 2;
            }
        } else {
            int64_t rows = ToInt32(std::floor(((h / 2 + q.y) - (p.y - h / 2)) / h));
            int64_t columns = ToInt32(std::floor(((w / 2 + q.x) - (p.x - w / 2)) / w));
            if (Has(flags, KOM_AREA_LAYOUT_TILE_HORIZONTAL)) {
                rows = columns > 0 ? ToInt32(std::ceil(static_cast<float>(n) / static_cast<float>(columns))) : rows;
                if (rows == 1) columns = n;
            } else if (Has(flags, KOM_AREA_LAYOUT_TILE_VERTICAL)) {
                columns = rows > 0 ? ToInt32(std::ceil(static_cast<float>(n) / static_cast<float>(rows))) : columns;
                if (columns == 1) rows = n;
            } else {
                LayoutLog("KSARegionManager::LayoutObjectsInSubArea", this, kNoTileBit);
            }
            if (rows == 1) c.y = (q.y + p.y) / 2;
            else step.y = (q.y - p.y) / static_cast<float>(rows - 1);
            if (columns == 1) c.x = (q.x + p.x) / 2;
            else step.x = (q.x - p.x) / static_cast<float>(columns - 1);
        }
        for (const KDKPtr<KOMObject>& piece : ordered) {
            if (fit) FitObjectToCell(piece.Get(), w, h);
            MoveObjectCenterTo(piece.Get(), c);
            GetNextLayoutPoint(&c, p, q, step.x, step.y, flags);
        }
        Redraw(ShapeBounds(subArea));
    } else if (Has(flags, KOM_AREA_ANCHOR_FLOW)) {
        for (const KDKPtr<KOMObject>& piece : ordered) {
            if (fit) FitObjectToCell(piece.Get(), w, h);
            KOSRECT r{};
            piece->GetBoundingRect(&r);
            MoveObjectCenterTo(piece.Get(), {c.x, c.y + h / 2 - (r.bottom - r.top) / 2});
            GetNextLayoutPoint(&c, p, q, w, h, flags);
        }
    } else {
        LayoutLog("KSARegionManager::LayoutObjectsInSubArea", this,
                  u"Cannot Layout Objects: This combination of anchor flags is not supported.");
    }
    return true;
}

void KSARegionManager::InsertObjectByPosition(KOMObject* piece, KSARegionSubArea* subArea, KOSList* list)
{
    if (piece == nullptr || subArea == nullptr || list == nullptr) return;
    const uint32_t flags = subArea->GetLayoutFlags();
    const bool horizontal = Has(flags, KOM_AREA_LAYOUT_TILE_HORIZONTAL);
    if (!horizontal && !Has(flags, KOM_AREA_LAYOUT_TILE_VERTICAL)) {
        LayoutLog("KSARegionManager::InsertObjectByPosition", this, kNoTileBit);
        return;
    }
    float w = m_maxWidth, h = m_maxHeight;
    GetGridSize(subArea, &w, &h);
    KOS_POINTF p{}, q{};
    CalculateLayoutBounds(subArea, &p, &q, w, h);
    const KOS_POINTF o{p.x - w / 2, p.y - h / 2};
    KOSRECT bounds{};
    piece->GetBoundingRect(&bounds);
    const KOS_POINTF c = GetRectCenter(bounds);

    for (const KDKPtr<KOMObject>& element : ObjectsOf(list)) {
        KOSRECT eb{};
        element->GetBoundingRect(&eb);
        const KOS_POINTF ec = GetRectCenter(eb);
        // The band of rows (or columns) the listed piece lies in, and where the new one lies.
        const float along = horizontal ? ec.y - o.y : ec.x - o.x;
        const float cell = horizontal ? h : w;
        const float at = horizontal ? c.y - o.y : c.x - o.x;
        const float start = std::floor(along / cell) * cell, end = start + cell;
        if (start > at) {
            list->InsertBefore(element.Get(), piece);
            return;
        }
        if (end <= at) continue;
        if (horizontal ? ec.x > c.x : ec.y > c.y) {
            list->InsertBefore(element.Get(), piece);
            return;
        }
    }
    list->AddTail(piece);
}

bool KSARegionManager::CollectObjectsBySubArea(std::vector<KDKPtr<KOSList>>* out)
{
    out->clear();
    if (!KDKObjectFactory.IsValid()) return false;
    for (size_t i = 0; i < m_subAreas.size(); ++i) {
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list)) return false;
        out->push_back(list);
    }
    if (!m_initialized) return true;
    for (const KDKPtr<KOMObject>& piece : CurrentPagePieces()) {
        if (!IsObjectInAnySubArea(piece.Get())) continue;
        KOSRECT bounds{};
        piece->GetBoundingRect(&bounds);
        const KOS_POINTF c = GetRectCenter(bounds);
        // The sub-area under the centre as FindSubAreaAt finds it, the last one that holds it: the
        // one that judged the piece. Where sub-areas overlap (a grid's cells), the first one would
        // lay a piece out in a neighbour's cell.
        for (size_t i = m_subAreas.size(); i-- > 0;) {
            if (!m_subAreas[i]->Contains(c.x, c.y)) continue;
            InsertObjectByPosition(piece.Get(), m_subAreas[i].Get(), (*out)[i].Get());
            break;
        }
    }
    return true;
}

void KSARegionManager::ReLayoutSubAreas()
{
    std::vector<KDKPtr<KOSList>> lists;
    CollectObjectsBySubArea(&lists);
    // A layout moves pieces, which the document reports back here; the sub-areas stay as they are
    // meanwhile, but hold each one while it is laid out.
    for (size_t i = 0; i < m_subAreas.size() && i < lists.size(); ++i) {
        KDKPtr<KSARegionSubArea> subArea = m_subAreas[i];
        if (!LayoutObjectsInSubArea(lists[i].Get(), subArea.Get())) continue;
        if (subArea->BaseShape() == nullptr) {
            LayoutLog("KSARegionManager::ReLayoutSubAreas", this, u"Failed to Relayout a SubArea, SubArea has no base-shape");
            continue;
        }
        KOSRECT b = ShapeBounds(subArea.Get());
        const float grow = m_imageInvalid.IsValid() ? static_cast<float>(m_imageInvalid->GetWidth()) : 0.0f;
        b.right += grow;
        b.bottom += grow;
        Redraw(b);
    }
}

void KSARegionManager::RecalculateGridSizes()
{
    std::vector<KDKPtr<KOSList>> lists;
    CollectObjectsBySubArea(&lists);
    for (size_t i = 0; i < m_subAreas.size() && i < lists.size(); ++i) {
        float w = 0, h = 0;
        if (CalculateGridSize(m_subAreas[i].Get(), lists[i]->GetCount(), &w, &h))
            m_gridSizes[m_subAreas[i].Get()] = {m_subAreas[i], {w, h}};
    }
}
