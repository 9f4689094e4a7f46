#include "KSAScreenCaptureWindow.h"

#include <cmath>
#include <new>

#include "KOMEditorEventCasting.h"
#include "KOMEditorGlobals.h"
#include "KOMHelperSupport.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSDebug.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr const char16_t* kPictureNames[] = {
    u"IMAGE_SCREEN_CLIP_RECTANGLE",      u"IMAGE_SCREEN_CLIP_RECTANGLE_ACTIVE", u"IMAGE_SCREEN_CLIP_ELLIPSE",
    u"IMAGE_SCREEN_CLIP_ELLIPSE_ACTIVE", u"IMAGE_SCREEN_CLIP_POLYGON",          u"IMAGE_SCREEN_CLIP_POLYGON_ACTIVE",
    u"IMAGE_SCREEN_CLIP_PAGE",           u"IMAGE_SCREEN_CLIP_SEPARATOR",        u"IMAGE_SCREEN_CLIP_TAB_LEFT_END",
    u"IMAGE_SCREEN_CLIP_TAB_MIDDLE",     u"IMAGE_SCREEN_CLIP_TAB_RIGHT_END"};

// A top-level window without frame, drawn from one whole back buffer, kept on top, and left out
// of the pictures the window system takes of the screen.
constexpr uint32_t kWindowStyle = KWS_STYLE_WHOLE_BUFFER | KWS_STYLE_TOPMOST | KWS_STYLE_CAPTURE_TRANSPARENT;
constexpr uint8_t kLeftButton = 147;
constexpr uint8_t kEscape = 71;
constexpr float kSelectionThreshold = 16.0f;
constexpr float kTolerance = 0.0001f;
constexpr uint32_t kVeil = 0xC0C0C0C0;
constexpr uint32_t kOutline = 0xFF000000;
constexpr uint32_t kRoundCap = 2, kRoundJoin = 2;
constexpr uint32_t kEventStarted = 0, kEventEnded = 1, kEventResultFailed = 2;
constexpr uint32_t kPagePlacement = 0x11;

bool IsEmptyRect(const KOSRECT& r) { return r.right == r.left || r.bottom == r.top; }

KOSRECT BoundsOf(KOSShape* shape)
{
    KOSRECT r{};
    if (shape != nullptr) shape->GetBounds(&r);
    return r;
}

} // namespace

KSAScreenCaptureWindow::KSAScreenCaptureWindow()
{
    if (KDKEventFactory.IsValid() && !KDKEventFactory->CreateEventCaster(&m_caster)) m_caster.Release();
    if (KDKWindowFactory.IsValid() &&
        !KDKWindowFactory->CreateWindow(KDKGetString(u"STR_SCREEN_CAPTURE_WINDOW_NAME"), 0, 0, 100, 100, kWindowStyle,
                                        0, nullptr, &m_window))
        m_window = nullptr;
    if (m_window != nullptr) {
        KDKPtr<KGSImage> icon, cursor;
        if (KDKGetImage(u"IMAGE_TOOL_SCREEN_CLIPPING", &icon)) m_window->SetIcon(icon.Get());
        if (KDKGetImage(u"IMAGE_CURSOR_CROSSHAIR", &cursor)) m_window->SetCursor(cursor.Get(), 10, 10);
    }
    for (size_t i = 0; i < kPictureCount; ++i)
        if (!KDKGetImage(kPictureNames[i], &m_images[i])) m_images[i].Release();
    if (m_window != nullptr && m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSAScreenCaptureWindow::~KSAScreenCaptureWindow()
{
    EndCapture(true, true);
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    for (KDKPtr<KGSImage>& image : m_images) image.Release();
    m_screenImage.Release();
    m_caster.Release();
}

uint32_t KSAScreenCaptureWindow::AddRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KSAScreenCaptureWindow::Release()
{
    const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

bool KSAScreenCaptureWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOSInterface*>(this);
    return true;
}

bool KSAScreenCaptureWindow::AddListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->AddListener(listener);
}

bool KSAScreenCaptureWindow::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}

bool KSAScreenCaptureWindow::HasListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->HasListener(listener);
}

