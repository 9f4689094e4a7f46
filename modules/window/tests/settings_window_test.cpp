// The settings window of the system process, as the window system's service start makes it: the
// sorted page list, the pages' area, the buttons' commands, the close box, the shut-down request
// and the product icon it fronts.
#include "FramekitTest.h"
#include "KWSSystemTrayWindowImpl.h"
#include "KWSSystemWindowImpl.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSCore.h"
#include "kpl/controls.h"
#include "kws/KWSDialogWindow.h"
#include "kpl/shellapi.h"

using namespace kpl;

namespace {

// A command event and the window it is about.
struct SettingsCommand {
    KWSWindow* window;
    uint32_t command;
    bool operator==(const SettingsCommand&) const = default;
};

std::u16string SettingsText(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u""; }

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (KWSValues().systemEventType == 0)
            KWSValues().systemEventType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        system = Framekit::host->Factory();
        system->StartService(nullptr, KOS_CORE_SYSTEM_PROCESS);
        ASSERT_TRUE(system->GetSystemWindow(&settings));
        ASSERT_TRUE(system->GetSystemTrayWindow(&tray));
        KDKPtr<KWSWindow> list;
        ASSERT_TRUE(settings->GetElement(u"System Properties", true, &list));
        ASSERT_TRUE(list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&pages)));
        log.onEvent = [this](KOSEvent* event) {
            const auto* data = static_cast<const KWS_COMMAND_EVENT_DATA*>(event->GetData());
            if (data->code == KWSWindowEventCode(KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND))
                commands.push_back({data->window, data->command});
        };
        settings->AddListener(log.listener.Get());
    }
    void TearDown() override
    {
        if (settings.IsValid()) settings->RemoveListener(log.listener.Get());
        for (KWSWindow* page : made) page->Release();
        pages.Reset();
        settings.Reset();
        tray.Reset();
        system->StopService();
        Drain();
        KDKPtr<KWSSystemWindow> none;
        EXPECT_FALSE(system->GetSystemWindow(&none));
    }

    // A hidden page of the given size inside the settings window.
    KWSWindow* Page(float width, float height)
    {
        KWSWindow* page = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateWindow(u"page", 0, 0, width, height, 0, 0, settings.Get(), &page));
        made.push_back(page);
        return page;
    }
    std::vector<std::u16string> Rows()
    {
        std::vector<std::u16string> rows;
        for (uint16_t i = 0; i < pages->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            pages->GetItemText(pages->GetItemID(i), &text);
            rows.push_back(SettingsText(text.Get()));
        }
        return rows;
    }
    HWND Button(const char16_t* name)
    {
        KDKPtr<KWSWindow> button;
        EXPECT_TRUE(settings->GetElement(name, true, &button));
        return button.IsValid() ? CoreOf(button.Get())->GetHandle() : nullptr;
    }
    // The commands cast on the settings window about itself.
    std::vector<uint32_t> OwnCommands()
    {
        Drain();
        std::vector<uint32_t> ids;
        for (const SettingsCommand& c : commands)
            if (c.window == static_cast<KWSWindow*>(settings.Get())) ids.push_back(c.command);
        commands.clear();
        return ids;
    }
    void CastSystemEvent(uint8_t code)
    {
        KOS_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(KWSValues().systemEventType, 0, code);
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
        // The notification-area window hears system events and hands them on.
        KWSWindowCoreImpl::FromWindow(tray.Get())->GetCaster()->Cast(event.Get());
    }

    KWSWindowFactoryImpl* system = nullptr;
    KDKPtr<KWSSystemWindow> settings;
    KDKPtr<KWSSystemTrayWindow> tray;
    KDKPtr<KWSListWindow> pages;
    std::vector<KWSWindow*> made;
    EventLog log;
    std::vector<SettingsCommand> commands;
};

} // namespace

