// The page view over a live background (a picture that changes on its own, drawn by its owner at
// the page's stage-1 draw hook): a change of the picture redraws the picture beneath the kept
// content layer without drawing the page's objects again, and what is shown equals a rebuild of
// everything in one pass.
#include <cstring>

#include "ViewTest.h"
#include "kpl/gdi.h"

namespace {

using Live = KSASinglePageTestPeer;

// A live picture's owner, as a camera's window is: it draws the picture when the page's stage-1
// hook comes and when the view asks for it.
class LivePicture final : public KOMLiveBackground, public KOSEventListenerCallback {
public:
    LivePicture(KOMDocumentObject* document, KOMPageObject* page) : m_document(document), m_page(page)
    {
        if (KDKEventFactory->CreateEventListener(this, false, &m_listener)) m_document->AddListener(m_listener.Get());
    }
    ~LivePicture() override
    {
        if (m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
    }
    LivePicture(const LivePicture&) = delete;
    LivePicture& operator=(const LivePicture&) = delete;

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void DrawLiveBackground(KOMPageObject* page, KGSGraphics* graphics) override
    {
        if (page == m_page) Paint(graphics);
    }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (data == nullptr || KOSEventTypeOf(data->code) != (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) ||
            KOSEventGroupOf(data->code) != KOM_GROUP_OBJECT || KOSEventCodeOf(data->code) != KOM_CODE_DRAW_HOOK)
            return;
        const auto* draw = static_cast<const KOM_DRAW_RECORD*>(data);
        void* object = draw->objectAccessor != nullptr ? draw->objectAccessor(draw->object, 1) : nullptr;
        if (draw->stage == 1 && object == static_cast<KOMObject*>(m_page))
            Paint(static_cast<KGSGraphics*>(draw->graphicsAccessor(draw->graphics, 1)));
    }

    uint32_t colour = 0xFF2060A0;

private:
    // The page but a strip at its right (where the page's white shows) in the colour, with a
    // patch of its complement (where the picture lies shows).
    void Paint(KGSGraphics* g)
    {
        g->FillRectangle(0, 0, 340, 300, colour);
        g->FillRectangle(30, 200, 130, 280, 0xFF000000 | ~colour);
    }

    KOMDocumentObject* m_document;
    KOMPageObject* m_page;
    KDKPtr<KOSEventListener> m_listener;
};

// A surface of w x h whose pixels the test reads: the view paints into it as into its window.
class ReadableSurface {
public:
    ReadableSurface(uint32_t w, uint32_t h) : m_width(w), m_height(h)
    {
        kpl::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<kpl::LONG>(w);
        info.bmiHeader.biHeight = -static_cast<kpl::LONG>(h);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        m_dc = kpl::CreateCompatibleDC(nullptr);
        m_bitmap = kpl::CreateDIBSection(m_dc, &info, kpl::DIB_RGB_COLORS, &m_bits, nullptr, 0);
        if (m_dc != nullptr && m_bitmap != nullptr) m_previous = kpl::SelectObject(m_dc, m_bitmap);
        KGS_GRAPHICS_TARGET target{16, 0, nullptr, m_dc};
        if (m_previous != nullptr) KDKGraphicsFactory->CreateGraphics(&target, &graphics);
    }
    ~ReadableSurface()
    {
        graphics.Release();
        if (m_previous != nullptr) kpl::SelectObject(m_dc, m_previous);
        if (m_bitmap != nullptr) kpl::DeleteObject(m_bitmap);
        if (m_dc != nullptr) kpl::DeleteDC(m_dc);
    }
    ReadableSurface(const ReadableSurface&) = delete;
    ReadableSurface& operator=(const ReadableSurface&) = delete;

    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(m_width) * m_height);
        if (m_bits != nullptr) std::memcpy(pixels.data(), m_bits, pixels.size() * 4);
        for (uint32_t& p : pixels) p |= 0xFF000000; // the surface keeps no alpha of its own
        return pixels;
    }
    KDKPtr<KGSGraphics> graphics;

