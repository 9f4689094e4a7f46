// Ink strokes: point-list objects drawn along their display points in one colour and width.
// KOMStrokeObjectCoreImpl adds the stroke style and the time stamps to the point-list core;
// KOMStrokeObjectBase joins it with the KOMStrokeObject and KOMAnimation faces; the plain ink
// stroke (KOMStrokeObjectImpl) and the brush stroke (KOMBrushStrokeObjectImpl) are its leaves.
#pragma once

#include "KOMObjectImpl.h"
#include "KOMVariablePointObjectCoreImpl.h"
#include "kom/KOMPointObjects.h"

inline constexpr uint32_t KOM_STROKE_MASK = 0x23; // line width, line colour, transparency

class KOMStrokeObjectCoreImpl : public KOMVariablePointObjectCoreImpl {
public:
    // The time stamps are copied (KOSObject::Clone); the caller keeps its own object.
    KOMStrokeObjectCoreImpl(float rotation, const KOS_POINTF* points, uint32_t count, uint32_t strokeStyle,
                            KOSData* timeStamps, KOSMap* metadata, KOSArray* sets, float x1, float y1, float x2,
                            float y2);
    KOMStrokeObjectCoreImpl(const KOS_POINTF* points, uint32_t count, uint32_t strokeStyle, KOSData* timeStamps);

    uint32_t GetStrokeStyle() override { return m_strokeStyle; }
    KOSData* GetTimeStampData() override { return m_timeStamps.Get(); }
    // The intervals when the time stamps hold one u32 per point, else null.
    const uint32_t* GetIntervals();

protected:
    // Stores the style values of a new stroke and marks it as ink.
    void InitStroke(float width, uint32_t lineColor, uint8_t transparency);
    // The border of the outlined form: `pixels` device pixels in page units.
    static float DeviceLength(KGSGraphics* graphics, float pixels);
    // Whether the ink pass draws this stroke outlined (draw flag 0x1, not inside a group).
    bool DrawsOutlined(uint32_t drawFlags) const;

    const uint32_t m_strokeStyle;
    KDKPtr<KOSData> m_timeStamps;
};

class KOMStrokeObjectBase : public KOMObjectImpl<KOMStrokeObject, KOMStrokeObjectCoreImpl> {
public:
    using KOMObjectImpl::KOMObjectImpl;

    const GUID* GetTypeId() override { return &IID_KOMStrokeObject; }
    uint32_t GetPointCount() override { return KOMStrokeObjectCoreImpl::GetPointCount(); }
    const KOS_POINTF* GetPoints() override { return KOMStrokeObjectCoreImpl::GetPoints(); }
    uint32_t GetStrokeStyle() override { return m_strokeStyle; }
    bool GetTimeStamps(KOSData** out) override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;
};

class KOMStrokeObjectImpl final : public KOMStrokeObjectBase {
public:
    KOMStrokeObjectImpl(float x1, float y1, float x2, float y2, float rotation, const KOS_POINTF* points,
                        uint32_t count, float width, uint32_t lineColor, uint8_t transparency, uint32_t strokeStyle,
                        KOSData* timeStamps, KOSMap* metadata = nullptr, KOSArray* sets = nullptr);
    KOMStrokeObjectImpl(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                        uint8_t transparency, uint32_t strokeStyle, KOSData* timeStamps);

    bool Clone(KOSObject** out) override;
    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    // On the polyline within the tolerance; never inside.
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void ComputeOutline() override;
};