TEST(SettingsWindowOrder, ANameGoesBeforeTheFirstRowThatSortsAfterIt)
{
    struct Case {
        std::vector<std::u16string> rows;
        std::u16string name;
        size_t at;
    } cases[] = {
        {{}, u"a", 0},
        {{u"b"}, u"a", 0},
        {{u"a", u"b"}, u"ab", 1},         // a prefix sorts first
        {{u"a", u"ab", u"b"}, u"a", 1},   // after its equals, before the longer rows
        {{u"ab", u"b"}, u"a", 0},
        {{u"Z", u"a"}, u"b", 2},          // UTF-16 order, capitals first
        {{u"a", u"b"}, u"\u00e9", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(KWSSystemWindowImpl::SortedIndex(c.rows, c.name), c.at);
}

TEST_F(SettingsWindow, PagesAreListedInOrderWithoutTheProductName)
{
    EXPECT_EQ(settings->GetType(), KWS_TYPE_SETTINGS);
    KDKPtr<KOSString> caption;
    ASSERT_TRUE(settings->GetText(&caption));
    EXPECT_EQ(SettingsText(caption.Get()), u"KavraSuite Settings");
    EXPECT_FALSE(settings->IsVisible());
    EXPECT_FALSE(settings->SetFullScreen(true, 0));
    EXPECT_FALSE(settings->IsFullScreen());

    for (const char16_t* name : {u"b", u"a", u"ab"}) ASSERT_TRUE(settings->AddPage(name, nullptr, Page(100, 80)));
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"ab", u"b"}));
    ASSERT_TRUE(settings->AddPage(u"a", nullptr, Page(100, 80)));
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"a", u"ab", u"b"}));
    ASSERT_TRUE(settings->AddPage(u"KavraSuite Pens", nullptr, Page(100, 80)));
    EXPECT_EQ(Rows().front(), u"Pens"); // capitals sort first

    // Rows carry command ids; removing a page takes its row and gives the id back.
    const uint16_t id = pages->GetItemID(0);
    EXPECT_GE(id, 255);
    const uint16_t count = pages->GetItemCount();
    EXPECT_TRUE(settings->RemovePage(made[1]));
    EXPECT_EQ(pages->GetItemCount(), count - 1);
    EXPECT_TRUE(settings->RemovePage(made[1])); // no longer a page: nothing happens
    EXPECT_EQ(pages->GetItemCount(), count - 1);
}

TEST_F(SettingsWindow, AFirstPageThatDoesNotKnowItsSizeYetStillLaysTheWindowOut)
{
    float before = 0, unused = 0;
    settings->GetSize(&before, &unused);
    KWSWindow* page = Page(0, 0);
    ASSERT_TRUE(settings->AddPage(u"page", nullptr, page));
    EXPECT_TRUE(page->IsVisible());
    float width = 0, height = 0;
    page->GetSize(&width, &height);
    EXPECT_GT(width, 0) << "the page area";
    EXPECT_GT(height, 0);
    KDKPtr<KWSWindow> ok;
    ASSERT_TRUE(settings->GetElement(u"OK", true, &ok));
    ok->GetSize(&width, &height);
    EXPECT_GT(width, 0) << "the buttons";
    float after = 0;
    settings->GetSize(&after, &unused);
    EXPECT_NE(after, before) << "the window takes its laid-out size";
}

