// KOSPolygonShapeImpl: the closed polygon over its own copy of the vertices, filled by the
// even-odd rule. Its point test walks the vertices once and allocates nothing.
#pragma once

#include <memory>

#include "KOSShapeCoreImpl.h"

class KOSPolygonShapeImpl final : public KOSShapeBase<KOSPolygonShape> {
public:
    // A new polygon over a copy of the vertices, without a transform; null when no memory is left.
    static KOSPolygonShapeImpl* Create(const KOS_POINTF* points, uint32_t count);

    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOSPolygonShape; }
    uint32_t GetShapeType() override { return KOS_SHAPE_POLYGON; }
    // When no memory is left for the copy the polygon is left without vertices.
    void SetGeometry(const KOS_POINTF* points, uint32_t count) override;
    uint32_t GetGeometry(KOS_POINTF* out, uint32_t end, uint32_t first) override;

protected:
    bool ContainsLocal(float x, float y) override;
    void GetLocalBounds(KOSRECT* out) override;

private:
    KOSPolygonShapeImpl() = default;
    // Replaces the vertices with a copy of `points`; false when no memory is left.
    bool Assign(const KOS_POINTF* points, uint32_t count);

    std::unique_ptr<KOS_POINTF[]> m_points;
    uint32_t m_count = 0;
};
