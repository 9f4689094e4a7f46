// KSASinglePageWindow: layout, zoom, scrolling, redraw requests, painting through the cached page
// image, and the draw and hit-test hooks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "KOMEditorGlobals.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMObjectMetadata.h"
#include "KSASinglePageSupport.h"
#include "KSASinglePageWindow.h"
#include "regions/KSARegionManager.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kTolerance = 0.0001f;
// The zoomed page stays within this many pixels.
constexpr float kMaxPagePixels = 32767.0f;

bool IsEmptyArea(const KOSRECT& r)
{
    return std::fabs(r.right - r.left) <= kTolerance || std::fabs(r.bottom - r.top) <= kTolerance;
}

KDKPtr<KOSShape> RectShape(float x1, float y1, float x2, float y2)
{
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape);
    return shape;
}

bool Antialiasing()
{
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    return settings != nullptr && settings->GetAntialiasing();
}

// An edit-mode button that found room on its clip (one without room is an empty rectangle).
bool ButtonHasRoom(KOSShape* button)
{
    KOSRECT r{};
    if (button != nullptr) button->GetBounds(&r);
    return r.right > r.left && r.bottom > r.top;
}

} // namespace

// ---- Layout and zoom ----------------------------------------------------------------------------

bool KSASinglePageWindow::GetViewportSize(float* w, float* h)
{
    // Without a scroll window the size last laid out for stands in for its client area.
    *w = m_viewportW;
    *h = m_viewportH;
    if (m_scrollWindow.IsValid()) m_scrollWindow->GetClientSize(w, h);
    return *w > kTolerance && *h > kTolerance;
}

void KSASinglePageWindow::Relayout()
{
    float w = 0, h = 0;
    if (GetViewportSize(&w, &h)) LayoutTo(w, h);
}

void KSASinglePageWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (window == nullptr) return;
    if (IsPageWindow(window)) {
        if (m_manager != nullptr) m_manager->RemoveViewGraphics(this);
        return;
    }
    if (m_scrollWindow.IsValid() && window->GetID() == m_scrollWindow->GetID()) {
        EndTextEditing(true);
        Relayout();
    }
}

void KSASinglePageWindow::LayoutTo(float w, float h)
{
    if (w <= kTolerance || h <= kTolerance || !m_document.IsValid() || !m_page.IsValid()) return;
    m_viewportW = w;
    m_viewportH = h;
    KOSRECT bounds{};
    GetObjectUntransformedBounds(&bounds, m_page.Get());
    const float pw = bounds.right - bounds.left;
    const float ph = bounds.bottom - bounds.top;
    // A page without area has nothing to lay out (and would divide by zero).
    if (pw <= kTolerance || ph <= kTolerance) return;

    m_zoomLimit = std::min(kMaxPagePixels / pw, kMaxPagePixels / ph);
    m_zoomSteps = 0;
    while (m_zoomSteps < std::size(KSA_ZOOM_STEPS) && KSA_ZOOM_STEPS[m_zoomSteps] <= m_zoomLimit) ++m_zoomSteps;
    if (m_fitToWindow) m_zoom = std::min(w / pw, h / ph);
    if (m_zoom <= 0.0f) m_zoom = std::min(w / pw, h / ph);

    const float cw = std::max(std::floor(m_zoom * pw), w);
    const float ch = std::max(std::floor(m_zoom * ph), h);
    float effective = m_zoom;
    if (!m_fullScreen && (m_args.flags & (KSA_VIEW_BORDER | KSA_VIEW_SHADOW)) != 0) {
        const float zw = pw * m_zoom, zh = ph * m_zoom;
        const float factor = std::min((zw - 20.0f) / zw, (zh - 20.0f) / zh);
        // A page of 20 pixels or less has no room for the margins: it is shown without them.
        if (factor > 0.0f) effective = m_zoom * factor;
    }
    const float x = (cw - std::floor(pw * effective)) / 2.0f;
    const float y = (ch - std::floor(ph * effective)) / 2.0f;
    if (m_viewTransform.IsValid()) {
        m_viewTransform->SetIdentity();
        m_viewTransform->Scale(effective, effective);
        m_viewTransform->Translate(x, y);
    }
    m_pageRect = {x, y, x + std::floor(pw * effective), y + std::floor(ph * effective)};

    float currentW = 0, currentH = 0;
    if (m_pageWindow.IsValid()) m_pageWindow->GetSize(&currentW, &currentH);
    if (m_pageWindow.IsValid() && (std::fabs(currentW - cw) > kTolerance || std::fabs(currentH - ch) > kTolerance)) {
        if (KDKPtr<KWSRangeWindow> bar = KSAScrollBar(m_scrollWindow.Get(), KDK_SCROLL_BAR_HORIZONTAL); bar.IsValid())
            bar->SetLineSize(static_cast<int32_t>(std::lround(cw)) / 100);
        if (KDKPtr<KWSRangeWindow> bar = KSAScrollBar(m_scrollWindow.Get(), KWS_SCROLL_BAR_VERTICAL); bar.IsValid())
            bar->SetLineSize(static_cast<int32_t>(std::lround(ch)) / 100);
        m_pageWindow->SetSize(cw, ch);
    } else {
        RedrawAll();
    }
}

float KSASinglePageWindow::LargestZoom() const
{
    return m_zoomSteps > 0 ? KSA_ZOOM_STEPS[m_zoomSteps - 1] : m_zoomLimit;
}

bool KSASinglePageWindow::AtLargestZoom() const { return std::fabs(m_zoom - LargestZoom()) <= kTolerance; }

