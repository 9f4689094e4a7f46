// The layout engine: places in dialog units and font metrics, relative sizes, same-size groups,
// alignment, removal, refused additions and fitting the window to its content.
#include "LayoutTestSupport.h"
#include "kpl/window.h"
#include "kws/KWSTextWindow.h"
#include "kpl/display.h"

using namespace kpl;

// Units are 2 x 2 pixels: a layout window's edge is 3 units (6 px) away, two windows of one
// container 4 units (8 px), two text windows one above the other 7 units (14 px).
TEST_F(LayoutTest, TextWindowsArePlacedByTheGapRules)
{
    KWSLayoutWindow* layout = Layout(300, 200);
    ASSERT_NE(layout, nullptr);
    KWSWindow* first = Text(layout, u"AB");
    KWSWindow* second = Text(layout, u"Hello");
    KWSWindow* plain = Plain(layout);
    KWSWindow* empty = Text(layout, u"");
    ASSERT_TRUE(first && second && plain && empty);

    ASSERT_TRUE(layout->AddWindow(first, layout, KWS_POSITION_INSIDE, nullptr));
    ASSERT_TRUE(layout->AddWindow(second, first, KWS_POSITION_BELOW, nullptr));
    const KWS_LAYOUT_PROPERTIES size = PixelSize(50, 20);
    ASSERT_TRUE(layout->AddWindow(plain, second, KWS_POSITION_BELOW, &size));
    ASSERT_TRUE(layout->AddWindow(empty, first, KWS_POSITION_AFTER, nullptr));
    ASSERT_TRUE(layout->UpdateLayout(false));

    EXPECT_EQ(BoundsOf(first), (Bounds{6, 6, 12, 13}));
    EXPECT_EQ(BoundsOf(second), (Bounds{6, 6 + 13 + 14, 30, 13}));      // text below text: 7 units
    EXPECT_EQ(BoundsOf(plain), (Bounds{6, 33 + 13 + 8, 50, 20}));       // any other pair: 4 units
    EXPECT_EQ(BoundsOf(empty), (Bounds{6 + 12 + 8, 6, 6, 13}));         // an empty text: one character
    EXPECT_TRUE(first->IsVisible());
    EXPECT_TRUE(plain->IsVisible());
}

TEST_F(LayoutTest, PercentAndFillSizesShareTheContainer)
{
    // 50 percent of 301 pixels is ceil(150.5) = 151, less the two 6-pixel margins at the edges.
    KWSLayoutWindow* half = Layout(301, 100);
    KWSWindow* a = Plain(half);
    KWS_LAYOUT_PROPERTIES percent = PixelSize(0, 20);
    percent.widthUnit = KWS_UNIT_PERCENT;
    percent.width = 50;
    ASSERT_TRUE(half->AddWindow(a, half, KWS_POSITION_INSIDE, &percent));
    ASSERT_TRUE(half->UpdateLayout(false));
    EXPECT_EQ(BoundsOf(a), (Bounds{6, 6, 139, 20}));

    // A fill width in a row of three takes what the other two outer widths and its own margins
    // leave: 301 - (40 + 6 + 4) - (30 + 4 + 6) - (4 + 4) = 203.
    KWSLayoutWindow* row = Layout(301, 100);
    KWSWindow* left = Plain(row);
    KWSWindow* middle = Plain(row);
    KWSWindow* right = Plain(row);
    const KWS_LAYOUT_PROPERTIES fixedLeft = PixelSize(40, 20), fixedRight = PixelSize(30, 20);
    KWS_LAYOUT_PROPERTIES fill = PixelSize(0, 20);
    fill.widthUnit = KWS_UNIT_FILL;
    ASSERT_TRUE(row->AddWindow(left, row, KWS_POSITION_INSIDE, &fixedLeft));
    ASSERT_TRUE(row->AddWindow(middle, left, KWS_POSITION_AFTER, &fill));
    ASSERT_TRUE(row->AddWindow(right, middle, KWS_POSITION_AFTER, &fixedRight));
    ASSERT_TRUE(row->UpdateLayout(false));
    EXPECT_EQ(BoundsOf(left), (Bounds{6, 6, 40, 20}));
    EXPECT_EQ(BoundsOf(middle), (Bounds{54, 6, 203, 20}));
    EXPECT_EQ(BoundsOf(right), (Bounds{265, 6, 30, 20}));
}

