// The information panel: item layout (groups, gaps, pictures), the scroll bar, painting, hover
// and clicks on links, and a chain of items that never gets placed.
#include <cmath>

#include "GradebookTest.h"
#include "KSAInformationPanel.h"
#include "kgs/KGSGraphicsFactory.h"

namespace {

constexpr uint32_t kPanelFill = 0xFFC0C0C0, kGroupFill = 0xFFD0EBFF, kGroupBlue = 0xFF005195;

class RecordingPanel final : public KSAInformationPanel {
public:
    using KSAInformationPanel::KSAInformationPanel;
    void OnItemClicked(int32_t id) override { clicks.push_back(id); }
    void Clear() { ClearItems(); }
    std::vector<int32_t> clicks;
};

class Panel : public GradebookWindowTest {
protected:
    void SetUp() override
    {
        GradebookWindowTest::SetUp();
        panel.Attach(new RecordingPanel(parent.Get()));
        ASSERT_NE(panel->GetWindow(), nullptr);
        panel->GetWindow()->SetVisible(true); // the main window shows the panel it needs
        panel->Clear();
        panel->GetWindow()->GetClientSize(&width, &height);
    }
    void TearDown() override
    {
        panel.Release();
        GradebookWindowTest::TearDown();
    }
    KDKPtr<KGSImage> Picture(uint32_t w, uint32_t h, uint32_t colour)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, colour);
        KDKPtr<KGSBitmapImage> image;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapImage(w, h, pixels.data(), &image));
        return KDKPtr<KGSImage>(image.Get());
    }
    const KSA_PANEL_ITEM& Item(int32_t id)
    {
        static const KSA_PANEL_ITEM none;
        const KSA_PANEL_ITEM* item = panel->GetItem(id);
        return item != nullptr ? *item : none;
    }
    uint32_t At(float x, float y) { return Pixel(panel->GetWindow(), static_cast<int>(x), static_cast<int>(y)); }
    KWSRangeWindow* Bar()
    {
        bar.Release();
        panel->GetWindow()->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar);
        return bar.Get();
    }

    KDKPtr<RecordingPanel> panel;
    KDKPtr<KWSRangeWindow> bar;
    float width = 0, height = 0;
};

} // namespace

TEST_F(Panel, GroupsEncloseTheirItemsFifteenApartAndItemsFiveApart)
{
    const int32_t classGroup = panel->AddGroup(u"Class", -1);
    const int32_t untitled = panel->AddGroup(nullptr, classGroup);
    const int32_t text = panel->AddText(classGroup, -1, u"Students: 24", 10, 0xFF000000, nullptr, 255, 0);
    const int32_t line = panel->AddSeparator(classGroup, text);
    const int32_t loose = panel->AddText(untitled, line, u"Average: 81%", 10, 0xFF000000, nullptr, 255, 0);
    panel->Layout();

    const KSA_PANEL_ITEM& t = Item(text);
    EXPECT_EQ(t.left, 15);
    EXPECT_EQ(t.right, width - 15);
    EXPECT_EQ(t.top, 5 + 5 + 24); // below the group's title bar
    EXPECT_GT(t.bottom, t.top);
    EXPECT_EQ(Item(line).top, t.bottom + 5);
    EXPECT_EQ(Item(line).bottom, Item(line).top + 1);
    // The untitled group: no bar, its item 5 below the running y, 15 more after another group.
    EXPECT_EQ(Item(loose).top, Item(line).bottom + 5 + 5 + 15);

    const KSA_PANEL_ITEM& g = Item(classGroup);
    EXPECT_EQ(g.left, 5);
    EXPECT_EQ(g.right, width - 5);
    EXPECT_EQ(g.top, 5);
    EXPECT_EQ(g.bottom, Item(line).bottom + 5);
    const KSA_PANEL_ITEM& u = Item(untitled);
    EXPECT_EQ(u.top, Item(loose).top - 5);
    EXPECT_EQ(u.top - g.bottom, 15);

    // Painted: panel, group box with its blue title bar and frame, white separator.
    EXPECT_EQ(At(width / 2, height - 3), kPanelFill);
    EXPECT_EQ(At(g.right - 4, g.top + 12), kGroupBlue);
    EXPECT_EQ(At(g.left + 6, t.top - 2), kGroupFill);
    EXPECT_EQ(At(u.left + 6, u.top + 2), kGroupFill); // no bar on the untitled group
    EXPECT_EQ(At(width / 2, Item(line).top), 0xFFFFFFFFu);
    const float midY = (g.top + g.bottom) / 2;
    EXPECT_TRUE(At(g.left, midY) == kGroupBlue || At(g.left - 1, midY) == kGroupBlue);
}

TEST_F(Panel, PicturesAreCentredAtTheirSizeOrScaledToTheWidth)
{
    const float scrollBar = KDKWindowSystem->GetSystemSize(3).x;
    const KDKPtr<KGSImage> small = Picture(40, 30, 0xFFFF0000);
    const KDKPtr<KGSImage> wide = Picture(1000, 500, 0xFF00FF00);
    const int32_t a = panel->AddImage(-1, -1, small.Get(), 255, 0);
    const int32_t b = panel->AddImage(-1, a, wide.Get(), 255, 0);
    const int32_t c = panel->AddImage(-1, b, nullptr, 255, 0); // no picture: 0 high
    panel->Layout();
    const float w = width - 10 - scrollBar, x = 5 + std::floor(scrollBar / 2);
    EXPECT_EQ(Item(a).left, x + w / 2 - 20);
    EXPECT_EQ(Item(a).right - Item(a).left, 40);
    EXPECT_EQ(Item(a).bottom - Item(a).top, 30);
    EXPECT_EQ(Item(b).left, x);
    EXPECT_EQ(Item(b).right, x + w);
    EXPECT_FLOAT_EQ(Item(b).bottom - Item(b).top, 500.0f / 1000.0f * w);
    EXPECT_EQ(Item(c).bottom, Item(c).top);
    EXPECT_EQ(At(Item(a).left + 20, Item(a).top + 15), 0xFFFF0000u);
}