void KSASinglePageWindow::ZoomIn() { ZoomStep(true); }
void KSASinglePageWindow::ZoomOut() { ZoomStep(false); }

void KSASinglePageWindow::ZoomStep(bool in)
{
    float next = m_zoom;
    if (in) {
        next = LargestZoom();
        for (uint32_t i = 0; i < m_zoomSteps; ++i)
            if (KSA_ZOOM_STEPS[i] > m_zoom) {
                next = KSA_ZOOM_STEPS[i];
                break;
            }
    } else {
        // Without a smaller step the factor stays; the page is still re-centred.
        for (uint32_t i = m_zoomSteps; i-- > 0;)
            if (KSA_ZOOM_STEPS[i] < m_zoom) {
                next = KSA_ZOOM_STEPS[i];
                break;
            }
    }
    // The page point to keep in view: the selection's centre when zooming in with one, else the
    // point in the middle of the visible area.
    KOS_POINTF centre{};
    KOSRECT selected{};
    if (in && m_selection.IsValid() && m_selection->GetChildCount() > 0) {
        m_selection->GetBoundingRect(&selected);
        centre = {(selected.left + selected.right) / 2, (selected.top + selected.bottom) / 2};
    } else {
        float w = 0, h = 0;
        GetViewportSize(&w, &h);
        const KOS_POINTF scroll = GetScrollPosition();
        centre = ToPage(scroll.x + w / 2, scroll.y + h / 2);
    }
    if (m_pageWindow.IsValid()) m_pageWindow->SetVisible(false);
    m_fitToWindow = false;
    m_zoom = next;
    Relayout();
    CenterOn(centre);
    if (m_pageWindow.IsValid()) m_pageWindow->SetVisible(true);
    UpdateZoomCommandStates();
}

bool KSASinglePageWindow::ToggleFitToWindow()
{
    m_fitToWindow = !m_fitToWindow;
    Relayout();
    UpdateZoomCommandStates();
    return true;
}

// ---- Coordinates and scrolling ------------------------------------------------------------------

bool KSASinglePageWindow::GetViewTransform(uint32_t flags, KOSTransform** out)
{
    *out = nullptr;
    if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(out) || *out == nullptr) return false;
    if ((flags & 0x2) != 0 && m_viewTransform.IsValid()) (*out)->Copy(m_viewTransform.Get());
    if ((flags & 0x1) != 0) {
        const KOS_POINTF scroll = GetScrollPosition();
        (*out)->Translate(-scroll.x, -scroll.y);
    }
    return true;
}

KOS_POINTF KSASinglePageWindow::GetScrollPosition() { return KSAScrollBarPositions(m_scrollWindow.Get(), 0.0f); }

void KSASinglePageWindow::CenterOn(KOS_POINTF point)
{
    const KOS_POINTF at = ToWindow(point.x, point.y);
    const float coordinates[2] = {at.x, at.y};
    const uint32_t bars[2] = {KDK_SCROLL_BAR_HORIZONTAL, KWS_SCROLL_BAR_VERTICAL};
    for (int i = 0; i < 2; ++i) {
        KDKPtr<KWSRangeWindow> bar = KSAScrollBar(m_scrollWindow.Get(), bars[i]);
        if (!bar.IsValid()) continue;
        const int32_t half = bar->GetPageSize() / 2;
        bar->SetRangePosition(coordinates[i] > static_cast<float>(half)
                                  ? static_cast<int32_t>(std::lround(coordinates[i] - static_cast<float>(half)))
                                  : 0);
    }
}

KOS_POINTF KSASinglePageWindow::ToPage(float x, float y)
{
    KOS_POINTF p{x, y};
    if (m_viewTransform.IsValid()) m_viewTransform->InverseTransformPoint(&p);
    return p;
}

KOS_POINTF KSASinglePageWindow::ToWindow(float x, float y)
{
    KOS_POINTF p{x, y};
    if (m_viewTransform.IsValid()) m_viewTransform->TransformPoint(&p);
    return p;
}

void KSASinglePageWindow::PageToWindowRect(KOSRECT* out, uint32_t flags, const KOSRECT* rect)
{
    *out = {};
    KDKPtr<KOSTransform> t;
    if (rect == nullptr || !GetViewTransform(flags, &t)) return;
    KOS_POINTF corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    t->TransformPoints(corners, 2);
    *out = {std::floor(corners[0].x), std::floor(corners[0].y), std::ceil(corners[1].x), std::ceil(corners[1].y)};
}

// ---- Redraw requests ----------------------------------------------------------------------------

void KSASinglePageWindow::InvalidateArea(float left, float top, float right, float bottom)
{
    if (right == left || bottom == top) return;
    KOSRECT added{};
    KDKNormalizeRect(&added, left, top, right, bottom);
    if (IsEmptyArea(m_pendingRedraw))
        m_pendingRedraw = added;
    else
        KDKUnionRect(&m_pendingRedraw, m_pendingRedraw, added);

    // Requests that reach a view other than the active one are flushed at once: only the active
    // view flushes when its input handling ends.
    KDKPtr<KOMView> active;
    if (m_manager == nullptr || !m_manager->GetActiveView(&active) || !active.IsValid()) return;
    KDKPtr<KWSWindow> activeWindow;
    const bool other = active->GetWindow(&activeWindow) && m_scrollWindow.IsValid()
                           ? activeWindow->GetID() != m_scrollWindow->GetID()
                           : active.Get() != static_cast<KOMView*>(this);
    if (other) FlushRedraw(false);
}