private:
    uint32_t m_width, m_height;
    kpl::HDC m_dc = nullptr;
    kpl::HBITMAP m_bitmap = nullptr;
    kpl::HGDIOBJ m_previous = nullptr;
    void* m_bits = nullptr;
};

class LiveBackgroundTest : public ViewTest {
protected:
    static constexpr uint32_t kWidth = 440, kHeight = 340;

    void SetUp() override
    {
        ViewTest::SetUp();
        manager.imageWidth = kWidth;
        manager.imageHeight = kHeight;
        manager.document->GetCurrentPage(&page);
        MakeView(KSA_VIEW_BORDER | KSA_VIEW_SHADOW, kWidth, kHeight);
        // Opaque and translucent objects: a translucent one shows the picture through it.
        KDKPtr<KOMObject> object;
        ASSERT_TRUE(factory->CreateRectangle(60, 40, 220, 150, 4, 0xFFC02020, 0, 0x8020C020, 255, &object));
        ASSERT_TRUE(Layer()->AddObject(object.Get()));
        ASSERT_TRUE(factory->CreateRectangle(100, 180, 300, 260, 2, 0xFF000000, 0, 0xFFF0E000, 128, &object));
        ASSERT_TRUE(Layer()->AddObject(object.Get()));
        const std::vector<KOS_POINTF> points{{20, 20}, {200, 120}, {380, 30}, {390, 290}};
        ASSERT_TRUE(factory->CreateStroke(points.data(), 4, 6, 0xFF3030FF, 200, 0, nullptr, &object));
        ASSERT_TRUE(Layer()->AddObject(object.Get()));

        ASSERT_TRUE(view->QueryInterface(&IID_KOMLiveBackgroundView, reinterpret_cast<void**>(&live)));
        picture.emplace(manager.document.Get(), page.Get());
        live->SetLiveBackground(&*picture);
        // Which of layer and one pass serves follows their times; the tests take the layer.
        Live::AlwaysUseTheLayer(view.Get());
    }
    void TearDown() override
    {
        if (live.IsValid()) live->SetLiveBackground(nullptr);
        live.Release();
        picture.reset();
        page.Release();
        ViewTest::TearDown();
    }

    // What the view shows after its paint.
    std::vector<uint32_t> Shown()
    {
        ReadableSurface surface(kWidth, kHeight);
        EXPECT_TRUE(surface.graphics.IsValid());
        if (!surface.graphics.IsValid()) return {};
        view->OnPaint(Page(), surface.graphics.Get(), {0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)});
        return surface.Pixels();
    }
    // What a rebuild of everything in one pass shows (the live background through the hook).
    std::vector<uint32_t> RebuiltInOnePass()
    {
        live->SetLiveBackground(nullptr);
        std::vector<uint32_t> pixels = Shown();
        EXPECT_FALSE(Live::ComposedFromLayer(view.Get()));
        live->SetLiveBackground(&*picture);
        return pixels;
    }
    // The pixels of `a` and `b` that differ by more than 3 in a channel: translucent objects are
    // kept on their own, with their colours and opacity, and put over the picture later, which
    // rounds differently (by up to 2 where two of them overlap); opaque ones come out exact.
    static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)) > 3) {
                    ++n;
                    break;
                }
        return n;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, float pageX, float pageY)
    {
        KOS_POINTF p{pageX, pageY};
        KSASinglePageTestPeer::Transform(view.Get())->TransformPoint(&p);
        return pixels[static_cast<size_t>(p.y) * kWidth + static_cast<size_t>(p.x)] & 0xFFFFFF;
    }

    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLiveBackgroundView> live;
    std::optional<LivePicture> picture;
};

} // namespace

