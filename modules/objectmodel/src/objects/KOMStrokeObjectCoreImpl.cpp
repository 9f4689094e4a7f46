#include "KOMStrokeObjectCoreImpl.h"

#include <cmath>
#include <new>

#include "KOMCoreGeometry.h"
#include "kgs/KGSGraphics.h"
#include "kos/KOSString.h"

namespace {

KOSData* CopyData(KOSData* data)
{
    if (data == nullptr) return nullptr;
    KOSObject* copy = nullptr;
    if (!data->Clone(&copy) || copy == nullptr) return nullptr;
    KOSData* out = nullptr;
    copy->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&out));
    copy->Release();
    return out;
}

} // namespace

KOMStrokeObjectCoreImpl::KOMStrokeObjectCoreImpl(float rotation, const KOS_POINTF* points, uint32_t count,
                                                 uint32_t strokeStyle, KOSData* timeStamps, KOSMap* metadata,
                                                 KOSArray* sets, float x1, float y1, float x2, float y2)
    : KOMVariablePointObjectCoreImpl(KOM_TYPE_STROKE, KOM_STROKE_MASK, rotation, metadata, sets, x1, y1, x2, y2,
                                     points, count, KOM_OPTION_INK),
      m_strokeStyle(strokeStyle)
{
    m_timeStamps.Attach(CopyData(timeStamps));
}

KOMStrokeObjectCoreImpl::KOMStrokeObjectCoreImpl(const KOS_POINTF* points, uint32_t count, uint32_t strokeStyle,
                                                 KOSData* timeStamps)
    : KOMVariablePointObjectCoreImpl(KOM_TYPE_STROKE, KOM_STROKE_MASK, points, count, KOM_OPTION_INK),
      m_strokeStyle(strokeStyle)
{
    m_timeStamps.Attach(CopyData(timeStamps));
}

const uint32_t* KOMStrokeObjectCoreImpl::GetIntervals()
{
    if (!m_timeStamps.IsValid() || GetPointCount() == 0) return nullptr;
    if (m_timeStamps->GetSize() < GetPointCount() * sizeof(uint32_t)) return nullptr;
    return static_cast<const uint32_t*>(m_timeStamps->GetBuffer());
}

void KOMStrokeObjectCoreImpl::InitStroke(float width, uint32_t lineColor, uint8_t transparency)
{
    state.lineWidth = width;
    state.lineColor = lineColor;
    state.transparency = transparency;
    definedMask = KOM_STROKE_MASK;
}

float KOMStrokeObjectCoreImpl::DeviceLength(KGSGraphics* graphics, float pixels)
{
    KDKPtr<KOSTransform> transform;
    if (graphics == nullptr || !graphics->GetTransform(&transform) || !transform.IsValid()) return pixels;
    KOS_POINTF o{0, 0}, p{pixels, pixels};
    transform->InverseTransformPoint(&o);
    transform->InverseTransformPoint(&p);
    return static_cast<float>(std::hypot(p.x - o.x, p.y - o.y) / std::sqrt(2.0));
}

bool KOMStrokeObjectCoreImpl::DrawsOutlined(uint32_t drawFlags) const
{
    return (drawFlags & KOM_DRAW_INK_PASS) && (parent == nullptr || parent->GetType() != KOM_TYPE_GROUP);
}

bool KOMStrokeObjectBase::GetTimeStamps(KOSData** out)
{
    if (out == nullptr) return false;
    *out = m_timeStamps.Get();
    return *out != nullptr;
}

bool KOMStrokeObjectBase::QueryOwnInterface(const GUID& id, void** out)
{
    if (id != IID_KOMStrokeObject && id != IID_KOMVariablePointObject) return false;
    *out = static_cast<KOMStrokeObject*>(this);
    return true;
}

KOMStrokeObjectImpl::KOMStrokeObjectImpl(float x1, float y1, float x2, float y2, float rotation,
                                         const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                         uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps,
                                         KOSMap* metadata, KOSArray* sets)
    : KOMStrokeObjectBase(rotation, points, count, strokeStyle, timeStamps, metadata, sets, x1, y1, x2, y2)
{
    InitStroke(width, lineColor, transparency);
}

KOMStrokeObjectImpl::KOMStrokeObjectImpl(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                                         uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps)
    : KOMStrokeObjectBase(points, count, strokeStyle, timeStamps)
{
    InitStroke(width, lineColor, transparency);
}

bool KOMStrokeObjectImpl::Clone(KOSObject** out)
{
    *out = nullptr;
    KOMCoreLock lock(this);
    KDKPtr<KOSMap> metadataCopy;
    KDKPtr<KOSArray> setsCopy;
    CopyMetadata(&metadataCopy);
    CopySets(&setsCopy);
    auto* copy = new (std::nothrow)
        KOMStrokeObjectImpl(state.x1, state.y1, state.x2, state.y2, state.rotation, GetPoints(), GetPointCount(),
                            state.lineWidth, state.lineColor, state.transparency, m_strokeStyle, m_timeStamps.Get(),
                            metadataCopy.Get(), setsCopy.Get());
    if (copy == nullptr) return false;
    *out = static_cast<KOMStrokeObject*>(copy);
    return true;
}

void KOMStrokeObjectImpl::DrawShape(KGSGraphics* graphics, uint32_t drawFlags)
{
    if ((state.lineColor >> 24) == 0) return;
    const uint32_t n = GetPointCount();
    const KOS_POINTF* points = GetDisplayPoints();
    if (n == 0) return;
    if (DrawsOutlined(drawFlags)) {
        const float outer = DeviceLength(graphics, 8.0f), inner = DeviceLength(graphics, 4.0f);
        graphics->DrawLines(points, n, state.lineColor, state.lineWidth + outer, KGS_DASH_SOLID, KGS_CAP_ROUND,
                            KGS_CAP_ROUND, KGS_JOIN_ROUND);
        graphics->DrawLines(points, n, 0xFFFFFFFF, state.lineWidth + inner, KGS_DASH_SOLID, KGS_CAP_ROUND,
                            KGS_CAP_ROUND, KGS_JOIN_ROUND);
        return;
    }
    graphics->DrawLines(points, n, state.lineColor, state.lineWidth, KGS_DASH_SOLID, KGS_CAP_ROUND, KGS_CAP_ROUND,
                        KGS_JOIN_ROUND);
}

bool KOMStrokeObjectImpl::HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform)
{
    return HitTestPointRun(transform, hitMode, false, x, y) == 2;
}

void KOMStrokeObjectImpl::ComputeOutline()
{
    KOSRECT box{state.x1, state.y1, state.x2, state.y2};
    const uint32_t n = GetPointCount();
    if (!(state.rotation > -0.00001f && state.rotation < 0.00001f) && n > 0) {
        const KOS_POINTF* p = GetDisplayPoints();
        box = {p[0].x, p[0].y, p[0].x, p[0].y};
        for (uint32_t i = 1; i < n; ++i) box = KOMUnion(box, {p[i].x, p[i].y, p[i].x, p[i].y});
    }
    box = KOMNormalized(box.left, box.top, box.right, box.bottom);
    if (Supports(KOM_PROP_LINE_WIDTH) && state.lineColor != 0) {
        const float g = state.lineWidth * 0.5f + 2.0f;
        box = {box.left - g, box.top - g, box.right + g, box.bottom + g};
    }
    m_bounds = box;
}