void KSASinglePageWindow::InvalidatePageRect(const KOSRECT& rect)
{
    KOS_POINTF corners[2] = {ToWindow(rect.left, rect.top), ToWindow(rect.right, rect.bottom)};
    KOSRECT window{};
    KDKNormalizeRect(&window, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    const KOS_POINTF topLeft = ToPage(std::floor(window.left - 2), std::floor(window.top - 2));
    const KOS_POINTF bottomRight = ToPage(std::ceil(window.right + 2), std::ceil(window.bottom + 2));
    InvalidateArea(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

void KSASinglePageWindow::InvalidatePenUpdateArea(KOMObjectPen* pen)
{
    if (pen == nullptr) return;
    KOSRECT update{};
    pen->GetUpdateRect(&update, m_viewTransform.Get());
    InvalidateArea(update.left, update.top, update.right, update.bottom);
    FlushRedraw(false);
}

void KSASinglePageWindow::FlushRedraw(bool immediate)
{
    if (std::fabs(m_pendingRedraw.right - m_pendingRedraw.left) <= kTolerance &&
        std::fabs(m_pendingRedraw.bottom - m_pendingRedraw.top) <= kTolerance)
        return;
    if (m_dropFeedback != 0) immediate = true;
    if (immediate) {
        RedrawPending(KWS_REDRAW_NOW);
        return;
    }
    // One posted command serves every request made before it arrives.
    if (m_redrawPosted) return;
    const uint16_t command = KOMEditorModule().windowCommandIds[0];
    KWSWindow* target = m_scrollWindow.IsValid() ? m_scrollWindow.Get() : m_pageWindow.Get();
    if (command == 0xFFFF || target == nullptr || !KDKWindowSystem.IsValid() ||
        !KDKWindowSystem->PostCommand(target, command)) {
        RedrawPending(KWS_REDRAW_NOW);
        return;
    }
    m_redrawPosted = true;
    ++m_redrawPosts;
}

void KSASinglePageWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (command == 0 || command == 0xFFFF) return;
    if (TakeDropMenuCommand(window, command)) return;
    if (command == KOMEditorModule().windowCommandIds[0]) {
        m_redrawPosted = false;
        RedrawPending(KWS_REDRAW_NOW);
        return;
    }
    // The items of the context and activity menus.
    if (IsOwnWindow(window)) RunMenuItem(command);
}

void KSASinglePageWindow::RedrawPending(uint32_t flags)
{
    if (IsEmptyArea(m_pendingRedraw)) return;
    if (IsScrollWindowVisible() && m_pageWindow.IsValid()) {
        const KOS_POINTF a = ToWindow(m_pendingRedraw.left, m_pendingRedraw.top);
        const KOS_POINTF b = ToWindow(m_pendingRedraw.right, m_pendingRedraw.bottom);
        if (m_manager == nullptr || m_manager->TakeViewGraphicsDirty(this)) MarkCacheDirty(true, &m_pendingRedraw);
        const float area[4] = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        m_pageWindow->Redraw(flags, area);
    }
    m_pendingRedraw = {};
}

void KSASinglePageWindow::RedrawAll()
{
    MarkCacheDirty(true, nullptr);
    if (m_pageWindow.IsValid()) m_pageWindow->Redraw(1, nullptr);
}

void KSASinglePageWindow::MarkCacheDirty(bool dirty, const KOSRECT* rect)
{
    // Whatever makes the cache dirty makes the content layer dirty too; only a change of the live
    // background leaves it (RedrawLiveBackground).
    if (dirty) {
        if (rect == nullptr || !m_contentDirty)
            m_contentDirtyArea = rect != nullptr ? *rect : KOSRECT{};
        else if (!IsEmptyArea(m_contentDirtyArea))
            KDKUnionRect(&m_contentDirtyArea, m_contentDirtyArea, *rect);
        m_contentDirty = true;
        // What a picture costs either way changes with the content.
        m_layerFrameSeconds = m_directFrameSeconds = 0;
    }
    if (!dirty || rect == nullptr) {
        m_cacheDirtyArea = {};
    } else if (!m_cacheDirty) {
        m_cacheDirtyArea = *rect;
    } else {
        const KOSRECT& a = m_cacheDirtyArea;
        const bool whole = std::fabs(a.left) <= kTolerance && std::fabs(a.top) <= kTolerance &&
                           std::fabs(a.right) <= kTolerance && std::fabs(a.bottom) <= kTolerance;
        if (!whole) KDKUnionRect(&m_cacheDirtyArea, m_cacheDirtyArea, *rect);
    }
    m_cacheDirty = dirty;
}

// ---- Painting -----------------------------------------------------------------------------------

void KSASinglePageWindow::ClipToArea(KGSGraphics* graphics, uint32_t flags, const KOSRECT* area)
{
    if (graphics == nullptr || area == nullptr) return;
    KDKPtr<KOSTransform> saved;
    graphics->GetTransform(&saved);
    KDKPtr<KOSTransform> t;
    if (GetViewTransform(flags & 0x3, &t)) graphics->SetTransform(t.Get());
    graphics->SetClip(RectShape(area->left, area->top, area->right, area->bottom).Get(), KGS_CLIP_REPLACE);
    if ((flags & 0x4) != 0) {
        const KOS_POINTF a = ToPage(m_pageRect.left, m_pageRect.top);
        const KOS_POINTF b = ToPage(m_pageRect.right, m_pageRect.bottom);
        graphics->SetClip(RectShape(a.x, a.y, b.x, b.y).Get(), KGS_CLIP_INTERSECT);
    }
    graphics->SetTransform(saved.Get());
}

void KSASinglePageWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsPageWindow(window) || graphics == nullptr) return;
    const KOS_POINTF a = ToPage(update.left, update.top);
    const KOS_POINTF b = ToPage(update.right, update.bottom);
    const KOSRECT paint{a.x, a.y, b.x, b.y};

    float sizes[6] = {};
    if (m_scrollWindow.IsValid()) m_scrollWindow->GetClientSize(&sizes[0], &sizes[1]);
    m_pageWindow->GetSize(&sizes[2], &sizes[3]);
    const KOS_POINTF scroll = GetScrollPosition();
    sizes[4] = scroll.x;
    sizes[5] = scroll.y;
    for (int i = 0; i < 6; ++i)
        if (std::fabs(sizes[i] - m_lastSizes[i]) > kTolerance) {
            MarkCacheDirty(true, nullptr);
            break;
        }
    std::copy(std::begin(sizes), std::end(sizes), std::begin(m_lastSizes));
    if (m_manager != nullptr && !m_manager->HasViewGraphics(this)) MarkCacheDirty(true, nullptr);

    if (m_cacheDirty) {
        const KOSRECT& d = m_cacheDirtyArea;
        const bool whole = std::fabs(d.left) <= kTolerance && std::fabs(d.top) <= kTolerance &&
                           std::fabs(d.right) <= kTolerance && std::fabs(d.bottom) <= kTolerance;
        RebuildCache(whole ? nullptr : &m_cacheDirtyArea);
        MarkCacheDirty(false, nullptr);
    }

    KDKPtr<KGSGraphics> image;
    if (m_manager != nullptr && m_manager->GetViewGraphics(this, &image)) {
        if (KDKPtr<KGSOffScreenGraphics> offscreen = KOMQuery<KGSOffScreenGraphics>(image.Get(), IID_KGSOffScreenGraphics);
            offscreen.IsValid()) {
            KOSRECT visible{};
            PageToWindowRect(&visible, 3, &paint);
            if (IsEmptyArea(visible))
                offscreen->CopyAllToPoint(graphics, scroll.x, scroll.y);
            else
                offscreen->CopyTo(graphics, visible.left + scroll.x, visible.top + scroll.y, visible.right + scroll.x,
                                  visible.bottom + scroll.y, visible.left, visible.top, visible.right, visible.bottom);
        }
    }
    DrawOverlays(graphics, paint);
}

