// Shared fixture of the object model tests: the SDK connected to core services of its own, the
// module's event types, a factory, stand-in leaf objects and a recording document listener.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KOMCoreGeometry.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMObjectImpl.h"
#include "KOMPointListCore.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSString.h"

// A leaf whose shape is its rectangle: the object base with the masks and type a leaf passes.
class TestLeaf final : public KOMObjectImpl<KOMObject> {
public:
    TestLeaf(uint32_t type, uint32_t supported, float x1, float y1, float x2, float y2, float rotation = 0,
             KOSMap* metadata = nullptr, KOSArray* sets = nullptr, uint32_t options = 0)
        : KOMObjectImpl(type, options, rotation, metadata, sets, x1, y1, x2, y2, supported, nullptr)
    {
        definedMask = supported;
    }
    bool Clone(KOSObject** out) override
    {
        KDKPtr<KOSMap> m;
        KDKPtr<KOSArray> s;
        CopyMetadata(&m);
        CopySets(&s);
        auto* copy = new TestLeaf(GetType(), GetSupportedProperties(), state.x1, state.y1, state.x2, state.y2,
                                  state.rotation, m.Get(), s.Get());
        copy->state = state;
        copy->definedMask = definedMask;
        *out = static_cast<KOMObject*>(copy);
        return true;
    }
    void DrawShape(KGSGraphics* graphics, uint32_t) override
    {
        ++draws;
        if (onDraw) onDraw(graphics);
    }
    bool HitTestShape(float x, float y, uint32_t mode, KOSTransform* t) override
    {
        return HitTestRect(mode, false, x, y, t) != 0;
    }
    std::function<void(KGSGraphics*)> onDraw;
    void OnGeometryChanged() override { ++geometryChanges; }
    int draws = 0;
    int geometryChanges = 0;
};

// A stand-in ink stroke: display points, stroke style and time stamps, as the eraser reads them.
class TestStroke final : public KOMObjectImpl<KOMObject>, public KOMPointListCore {
public:
    TestStroke(std::vector<KOS_POINTF> points, uint32_t style = 0, std::vector<uint32_t> times = {})
        : KOMObjectImpl(KOM_TYPE_STROKE, KOM_OPTION_INK, 0.0f, nullptr, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0x23u,
                        nullptr),
          points(std::move(points)), style(style)
    {
        definedMask = 0x23;
        state.lineWidth = 3;
        state.lineColor = 0xFF0000FF;
        if (!this->points.empty()) {
            KOSRECT r{this->points[0].x, this->points[0].y, this->points[0].x, this->points[0].y};
            for (auto& p : this->points) r = KOMUnion(r, {p.x, p.y, p.x, p.y});
            state.x1 = r.left, state.y1 = r.top, state.x2 = r.right, state.y2 = r.bottom;
        }
        if (!times.empty())
            KDKObjectFactory->CreateData(times.data(), static_cast<uint32_t>(times.size() * 4), false, &stamps);
    }
    bool Clone(KOSObject** out) override
    {
        std::vector<uint32_t> t;
        if (stamps.IsValid())
            t.assign(static_cast<uint32_t*>(stamps->GetBuffer()),
                     static_cast<uint32_t*>(stamps->GetBuffer()) + stamps->GetSize() / 4);
        *out = static_cast<KOMObject*>(new TestStroke(points, style, t));
        return true;
    }
    void DrawShape(KGSGraphics*, uint32_t) override {}
    bool HitTestShape(float, float, uint32_t, KOSTransform*) override { return false; }
    uint32_t GetPointCount() override { return static_cast<uint32_t>(points.size()); }
    const KOS_POINTF* GetDisplayPoints() override { return points.data(); }
    uint32_t GetStrokeStyle() override { return style; }
    KOSData* GetTimeStampData() override { return stamps.Get(); }
    std::vector<uint32_t> Times()
    {
        if (!stamps.IsValid()) return {};
        auto* p = static_cast<uint32_t*>(stamps->GetBuffer());
        return std::vector<uint32_t>(p, p + stamps->GetSize() / 4);
    }

    std::vector<KOS_POINTF> points;
    uint32_t style;
    KDKPtr<KOSData> stamps;
};

// The module's factory making stand-in strokes, whose cut pieces the container tests can read directly.
class TestFactory final : public KOMObjectFactoryImpl {
public:
    static TestFactory* Make()
    {
        auto* f = new TestFactory();
        f->Initialize();
        return f;
    }
    bool CreateStroke(const KOS_POINTF* points, uint32_t count, float width, uint32_t color, uint8_t transparency,
                      uint32_t style, KOSData* times, KOMObject** out) override
    {
        std::vector<uint32_t> t;
        if (times != nullptr)
            t.assign(static_cast<uint32_t*>(times->GetBuffer()),
                     static_cast<uint32_t*>(times->GetBuffer()) + times->GetSize() / 4);
        auto* stroke = new TestStroke(std::vector<KOS_POINTF>(points, points + count), style, t);
        stroke->state.lineWidth = width;
        stroke->state.lineColor = color;
        stroke->state.transparency = transparency;
        *out = static_cast<KOMObject*>(stroke);
        return true;
    }
};

