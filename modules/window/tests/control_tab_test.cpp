// The tab window: pages sized to the largest, shown one at a time, the group event of a tab
// change, labels, pictures and where the tabs are.
#include "FramekitTest.h"
#include "SolidImage.h"
#include "kpl/tabcontrol.h"
#include "kws/KWSTabWindow.h"

using namespace kpl;

namespace {

struct TabFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 600, 500);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        if (tab != nullptr) tab->Release();
        for (KWSWindow* p : pages) p->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    void MakeTab(uint32_t style = 0)
    {
        ASSERT_TRUE(Framekit::host->Factory()->CreateTabWindow(u"tabs", 20, 30, 10, 10, KWS_STYLE_VISIBLE | style, 0,
                                                                parent, &tab));
        ASSERT_NE(tab, nullptr);
        tab->AddListener(log.listener.Get());
    }
    KWSWindow* Page(float w, float h)
    {
        KWSWindow* page = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateWindow(u"page", 0, 0, w, h, KWS_STYLE_VISIBLE, 0, parent, &page));
        pages.push_back(page);
        return page;
    }
    // The tab window's display area for its present client size.
    SIZE Area()
    {
        HWND h = CoreOf(tab)->GetWindowHandle();
        RECT r{};
        GetClientRect(h, &r);
        SendMessage(h, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
        return {r.right - r.left, r.bottom - r.top};
    }
    std::vector<bool> Shown()
    {
        std::vector<bool> out;
        for (KWSWindow* p : pages) out.push_back(p->IsVisible());
        return out;
    }
    std::u16string Label(int32_t index)
    {
        KDKPtr<KOSString> text;
        if (!tab->GetTabText(index, &text)) return u"<none>";
        return text->GetBuffer();
    }

    EventLog log;
    KWSWindow* parent = nullptr;
    KWSTabWindow* tab = nullptr;
    std::vector<KWSWindow*> pages;
};

} // namespace

TEST_F(TabFixture, TheWindowGrowsToTheLargestPageAndShowsTheFirst)
{
    MakeTab();
    EXPECT_EQ(tab->GetType(), static_cast<uint32_t>(KWS_TYPE_TAB));
    EXPECT_EQ(tab->GetStyle() & (KWS_TAB_TOP | KWS_TAB_BOTTOM | KWS_TAB_LEFT), KWS_TAB_TOP);
    EXPECT_FALSE(tab->AddTab(u"none", nullptr, nullptr)) << "a tab needs a page";
    EXPECT_EQ(tab->GetTabCount(), 0);

    ASSERT_TRUE(tab->AddTab(u"One", nullptr, Page(200, 100)));
    ASSERT_TRUE(tab->AddTab(u"Two", nullptr, Page(300, 80)));
    ASSERT_TRUE(tab->AddTab(u"Three", nullptr, Page(100, 150)));
    Drain();
    const SIZE area = Area();
    EXPECT_EQ(area.cx, 300);
    EXPECT_EQ(area.cy, 150);
    EXPECT_EQ(tab->GetSelectedTab(), 0);
    EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(tab->SetTabWindow(0, nullptr));

    // Every page covers the display area, beside the tab window in its parent.
    float tx = 0, ty = 0, px = 0, py = 0, pw = 0, ph = 0;
    tab->GetPosition(&tx, &ty);
    pages[1]->GetPosition(&px, &py);
    pages[1]->GetSize(&pw, &ph);
    EXPECT_EQ(pw, 300.0f);
    EXPECT_EQ(ph, 150.0f);
    EXPECT_GT(py, ty);

    // Moving the tab window takes its pages along.
    tab->SetPosition(tx + 15, ty + 5);
    Drain();
    float qx = 0, qy = 0;
    pages[1]->GetPosition(&qx, &qy);
    EXPECT_EQ(qx, px + 15);
    EXPECT_EQ(qy, py + 5);

    KDKPtr<KWSWindow> second;
    ASSERT_TRUE(tab->GetTabWindow(1, &second));
    EXPECT_EQ(second.Get(), pages[1]);
    EXPECT_FALSE(tab->GetTabWindow(7, &second));
    EXPECT_EQ(second.Get(), nullptr);
}