TEST_F(SettingsWindow, TheFirstPageIsShownAndALargerPageEnlargesTheArea)
{
    KWSWindow* first = Page(200, 150);
    ASSERT_TRUE(settings->AddPage(u"first", nullptr, first));
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(pages->GetSelectedItem(), pages->GetItemID(0));
    float areaWidth = 0, areaHeight = 0, x = 0, y = 0;
    first->GetSize(&areaWidth, &areaHeight);
    first->GetPosition(&x, &y);
    EXPECT_GE(areaWidth, 200);
    EXPECT_GE(areaHeight, 150);

    // A smaller page takes the area's bounds and stays hidden; the first stays shown.
    KWSWindow* small = Page(50, 40);
    ASSERT_TRUE(settings->AddPage(u"small", nullptr, small));
    float w = 0, h = 0, sx = 0, sy = 0;
    small->GetSize(&w, &h);
    small->GetPosition(&sx, &sy);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(areaWidth, areaHeight));
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(x, y));
    EXPECT_FALSE(small->IsVisible());
    EXPECT_TRUE(first->IsVisible());

    // A larger page lays the window out again around it.
    float before = 0, unused = 0;
    settings->GetSize(&before, &unused);
    KWSWindow* large = Page(areaWidth + 300, areaHeight);
    ASSERT_TRUE(settings->AddPage(u"large", nullptr, large));
    float after = 0;
    settings->GetSize(&after, &unused);
    EXPECT_GE(after, before + 299);
    large->GetSize(&w, &h);
    EXPECT_GE(w, areaWidth + 300);
    EXPECT_FALSE(large->IsVisible()) << "laying the window out again showed a hidden page";
    EXPECT_FALSE(small->IsVisible());
    EXPECT_TRUE(first->IsVisible());

    // Choosing a row shows its page and hides the others.
    ASSERT_TRUE(pages->SetSelectedItem(pages->GetItemID(2))); // "small": rows first, large, small
    Drain();
    EXPECT_TRUE(small->IsVisible());
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(settings->ShowPage(first));
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(small->IsVisible());
    EXPECT_EQ(pages->GetSelectedItem(), pages->GetItemID(0));
}

TEST_F(SettingsWindow, ButtonsCastTheirCommandsOnTheWindow)
{
    struct Case {
        const char16_t* button;
        uint32_t command;
        bool hides;
        bool disablesApply;
    } cases[] = {
        {u"OK", 1, true, true},       {u"Cancel", 2, true, false}, {u"Apply", 3, false, true},
        {u"Help", 4, false, false},   {u"About", 5, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(settings->SetVisible(true));
        Drain();
        EXPECT_FALSE(settings->IsApplyEnabled()) << "showing the window disables Apply";
        ASSERT_TRUE(settings->SetApplyEnabled(true));
        EXPECT_TRUE(settings->IsApplyEnabled());
        commands.clear();
        SendMessage(Button(c.button), BM_CLICK, 0, 0);
        EXPECT_EQ(OwnCommands(), std::vector<uint32_t>{c.command}) << kpl::ToUtf8(c.button);
        EXPECT_EQ(settings->IsVisible(), !c.hides) << kpl::ToUtf8(c.button);
        EXPECT_EQ(settings->IsApplyEnabled(), !c.disablesApply) << kpl::ToUtf8(c.button);
    }
}

TEST_F(SettingsWindow, TheCloseBoxCancelsAndHidesUnlessTheModuleStops)
{
    ASSERT_TRUE(settings->SetVisible(true));
    const HWND hwnd = CoreOf(settings.Get())->GetHandle();
    commands.clear();
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(OwnCommands(), std::vector<uint32_t>{2});
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(settings->IsVisible());

    KWSValues().stopping = true;
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    Drain();
    KWSValues().stopping = false;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(OwnCommands(), std::vector<uint32_t>{});
}

TEST_F(SettingsWindow, AfterTheShutDownRequestTheWindowStaysHidden)
{
    ASSERT_TRUE(settings->SetVisible(true));
    // The notification-area window's commands reach the settings window's listeners too.
    KWSRaiseCommandEvent(tray.Get(), 300, KWSWindowCoreImpl::FromWindow(tray.Get())->GetCaster());
    EXPECT_EQ(OwnCommands(), std::vector<uint32_t>{300});

    CastSystemEvent(KOS_SYSTEM_EVENT_SHUTDOWN_REQUESTED);
    EXPECT_FALSE(settings->IsVisible());
    EXPECT_FALSE(settings->SetVisible(true));
    EXPECT_FALSE(settings->IsVisible());
}

TEST_F(SettingsWindow, ItFrontsTheProductIconWhoseDoubleClickTogglesIt)
{
    const HWND trayHwnd = CoreOf(tray.Get())->GetHandle();
    auto shown = [&] {
        std::vector<UINT> ids;
        for (const NotifyIconState& icon : GetNotifyIcons())
            if (icon.hwnd == trayHwnd) ids.push_back(icon.id);
        return ids;
    };
    // The service start left the system process's icons hidden; the product icon's picture shows
    // them, and taking it away hides them again.
    EXPECT_FALSE(tray->IsVisible());
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000);
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(16, 16, red.data(), &image));
    EXPECT_TRUE(settings->ModifyTrayIcon(KWS_PRODUCT_ICON, nullptr, image.Get()));
    EXPECT_TRUE(tray->IsVisible());
    EXPECT_EQ(shown(), std::vector<UINT>{KWS_PRODUCT_ICON});
    const uint16_t pens = settings->AddTrayIcon(u"Pens", image.Get());
    EXPECT_EQ(shown().size(), 2u);
    KDKPtr<KWSMenuWindow> menu;
    EXPECT_TRUE(settings->GetTrayIconMenu(pens, &menu));
    EXPECT_TRUE(settings->ShowTrayBalloon(u"Title", u"Text", KWS_BALLOON_INFORMATION, 301));
    EXPECT_TRUE(settings->RemoveTrayIcon(pens));
    EXPECT_FALSE(settings->RemoveTrayIcon(KWS_PRODUCT_ICON));

    PostMessage(trayHwnd, KWS_MSG_TRAY, KWS_PRODUCT_ICON, WM_LBUTTONDBLCLK);
    Drain();
    EXPECT_TRUE(settings->IsVisible());
    PostMessage(trayHwnd, KWS_MSG_TRAY, KWS_PRODUCT_ICON, WM_LBUTTONDBLCLK);
    Drain();
    EXPECT_FALSE(settings->IsVisible());

    EXPECT_TRUE(settings->ModifyTrayIcon(KWS_PRODUCT_ICON, nullptr, nullptr));
    EXPECT_FALSE(tray->IsVisible());
    EXPECT_TRUE(shown().empty());
}