void KSASinglePageWindow::RebuildCache(const KOSRECT* area)
{
    if (m_manager == nullptr) return;
    ++m_cacheRebuilds;
    KDKPtr<KGSGraphics> image;
    if (!m_manager->GetViewGraphics(this, &image) || !image.IsValid()) return;
    KDKPtr<KGSOffScreenGraphics> g = KOMQuery<KGSOffScreenGraphics>(image.Get(), IID_KGSOffScreenGraphics);
    if (!g.IsValid()) return;
    float w = 0, h = 0;
    if (!GetViewportSize(&w, &h) && m_pageWindow.IsValid()) m_pageWindow->GetClientSize(&w, &h);
    const bool apart = DrawsLiveBackgroundApart();
    const bool layer = apart && UseContentLayer() && RebuildContentLayer(w, h);
    const auto start = std::chrono::steady_clock::now();
    if (layer) {
        ComposeCache(g.Get(), area, w, h);
    } else {
        g->BeginPaint();
        DrawPage(g.Get(), area, w, h, false);
        DrawFrame(g.Get());
        g->EndPaint();
    }
    m_composedFromLayer = layer;
    // The whole picture's cost by either way, smoothed.
    if (apart && area == nullptr) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double& cost = layer ? m_layerFrameSeconds : m_directFrameSeconds;
        cost = cost > 0 ? 0.75 * cost + 0.25 * seconds : seconds;
    }
}

bool KSASinglePageWindow::UseContentLayer()
{
    if (m_layerAlways || m_layerFrameSeconds <= 0) return true;
    if (m_directFrameSeconds <= 0) return false;
    // The cheaper way, and now and then the other one, whose cost may have changed.
    const bool cheaper = m_layerFrameSeconds <= m_directFrameSeconds;
    if (++m_framesSinceOtherWay < 32) return cheaper;
    m_framesSinceOtherWay = 0;
    return !cheaper;
}

void KSASinglePageWindow::DrawPage(KGSGraphics* g, const KOSRECT* area, float w, float h, bool apart)
{
    g->SetTransform(nullptr);
    ClipToArea(g, 3, area);
    g->SetSmoothing(false);
    if (!apart) g->FillRectangle(0, 0, w, h, m_fullScreen ? 0xFF000000 : m_args.deskColor);

    KDKPtr<KOSTransform> toVisible;
    if (GetViewTransform(3, &toVisible)) g->SetTransform(toVisible.Get());
    ClipToArea(g, 7, area);
    if (m_document.IsValid() && m_page.IsValid()) {
        g->SetSmoothing(Antialiasing());
        const uint32_t drawFlags = KOMEditorModule().editorObjectType | 0x8000;
        g->SetClip(RectShape(m_pageBounds.left, m_pageBounds.top, m_pageBounds.right, m_pageBounds.bottom).Get(),
                   KGS_CLIP_INTERSECT);
        if (m_animationFollowUp && m_previousPageIndex == -1)
            g->FillRectangle(m_pageBounds.left, m_pageBounds.top, m_pageBounds.right, m_pageBounds.bottom, 0xFFFFFFFF);
        if (!apart) {
            m_page->Draw(g, drawFlags);
            return;
        }
        // What the page draws above its stage-1 hook: its objects, then this view's hooks of the
        // later stages (no other hook of the page is called: the live background's owner draws
        // at stage 1).
        KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(m_page.Get(), IID_KOMGroupObject);
        g->Save();
        for (uint32_t i = 0; group.IsValid() && i < group->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (group->GetChild(i, &child) && child.IsValid()) child->Draw(g, drawFlags);
        }
        g->Restore();
        OnDrawObject(m_page.Get(), g, drawFlags, 3, 0);
    }
}

