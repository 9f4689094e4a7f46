// KOMPolygonObjectImpl: a closed polygon through the display points, with an outline and an
// optional fill. Its rotation is folded into the display points.
#pragma once

#include "KOMObjectImpl.h"
#include "KOMVariablePointObjectCoreImpl.h"
#include "kom/KOMPointObjects.h"

class KOMPolygonObjectImpl final : public KOMObjectImpl<KOMVariablePointObject, KOMVariablePointObjectCoreImpl> {
public:
    // With a rectangle and rotation; the metadata and animation sets are copied deeply.
    KOMPolygonObjectImpl(float x1, float y1, float x2, float y2, float rotation, const KOS_POINTF* points,
                         uint32_t count, float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor,
                         uint8_t transparency, KOSMap* metadata = nullptr, KOSArray* sets = nullptr);
    // From points only: the rectangle is the point box.
    KOMPolygonObjectImpl(const KOS_POINTF* points, uint32_t count, float width, uint32_t lineColor,
                         uint32_t lineStyle, uint32_t fillColor, uint8_t transparency);

    bool Clone(KOSObject** out) override;
    const GUID* GetTypeId() override { return &IID_KOMVariablePointObject; }
    uint32_t GetPointCount() override { return KOMVariablePointObjectCoreImpl::GetPointCount(); }
    const KOS_POINTF* GetPoints() override { return KOMVariablePointObjectCoreImpl::GetPoints(); }

    void DrawShape(KGSGraphics* graphics, uint32_t drawFlags) override;
    bool HitTestShape(float x, float y, uint32_t hitMode, KOSTransform* transform) override;
    void ComputeOutline() override;

protected:
    bool QueryOwnInterface(const GUID& id, void** out) override;

private:
    void SetStyle(float width, uint32_t lineColor, uint32_t lineStyle, uint32_t fillColor, uint8_t transparency);
};
