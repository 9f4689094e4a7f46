// Geometry helpers: rectangles, object bounds, fitting objects and pictures into pages, and
// flattening collections.
#include <cmath>

#include "FakeDeviceOperations.h"
#include "HelperTest.h"
#include "KOMEditorCounted.h"
#include "KOMGeometryHelpers.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kpl/window.h"

namespace {

class Geometry : public HelperTest {
protected:
    static KOSRECT Rect(KOMObject* object)
    {
        KOS_POINTF a{}, b{};
        float angle = 0;
        object->GetRect(&a, &b, &angle);
        return {a.x, a.y, b.x, b.y};
    }
    KDKPtr<KGSImage> Bitmap(uint32_t width, uint32_t height)
    {
        KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(graphics->CreateBitmapImage(width, height, nullptr, &bitmap));
        return KDKPtr<KGSImage>(bitmap.Get());
    }
};

// A device whose surface is the shape it is given (none when null).
class ShapedDevice final : public KOMEditorCounted<UnusedDeviceOperations> {
public:
    explicit ShapedDevice(KOSShape* shape) : m_shape(shape) {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetStyle() override { return 0; }
    bool IsConnected() override { return true; }
    uint32_t GetRelationship() override { return 0; }
    bool GetDeviceClass(KCSDeviceClass** out) override { return None(out); }
    bool GetChildren(KOSArray** out, uint32_t) override { return None(out); }
    bool GetShape(KOSShape** out) override
    {
        *out = m_shape.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }

private:
    KDKPtr<KOSShape> m_shape;
};

void ExpectRect(const KOSRECT& r, float left, float top, float right, float bottom)
{
    EXPECT_NEAR(r.left, left, 1e-3);
    EXPECT_NEAR(r.top, top, 1e-3);
    EXPECT_NEAR(r.right, right, 1e-3);
    EXPECT_NEAR(r.bottom, bottom, 1e-3);
}

TEST_F(Geometry, RectanglesNormalizeAndRotateAboutTheirCentre)
{
    KOSRECT r{10, 5, 2, 8};
    NormalizeRect(&r);
    ExpectRect(r, 2, 5, 10, 8);
    r = {1, 9, 3, 4};
    NormalizeRect(&r);
    ExpectRect(r, 1, 4, 3, 9);

    const KOSRECT box{0, 0, 100, 50};
    EXPECT_EQ(CreateRotationTransform(&box, 0.00005f), nullptr);
    KDKPtr<KOSTransform> rotation;
    rotation.Attach(CreateRotationTransform(&box, -0.0001f));
    EXPECT_TRUE(rotation.IsValid());
    rotation.Attach(CreateRotationTransform(&box, 90));
    ASSERT_TRUE(rotation.IsValid());
    KOS_POINTF centre{50, 25};
    rotation->TransformPoint(&centre);
    EXPECT_NEAR(centre.x, 50, 1e-3);
    EXPECT_NEAR(centre.y, 25, 1e-3);
}

TEST_F(Geometry, FitRectKeepsTheAspectAndCentresTheSpareAxis)
{
    const struct {
        KOSRECT source, target;
        float k, left, top;
    } cases[] = {
        // A landscape page in a square: scaled by the width, centred vertically.
        {{0, 0, 200, 100}, {10, 10, 109, 109}, 0.5f, 10, 35},
        // A portrait page: by the height, centred horizontally.
        {{0, 0, 100, 200}, {0, 0, 99, 99}, 0.5f, 25, 0},
        {{0, 0, 1024, 768}, {0, 0, 127, 95}, 0.125f, 0, 0},
    };
    for (const auto& c : cases) {
        KDKPtr<KOSTransform> fit;
        fit.Attach(FitRectKeepingAspect(&c.source, &c.target));
        ASSERT_TRUE(fit.IsValid());
        KOS_POINTF p{c.source.right, c.source.bottom};
        fit->TransformPoint(&p);
        EXPECT_NEAR(p.x, c.k * c.source.right + c.left, 1e-3);
        EXPECT_NEAR(p.y, c.k * c.source.bottom + c.top, 1e-3);
    }
    const KOSRECT flat{0, 0, 100, 0}, target{0, 0, 99, 99};
    EXPECT_EQ(FitRectKeepingAspect(&flat, &target), nullptr);
}

TEST_F(Geometry, BoundsAndRectComparisons)
{
    KDKPtr<KOMObject> reversed = NewRectangle(50, 40, 10, 20);
    KDKPtr<KOSList> one = ListOf({reversed.Get()});
    KOSRECT bounds;
    GetObjectsBounds(&bounds, one.Get());
    ExpectRect(bounds, 50, 40, 10, 20);
    KDKPtr<KOMObject> other = NewRectangle(100, 0, 120, 30);
    KDKPtr<KOSList> two = ListOf({reversed.Get(), other.Get()});
    GetObjectsBounds(&bounds, two.Get());
    ExpectRect(bounds, 10, 0, 120, 40);
    KDKPtr<KOSList> none = ListOf({});
    GetObjectsBounds(&bounds, none.Get());
    ExpectRect(bounds, 0, 0, 0, 0);

    KDKPtr<KOMObject> a = NewRectangle(10, 10, 60, 40), b = NewRectangle(10, 10, 60, 40);
    EXPECT_TRUE(HaveSameRect(a.Get(), b.Get()));
    b->SetRect(10, 10, 60, 40, 0.00005f);
    EXPECT_TRUE(HaveSameRect(a.Get(), b.Get()));
    b->SetRect(10, 10, 60, 40, 0.0002f);
    EXPECT_FALSE(HaveSameRect(a.Get(), b.Get())) << "only the angles differ";

    SetPageSize(a.Get(), 800, 600);
    ExpectRect(Rect(a.Get()), 10, 10, 800, 600);
}

TEST_F(Geometry, FitObjectToPageShrinksAboutTheCentre)
{
    KDKPtr<KOMObject> wide = NewRectangle(0, 0, 2000, 500);
    FitObjectToPage(nullptr, wide.Get(), false);
    const float k = 0.9f * 1024 / 2000; // about 0.4608
    const KOSRECT r = Rect(wide.Get());
    EXPECT_NEAR(r.right - r.left, 2000 * k, 1e-2);
    EXPECT_NEAR(r.bottom - r.top, 500 * k, 1e-2);
    EXPECT_NEAR((r.left + r.right) / 2, 1000, 1e-2);
    EXPECT_NEAR((r.top + r.bottom) / 2, 250, 1e-2);

    KDKPtr<KOMObject> small = NewRectangle(0, 0, 921, 691);
    FitObjectToPage(nullptr, small.Get(), false);
    ExpectRect(Rect(small.Get()), 0, 0, 921, 691);

    // Centred on a page of its own size; a page without size counts as 1024 x 768.
    KDKPtr<KOMPageObject> page = NewPage(800, 600);
    FitObjectToPage(page.Get(), small.Get(), true);
    const KOSRECT c = Rect(small.Get());
    EXPECT_NEAR(c.right - c.left, 921.0f * 540 / 691, 1e-2);
    EXPECT_NEAR(c.bottom - c.top, 540, 1e-2);
    EXPECT_NEAR((c.left + c.right) / 2, 400, 1e-2);
    EXPECT_NEAR((c.top + c.bottom) / 2, 300, 1e-2);
}

TEST_F(Geometry, ImageObjectsShrinkOnlyWhenTheFlagsAllow)
{
    const struct {
        uint32_t width, height, flags;
        float expectWidth, expectHeight;
    } cases[] = {
        {1054, 700, 0x202, 1054, 700},
        {1055, 700, 0x202, 1024, std::ceil(700.0f * (1024.0f / 1055.0f))},
        {1055, 700, 0x201, 1055, 700},
        {1055, 700, 0x2, 1055, 700},
        {1055, 700, 0x602, 1055, 700},
        {1055, 700, 0x10202, 1055, 700},
        {700, 500, 0x102, 640, std::ceil(500.0f * (640.0f / 700.0f))},
        {670, 510, 0x102, 670, 510},
    };
    for (const auto& c : cases) {
        KDKPtr<KGSImage> image = Bitmap(c.width, c.height);
        KDKPtr<KOMObject> object;
        object.Attach(CreateImageObject(image.Get(), c.flags));
        ASSERT_TRUE(object.IsValid());
        ExpectRect(Rect(object.Get()), 0, 0, c.expectWidth, c.expectHeight);
    }
    // A metafile is never shrunk.
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSGraphics> recorder;
    ASSERT_TRUE(graphics->CreateMetafileGraphics(&recorder));
    recorder->FillRectangle(0, 0, 2000, 1500, 0xFF000000);
    KGSImage* vector = nullptr; // lent by the context
    if (recorder->GetImage(&vector) && vector != nullptr && vector->GetWidth() > 1054) {
        KDKPtr<KOMObject> object;
        object.Attach(CreateImageObject(vector, 0x202));
        ASSERT_TRUE(object.IsValid());
        ExpectRect(Rect(object.Get()), 0, 0, static_cast<float>(vector->GetWidth()),
                   static_cast<float>(vector->GetHeight()));
    }
    EXPECT_EQ(CreateImageObject(nullptr, 0x202), nullptr);
}

TEST_F(Geometry, CollectionsExpandToTheirMembersAtAnyDepth)
{
    KDKPtr<KOMObject> a = NewRectangle(), b = NewRectangle(), c = NewRectangle();
    KDKPtr<KOMGroupObject> inner, outer;
    ASSERT_TRUE(factory->CreateCollection(ListOf({a.Get(), b.Get()}).Get(), &inner));
    ASSERT_TRUE(factory->CreateCollection(ListOf({inner.Get()}).Get(), &outer));
    KDKPtr<KOSList> expanded;
    ASSERT_TRUE(ExpandCollections(ListOf({c.Get(), outer.Get()}).Get(), &expanded));
    EXPECT_EQ(Items(expanded.Get()), (std::vector<KOSInterface*>{c.Get(), a.Get(), b.Get()}));

    KDKPtr<KOSList> collected;
    ASSERT_TRUE(CollectObjectsRecursive(outer.Get(), &collected));
    EXPECT_EQ(Items(collected.Get()), (std::vector<KOSInterface*>{a.Get(), b.Get()}));
    KDKPtr<KOSList> nothing;
    EXPECT_FALSE(ExpandCollections(ListOf({}).Get(), &nothing));
    EXPECT_FALSE(nothing.IsValid());

    // A group is an object of its own, not a collection.
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({c.Get()}).Get(), &group));
    KDKPtr<KOSList> kept;
    ASSERT_TRUE(ExpandCollections(ListOf({group.Get()}).Get(), &kept));
    EXPECT_EQ(Items(kept.Get()), (std::vector<KOSInterface*>{group.Get()}));
}

