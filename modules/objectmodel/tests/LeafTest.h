// Fixture of the leaf object and pen tests: the module's own factory (real objects and pens) and
// a drawing context stand-in that records each call with its colour, width and points.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ModelTest.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMPointObjects.h"

struct PaintCall {
    std::string call;
    uint32_t colour = 0;
    float width = 0;
    std::vector<KOS_POINTF> points;
    uint32_t dash = 0, startCap = 0, endCap = 0, join = 0;
};

class PaintRecorder final : public KGSGraphics {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawImage(KGSImage*, float, float, float, float, float, float, float, float) override {}
    void DrawImagePart(KGSImage*, float, float, float, float, float, float) override {}
    void DrawImageStretched(KGSImage* image, float x1, float y1, float x2, float y2) override
    {
        calls.push_back({"DrawImageStretched", 0, 0, {{x1, y1}, {x2, y2}}});
        images.push_back(image);
    }
    void DrawImageAt(KGSImage*, float, float) override {}
    bool GetImage(KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawText(const char16_t*, float, float, float, float, const char16_t*, float, uint32_t, uint32_t, uint32_t,
                  uint32_t) override
    {
    }
    KOSSIZE MeasureText(const char16_t*, const char16_t*, float, uint32_t, uint32_t, uint32_t) override { return {}; }
    void DrawRichText(const char16_t* rtf, float x1, float y1, float x2, float y2) override
    {
        calls.push_back({"DrawRichText", 0, 0, {{x1, y1}, {x2, y2}}});
        texts.push_back(rtf != nullptr ? rtf : u"");
        std::array<double, 6> m{1, 0, 0, 0, 1, 0};
        if (transform.IsValid()) transform->GetMatrix(m.data());
        textMatrices.push_back(m);
    }
    KOSSIZE MeasureRichText(const char16_t*) override { return {}; }
    float GetRichTextHeight(const char16_t* rtf, float width) override
    {
        measuredWidths.push_back(width);
        return measure ? measure(rtf, width) : 0;
    }
    void DrawLines(const KOS_POINTF* p, uint32_t n, uint32_t colour, float width, uint32_t dash, uint32_t startCap,
                   uint32_t endCap, uint32_t join) override
    {
        calls.push_back({"DrawLines", colour, width, {p, p + n}, dash, startCap, endCap, join});
    }
    void DrawPath(KOSShape*, uint32_t colour, float width, uint32_t dash, uint32_t join, bool) override
    {
        calls.push_back({"DrawPath", colour, width, {}, dash, 0, 0, join});
    }
    void DrawRectangle(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                       uint32_t join, bool) override
    {
        calls.push_back({"DrawRectangle", colour, width, {{x1, y1}, {x2, y2}}, dash, 0, 0, join});
    }
    void DrawEllipse(float x1, float y1, float x2, float y2, uint32_t colour, float width, uint32_t dash,
                     uint32_t join, bool) override
    {
        calls.push_back({"DrawEllipse", colour, width, {{x1, y1}, {x2, y2}}, dash, 0, 0, join});
    }
    void DrawPolygon(const KOS_POINTF* p, uint32_t n, uint32_t colour, float width, uint32_t dash, uint32_t join,
                     bool) override
    {
        calls.push_back({"DrawPolygon", colour, width, {p, p + n}, dash, 0, 0, join});
    }
    void FillPath(KOSShape* shape, uint32_t colour) override
    {
        KOSRECT b{};
        shape->GetBounds(&b);
        calls.push_back({"FillPath", colour, 0, {{b.left, b.top}, {b.right, b.bottom}}});
    }
    void FillRectangle(float x1, float y1, float x2, float y2, uint32_t colour) override
    {
        calls.push_back({"FillRectangle", colour, 0, {{x1, y1}, {x2, y2}}});
    }
    void FillEllipse(float x1, float y1, float x2, float y2, uint32_t colour) override
    {
        calls.push_back({"FillEllipse", colour, 0, {{x1, y1}, {x2, y2}}});
    }
    void FillPolygon(const KOS_POINTF* p, uint32_t n, uint32_t colour) override
    {
        calls.push_back({"FillPolygon", colour, 0, {p, p + n}});
    }
    void SetSmoothing(bool) override {}
    bool IsSmoothing() override { return false; }
    void SetClipPath(KOSShape*, float width, uint32_t mode) override
    {
        calls.push_back({"SetClipPath", mode, width, {}});
    }
    void SetClip(KOSShape*, uint32_t) override {}
    void SetTransform(KOSTransform* t) override { transform = t; }
    bool GetTransform(KOSTransform** out) override
    {
        *out = transform.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }
    bool Reserved1(uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    bool Reserved2(uint32_t, uint32_t) override { return false; }
    void SetOpacity(uint8_t o) override { opacity = o; }
    uint8_t GetOpacity() override { return opacity; }
    void Save() override {}
    void Restore() override {}

    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (auto& c : calls) out.push_back(c.call);
        return out;
    }

    uint32_t refs = 1;
    uint8_t opacity = 255;
    std::vector<PaintCall> calls;
    std::vector<KGSImage*> images; // of the image calls, in order
    std::vector<std::u16string> texts; // of the rich-text calls, in order
    std::vector<std::array<double, 6>> textMatrices; // the transform in force at each rich-text call
    // Rich-text heights: `measure` answers them (0 without), the widths asked are kept.
    std::function<float(const char16_t*, float)> measure;
    std::vector<float> measuredWidths;
    KDKPtr<KOSTransform> transform;
};

class LeafTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
    }

    static KOSRECT Bounds(KOMObject* o)
    {
        KOSRECT r{};
        o->GetBoundingRect(&r);
        return r;
    }
    static void ExpectPoints(const std::vector<KOS_POINTF>& got, const std::vector<KOS_POINTF>& want,
                             float tolerance = 1e-4f)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
            EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
        }
    }
};