void KSAScreenCaptureWindow::Show()
{
    if (m_window != nullptr && KDKWindowSystem.IsValid())
        KDKWindowSystem->SendCommand(m_window, kStartCommand, KWS_SENDCOMMAND_SEND_OR_POST);
}

void KSAScreenCaptureWindow::Hide()
{
    if (m_window != nullptr && KDKWindowSystem.IsValid())
        KDKWindowSystem->SendCommand(m_window, kEndCommand, KWS_SENDCOMMAND_SEND_OR_POST);
}

bool KSAScreenCaptureWindow::IsOwn(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAScreenCaptureWindow::Cast(uint32_t code)
{
    if (m_caster.IsValid()) PostDocumentEvent(KOMEventTarget(m_caster.Get()), code);
}

float KSAScreenCaptureWindow::ImageWidth(Picture picture) const
{
    return m_images[picture].IsValid() ? static_cast<float>(m_images[picture]->GetWidth()) : 0.0f;
}

float KSAScreenCaptureWindow::ImageHeight(Picture picture) const
{
    return m_images[picture].IsValid() ? static_cast<float>(m_images[picture]->GetHeight()) : 0.0f;
}

void KSAScreenCaptureWindow::StartCapture()
{
    if (m_window == nullptr) return;
    if (m_window->IsVisible()) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
        Cast(kEventEnded);
    } else if (KOMEditorTools* tools = KOMEditorModule().editorTools.Get()) {
        tools->OnScreenCaptureStart();
    }
    Cast(kEventStarted);
    PrepareCapture();
    m_captureType = kRectangle;
    m_window->SetFullScreen(true, KWS_MONITOR_VIRTUAL_SCREEN);
    m_window->SetVisible(true);
    m_active = true;
}

void KSAScreenCaptureWindow::PrepareCapture()
{
    m_points.clear();
    m_selectionMade = false;
    m_pageCapture = false;
    if (!KDKWindowSystem.IsValid()) return;
    const KOSRECT v = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
    m_screenImage.Release();
    if (!KDKWindowSystem->CaptureScreenBehindWindows(v.left, v.top, v.right, v.bottom, &m_screenImage))
        m_screenImage.Release();
    LayoutTabBars(v);
}

void KSAScreenCaptureWindow::LayoutTabBars(KOSRECT v)
{
    m_tabBars.clear();
    m_buttons.clear();
    m_separators.clear();
    const uint32_t count = KDKWindowSystem->GetMonitorCount();
    const float leftWidth = ImageWidth(kTabLeftImage);
    const float barWidth = leftWidth + ImageWidth(kTabMiddleImage) + ImageWidth(kTabRightImage);
    const float barHeight = ImageHeight(kTabLeftImage);
    const float bw = ImageWidth(kRectangleImage), bh = ImageHeight(kRectangleImage);
    const float sw = ImageWidth(kSeparatorImage), sh = ImageHeight(kSeparatorImage);
    for (uint32_t i = 0; i < count; ++i) {
        KOSRECT m = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, static_cast<int32_t>(i));
        m.left -= v.left, m.right -= v.left, m.top -= v.top, m.bottom -= v.top;
        const auto x0 = static_cast<float>(static_cast<double>(m.right - m.left) / 2 + m.left - barWidth / 2.0);
        m_tabBars.push_back({x0, m.top, x0 + barWidth, m.top + barHeight});
        float x = x0 + leftWidth - 4;
        const float y = m.top + 7;
        for (int button = 0; button < 3; ++button) {
            m_buttons.push_back({x, y, x + bw, y + bh});
            x = x + bw + 4;
        }
        x = x + 4;
        m_separators.push_back({x, y, x + sw, y + sh});
        x = x + sw + 8;
        m_buttons.push_back({x, y, x + bw, y + bh});
    }
}