TEST_F(Geometry, TheVisibleRectFollowsTheVisibleScrollBars)
{
    KDKPtr<KWSWindowFactory> windows = KOMRootService<KWSWindowFactory>(IID_KWSWindowFactory);
    ASSERT_TRUE(windows.IsValid());
    KDKPtr<KWSWindow> window;
    ASSERT_TRUE(windows->CreateWindow(u"page view", 0, 0, 300, 200, KWS_STYLE_VISIBLE, 0, nullptr, &window));
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    KOSRECT visible{};
    GetVisibleRect(&visible, window.Get());
    ExpectRect(visible, 0, 0, width, height);

    // A hidden bar keeps its position out of the answer; a shown one moves the rectangle.
    KDKPtr<KWSRangeWindow> vertical, horizontal;
    ASSERT_TRUE(window->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &vertical));
    ASSERT_TRUE(window->GetScrollBar(0x1000000, &horizontal));
    for (KWSRangeWindow* bar : {vertical.Get(), horizontal.Get()}) {
        bar->SetRange(0, 1000);
        bar->SetPageSize(10);
    }
    vertical->SetRangePosition(60);
    horizontal->SetRangePosition(40);
    GetVisibleRect(&visible, window.Get());
    ExpectRect(visible, 0, 0, width, height);
    ASSERT_TRUE(vertical->SetVisible(true));
    window->GetClientSize(&width, &height);
    GetVisibleRect(&visible, window.Get());
    ExpectRect(visible, 0, 60, width, 60 + height);
    ASSERT_TRUE(horizontal->SetVisible(true));
    window->GetClientSize(&width, &height);
    GetVisibleRect(&visible, window.Get());
    ExpectRect(visible, 40, 60, 40 + width, 60 + height);
    // The close request is served by the window thread's messages: serve them until it is done.
    ASSERT_TRUE(window->Close());
    window.Release();
    for (int i = 0; i < 20; ++i) {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 5, kpl::QS_ALLINPUT);
    }
}

} // namespace

TEST_F(Geometry, ADevicesPageSizeIsItsSurfaceInPageUnits)
{
    struct Case {
        float left, top, right, bottom;
        float width, height;
    };
    for (const Case& c : {Case{0, 0, 48, 36, 960, 720}, Case{-10, 5, 38, 41, 960, 720}, Case{2, 2, 2, 2, 0, 0}}) {
        KDKPtr<KOSShape> surface;
        ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(c.left, c.top, c.right, c.bottom, nullptr, &surface));
        KDKPtr<ShapedDevice> device;
        device.Attach(new ShapedDevice(surface.Get()));
        float width = -1, height = -1;
        EXPECT_TRUE(GetDevicePageSize(device.Get(), &width, &height));
        EXPECT_FLOAT_EQ(width, c.width) << c.left << "," << c.top;
        EXPECT_FLOAT_EQ(height, c.height) << c.left << "," << c.top;
    }
    KDKPtr<ShapedDevice> shapeless;
    shapeless.Attach(new ShapedDevice(nullptr));
    float width = -1, height = -1;
    EXPECT_FALSE(GetDevicePageSize(shapeless.Get(), &width, &height));
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}