void KSASinglePageWindow::DrawFrame(KGSGraphics* g)
{
    if (!m_fullScreen) {
        g->SetSmoothing(false);
        KDKPtr<KOSTransform> scrollOnly;
        if (GetViewTransform(1, &scrollOnly)) g->SetTransform(scrollOnly.Get());
        g->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
        const float l = std::ceil(m_pageRect.left), t = std::ceil(m_pageRect.top);
        const float r = std::ceil(m_pageRect.right), b = std::ceil(m_pageRect.bottom);
        if ((m_args.flags & KSA_VIEW_BORDER) != 0) g->DrawRectangle(l, t, r, b, m_args.borderColor, 1.0f, 0, 2, false);
        if ((m_args.flags & KSA_VIEW_SHADOW) != 0) {
            const KOS_POINTF shadow[3] = {{l + 3, b + 2}, {r + 2, b + 2}, {r + 2, t + 3}};
            g->DrawLines(shadow, 3, m_args.shadowColor, 2.0f, 0, 1, 1, 0);
        }
    }
}

// ---- The live background apart from the content above it ----------------------------------------

void KSASinglePageWindow::SetLiveBackground(KOMLiveBackground* background)
{
    if (background == m_liveBackground) return;
    m_liveBackground = background;
    if (background == nullptr) m_contentLayer.Release();
    RedrawAll();
}

void KSASinglePageWindow::RedrawLiveBackground()
{
    if (!DrawsLiveBackgroundApart()) {
        RedrawAll();
        return;
    }
    // The whole cache is composed again; the content layer keeps what it has to do.
    m_cacheDirty = true;
    m_cacheDirtyArea = {};
    if (m_pageWindow.IsValid()) m_pageWindow->Redraw(1, nullptr);
}

bool KSASinglePageWindow::DrawsLiveBackgroundApart()
{
    if (m_liveBackground == nullptr || !m_document.IsValid() || !m_page.IsValid() || m_manager == nullptr) return false;
    // The layer holds what the page draws above its stage-1 hook, the cache gets what it draws
    // beneath: only a page drawn plainly (no white underlay of an animation, no grid at the hook,
    // no turn, opacity, action frame or background picture) is taken apart.
    if ((m_animationFollowUp && m_previousPageIndex == -1) || m_manager->GetDisplayGrid()) return false;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    m_page->GetRect(&a, &b, &rotation);
    if (std::fabs(rotation) > kTolerance || !m_page->IsVisible() || m_page->GetTransparency() != 255 ||
        HasMetaDataItem(m_page.Get(), u"ONCLICK") || HasMetaDataItem(m_page.Get(), u"ONDRAG"))
        return false;
    KDKPtr<KOMObject> background;
    return m_page->GetBackgroundMode() == KOM_BACKGROUND_NONE || !m_page->GetBackground(&background) ||
           !background.IsValid();
}

