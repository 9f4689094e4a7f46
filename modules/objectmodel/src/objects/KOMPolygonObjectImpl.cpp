#include "KOMPolygonObjectImpl.h"

#include <new>

#include "KOMCoreGeometry.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphics.h"

namespace {
constexpr uint32_t kPolygonMask = 0x37;
}

KOMPolygonObjectImpl::KOMPolygonObjectImpl(float x1, float y1, float x2, float y2, float rotation,
                                           const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                           uint32_t lineStyle, uint32_t fillColor, uint8_t transparency,
                                           KOSMap* metadata, KOSArray* sets)
    : KOMObjectImpl(KOM_TYPE_POLYGON, kPolygonMask, rotation, metadata, sets, x1, y1, x2, y2, points, count)
{
    SetStyle(width, lineColor, lineStyle, fillColor, transparency);
}

KOMPolygonObjectImpl::KOMPolygonObjectImpl(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                           uint32_t lineStyle, uint32_t fillColor, uint8_t transparency)
    : KOMObjectImpl(KOM_TYPE_POLYGON, kPolygonMask, points, count)
{
    SetStyle(width, lineColor, lineStyle, fillColor, transparency);
}

void KOMPolygonObjectImpl::SetStyle(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                                    uint8_t transparency)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.lineStyle = lineStyle;
    state.fillColor = fillColor;
    state.transparency = transparency;
    definedMask = kPolygonMask;
}

bool KOMPolygonObjectImpl::QueryOwnInterface(const GUID& id, void** out)
{
    if (id != IID_KOMVariablePointObject) return false;
    *out = static_cast<KOMVariablePointObject*>(this);
    return true;
}

bool KOMPolygonObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow) KOMPolygonObjectImpl(
        state.x1, state.y1, state.x2, state.y2, state.rotation, GetPoints(), GetPointCount(), state.lineWidth,
        state.lineColor, state.lineStyle, state.fillColor, state.transparency, metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMVariablePointObject*>(copy);
    return true;
}

void KOMPolygonObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t)
{
    const uint32_t n = GetPointCount();
    const KOS_POINTF* points = GetDisplayPoints();
    if (n == 0) return;
    const bool line = (state.lineColor >> 24) != 0, fill = (state.fillColor >> 24) != 0;
    bool saved = false;
    if (state.transparency != 255 && line && fill && KDKGeometryFactory.IsValid()) {
        // Keep the fill out of the band the outline covers, so two translucent colours never
        // blend twice.
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreatePolygonShape(points, n, nullptr, &shape)) {
            graphics->Save();
            saved = true;
            graphics->SetClipPath(shape.Get(), state.lineWidth, KGS_CLIP_EXCLUDE);
        }
    }
    if (fill) graphics->FillPolygon(points, n, state.fillColor);
    if (saved) graphics->Restore();
    if (line) graphics->DrawPolygon(points, n, state.lineColor, state.lineWidth, state.lineStyle, KGS_JOIN_ROUND, false);
}

bool KOMPolygonObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestPointRun(transform, hitMode, true, x, y) != 0;
}

void KOMPolygonObjectImpl::ComputeOutline()
{
    const uint32_t n = GetPointCount();
    const KOS_POINTF* points = GetDisplayPoints();
    if (n == 0) {
        m_bounds = {0, 0, 0, 0};
        return;
    }
    KOSRECT box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < n; ++i) box = KOMUnion(box, {points[i].x, points[i].y, points[i].x, points[i].y});
    if (Supports(KOM_PROP_LINE_WIDTH) && (state.lineColor >> 24) != 0) {
        const float g = state.lineWidth * 0.5f;
        box = {box.left - g, box.top - g, box.right + g, box.bottom + g};
    }
    m_bounds = box;
}