TEST_F(SettingsWindow, ItPaintsTheButtonFaceAndFramesThePageArea)
{
    ASSERT_TRUE(settings->AddPage(u"page", nullptr, Page(120, 90))); // the first page lays it out
    ASSERT_TRUE(settings->SetVisible(true));
    const HWND hwnd = CoreOf(settings.Get())->GetHandle();
    UpdateWindow(hwnd);
    Drain();
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(hwnd, &image));
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;
    auto pixel = [&](float x, float y) {
        const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
        if (image.pixels == nullptr || px < 0 || py < 0 || px >= image.width || py >= image.height) return 0u;
        return image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(px)];
    };
    EXPECT_EQ(pixel(2, 2), system->GetSystemColor(13));
    KDKPtr<KWSWindow> group;
    ASSERT_TRUE(settings->GetElement(u"System Property Group", true, &group));
    float x = 0, y = 0, w = 0, h = 0;
    group->GetPosition(&x, &y);
    group->GetSize(&w, &h);
    ASSERT_GT(w, 0);
    // A one-pixel frame just outside the page area (the drawing context puts a hairline on
    // either side of the edge's coordinate).
    constexpr uint32_t frame = 0xFFA7BAE4;
    EXPECT_TRUE(pixel(x - 1, y + h / 2) == frame || pixel(x - 2, y + h / 2) == frame);
    EXPECT_TRUE(pixel(x + w / 2, y - 1) == frame || pixel(x + w / 2, y - 2) == frame);
    EXPECT_EQ(pixel(x - 4, y + h / 2), system->GetSystemColor(13));
}