bool KSASinglePageWindow::RebuildContentLayer(float w, float h)
{
    const auto width = static_cast<uint32_t>(std::lround(std::max(w, 0.0f)));
    const auto height = static_cast<uint32_t>(std::lround(std::max(h, 0.0f)));
    if (width == 0 || height == 0) return false;
    KDKPtr<KGSGraphicsFactory> factory = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    if (!m_contentLayer.IsValid() || m_contentLayer->GetWidth() != width || m_contentLayer->GetHeight() != height) {
        m_contentLayer.Release();
        if (!factory.IsValid() || !factory->CreateBitmapImage(width, height, nullptr, &m_contentLayer) ||
            !m_contentLayer.IsValid())
            return false;
        m_contentDirty = true;
        m_contentDirtyArea = {};
        m_contentBounds = {};
    }
    if (!m_contentDirty) return true;

    // The area in whole visible pixels: cleared to transparency, then drawn again within it.
    const bool whole = IsEmptyArea(m_contentDirtyArea);
    KOSRECT pixels{0, 0, static_cast<float>(width), static_cast<float>(height)};
    if (!whole) {
        KOSRECT r{};
        PageToWindowRect(&r, 3, &m_contentDirtyArea);
        KDKIntersectRect(&pixels, pixels, r);
    }
    const auto left = static_cast<uint32_t>(std::max(pixels.left, 0.0f));
    const auto top = static_cast<uint32_t>(std::max(pixels.top, 0.0f));
    const auto right = static_cast<uint32_t>(std::max(pixels.right, pixels.left));
    const auto bottom = static_cast<uint32_t>(std::max(pixels.bottom, pixels.top));
    std::vector<uint32_t> layer(static_cast<size_t>(width) * height, 0);
    if (!whole && !m_contentLayer->GetPixels(layer.data())) return false;
    for (uint32_t y = top; y < bottom; ++y)
        std::fill_n(layer.begin() + static_cast<ptrdiff_t>(y) * width + left, right - left, 0u);
    if (!m_contentLayer->SetPixels(layer.data())) return false;

    KDKPtr<KGSGraphics> g;
    if (right > left && bottom > top) {
        if (!factory.IsValid() || !factory->CreateImageGraphics(m_contentLayer.Get(), &g) || !g.IsValid()) return false;
        const KOS_POINTF scroll = GetScrollPosition();
        const KOS_POINTF a = ToPage(static_cast<float>(left) + scroll.x, static_cast<float>(top) + scroll.y);
        const KOS_POINTF b = ToPage(static_cast<float>(right) + scroll.x, static_cast<float>(bottom) + scroll.y);
        const KOSRECT area{a.x, a.y, b.x, b.y};
        DrawPage(g.Get(), whole ? nullptr : &area, w, h, true);
        g.Release();
    }
    ++m_contentRebuilds;
    m_contentDirty = false;
    m_contentDirtyArea = {};

    // The pixels the layer covers: composing only them leaves an empty layer free.
    if (!m_contentLayer->GetPixels(layer.data())) return false;
    uint32_t x1 = width, y1 = height, x2 = 0, y2 = 0;
    const uint32_t fromY = whole ? 0 : top, toY = whole ? height : bottom;
    const uint32_t fromX = whole ? 0 : left, toX = whole ? width : right;
    for (uint32_t y = fromY; y < toY; ++y) {
        const uint32_t* row = layer.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = fromX; x < toX; ++x)
            if ((row[x] >> 24) != 0) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x + 1);
                y1 = std::min(y1, y);
                y2 = y + 1;
            }
    }
    KOSRECT found{};
    if (x2 > x1) found = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
    if (whole || IsEmptyArea(m_contentBounds))
        m_contentBounds = found;
    else if (!IsEmptyArea(found))
        KDKUnionRect(&m_contentBounds, m_contentBounds, found);
    return true;
}

void KSASinglePageWindow::ComposeCache(KGSOffScreenGraphics* g, const KOSRECT* area, float w, float h)
{
    g->BeginPaint();
    g->SetTransform(nullptr);
    ClipToArea(g, 3, area);
    g->SetSmoothing(false);
    g->FillRectangle(0, 0, w, h, m_fullScreen ? 0xFF000000 : m_args.deskColor);
    // The live background as the page's stage-1 hook gets to draw it: in page units, within the
    // page, with the view's smoothing.
    KDKPtr<KOSTransform> toVisible;
    if (GetViewTransform(3, &toVisible)) g->SetTransform(toVisible.Get());
    ClipToArea(g, 7, area);
    g->SetSmoothing(Antialiasing());
    g->SetClip(RectShape(m_pageBounds.left, m_pageBounds.top, m_pageBounds.right, m_pageBounds.bottom).Get(),
               KGS_CLIP_INTERSECT);
    g->Save();
    // The page's own fill, as the page draws it beneath its hook.
    if (const uint32_t fill = m_page->GetFillColor(); (fill >> 24) != 0) {
        KOS_POINTF a{}, b{};
        float rotation = 0;
        m_page->GetRect(&a, &b, &rotation);
        g->FillRectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), fill);
    }
    m_liveBackground->DrawLiveBackground(m_page.Get(), g);
    g->Restore();
    // The content above it, pixel for pixel, and the frame round the page.
    g->SetTransform(nullptr);
    g->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
    ClipToArea(g, 3, area);
    const KOSRECT& b = m_contentBounds;
    if (!IsEmptyArea(b)) g->DrawImagePart(m_contentLayer.Get(), b.left, b.top, b.right, b.bottom, b.left, b.top);
    DrawFrame(g);
    g->EndPaint();
}

void KSASinglePageWindow::DrawOverlays(KGSGraphics* g, const KOSRECT& paint)
{
    g->SetSmoothing(Antialiasing());
    KDKPtr<KOSTransform> toPageWindow;
    if (GetViewTransform(2, &toPageWindow)) g->SetTransform(toPageWindow.Get());
    ClipToArea(g, 6, &paint);
    if (m_document.IsValid() && m_selection.IsValid()) {
        for (uint32_t i = 0; i < m_selection->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (m_selection->GetChild(i, &child) && (!m_layer.IsValid() || m_layer->GetChildIndex(child.Get()) == -1))
                child->Draw(g, 0);
        }
        if (!m_quietSelection && !m_dragOverPage) m_selection->Draw(g, 0);
        KDKPtr<KOMObjectPen> pen;
        GetCurrentTool(&pen);
        if (pen.IsValid()) pen->Draw(g, 0);
        KDKPtr<KOMObjectPen> devicePen;
        if (m_manager != nullptr && m_manager->GetDevicePen(&devicePen) && devicePen.IsValid()) devicePen->Draw(g, 0);

        const bool band = m_gesture == KSA_GESTURE_RUBBER_BAND;
        if (m_leftDown && (band || GetCurrentToolId() == KOM_TOOL_ZOOM_IN) &&
            std::fabs(m_dragX - m_anchorX) > kTolerance && std::fabs(m_dragY - m_anchorY) > kTolerance) {
            g->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
            g->SetTransform(nullptr);
            KOSRECT r{};
            KDKNormalizeRect(&r, m_anchorX, m_anchorY, m_dragX, m_dragY);
            const KOS_POINTF a = ToWindow(r.left, r.top), b = ToWindow(r.right, r.bottom);
            KDKIntersectRect(&r, KOSRECT{a.x, a.y, b.x, b.y}, m_pageRect);
            g->FillRectangle(r.left, r.top, r.right, r.bottom, band ? m_args.bandFillColor : m_args.zoomFillColor);
            g->DrawRectangle(r.left, r.top, r.right, r.bottom, band ? m_args.bandLineColor : m_args.zoomLineColor, 0, 0,
                             2, false);
        }
    }
    DrawTrashCan(g);
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    if (m_fullScreen && (m_args.flags & KSA_VIEW_FULL_SCREEN_FRAME) != 0 && settings != nullptr &&
        settings->GetFullScreenBorder() && m_scrollWindow.IsValid()) {
        const KOS_POINTF none = KSAScrollBarPositions(m_scrollWindow.Get(), -1);
        if (none.x < 0 && none.y < 0) {
            g->SetTransform(nullptr);
            g->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
            float x = 0, y = 0, w = 0, h = 0;
            m_scrollWindow->GetPosition(&x, &y);
            m_scrollWindow->GetSize(&w, &h);
            g->SetClip(RectShape(x + 16, y + 16, x + w - 16, y + h - 16).Get(), KGS_CLIP_EXCLUDE);
            g->FillRectangle(x, y, x + w, y + h, 0x3C000000);
            g->SetClipPath(nullptr, 0, KGS_CLIP_REPLACE);
            g->DrawRectangle(x, y, x + w - 1, y + h - 1, 0xFF00FF00, 2.0f, 0, 2, false);
        }
    }
}