bool KSAScreenCaptureWindow::GetCurrentCaptureShape(KOSShape** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (m_points.size() < 2 || !KDKGeometryFactory.IsValid()) return false;
    const uint32_t type = m_pageCapture ? kRectangle : m_captureType;
    const KOS_POINTF first = m_points.front(), last = m_points.back();
    switch (type) {
    case kRectangle: return KDKGeometryFactory->CreateRectShape(first.x, first.y, last.x, last.y, nullptr, out);
    case kEllipse: return KDKGeometryFactory->CreateEllipticShape(first.x, first.y, last.x, last.y, nullptr, out);
    case kPolygon: {
        const std::vector<KOS_POINTF> points = m_points;
        return KDKGeometryFactory->CreatePolygonShape(points.data(), static_cast<uint32_t>(points.size()), nullptr, out);
    }
    default:
        if (KDKDebug.IsValid())
            KDKDebug->Log("KSAScreenCaptureWindow", __LINE__, "KSAScreenCaptureWindow::GetCurrentCaptureShape", 0,
                          KOS_LOG_RING, 0, this, u"Screen Clipping Capture Type UNDEFINED!\n");
        return false;
    }
}

bool KSAScreenCaptureWindow::CreateCaptureImage(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!m_selectionMade || !m_screenImage.IsValid() || !KDKGraphicsFactory.IsValid()) return false;
    KDKPtr<KOSShape> shape;
    GetCurrentCaptureShape(&shape);
    const KOSRECT b = BoundsOf(shape.Get());
    KOSRECT n{};
    KDKNormalizeRect(&n, b.left, b.top, b.right, b.bottom);
    n.left = std::max(n.left, 0.0f);
    n.top = std::max(n.top, 0.0f);
    n.right = std::min(n.right, static_cast<float>(m_screenImage->GetWidth()));
    n.bottom = std::min(n.bottom, static_cast<float>(m_screenImage->GetHeight()));
    if (std::fabs(n.right - n.left) < kTolerance && std::fabs(n.bottom - n.top) < kTolerance) return false;
    if (n.right <= n.left || n.bottom <= n.top) return false;
    const auto w = static_cast<uint32_t>(std::floor(n.right - n.left));
    const auto h = static_cast<uint32_t>(std::floor(n.bottom - n.top));
    KDKPtr<KGSBitmapImage> bitmap;
    if (w == 0 || h == 0 || !KDKGraphicsFactory->CreateBitmapImage(w, h, nullptr, &bitmap) || !bitmap.IsValid())
        return false;
    KDKPtr<KGSGraphics> graphics;
    if (KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) && graphics.IsValid()) {
        KDKPtr<KOSTransform> move;
        if (shape.IsValid() && KDKGeometryFactory->CreateTranslation(-n.left, -n.top, &move)) {
            shape->SetTransform(move.Get());
            graphics->SetClip(shape.Get(), KGS_CLIP_REPLACE);
        }
        graphics->DrawImage(m_screenImage.Get(), n.left, n.top, n.right, n.bottom, 0, 0, static_cast<float>(w),
                            static_cast<float>(h));
    }
    *out = bitmap.Get();
    (*out)->AddRef();
    return true;
}

void KSAScreenCaptureWindow::EndCapture(bool discard, bool destroying)
{
    if (!m_active) return;
    m_active = false;
    if (discard || destroying) m_points.clear();
    if (m_window != nullptr) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
    }
    if (KOMEditorTools* tools = KOMEditorModule().editorTools.Get()) tools->OnScreenCaptureEnd();
    bool ok = true;
    KDKPtr<KGSImage> image;
    auto factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (CreateCaptureImage(&image) && image.IsValid() && factory.IsValid()) {
        KDKPtr<KOMObject> object;
        if (factory->CreateImageAt(0, 0, image.Get(), 0, &object) && object.IsValid()) {
            if (!m_pageCapture) {
                ok = CreateImportTrigger0(KOMEventTarget(m_caster.Get()), object.Get());
            } else {
                KDKPtr<KOMPageObject> page;
                KDKPtr<KOMLayerObject> layer;
                if (factory->CreatePage(static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()),
                                        0xFFFFFFFF, nullptr, &page) &&
                    page.IsValid() && factory->CreateLayer(nullptr, &layer) && layer.IsValid()) {
                    page->AddLayer(layer.Get());
                    page->SetCurrentLayerAt(0);
                    page->SetBackground(object.Get(), kPagePlacement);
                    ok = CreateImportTrigger2(KOMEventTarget(m_caster.Get()), page.Get());
                }
            }
        }
    }
    Cast(ok ? kEventEnded : kEventResultFailed);
}