TEST_F(LayoutTest, SameWidthGroupsCharacterUnitsAndLimits)
{
    KWSLayoutWindow* layout = Layout(300, 300);
    KWSWindow* narrow = Plain(layout);
    KWSWindow* wide = Plain(layout);
    KWSWindow* capped = Plain(layout);
    KWSWindow* chars = Plain(layout);
    const KWS_LAYOUT_PROPERTIES narrowSize = PixelSize(40, 10);
    KWS_LAYOUT_PROPERTIES wideSize = PixelSize(70, 10);
    wideSize.flags |= KWS_LAYOUT_SAME_WIDTH;
    wideSize.sameWidth = narrow;
    KWS_LAYOUT_PROPERTIES cappedSize = PixelSize(100, 10);
    cappedSize.flags |= KWS_LAYOUT_MAX_SIZE;
    cappedSize.maxWidthUnit = KWS_UNIT_PIXEL;
    cappedSize.maxWidth = 80;
    KWS_LAYOUT_PROPERTIES charSize{};
    charSize.flags = KWS_LAYOUT_SIZE | KWS_LAYOUT_MIN_SIZE;
    charSize.widthUnit = KWS_UNIT_CHAR;
    charSize.width = 4.9f; // whole characters: 4 x 6
    charSize.heightUnit = KWS_UNIT_CHAR;
    charSize.height = 2;
    charSize.minWidthUnit = KWS_UNIT_CHAR;
    charSize.minWidth = 5; // 30 pixels beat the 24 asked for
    ASSERT_TRUE(layout->AddWindow(narrow, layout, KWS_POSITION_INSIDE, &narrowSize));
    ASSERT_TRUE(layout->AddWindow(wide, narrow, KWS_POSITION_BELOW, &wideSize));
    ASSERT_TRUE(layout->AddWindow(capped, wide, KWS_POSITION_BELOW, &cappedSize));
    ASSERT_TRUE(layout->AddWindow(chars, capped, KWS_POSITION_BELOW, &charSize));
    ASSERT_TRUE(layout->UpdateLayout(false));
    EXPECT_EQ(BoundsOf(narrow).width, 70);
    EXPECT_EQ(BoundsOf(wide).width, 70);
    EXPECT_EQ(BoundsOf(capped).width, 80);
    EXPECT_EQ(BoundsOf(chars).width, 30);
    EXPECT_EQ(BoundsOf(chars).height, 26);

    KWS_LAYOUT_PROPERTIES read{};
    ASSERT_TRUE(layout->GetObjectProperties(wide, &read));
    EXPECT_EQ(read.flags, static_cast<uint32_t>(KWS_LAYOUT_SIZE | KWS_LAYOUT_SAME_WIDTH));
    EXPECT_EQ(read.sameWidth, narrow);
    EXPECT_EQ(read.width, 70);
    ASSERT_TRUE(layout->GetObjectProperties(narrow, &read)); // the group is known from both sides
    EXPECT_EQ(read.sameWidth, wide);
}