TEST_F(Panel, TallContentShowsTheBarAndEveryLayoutReturnsToTheTop)
{
    int32_t after = -1;
    for (int i = 0; i < 30; ++i) after = panel->AddText(-1, after, u"A line of text", 12, 0xFF000000, nullptr, 255, 0);
    panel->Layout();
    ASSERT_TRUE(Bar()->IsVisible());
    EXPECT_EQ(Bar()->GetLineSize(), 10);
    int32_t minimum = -1, maximum = -1;
    Bar()->GetRange(&minimum, &maximum);
    EXPECT_EQ(maximum, static_cast<int32_t>(panel->GetContentHeight()));
    Bar()->SetRangePosition(50);
    ASSERT_EQ(Bar()->GetRangePosition(), 50);
    // Hit tests follow the scroll position.
    EXPECT_EQ(panel->HitTest(width / 2, Item(5).top - 50 + 1), 5);
    panel->Layout();
    EXPECT_EQ(Bar()->GetRangePosition(), 0);
    panel->Clear();
    panel->Layout();
    EXPECT_FALSE(Bar()->IsVisible());
}

TEST_F(Panel, ALinkIsDrawnHalfOpaqueWhileHoveredAndAReleaseOverItClicksOnce)
{
    const KDKPtr<KGSImage> red = Picture(40, 30, 0xFFFF0000);
    const int32_t link = panel->AddImage(-1, -1, red.Get(), 255, KSA_PANEL_LINK | KSA_PANEL_NO_FRAME);
    const int32_t plain = panel->AddText(-1, link, u"Not a link", 10, 0xFF000000, nullptr, 255, 0);
    panel->Layout();
    const KSA_PANEL_ITEM& l = Item(link);
    const float x = (l.left + l.right) / 2, y = (l.top + l.bottom) / 2;
    EXPECT_EQ(At(x, y), 0xFFFF0000u);
    KWSWindow* window = panel->GetWindow();
    panel->OnMouseMove(window, 0, x, y, 0);
    EXPECT_EQ(panel->GetHoveredItem(), link);
    const uint32_t hovered = At(x, y);
    EXPECT_NE(hovered, 0xFFFF0000u);
    EXPECT_GT((hovered >> 16) & 0xFF, (hovered >> 8) & 0xFF); // red over grey, half opaque
    EXPECT_GT((hovered >> 8) & 0xFF, 0x40u);
    panel->OnMouseUp(window, KWS_KEY_LEFT_BUTTON, x, y, 0);
    EXPECT_EQ(panel->clicks, std::vector<int32_t>{link});
    EXPECT_EQ(panel->GetHoveredItem(), -1);
    const KSA_PANEL_ITEM& p = Item(plain);
    panel->OnMouseMove(window, 0, p.left + 2, p.top + 2, 0);
    panel->OnMouseUp(window, KWS_KEY_LEFT_BUTTON, p.left + 2, p.top + 2, 0);
    EXPECT_EQ(panel->GetHoveredItem(), -1);
    EXPECT_EQ(panel->clicks, std::vector<int32_t>{link});
}

TEST_F(Panel, AChainThatNeverPlacesEndsItsPass)
{
    const int32_t first = panel->AddText(-1, -1, u"Placed", 10, 0xFF000000, nullptr, 255, 0);
    const int32_t orphan = panel->AddSeparator(-1, 99); // its predecessor never comes
    const int32_t second = panel->AddSeparator(-1, first);
    const int32_t group = panel->AddGroup(u"Group", 42);
    panel->Layout();
    EXPECT_GT(Item(first).bottom, Item(first).top);
    EXPECT_EQ(Item(second).top, Item(first).bottom + 5);
    EXPECT_EQ(Item(orphan).bottom, 0);
    EXPECT_EQ(Item(group).bottom, 0);
}

TEST_F(Panel, TheIconRaisesTheLineAndThePanelFollowsItsParentsSize)
{
    const KDKPtr<KGSImage> tall = Picture(20, 60, 0xFF00AA00);
    const int32_t withIcon = panel->AddText(-1, -1, u"Short", 10, 0xFF000000, tall.Get(), 255, 0);
    const int32_t plain = panel->AddText(-1, withIcon, u"Short", 10, 0xFF000000, nullptr, 255, 0);
    panel->Layout();
    EXPECT_EQ(Item(withIcon).bottom - Item(withIcon).top, 60);
    EXPECT_LT(Item(plain).bottom - Item(plain).top, 60);
    EXPECT_EQ(At(Item(withIcon).left + 10, Item(withIcon).top + 30), 0xFF00AA00u); // the icon at the left

    // The parent grows: the panel's window takes its client size and lays out again.
    parent->SetSize(300, 260);
    GradebookPump(20);
    float w = 0, h = 0, pw = 0, ph = 0;
    panel->GetWindow()->GetClientSize(&w, &h);
    parent->GetClientSize(&pw, &ph);
    EXPECT_EQ(w, pw);
    EXPECT_EQ(h, ph);
    EXPECT_EQ(Item(plain).right, w - 5);
}