void KSAScreenCaptureWindow::GrowPendingRedraw(const KOSRECT& dirty)
{
    if (IsEmptyRect(m_pendingRedraw))
        m_pendingRedraw = dirty;
    else
        KDKUnionRect(&m_pendingRedraw, m_pendingRedraw, dirty);
}

void KSAScreenCaptureWindow::OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsOwn(window) || key != kLeftButton) return;
    m_buttonDown = true;
    m_points.clear();
    m_points.push_back({x, y});
}

void KSAScreenCaptureWindow::OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsOwn(window) || !m_buttonDown || key != kLeftButton) return;
    KDKPtr<KOSShape> before;
    GetCurrentCaptureShape(&before);
    const KOSRECT old = BoundsOf(before.Get());
    KOSRECT dirty = old;
    bool changed = false;
    if (!m_selectionMade) {
        KOSRECT n{};
        KDKNormalizeRect(&n, old.left, old.top, old.right, old.bottom);
        const float w = n.right - n.left, h = n.bottom - n.top;
        auto near = [](float v) { return v > kSelectionThreshold - 0.001f && v < kSelectionThreshold + 0.001f; };
        if (w > kSelectionThreshold || h > kSelectionThreshold || near(w) || near(h)) {
            for (const KOSRECT& bar : m_tabBars) KDKUnionRect(&dirty, dirty, bar);
            m_selectionMade = true;
            changed = true;
        }
    } else {
        changed = true;
    }
    m_points.push_back({x, y});
    if (!changed) return;
    KDKPtr<KOSShape> after;
    GetCurrentCaptureShape(&after);
    KDKUnionRect(&dirty, dirty, BoundsOf(after.Get()));
    GrowPendingRedraw(dirty);
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->PostCommand(m_window, kFlushCommand);
}

void KSAScreenCaptureWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!IsOwn(window) || key != kLeftButton || !m_buttonDown) return;
    m_buttonDown = false;
    bool finish = true;
    m_points.push_back({x, y});
    if (!m_selectionMade) {
        const KOS_POINTF press = m_points.front();
        int32_t pageMonitor = -1;
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            if (!KDKPointInRect(press.x, press.y, m_buttons[i])) continue;
            const size_t k = i % 4;
            if (k == 3) {
                pageMonitor = static_cast<int32_t>(i / 4);
            } else {
                finish = false;
                m_points.clear();
                for (const KOSRECT& bar : m_tabBars) GrowPendingRedraw(bar);
                m_captureType = static_cast<uint32_t>(k);
                if (KDKWindowSystem.IsValid()) KDKWindowSystem->PostCommand(m_window, kFlushCommand);
            }
            break;
        }
        if (pageMonitor >= 0 && KDKWindowSystem.IsValid()) {
            const KOSRECT v = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
            const KOSRECT r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, pageMonitor);
            m_points.clear();
            m_points.push_back({r.left - v.left, r.top - v.top});
            m_points.push_back({r.right - v.left, r.bottom - v.top});
            m_pageCapture = true;
            m_selectionMade = true;
        }
    }
    if (finish) EndCapture(false);
}

void KSAScreenCaptureWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (IsOwn(window) && key == kEscape) EndCapture(true);
}

void KSAScreenCaptureWindow::OnCloseRequest(KWSWindow* window, bool* cancel)
{
    if (!IsOwn(window)) return;
    EndCapture(false);
    if (cancel != nullptr) *cancel = true;
}

void KSAScreenCaptureWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!IsOwn(window) || !m_active || !m_screenImage.IsValid()) return;
    float w = 0, h = 0;
    m_window->GetSize(&w, &h);
    if (std::fabs(w - static_cast<float>(m_screenImage->GetWidth())) >= kTolerance ||
        std::fabs(h - static_cast<float>(m_screenImage->GetHeight())) >= kTolerance)
        PrepareCapture();
}

void KSAScreenCaptureWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsOwn(window)) return;
    switch (command) {
    case kStartCommand: StartCapture(); break;
    case kEndCommand: EndCapture(true); break;
    case kFlushCommand: FlushPendingRedraw(); break;
    default: break;
    }
}

void KSAScreenCaptureWindow::FlushPendingRedraw()
{
    if (IsEmptyRect(m_pendingRedraw) || m_window == nullptr) return;
    KOSRECT r{};
    KDKNormalizeRect(&r, m_pendingRedraw.left, m_pendingRedraw.top, m_pendingRedraw.right, m_pendingRedraw.bottom);
    KDKInflateRect(&r, r, 2, 2);
    const float rect[4] = {r.left, r.top, r.right, r.bottom};
    m_window->Redraw(KWS_REDRAW_NOW, rect);
    m_pendingRedraw = {};
}

void KSAScreenCaptureWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwn(window) || graphics == nullptr) return;
    DrawCapture(update, graphics);
    m_pendingRedraw = {};
}

void KSAScreenCaptureWindow::DrawCapture(KOSRECT r, KGSGraphics* g)
{
    if (!m_screenImage.IsValid() || !KDKGeometryFactory.IsValid()) return;
    KDKPtr<KOSShape> clip, shape;
    KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &clip);
    GetCurrentCaptureShape(&shape);
    if (shape.IsValid()) {
        const KOSRECT b = BoundsOf(shape.Get());
        if (std::fabs(b.right - b.left) < kTolerance || std::fabs(b.bottom - b.top) < kTolerance) shape.Release();
    }
    g->SetClip(clip.Get(), KGS_CLIP_REPLACE);
    g->DrawImage(m_screenImage.Get(), r.left, r.top, r.right, r.bottom, r.left, r.top, r.right, r.bottom);
    if (shape.IsValid() && m_captureType != kPolygon) g->SetClip(shape.Get(), KGS_CLIP_EXCLUDE);
    g->FillRectangle(0, 0, static_cast<float>(m_screenImage->GetWidth()), static_cast<float>(m_screenImage->GetHeight()),
                     kVeil);
    if (!shape.IsValid() && !m_selectionMade) {
        static constexpr Picture kPlain[] = {kRectangleImage, kEllipseImage, kPolygonImage, kPageImage};
        static constexpr Picture kActive[] = {kRectangleActiveImage, kEllipseActiveImage, kPolygonActiveImage, kPageImage};
        for (size_t i = 0; i < m_tabBars.size(); ++i) {
            const KOSRECT& bar = m_tabBars[i];
            float x = bar.left;
            if (m_images[kTabLeftImage].IsValid()) g->DrawImageAt(m_images[kTabLeftImage].Get(), x, bar.top);
            x += ImageWidth(kTabLeftImage);
            if (m_images[kTabMiddleImage].IsValid()) g->DrawImageAt(m_images[kTabMiddleImage].Get(), x, bar.top);
            x += ImageWidth(kTabMiddleImage);
            if (m_images[kTabRightImage].IsValid()) g->DrawImageAt(m_images[kTabRightImage].Get(), x, bar.top);
            const KOSRECT& s = m_separators[i];
            if (m_images[kSeparatorImage].IsValid())
                g->DrawImageStretched(m_images[kSeparatorImage].Get(), s.left, s.top, s.right, s.bottom);
            for (size_t k = 0; k < 4; ++k) {
                const Picture picture = k == m_captureType ? kActive[k] : kPlain[k];
                const KOSRECT& b = m_buttons[4 * i + k];
                if (m_images[picture].IsValid())
                    g->DrawImageStretched(m_images[picture].Get(), b.left, b.top, b.right, b.bottom);
            }
        }
    }
    if (shape.IsValid()) {
        g->SetClip(clip.Get(), KGS_CLIP_REPLACE);
        if (m_captureType == kPolygon)
            g->DrawLines(m_points.data(), static_cast<uint32_t>(m_points.size()), kOutline, 1, 0, kRoundCap, kRoundCap,
                         kRoundJoin);
        else
            g->DrawPath(shape.Get(), kOutline, 0, 0, kRoundJoin, false);
    }
}