// ---- Draw and hit-test hooks --------------------------------------------------------------------

bool KSASinglePageWindow::IsObjectLocked(KOMObject* object)
{
    KDKPtr<KOMObject> current = object;
    while (current.IsValid()) {
        if (HasMetaDataFlag(current.Get(), u"LOCKED")) return true;
        KDKPtr<KOMObject> parent;
        if (!current->GetParent(&parent) || !parent.IsValid() || parent->GetType() == KOM_TYPE_LAYER) return false;
        current = parent;
    }
    return false;
}

bool KSASinglePageWindow::GetObjectFrameShape(KOMObject* object, float sx, float sy, bool map, KOSShape** out)
{
    *out = nullptr;
    if (object == nullptr || !KDKGeometryFactory.IsValid()) return false;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    if (KDKPtr<KOMAnimation> animation = KOMQuery<KOMAnimation>(object, IID_KOMAnimation); animation.IsValid()) {
        animation->QueueAnimationSet(0);
        object->GetRect(&a, &b, &rotation);
        animation->NextQueuedAnimationSet();
    } else {
        object->GetRect(&a, &b, &rotation);
    }
    const float half = object->GetLineWidth() / 2;
    KOSRECT r{};
    KDKNormalizeRect(&r, a.x, a.y, b.x, b.y);
    KDKInflateRect(&r, r, half, half);
    const float width = r.right - r.left, height = r.bottom - r.top;
    if (std::fabs(width) <= kTolerance || std::fabs(height) <= kTolerance) return false;
    KDKPtr<KOSTransform> t;
    if (!KDKGeometryFactory->CreateIdentity(&t)) return false;
    if (map && sx > kTolerance && sy > kTolerance) t->Scale(width / sx, height / sy);
    t->Translate(r.left, r.top);
    if (std::fabs(rotation) > kTolerance) t->RotateAt(rotation, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return KDKGeometryFactory->CreateRectShape(0, 0, width, height, t.Get(), out) && *out != nullptr;
}

bool KSASinglePageWindow::GetHitLeafObject(KOMObject* container, uint32_t index, float x, float y, uint32_t flags,
                                           KOMObject** out)
{
    *out = nullptr;
    KDKPtr<KOMObject> current = container;
    while (current.IsValid()) {
        KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(current.Get(), IID_KOMGroupObject);
        if (!group.IsValid() || index == 0xFFFF) break;
        KDKPtr<KOMObject> child;
        if (index >= 0xFFFE)
            group->HitTestChildren(x, y, 0, m_viewTransform.Get(), &child);
        else
            group->GetChild(index, &child);
        if (!child.IsValid()) break;
        index = child->HitTest(x, y, flags, m_viewTransform.Get()) >> 16;
        current = child;
    }
    if (!current.IsValid()) return false;
    *out = current.Get();
    (*out)->AddRef();
    return true;
}

void KSASinglePageWindow::OnHitTestObject(KOMObject* object, float x, float y, uint32_t hitMode,
                                          KOSTransform* transform, uint32_t stage, uint32_t* hitCode)
{
    if (stage != 3 || m_hitHookBusy || object == nullptr || hitCode == nullptr) return;
    const KOMEditorState& state = KOMEditorModule();
    const bool locked = IsObjectLocked(object);
    // A clip's edit-mode button answers before the object itself.
    KDKPtr<KOSShape> button;
    if (!locked && GetEditModeButton(object, nullptr, &button) && ButtonHasRoom(button.Get()) &&
        button->Contains(x, y)) {
        *hitCode = state.namedIds[1] | 0xFFFF0000;
        return;
    }
    const bool carriesAction = object->GetType() == KOM_TYPE_MULTIMEDIA || HasMetaDataItem(object, u"ONCLICK") ||
                               HasMetaDataItem(object, u"ONDRAG");
    if (carriesAction) {
        if (KeyDown(78) || KeyDown(79) || KeyDown(KWS_KEY_RIGHT_BUTTON)) return;
        m_hitHookBusy = true;
        const uint32_t own = object->HitTest(x, y, hitMode, transform);
        m_hitHookBusy = false;
        KDKPtr<KOSShape> shape;
        if ((own & 0xFF) == 1 && GetObjectFrameShape(object, 0, 0, false, &shape) && shape->Contains(x, y)) {
            *hitCode = state.namedIds[0] | 0xFFFF0000;
            return;
        }
    }
    if (object->GetType() != KOM_TYPE_GROUP && locked) *hitCode = 0;
}

void KSASinglePageWindow::OnDrawObject(KOMObject* object, KGSGraphics* graphics, uint32_t drawFlags, uint32_t stage,
                                       uint32_t)
{
    if (stage == 3 && object != nullptr && graphics != nullptr) {
        if (m_regionManager) m_regionManager->DrawValidationMark(object, graphics);
        DrawClipOverlay(object, graphics, drawFlags);
        return;
    }
    if (stage != 1 || object == nullptr || graphics == nullptr || object != static_cast<KOMObject*>(m_page.Get()))
        return;
    const uint32_t gridFlag = KOMEditorModule().editorObjectType;
    if (gridFlag == 0 || (drawFlags & gridFlag) != gridFlag || m_manager == nullptr || !m_manager->GetDisplayGrid())
        return;
    DrawGrid(graphics);
}

// After a clip object drew itself: its live frame (or, without a player, its preview) and its
// edit-mode button, each in the object's place.
void KSASinglePageWindow::DrawClipOverlay(KOMObject* object, KGSGraphics* graphics, uint32_t drawFlags)
{
    KDKPtr<KOSTransform> own;
    graphics->GetTransform(&own);
    // Draws with `shape`'s transform followed by the context's own, which comes back afterwards.
    auto withShapeTransform = [&](KOSShape* shape, const std::function<void()>& draw) {
        KDKPtr<KOSTransform> placed, combined;
        if (shape == nullptr || !KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateIdentity(&combined)) return;
        if (shape->GetTransform(&placed) && placed.IsValid()) combined->Multiply(placed.Get());
        if (own.IsValid()) combined->Multiply(own.Get());
        graphics->SetTransform(combined.Get());
        draw();
        graphics->SetTransform(own.Get());
    };
    if (object->GetType() == KOM_TYPE_MULTIMEDIA && (drawFlags & 0x8000) != 0) {
        KDKPtr<KMSMultimediaPlayer> player;
        if (!FindClipPlayer(object, &player)) {
            object->Draw(graphics, 0);
        } else {
            const KMS_SIZE size = player->GetSize();
            if (std::fabs(size.width) <= kTolerance || std::fabs(size.height) <= kTolerance) return;
            KDKPtr<KOSShape> frame;
            if (GetObjectFrameShape(object, size.width, size.height, true, &frame) && frame.IsValid()) {
                const uint8_t opacity = graphics->GetOpacity();
                graphics->SetOpacity(object->GetTransparency());
                withShapeTransform(frame.Get(), [&] { player->Draw(graphics); });
                graphics->SetOpacity(opacity);
            }
        }
    }
    bool on = false;
    KDKPtr<KOSShape> button;
    if (drawFlags == 0 || IsObjectLocked(object) || !GetEditModeButton(object, &on, &button) || !button.IsValid())
        return;
    KGSImage* image = on ? m_editModeOnImage.Get() : m_editModeOffImage.Get();
    KDKPtr<KOSRectShape> rect = KOMQuery<KOSRectShape>(button.Get(), IID_KOSRectShape);
    KOSRECT r{};
    if (image == nullptr || !rect.IsValid()) return;
    rect->GetGeometry(&r);
    if (r.right - r.left <= kTolerance || r.bottom - r.top <= kTolerance) return; // no room for it
    withShapeTransform(button.Get(), [&] { graphics->DrawImageStretched(image, r.left, r.top, r.right, r.bottom); });
}

void KSASinglePageWindow::DrawGrid(KGSGraphics* graphics)
{
    const float spacing = static_cast<float>(m_manager->GetGridSpacing());
    // A spacing of 0 would never advance: no grid is drawn.
    if (spacing <= 0.0f || !m_page.IsValid()) return;
    KOS_POINTF a{}, b{};
    float rotation = 0;
    m_page->GetRect(&a, &b, &rotation);
    const bool smoothing = graphics->IsSmoothing();
    graphics->SetSmoothing(Antialiasing());
    const float scale = m_viewTransform.IsValid()
                            ? static_cast<float>(std::max(m_viewTransform->GetScaleX(), m_viewTransform->GetScaleY()))
                            : 1.0f;
    uint32_t minor = 1, major = 5;
    while (spacing * scale * static_cast<float>(minor) < 5.0f && minor < (1u << 30)) {
        minor *= 2;
        major *= 2;
    }
    float p = 0;
    for (uint32_t i = 0; p < b.y + 1 || p < b.x + 1; ++i, p += spacing) {
        if (i % minor != 0) continue;
        const uint32_t colour = i % major == 0 ? 0x32000000 : 0x0F000000;
        if (p < b.y + 1) {
            const KOS_POINTF line[2] = {{a.x, p}, {b.x, p}};
            graphics->DrawLines(line, 2, colour, 0, 0, 2, 2, 2);
        }
        if (p < b.x + 1) {
            const KOS_POINTF line[2] = {{p, a.y}, {p, b.y}};
            graphics->DrawLines(line, 2, colour, 0, 0, 2, 2, 2);
        }
    }
    graphics->SetSmoothing(smoothing);
}