// Pages built from layouts were laid out when they were made, before they had a size: given the
// page area, their windows are placed again, so that a window as wide as its page fills the area.
// Both the page that lays the window out and a page that only takes the area's bounds.
TEST_F(SettingsWindow, APageLaysItsWindowsOutForThePageArea)
{
    auto layoutPage = [&](KWSWindow** inner) {
        KWSDialogWindow* page = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateDialogWindow(u"page", 0, 0, 0, 0, 0, 0, settings.Get(), &page));
        if (page == nullptr) return static_cast<KWSWindow*>(nullptr);
        made.push_back(page);
        KWSWindow* box = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateWindow(u"box", 0, 0, 0, 0, KWS_STYLE_VISIBLE, 0, page, &box));
        if (box == nullptr) return static_cast<KWSWindow*>(page);
        KWS_LAYOUT_PROPERTIES full{};
        full.flags = KWS_LAYOUT_SIZE;
        full.widthUnit = KWS_UNIT_PERCENT;
        full.width = 100;
        full.heightUnit = KWS_UNIT_PIXEL;
        full.height = 30;
        EXPECT_TRUE(page->AddWindow(box, page, KWS_POSITION_INSIDE, &full));
        box->Release(); // the layout holds it
        // Laid out now, while the page has no size, as a page built from a layout is.
        page->UpdateLayout(false);
        *inner = box;
        return static_cast<KWSWindow*>(page);
    };
    ASSERT_TRUE(settings->AddPage(u"wide", nullptr, Page(400, 200)));
    KWSWindow* firstBox = nullptr;
    KWSWindow* first = layoutPage(&firstBox);
    ASSERT_NE(firstBox, nullptr);
    ASSERT_TRUE(settings->AddPage(u"layout", nullptr, first));
    float areaWidth = 0, unused = 0, w = 0;
    first->GetClientSize(&areaWidth, &unused);
    ASSERT_GE(areaWidth, 400);
    firstBox->GetSize(&w, &unused);
    EXPECT_GT(w, areaWidth - 20) << "the page's margins aside, the box fills it";

    // A larger page lays the window out again: every page follows the new area.
    ASSERT_TRUE(settings->AddPage(u"wider", nullptr, Page(areaWidth + 100, 200)));
    first->GetClientSize(&areaWidth, &unused);
    firstBox->GetSize(&w, &unused);
    EXPECT_GT(w, areaWidth - 20);
    EXPECT_GE(w, 480);
}

// Escape cancels and hides the window wherever the focus is: on a check box of a page (where the
// window puts it as it opens), whether the page is a plain window or a dialog of its own, as on
// the page list.
TEST_F(SettingsWindow, EscapeCancelsFromACheckBoxOfAPage)
{
    KWSWindow* plain = Page(300, 200);
    KWSDialogWindow* dialog = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateDialogWindow(u"page", 0, 0, 300, 200, 0, 0, settings.Get(), &dialog));
    made.push_back(dialog);
    struct Case {
        const char* what;
        const char16_t* name;
        KWSWindow* page;
    } cases[] = {{"plain page", u"a", plain}, {"dialog page", u"b", dialog}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KWSWindow* check = nullptr;
        ASSERT_TRUE(Framekit::host->Factory()->CreateCheckBoxWindow(u"check", 10, 10, 120, 24, KWS_STYLE_VISIBLE, 0,
                                                                    c.page, 101, u"check", &check));
        made.push_back(check);
        ASSERT_TRUE(settings->AddPage(c.name, nullptr, c.page));
        ASSERT_TRUE(settings->ShowPage(c.page));
        ASSERT_TRUE(settings->SetVisible(true));
        ASSERT_TRUE(check->SetFocus());
        Drain();
        ASSERT_TRUE(check->HasFocus());
        commands.clear();
        Key(VK_ESCAPE);
        Key(VK_ESCAPE, true);
        EXPECT_EQ(OwnCommands(), std::vector<uint32_t>{2});
        EXPECT_FALSE(settings->IsVisible());
    }
}
