// The region manager's tests: an activity page of the page view's test document, areas made by the
// object model's factory (or a hand-made area where the factory would refuse the flags), pieces
// that are rectangles with a home and attribute lists, and a manager made over the test document
// manager (without a view unless the test makes one).
#pragma once

#include <memory>
#include <utility>

#include "ViewTest.h"
#include "kgs/KGSImage.h"
#include "kom/KOMRegionArea.h"
#include "regions/KSARegionManager.h"

// Layout flags as areas carry them once the object model normalised them.
inline constexpr uint32_t kRowsFlow = KOM_AREA_LAYOUT_TILE_HORIZONTAL | KOM_AREA_ANCHOR_FLOW;
inline constexpr uint32_t kRowsDistribute = KOM_AREA_LAYOUT_TILE_HORIZONTAL | KOM_AREA_ANCHOR_DISTRIBUTE;

// An area whose flags are stored as given and whose effects are fixed.
class HandMadeArea final : public KOMRegionArea {
public:
    HandMadeArea(KOSRECT rect, uint32_t flags) : m_rect(rect), m_flags(flags) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KOSInterface && *id != IID_KOSObject && *id != IID_KOMRegionArea) return false;
        AddRef();
        *out = static_cast<KOMRegionArea*>(this);
        return true;
    }
    bool Clone(KOSObject** out) override
    {
        *out = new HandMadeArea(m_rect, m_flags);
        return true;
    }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KOMRegionArea; }
    void SetEffectsForAction(uint32_t, uint32_t, uint32_t) override {}
    uint32_t GetId() override { return 999; }
    bool GetShape(KOSShape** out) override
    {
        return KDKGeometryFactory->CreateRectShape(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom, nullptr, out);
    }
    bool GetName(KOSString** out) override { return KOMMakeString(u"colour", out); }
    bool GetValue(KOSString** out) override { return KOMMakeString(u"red", out); }
    uint32_t GetFlags() override { return m_flags; }
    bool GetActions(KOSList** out) override { return KDKObjectFactory->CreateList(out); }
    bool GetEffectsForAction(uint32_t, uint32_t*, uint32_t*) override { return false; }

private:
    std::atomic<uint32_t> m_count{1};
    KOSRECT m_rect;
    uint32_t m_flags;
};

struct KSA_TEST_EFFECTS {
    uint32_t dropAccept = 0, dropReject = 0, showAccept = 0, showReject = 0;
};

class RegionTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        manager.document->GetCurrentPage(&page);
        ASSERT_TRUE(page.IsValid());
        layer = CurrentLayer();
    }
    void TearDown() override
    {
        regions.reset();
        layer.Release();
        page.Release();
        ViewTest::TearDown();
    }

    KDKPtr<KOMLayerObject> CurrentLayer()
    {
        KDKPtr<KOMLayerObject> current;
        if (page.IsValid()) page->GetCurrentLayer(&current);
        return current;
    }
    KSARegionManager* MakeManager()
    {
        regions = std::make_unique<KSARegionManager>(&manager, nullptr);
        return regions.get();
    }
    KDKPtr<KOMRegionArea> NewArea(KOSRECT r, const char16_t* name, const char16_t* value, uint32_t flags = kRowsFlow,
                                  KSA_TEST_EFFECTS effects = {})
    {
        KDKPtr<KOSShape> shape;
        EXPECT_TRUE(KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape));
        KDKPtr<KOMRegionArea> area;
        EXPECT_TRUE(factory->CreateRegionArea(shape.Get(), name, value, flags, &area));
        if (effects.dropAccept != 0 || effects.dropReject != 0)
            area->SetEffectsForAction(ACTION_DROP, effects.dropAccept, effects.dropReject);
        if (effects.showAccept != 0 || effects.showReject != 0)
            area->SetEffectsForAction(ACTION_SHOW_ANSWERS, effects.showAccept, effects.showReject);
        return area;
    }
    // Adds the area to the test page and answers it.
    KDKPtr<KOMRegionArea> AddArea(KOSRECT r, const char16_t* name, const char16_t* value, uint32_t flags = kRowsFlow,
                                  KSA_TEST_EFFECTS effects = {})
    {
        KDKPtr<KOMRegionArea> area = NewArea(r, name, value, flags, effects);
        Region()->AddArea(area.Get());
        return area;
    }
    KDKPtr<KOMRegion> Region() { return KOMQuery<KOMRegion>(page.Get(), IID_KOMRegion); }

    // A rectangle piece whose home is where it lies, carrying `values` under `name` (no attribute
    // when `name` is null).
    KDKPtr<KOMObject> AddPiece(KOSRECT r, const char16_t* name, const std::vector<const char16_t*>& values)
    {
        KDKPtr<KOMObject> piece;
        EXPECT_TRUE(factory->CreateRectangle(r.left, r.top, r.right, r.bottom, 1, 0xFF000000, 0, 0xFFFFFFFF, 0, &piece));
        SetHome(piece.Get(), r);
        if (name != nullptr) SetValues(piece.Get(), name, values);
        EXPECT_TRUE(layer->AddObject(piece.Get()));
        return piece;
    }
    static void SetHome(KOMObject* piece, KOSRECT home, uint32_t size = sizeof(KOSRECT))
    {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(&home, size, false, &data));
        piece->SetMetaData(u"HOME_LOCATION", data.Get(), 0);
    }
    static void SetValues(KOMObject* piece, const char16_t* name, const std::vector<const char16_t*>& values)
    {
        KDKPtr<KOSList> list;
        ASSERT_TRUE(KDKObjectFactory->CreateList(&list));
        for (const char16_t* v : values) {
            KDKPtr<KOSString> s;
            ASSERT_TRUE(KOMMakeString(v, &s));
            list->AddTail(s.Get());
        }
        piece->SetMetaData(name, list.Get(), 0);
    }
    // Moves the piece so that its bounding rectangle's centre is at (x, y).
    static void PlaceAt(KOMObject* piece, float x, float y)
    {
        const KOS_POINTF c = KSARegionManager::GetRectCenter(Bounds(piece));
        piece->Move(x - c.x, y - c.y, 0, 0.0f);
    }
    static KOS_POINTF Center(KOMObject* piece) { return KSARegionManager::GetRectCenter(Bounds(piece)); }
    // -1 without a mark, else the mark's byte.
    static int Mark(KOMObject* piece)
    {
        KDKPtr<KOSObject> value;
        if (!piece->GetMetaData(u"VALIDATION", &value) || !value.IsValid()) return -1;
        KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
        return data.IsValid() && data->GetSize() == 1 ? *static_cast<uint8_t*>(data->GetBuffer()) : -2;
    }
    static KOSRECT ShapeRect(KSARegionSubArea* subArea)
    {
        KOSRECT r{};
        if (subArea != nullptr && subArea->BaseShape() != nullptr) subArea->BaseShape()->GetBounds(&r);
        return r;
    }

    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    std::unique_ptr<KSARegionManager> regions;
};

inline bool operator==(const KOSRECT& a, const KOSRECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const KOSRECT& r)
{
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