TEST_F(LayoutTest, AlignmentToOtherWindows)
{
    KWSLayoutWindow* layout = Layout(300, 300);
    KWSWindow* anchor = Plain(layout);
    KWSWindow* tall = Plain(layout);
    KWSWindow* below = Plain(layout);
    const KWS_LAYOUT_PROPERTIES anchorSize = PixelSize(40, 20);
    // Centred on a shorter window: the shorter one moves down by half the difference instead.
    KWS_LAYOUT_PROPERTIES tallSize = PixelSize(30, 50);
    tallSize.flags |= KWS_LAYOUT_VERTICAL;
    tallSize.verticalObject = anchor;
    tallSize.verticalAlign = KWS_ALIGN_CENTER;
    // Right-aligned with the tall window, below the anchor.
    KWS_LAYOUT_PROPERTIES belowSize = PixelSize(10, 10);
    belowSize.flags |= KWS_LAYOUT_HORIZONTAL;
    belowSize.horizontalObject = tall;
    belowSize.horizontalAlign = KWS_ALIGN_RIGHT;
    ASSERT_TRUE(layout->AddWindow(anchor, layout, KWS_POSITION_INSIDE, &anchorSize));
    ASSERT_TRUE(layout->AddWindow(tall, anchor, KWS_POSITION_AFTER, &tallSize));
    ASSERT_TRUE(layout->AddWindow(below, anchor, KWS_POSITION_BELOW, &belowSize));
    ASSERT_TRUE(layout->UpdateLayout(false));
    EXPECT_EQ(BoundsOf(anchor), (Bounds{6, 6 + 15, 40, 20}));
    EXPECT_EQ(BoundsOf(tall), (Bounds{54, 6, 30, 50}));
    // Below the tallest of the anchor's aligned row, at the tall window's right edge.
    EXPECT_EQ(BoundsOf(below), (Bounds{54 + 30 - 10, 6 + 50 + 8, 10, 10}));
}