TEST_F(TabFixture, AClickOnATabCastsOneGroupEventAndShowsOnlyItsPage)
{
    MakeTab();
    for (int i = 0; i < 3; ++i) tab->AddTab(u"Page", nullptr, Page(120, 60));
    Drain();
    log.Clear();
    HWND h = CoreOf(tab)->GetWindowHandle();
    RECT r{};
    ASSERT_TRUE(SendMessage(h, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(h, &p);
    Mouse(0, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
    Drain();
    EXPECT_EQ(log.Take(KWS_FAMILY_GROUP), (std::vector<Seen>{{KWS_FAMILY_GROUP, 0}}));
    EXPECT_EQ(tab->GetSelectedTab(), 1);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));

    tab->SetSelectedTab(2);
    EXPECT_EQ(log.Take(KWS_FAMILY_GROUP), (std::vector<Seen>{{KWS_FAMILY_GROUP, 0}}));
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));

    // Removing the selected tab leaves its page where it was, still shown.
    ASSERT_TRUE(tab->RemoveTab(2));
    EXPECT_FALSE(tab->RemoveTab(2));
    EXPECT_EQ(tab->GetTabCount(), 2);
    EXPECT_TRUE(pages[2]->IsVisible());
}

TEST_F(TabFixture, LabelsLoseTheirMnemonicsAndPicturesComeAndGo)
{
    MakeTab();
    tab->AddTab(u"&Open...", SolidImage(12, 12, 0xFFFF0000).Get(), Page(50, 50));
    tab->AddTab(u"Plain", SolidImage(12, 12, 0xFF00FF00).Get(), Page(50, 50));
    tab->AddTab(u"None", nullptr, Page(50, 50));
    EXPECT_EQ(Label(0), u"Open");
    EXPECT_TRUE(tab->SetTabText(2, u"Sa&ve"));
    EXPECT_EQ(Label(2), u"Save");
    EXPECT_EQ(Label(5), u"<none>");

    HWND h = CoreOf(tab)->GetWindowHandle();
    auto list = [&] { return SendMessage(h, TCM_GETIMAGELIST, 0, 0); };
    KDKPtr<KGSImage> image;
    EXPECT_FALSE(tab->GetTabImage(2, &image));
    EXPECT_TRUE(tab->SetTabImage(0, nullptr));
    EXPECT_FALSE(tab->GetTabImage(0, &image));
    ASSERT_TRUE(tab->GetTabImage(1, &image));
    EXPECT_EQ(CentreColour(image.Get()), 0xFF00FF00u) << "the other tab keeps its own picture";
    image.Reset();
    EXPECT_NE(list(), 0);
    EXPECT_TRUE(tab->SetTabImage(1, nullptr));
    EXPECT_EQ(list(), 0) << "the list went with the last picture";
    EXPECT_TRUE(tab->SetTabImage(2, SolidImage(12, 12, 0xFF0000FF).Get()));
    ASSERT_TRUE(tab->GetTabImage(2, &image));
    EXPECT_EQ(CentreColour(image.Get()), 0xFF0000FFu);
    EXPECT_FALSE(tab->SetTabImage(9, nullptr));
}

TEST_F(TabFixture, TheStyleNamesWhereTheTabsAre)
{
    struct Case {
        uint32_t style;
        uint32_t reported;
        DWORD native;
    } cases[] = {{KWS_TAB_BOTTOM, KWS_TAB_BOTTOM, TCS_BOTTOM},
                 {0x8000000, KWS_TAB_BOTTOM, TCS_BOTTOM},
                 {KWS_TAB_LEFT, KWS_TAB_LEFT, TCS_VERTICAL}};
    for (const Case& c : cases) {
        MakeTab(c.style);
        EXPECT_EQ(tab->GetStyle() & (KWS_TAB_TOP | KWS_TAB_BOTTOM | KWS_TAB_LEFT), c.reported) << c.style;
        const auto native = static_cast<DWORD>(GetWindowLongPtr(CoreOf(tab)->GetWindowHandle(), GWL_STYLE));
        EXPECT_EQ(native & (TCS_BOTTOM | TCS_VERTICAL), c.native) << c.style;
        tab->Release();
        tab = nullptr;
    }
}