// One event a document listener received.
struct Seen {
    bool announced = false; // the announce type (before the change)
    uint32_t group = 0;
    uint32_t code = 0;
    void* object = nullptr;
    void* child = nullptr;
    uint32_t value = 0; // property mask or child index
    std::u16string key;
};

class Recorder final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        auto* record = static_cast<KOM_OBJECT_RECORD*>(event->GetData());
        Seen seen;
        const uint32_t type = KOSEventTypeOf(record->code);
        EXPECT_TRUE(type == KOMAnnounceEventType || type == KOMObjectModelEventType);
        seen.announced = type == KOMAnnounceEventType;
        seen.group = KOSEventGroupOf(record->code);
        seen.code = KOSEventCodeOf(record->code);
        seen.object = record->objectAccessor(record->object, 1);
        if (seen.group == KOM_GROUP_OBJECT && seen.code == KOM_CODE_STYLE)
            seen.value = static_cast<KOM_PROPERTY_RECORD*>(record)->mask;
        if (seen.group == KOM_GROUP_OBJECT && seen.code == KOM_CODE_DRAW_HOOK)
            seen.value = static_cast<KOM_DRAW_RECORD*>(record)->stage;
        if (seen.group == KOM_GROUP_OBJECT && seen.code == KOM_CODE_METADATA)
            seen.key = static_cast<KOM_METADATA_RECORD*>(record)->key;
        if (seen.group != KOM_GROUP_OBJECT && record->size >= sizeof(KOM_CHILD_RECORD)) {
            auto* child = static_cast<KOM_CHILD_RECORD*>(record);
            seen.child = child->childAccessor(child->child, 1);
            seen.value = child->indexAccessor(child->index, 1);
        }
        events.push_back(seen);
    }
    // Events made (phase 0) of one group and code.
    std::vector<Seen> Made(uint32_t group, uint32_t code) const
    {
        std::vector<Seen> out;
        for (auto& e : events)
            if (!e.announced && e.group == group && e.code == code) out.push_back(e);
        return out;
    }
    std::vector<Seen> events;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        // Another type first, so that the object model's numbers are not 0.
        KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        ASSERT_TRUE(KOMResolveEventTypes());
        factory.Attach(TestFactory::Make());
        KOMModuleFactory = factory.Get();
    }
    void TearDown() override
    {
        KOMModuleFactory = nullptr;
        factory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKObjectFactory.Release();
    }

    KDKPtr<KOMObject> Leaf(uint32_t type, uint32_t supported, float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOMObject> leaf;
        leaf.Attach(new TestLeaf(type, supported, x1, y1, x2, y2));
        return leaf;
    }
    KDKPtr<KOMObject> Line(float x1 = 0, float y1 = 0, float x2 = 10, float y2 = 10)
    {
        return Leaf(KOM_TYPE_LINE, 0x2F, x1, y1, x2, y2);
    }
    KDKPtr<KOMObject> Rect(float x1 = 0, float y1 = 0, float x2 = 10, float y2 = 10)
    {
        return Leaf(KOM_TYPE_RECTANGLE, 0x37, x1, y1, x2, y2);
    }
    KDKPtr<KOSList> List(std::initializer_list<KOSInterface*> items)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (auto* item : items) list->AddTail(item);
        return list;
    }
    // A document of `pages` pages of one empty layer each, recorded by `recorder`.
    KDKPtr<KOMDocumentObject> Document(uint32_t pages = 1)
    {
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(nullptr, &document));
        for (uint32_t i = 0; i < pages; ++i) document->AddPage(Page().Get());
        document->ClearUndo();
        KDKEventFactory->CreateEventListener(&recorder, false, &listener);
        document->AddListener(listener.Get());
        return document;
    }
    KDKPtr<KOMPageObject> Page()
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(1024, 768, 0xFFFFFFFF, List({layer.Get()}).Get(), &page));
        return page;
    }
    KDKPtr<KOMLayerObject> CurrentLayer(KOMDocumentObject* document)
    {
        KDKPtr<KOMPageObject> page;
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(document->GetCurrentPage(&page));
        EXPECT_TRUE(page->GetCurrentLayer(&layer));
        return layer;
    }
    static KOS_POINTF TopLeft(KOMObject* o)
    {
        KOS_POINTF a{}, b{};
        float r = 0;
        o->GetRect(&a, &b, &r);
        return a;
    }
    static float Rotation(KOMObject* o)
    {
        KOS_POINTF a{}, b{};
        float r = 0;
        o->GetRect(&a, &b, &r);
        return r;
    }

    KDKPtr<KOMObjectFactoryImpl> factory;
    Recorder recorder;
    KDKPtr<KOSEventListener> listener;
};