TEST_F(LayoutTest, RemovingWindowsRelinksTheirNeighboursAndTakesTheirContent)
{
    KWSLayoutWindow* layout = Layout(300, 300);
    KWSWindow* top = Plain(layout);
    KWSWindow* middle = Plain(layout);
    KWSWindow* bottom = Plain(layout);
    KWSLayoutWindow* nested = Layout(10, 10, 0, 0, layout, u"nested");
    KWSWindow* inner = Plain(layout);
    const KWS_LAYOUT_PROPERTIES size = PixelSize(40, 20);
    ASSERT_TRUE(layout->AddWindow(top, layout, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(layout->AddWindow(middle, top, KWS_POSITION_BELOW, &size));
    ASSERT_TRUE(layout->AddWindow(bottom, middle, KWS_POSITION_BELOW, &size));
    ASSERT_TRUE(layout->AddWindow(nested, top, KWS_POSITION_AFTER, nullptr));
    ASSERT_TRUE(layout->AddWindow(inner, nested, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(layout->UpdateLayout(false));
    // The nested layout's content is laid out by the outer layout: untitled containers add no
    // gap, and the nested window takes the size of what it holds.
    EXPECT_EQ(BoundsOf(inner), (Bounds{54, 6, 40, 20}));
    EXPECT_EQ(BoundsOf(nested), (Bounds{54, 6, 40, 20}));

    ASSERT_TRUE(layout->RemoveWindow(middle));
    ASSERT_TRUE(layout->UpdateLayout(false));
    EXPECT_EQ(BoundsOf(bottom).y, 6 + 20 + 8); // now directly below the top window
    KWS_LAYOUT_PROPERTIES read{};
    EXPECT_FALSE(layout->GetObjectProperties(middle, &read));

    ASSERT_TRUE(layout->RemoveWindow(nested));
    EXPECT_FALSE(layout->GetObjectProperties(inner, &read)); // removed with its container
    EXPECT_TRUE(layout->RemoveWindow(nested));               // not there: still true
    // The nested layout is a layout of its own again.
    ASSERT_TRUE(nested->AddWindow(inner, nested, KWS_POSITION_INSIDE, &size));
    EXPECT_TRUE(nested->GetObjectProperties(inner, &read));

    ASSERT_TRUE(layout->RemoveAllWindows());
    EXPECT_FALSE(layout->GetObjectProperties(top, &read));
    EXPECT_TRUE(layout->AddWindow(top, layout, KWS_POSITION_INSIDE, &size));
}

TEST_F(LayoutTest, RefusedAdditionsAndPropertiesAreLogged)
{
    KWSLayoutWindow* layout = Layout(300, 300);
    KWSWindow* added = Plain(layout, u"added");
    KWSWindow* stranger = Plain(layout, u"stranger");
    ASSERT_TRUE(layout->AddWindow(added, layout, KWS_POSITION_INSIDE, nullptr));

    CapturedLog log;
    EXPECT_FALSE(layout->AddWindow(nullptr, layout, KWS_POSITION_INSIDE, nullptr));
    EXPECT_FALSE(layout->AddWindow(stranger, nullptr, KWS_POSITION_BELOW, nullptr));
    EXPECT_FALSE(layout->AddWindow(stranger, stranger, KWS_POSITION_BELOW, nullptr));
    // The layout window itself lies in no container: nothing goes after or below it.
    EXPECT_FALSE(layout->AddWindow(stranger, layout, KWS_POSITION_AFTER, nullptr));
    KWS_LAYOUT_PROPERTIES aligned{};
    aligned.flags = KWS_LAYOUT_VERTICAL;
    aligned.verticalObject = stranger;
    EXPECT_FALSE(layout->AddWindow(stranger, added, KWS_POSITION_BELOW, &aligned));
    EXPECT_EQ(log.messages, (std::vector<std::string>{
                                "Error Adding Window: stranger, Invalid Position\n",
                                "Error Adding Window: stranger, Invalid Position\n",
                                "Error Adding Window: stranger, Invalid Position\n",
                                "Error Adding Window: stranger, Invalid Vertical Alignment\n",
                                "Error Adding Window: stranger, Invalid Properties!!!\n",
                            }));
    EXPECT_EQ(log.sources.back(), "KWSLayoutCoreImpl|KWSLayoutCoreImpl::_AddWindow|2");

    // Properties of a window that was never added: false, and nothing is logged.
    log.messages.clear();
    EXPECT_FALSE(layout->SetObjectProperties(stranger, PixelSize(1, 1)));
    KWS_LAYOUT_PROPERTIES read{};
    read.flags = 0xFF;
    EXPECT_FALSE(layout->GetObjectProperties(stranger, &read));
    EXPECT_EQ(read.flags, 0u);
    EXPECT_FALSE(layout->GetObjectProperties(added, nullptr));
    EXPECT_TRUE(log.messages.empty());

    // An added window without sizes answers no size groups.
    ASSERT_TRUE(layout->GetObjectProperties(added, &read));
    EXPECT_EQ(read.flags, 0u);
    KWS_LAYOUT_PROPERTIES same{};
    same.flags = KWS_LAYOUT_SAME_HEIGHT;
    same.sameHeight = stranger;
    EXPECT_FALSE(layout->SetObjectProperties(added, same));
    EXPECT_EQ(log.messages, (std::vector<std::string>{"Error Adding Window: added, Invalid Same Height\n"}));
}

TEST_F(LayoutTest, FittingSizesTheWindowToItsContentAndPlacesATopLevelOne)
{
    // Centred on the 1920 x 1080 headless monitor (placement flags 0x22).
    KWSLayoutWindow* layout = Layout(300, 300, KWS_STYLE_VISIBLE, 0x22);
    KWSWindow* child = Plain(layout);
    const KWS_LAYOUT_PROPERTIES size = PixelSize(100, 50);
    ASSERT_TRUE(layout->AddWindow(child, layout, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(layout->UpdateLayout(true));
    float w = 0, h = 0, x = 0, y = 0;
    layout->GetClientSize(&w, &h);
    layout->GetPosition(&x, &y);
    EXPECT_EQ(w, 112);
    EXPECT_EQ(h, 62);
    EXPECT_EQ(x, (1920 - 112) / 2);
    EXPECT_EQ(y, (1080 - 62) / 2);

    // A child layout window is only sized.
    KWSLayoutWindow* inner = Layout(300, 300, KWS_STYLE_VISIBLE, 0x22, layout, u"inner");
    ASSERT_TRUE(inner->SetPosition(7, 9));
    KWSWindow* innerChild = Plain(inner);
    ASSERT_TRUE(inner->AddWindow(innerChild, inner, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(inner->UpdateLayout(true));
    EXPECT_EQ(BoundsOf(inner), (Bounds{7, 9, 112, 62}));
}

TEST_F(LayoutTest, OnlyASizingFrameRelaysOutOnResize)
{
    for (const bool sizing : {true, false}) {
        SCOPED_TRACE(sizing);
        KWSLayoutWindow* layout =
            Layout(200, 100, KWS_STYLE_VISIBLE | (sizing ? static_cast<uint32_t>(KWS_STYLE_SIZING_FRAME) : 0u));
        KWSWindow* child = Plain(layout);
        KWS_LAYOUT_PROPERTIES fill = PixelSize(0, 20);
        fill.widthUnit = KWS_UNIT_FILL;
        ASSERT_TRUE(layout->AddWindow(child, layout, KWS_POSITION_INSIDE, &fill));
        ASSERT_TRUE(layout->UpdateLayout(false));
        EXPECT_EQ(BoundsOf(child).width, 200 - 12);
        ASSERT_TRUE(layout->SetSize(300, 100));
        Drain();
        EXPECT_EQ(BoundsOf(child).width, sizing ? 300 - 12 : 200 - 12);
    }
}

TEST_F(LayoutTest, GroupBoxesKeepTheirContentInsideTheTitle)
{
    KWSLayoutWindow* layout = Layout(300, 300);
    KWSWindow* titled = nullptr;
    KWSWindow* untitled = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateGroupBoxWindow(u"titled", 0, 0, 0, 0, 0, 0, layout, u"Box", &titled));
    made.push_back(titled);
    ASSERT_TRUE(Framekit::host->Factory()->CreateGroupBoxWindow(u"untitled", 0, 0, 0, 0, 0, 0, layout, u"", &untitled));
    made.push_back(untitled);
    KWSWindow* inTitled = Plain(layout);
    KWSWindow* inUntitled = Plain(layout);
    const KWS_LAYOUT_PROPERTIES size = PixelSize(20, 10);
    ASSERT_TRUE(layout->AddWindow(titled, layout, KWS_POSITION_INSIDE, nullptr));
    ASSERT_TRUE(layout->AddWindow(inTitled, titled, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(layout->AddWindow(untitled, titled, KWS_POSITION_BELOW, nullptr));
    ASSERT_TRUE(layout->AddWindow(inUntitled, untitled, KWS_POSITION_INSIDE, &size));
    ASSERT_TRUE(layout->UpdateLayout(false));
    // 5 units on the sides and at the bottom, 11 below the title; the box grows around its child.
    EXPECT_EQ(BoundsOf(titled), (Bounds{6, 6, 10 + 20 + 10, 22 + 10 + 10}));
    EXPECT_EQ(BoundsOf(inTitled), (Bounds{16, 28, 20, 10}));
    EXPECT_TRUE(titled->IsVisible());
    // An untitled box adds no gap and is never shown by the layout.
    EXPECT_EQ(BoundsOf(inUntitled), (Bounds{6, 6 + 42 + 8, 20, 10}));
    EXPECT_FALSE(untitled->IsVisible());
    EXPECT_TRUE(inUntitled->IsVisible());
}

TEST_F(LayoutTest, TheLayoutWindowAnswersItsFaces)
{
    KWSLayoutWindow* layout = Layout(100, 100);
    EXPECT_EQ(layout->GetType(), static_cast<uint32_t>(KWS_TYPE_LAYOUT));
    for (const GUID* id : {&IID_KWSLayoutWindow, &IID_KWSWindow, &IID_KOSEventCaster, &IID_KOSInterface}) {
        void* face = nullptr;
        ASSERT_TRUE(layout->QueryInterface(id, &face));
        EXPECT_EQ(face, static_cast<KWSWindow*>(layout));
        static_cast<KWSWindow*>(face)->Release();
    }
    void* none = &none;
    EXPECT_FALSE(layout->QueryInterface(&IID_KOSObject, &none));
    EXPECT_EQ(none, nullptr);
    // A child layout window has no frame; a top-level one has.
    KWSLayoutWindow* inner = Layout(50, 50, KWS_STYLE_VISIBLE, 0, layout, u"inner");
    EXPECT_NE(CoreOf(layout)->GetFrameHandle(), nullptr);
    EXPECT_EQ(CoreOf(inner)->GetFrameHandle(), nullptr);
    // Its window operations are those of every window: tool tips and the close item work.
    EXPECT_TRUE(layout->AddToolTip(u"tip", nullptr));
    EXPECT_TRUE(layout->RemoveToolTips());
    EXPECT_TRUE(layout->SetCloseEnabled(false));
    EXPECT_FALSE(layout->IsCloseEnabled());
}

// The default measures: the platform's dialog units and the window's drawing context.
TEST(LayoutMetrics, TheDefaultSourceMeasuresTextInTheWindowsFace)
{
    KWSLayoutMetrics& metrics = KWSGetLayoutMetrics();
    float bx = 0, by = 0;
    metrics.GetBaseUnits(&bx, &by);
    EXPECT_EQ(bx, 2); // GetDialogBaseUnits: 8 x 16
    EXPECT_EQ(by, 2);
    KWSWindow* window = MakeWindow(10, 10, 200, 100);
    ASSERT_NE(window, nullptr);
    float average = 0, height = 0, shortWidth = 0, shortHeight = 0, longWidth = 0, longHeight = 0;
    metrics.GetCharMetrics(window, &average, &height);
    metrics.GetTextExtent(window, u"Hi", &shortWidth, &shortHeight);
    metrics.GetTextExtent(window, u"Hi there, a longer line", &longWidth, &longHeight);
    EXPECT_GT(average, 2);
    EXPECT_GT(height, 8);
    EXPECT_EQ(height, std::ceil(height));
    EXPECT_GT(shortWidth, 0);
    EXPECT_GT(longWidth, 2 * shortWidth);
    EXPECT_EQ(shortHeight, longHeight);
    // A window without a core measures as nothing.
    metrics.GetCharMetrics(nullptr, &average, &height);
    EXPECT_EQ(average, 0);
    EXPECT_EQ(height, 0);
    window->Release();
    Drain();
}

// Laid out by the default measures, the labels the platform's buttons draw fit inside them: the
// layout measures in the face the controls draw with.
TEST(LayoutMetrics, CheckAndRadioLabelsFitTheButtonsTheLayoutSizes)
{
    KWSLayoutWindow* layout = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateLayoutWindow(u"layout", 100, 100, 500, 200, KWS_STYLE_VISIBLE, 0,
                                                              nullptr, &layout));
    KWSWindow* radio = nullptr;
    KWSWindow* check = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateRadioButtonWindow(u"radio", 0, 0, 0, 0, KWS_STYLE_VISIBLE, 0, layout,
                                                                   100, nullptr, &radio));
    ASSERT_TRUE(Framekit::host->Factory()->CreateCheckBoxWindow(u"check", 0, 0, 0, 0, KWS_STYLE_VISIBLE, 0, layout,
                                                                101, nullptr, &check));
    for (auto [button, label] : {std::pair{radio, u"All pages"}, {check, u"Smooth the edges of ink and shapes"}}) {
        KDKPtr<KWSTextWindow> text;
        ASSERT_TRUE(button->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&text)));
        text->SetWindowText(label);
    }
    ASSERT_TRUE(layout->AddWindow(radio, layout, KWS_POSITION_INSIDE, nullptr));
    ASSERT_TRUE(layout->AddWindow(check, radio, KWS_POSITION_BELOW, nullptr));
    ASSERT_TRUE(layout->UpdateLayout(false));
    Drain();
    const kpl::HWND frame = CoreOf(layout)->GetFrameHandle();
    for (KWSWindow* button : {radio, check}) {
        button->Redraw(KWS_REDRAW_NOW, nullptr);
        Drain();
        kpl::WindowImage image{};
        ASSERT_TRUE(kpl::GetWindowImage(frame, &image));
        const kpl::RECT r = RectInFrame(layout, CoreOf(button)->GetWindowHandle());
        ASSERT_GT(r.right - r.left, 20);
        // The rightmost column holding a dark (text) pixel.
        int inked = -1;
        for (int x = r.left; x < r.right && x < image.width; ++x)
            for (int y = r.top; y < r.bottom && y < image.height; ++y) {
                const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.stride / 4) +
                                                static_cast<size_t>(x)];
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 300) inked = x;
            }
        EXPECT_GT(inked, r.left + 20) << "no label drawn";
        EXPECT_LT(inked, r.right - 1) << "the label runs into the button's right edge";
    }
    layout->RemoveAllWindows();
    check->Release();
    radio->Release();
    layout->Release();
    Drain();
}