// Each new picture is composed beneath the kept content layer: the objects are not drawn again,
// and the view shows what one pass over picture and objects shows, for one picture and the next.
TEST_F(LiveBackgroundTest, ANewPictureKeepsTheContentAndShowsAsARebuild)
{
    Shown();
    ASSERT_TRUE(Live::ComposedFromLayer(view.Get())) << "the first paint tries the layer";
    const std::vector<uint32_t> first = Shown();
    EXPECT_EQ(Differing(first, RebuiltInOnePass()), 0u);
    EXPECT_EQ(At(first, 320, 150), 0x2060A0u) << "the picture around the objects";
    EXPECT_EQ(At(first, 380, 150), 0xFFFFFFu) << "the page's fill beneath the picture";

    for (uint32_t colour : {0xFFE07010u, 0xFF10E070u}) {
        Shown();
        const uint32_t rebuilds = Live::ContentRebuilds(view.Get());
        picture->colour = colour;
        live->RedrawLiveBackground();
        const std::vector<uint32_t> shown = Shown();
        EXPECT_TRUE(Live::ComposedFromLayer(view.Get()));
        EXPECT_EQ(Live::ContentRebuilds(view.Get()), rebuilds) << "the content layer was drawn again";
        EXPECT_EQ(At(shown, 320, 150), colour & 0xFFFFFF) << "the picture was not refreshed";
        EXPECT_EQ(At(shown, 380, 150), 0xFFFFFFu);
        EXPECT_EQ(At(shown, 80, 270), ~colour & 0xFFFFFF);
        EXPECT_GT(Differing(shown, first), 50000u);
        EXPECT_EQ(Differing(shown, RebuiltInOnePass()), 0u) << std::hex << colour;
    }
}

// A change of the objects reaches the layer (partly and wholly), and the next picture shows it.
TEST_F(LiveBackgroundTest, AChangeOfTheContentStillShows)
{
    Shown();
    const std::vector<uint32_t> before = Shown();
    const uint32_t rebuilds = Live::ContentRebuilds(view.Get());

    // A new object: its area of the layer is drawn again.
    KDKPtr<KOMObject> added;
    ASSERT_TRUE(factory->CreateRectangle(300, 60, 360, 120, 3, 0xFF000000, 0, 0xFFFF00FF, 255, &added));
    ASSERT_TRUE(Layer()->AddObject(added.Get()));
    const KOSRECT area{296, 56, 364, 124};
    view->MarkCacheDirty(true, &area);
    picture->colour = 0xFF808040;
    live->RedrawLiveBackground();
    std::vector<uint32_t> shown = Shown();
    EXPECT_TRUE(Live::ComposedFromLayer(view.Get()));
    EXPECT_GT(Live::ContentRebuilds(view.Get()), rebuilds);
    EXPECT_EQ(At(shown, 330, 90), 0xFF00FFu) << "the new object is missing";
    EXPECT_EQ(At(shown, 320, 150), 0x808040u);
    EXPECT_EQ(Differing(shown, RebuiltInOnePass()), 0u);

    // The object moved away and a full redraw: the layer forgets where it was.
    added->Move(-250, 0, 0, 0);
    view->RedrawAll();
    picture->colour = 0xFF2060A0;
    live->RedrawLiveBackground();
    shown = Shown();
    EXPECT_EQ(At(shown, 330, 90), 0x2060A0u) << "the layer still holds the object where it was";
    EXPECT_EQ(At(shown, 80, 90), 0xFF00FFu);
    EXPECT_EQ(Differing(shown, RebuiltInOnePass()), 0u);
    EXPECT_GT(Differing(shown, before), 0u);
}

// Under the grid (drawn at the same hook as the picture) the page is drawn in one pass, the
// picture through the hook, as before.
TEST_F(LiveBackgroundTest, UnderTheGridThePageIsDrawnInOnePass)
{
    manager.displayGrid = true;
    view->RedrawAll();
    picture->colour = 0xFF406080;
    live->RedrawLiveBackground();
    const std::vector<uint32_t> shown = Shown();
    EXPECT_FALSE(Live::ComposedFromLayer(view.Get()));
    EXPECT_EQ(At(shown, 321, 151), 0x406080u);
}
