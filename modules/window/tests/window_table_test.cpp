// The window table: size values, a layout built from a package's WINDOWTABLE, command ids, hot
// keys, menus and tool bars.
#include <algorithm>

#include "KWSModuleValues.h"
#include "KWSWindowTableImpl.h"
#include "LayoutTestSupport.h"
#include "TestEnvironment.h"
#include "kpl/controls.h"
#include "kpl/input.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSComboBoxWindow.h"
#include "kws/KWSGridWindow.h"
#include "kpl/listview.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSMenuWindow.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSTabWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSToolBarWindow.h"
#include "kws/KWSTreeWindow.h"

using namespace kpl;

namespace {

std::u16string Narrow16(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

struct SizeCase {
    const char16_t* text;
    bool valid;
    uint32_t unit;
    float number;
};

// The layout fixture with the test package's window table.
struct WindowTableTest : LayoutTest, TestWindowTable {
    void SetUp() override
    {
        LayoutTest::SetUp();
        OpenTestTable();
    }
    void TearDown() override
    {
        CloseTestTable();
        LayoutTest::TearDown();
    }

    KWSWindow* Child(KWSWindow* layout, const char16_t* name)
    {
        KDKPtr<KWSWindow> child;
        if (!layout->GetElement(name, true, &child)) return nullptr;
        return child.Get(); // the layout holds the window
    }
};

} // namespace

TEST(WindowTableSizes, ParseSizeReadsDigitsThenAUnit)
{
    const SizeCase cases[] = {
        {u"120", true, KWS_UNIT_PIXEL, 120},   {u"40c", true, KWS_UNIT_CHAR, 40},
        {u" 40 c ", true, KWS_UNIT_CHAR, 40},  {u"4 0", true, KWS_UNIT_PIXEL, 40},
        {u"50%", true, KWS_UNIT_PERCENT, 50},  {u"40%x", true, KWS_UNIT_PERCENT, 40},
        {u"40-", false, KWS_UNIT_PIXEL, 40},   {u"*", true, KWS_UNIT_FILL, 0},
        {u"FILL", true, KWS_UNIT_FILL, 0},     {u"2*", true, KWS_UNIT_FILL, 2},
        {u"10px", true, KWS_UNIT_PIXEL, 10},   {u"fill", true, KWS_UNIT_PIXEL, 0},
        {u"-5", false, KWS_UNIT_PIXEL, 0},     {u"", false, KWS_UNIT_NONE, 0},
        {u"3c4", true, KWS_UNIT_CHAR, 3},      {u"99999999999", true, KWS_UNIT_PIXEL, 2147483647.0f},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.text));
        const KWSParsedSize size = KWSParseSize(c.text);
        EXPECT_EQ(size.valid, c.valid);
        EXPECT_EQ(size.unit, c.unit);
        EXPECT_EQ(size.number, c.number);
    }
}

TEST_F(WindowTableTest, EditAndRangeElementsMakeTheirWindowsWithTheirValues)
{
    KWSLayoutWindow* layout = nullptr;
    ASSERT_TRUE(table->CreateLayoutWindow(u"LAYOUT_CONTROLS", 100, 100, 400, 300, KWS_STYLE_VISIBLE, 0, nullptr, &layout));
    made.push_back(layout);
    struct Case {
        const char16_t* name;
        uint32_t type;
    } cases[] = {{u"FIELD_NAME", KWS_TYPE_EDIT},         {u"FIELD_SECRET", KWS_TYPE_PASSWORD_EDIT},
                 {u"SLIDER_ZOOM", KWS_TYPE_SLIDER},      {u"PROGRESS_LOAD", KWS_TYPE_PROGRESS},
                 {u"BAR_PAGES", KWS_TYPE_SCROLL_BAR},    {u"DIALOG_INNER", KWS_TYPE_DIALOG}};
    for (const Case& c : cases) {
        KWSWindow* child = Child(layout, c.name);
        ASSERT_NE(child, nullptr) << kpl::ToUtf8(c.name);
        EXPECT_EQ(child->GetType(), c.type) << kpl::ToUtf8(c.name);
    }
    KDKPtr<KWSEditWindow> edit;
    ASSERT_TRUE(Child(layout, u"FIELD_NAME")->QueryInterface(&IID_KWSEditWindow, reinterpret_cast<void**>(&edit)));
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(edit->GetWindowText(&shown));
    EXPECT_EQ(Narrow16(shown.Get()), u"Ann");

    // The range values: given ones, defaults (0, 100, 0), and what "%d" makes of the rest.
    struct RangeCase {
        const char16_t* name;
        int32_t minimum, maximum, position;
    } ranges[] = {{u"SLIDER_ZOOM", 10, 400, 100}, {u"PROGRESS_LOAD", 0, 100, 0}, {u"BAR_PAGES", -5, 100, 0}};
    for (const RangeCase& r : ranges) {
        KDKPtr<KWSRangeWindow> range;
        ASSERT_TRUE(Child(layout, r.name)->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&range)));
        int32_t minimum = 0, maximum = 0;
        range->GetRange(&minimum, &maximum);
        EXPECT_EQ(minimum, r.minimum) << kpl::ToUtf8(r.name);
        EXPECT_EQ(maximum, r.maximum) << kpl::ToUtf8(r.name);
        EXPECT_EQ(range->GetRangePosition(), r.position) << kpl::ToUtf8(r.name);
    }
    EXPECT_NE(Child(layout, u"SLIDER_ZOOM")->GetStyle() & 0x2000000, 0u);
}

TEST_F(WindowTableTest, ComboBoxesAndGridsGetTheirItemsAndColumns)
{
    CapturedLog log;
    KWSLayoutWindow* layout = nullptr;
    ASSERT_TRUE(table->CreateLayoutWindow(u"LAYOUT_DATA", 100, 100, 500, 400, KWS_STYLE_VISIBLE, 0, nullptr, &layout));
    made.push_back(layout);

    KWSWindow* combo = Child(layout, u"COMBO_COLOUR");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetType(), static_cast<uint32_t>(KWS_TYPE_COMBO_BOX));
    KDKPtr<KWSComboBoxWindow> box;
    ASSERT_TRUE(combo->QueryInterface(&IID_KWSComboBoxWindow, reinterpret_cast<void**>(&box)));
    EXPECT_EQ(box->GetItemCount(), 2);
    EXPECT_EQ(box->GetItemID(1), table->GetCommandID(u"COLOUR_GREEN"));
    EXPECT_EQ(box->GetSelectedItem(), table->GetCommandID(u"COLOUR_RED")); // the first item is selected
    KWSWindow* drop = Child(layout, u"DROP_SIZE");
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->GetType(), static_cast<uint32_t>(KWS_TYPE_DROP_DOWN));

    KDKPtr<KWSGridWindow> grid;
    ASSERT_NE(Child(layout, u"GRID_PEOPLE"), nullptr);
    ASSERT_TRUE(Child(layout, u"GRID_PEOPLE")->QueryInterface(&IID_KWSGridWindow, reinterpret_cast<void**>(&grid)));
    const uint16_t age = table->GetCommandID(u"COLUMN_AGE"), town = table->GetCommandID(u"COLUMN_TOWN");
    ASSERT_EQ(grid->GetColumnCount(), 3); // reading stopped at the column without a text
    EXPECT_EQ(grid->GetColumnID(0), KWS_GRID_FIRST_COLUMN);
    EXPECT_EQ(grid->GetColumnID(1), age);
    EXPECT_EQ(grid->GetColumnID(2), town);
    EXPECT_EQ(grid->GetColumnWidth(KWS_GRID_FIRST_COLUMN), 90);
    EXPECT_EQ(grid->GetColumnWidth(age), 40);
    EXPECT_EQ(grid->GetColumnWidth(town), 150);
    KDKPtr<KOSString> title;
    ASSERT_TRUE(grid->GetColumnText(KWS_GRID_FIRST_COLUMN, &title));
    EXPECT_EQ(Narrow16(title.Get()), u"Name");
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(),
                        "Error Parsing Grid columns, Invalid Text or Name: Text=, Name=COLUMN_BROKEN"),
              log.messages.end());

    KDKPtr<KWSGridWindow> plain;
    ASSERT_TRUE(Child(layout, u"GRID_PLAIN")->QueryInterface(&IID_KWSGridWindow, reinterpret_cast<void**>(&plain)));
    EXPECT_EQ(plain->GetColumnCount(), 1);
    EXPECT_EQ(plain->GetColumnWidth(KWS_GRID_FIRST_COLUMN), 0);
    const HWND header = reinterpret_cast<HWND>(
        SendMessage(KWSWindowCoreImpl::FromWindow(plain.Get())->GetWindowHandle(), LVM_GETHEADER, 0, 0));
    EXPECT_FALSE(IsWindowVisible(header));
}

TEST_F(WindowTableTest, BuildsTheLayoutEntryIntoALaidOutWindow)
{
    CapturedLog log;
    KWSLayoutWindow* layout = nullptr;
    ASSERT_TRUE(table->CreateLayoutWindow(u"LAYOUT_PAGE", 100, 100, 600, 300, KWS_STYLE_VISIBLE, 0, nullptr, &layout));
    ASSERT_NE(layout, nullptr);
    made.push_back(layout);
    // STYLE is added to the style; the title is the TEXT looked up in the string table.
    EXPECT_NE(layout->GetStyle() & KWS_STYLE_SIZING_FRAME, 0u);
    KDKPtr<KOSString> title;
    ASSERT_TRUE(layout->GetText(&title));
    EXPECT_EQ(Narrow16(title.Get()), u"Page settings");
    ASSERT_TRUE(layout->UpdateLayout(false));

    KWSWindow* width = Child(layout, u"LABEL_WIDTH");
    KWSWindow* height = Child(layout, u"LABEL_HEIGHT");
    KWSWindow* preview = Child(layout, u"PREVIEW");
    KWSWindow* ok = Child(layout, u"BUTTON_OK");
    KWSWindow* lower = Child(layout, u"button_ok");
    ASSERT_TRUE(width && height && preview && ok && lower);
    // The first child lies inside the layout, found by the layout's own name; an unknown POSITION
    // keeps the default (below the previous child).
    EXPECT_EQ(BoundsOf(width), (Bounds{6, 6, 30, 13}));
    EXPECT_EQ(BoundsOf(height), (Bounds{6, 33, 36, 13}));
    // " 40 c " is 40 characters, "4 0" 40 pixels; the unknown horizontal object is ignored.
    EXPECT_EQ(BoundsOf(preview), (Bounds{44, 6, 240, 40}));
    // Below the preview, after the unknown SPINNER was skipped: a push button's natural size.
    EXPECT_EQ(BoundsOf(ok), (Bounds{44, 54, 72, 21}));
    // After the preview, aligned with its bottom edge.
    EXPECT_EQ(BoundsOf(lower), (Bounds{292, 33, 88, 13}));

    KDKPtr<KWSButtonWindow> button;
    ASSERT_TRUE(ok->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)));
    EXPECT_EQ(button->GetCommandID(), 1); // BUTTON_OK is the fixed id 1
    ASSERT_TRUE(lower->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)));
    EXPECT_EQ(button->GetCommandID(), table->GetCommandID(u"button_ok")); // an ordinary name
    EXPECT_GE(table->GetCommandID(u"button_ok"), KWS_FIRST_COMMAND_ID);

    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), "Unknown Layout Child Type!"), log.messages.end());
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), "Invalid Horizontally Aligned Window: NOPE\n"),
              log.messages.end());
}

TEST_F(WindowTableTest, ListsSelectTheirFirstItem)
{
    KWSLayoutWindow* layout = nullptr;
    ASSERT_TRUE(table->CreateLayoutWindow(u"LAYOUT_PAGE", 100, 100, 600, 300, KWS_STYLE_VISIBLE, 0, nullptr, &layout));
    made.push_back(layout);
    KDKPtr<KWSListWindow> sizes, empty;
    KWSWindow* list = Child(layout, u"LIST_SIZES");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&sizes)));
    EXPECT_EQ(sizes->GetItemCount(), 2); // the item without a text is left out
    EXPECT_EQ(sizes->GetSelectedItem(), table->GetCommandID(u"SIZE_A4"));
    ASSERT_TRUE(Child(layout, u"LIST_EMPTY")->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&empty)));
    EXPECT_EQ(empty->GetSelectedItem(), KWS_NO_ITEM);
}

TEST_F(WindowTableTest, ATabGetsAPageForEachDialogLaidOutInsideIt)
{
    KWSDialogWindow* dialog = nullptr;
    ASSERT_TRUE(table->CreateDialogWindow(u"LAYOUT_PAGES", 100, 100, 500, 400, KWS_STYLE_VISIBLE, 0, nullptr, &dialog));
    made.push_back(dialog);
    ASSERT_TRUE(dialog->UpdateLayout(true));
    KWSWindow* tabs = Child(dialog, u"TABS");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetType(), static_cast<uint32_t>(KWS_TYPE_TAB));
    KDKPtr<KWSTabWindow> tab;
    ASSERT_TRUE(tabs->QueryInterface(&IID_KWSTabWindow, reinterpret_cast<void**>(&tab)));
    ASSERT_EQ(tab->GetTabCount(), 2) << "only DIALOG children become pages";
    KDKPtr<KOSString> label;
    ASSERT_TRUE(tab->GetTabText(0, &label));
    EXPECT_EQ(Narrow16(label.Get()), u"Fields");

    KDKPtr<KWSWindow> fields, data;
    ASSERT_TRUE(tab->GetTabWindow(0, &fields));
    ASSERT_TRUE(tab->GetTabWindow(1, &data));
    EXPECT_EQ(fields->GetType(), static_cast<uint32_t>(KWS_TYPE_DIALOG));
    EXPECT_TRUE(tabs->IsVisible());
    EXPECT_TRUE(fields->IsVisible());
    EXPECT_FALSE(data->IsVisible());
    // The pages lie over the tab window, below its tabs.
    float tx = 0, ty = 0, tw = 0, th = 0, px = 0, py = 0;
    tabs->GetPosition(&tx, &ty);
    tabs->GetSize(&tw, &th);
    fields->GetPosition(&px, &py);
    EXPECT_GT(px, tx);
    EXPECT_GT(py, ty + 10);
    EXPECT_LT(py, ty + th);
    // The page's first child is placed inside the page, found by the page's own name.
    KDKPtr<KWSWindow> edit, tree;
    ASSERT_TRUE(fields->GetElement(u"PAGE_EDIT", true, &edit));
    float x = 0, y = 0, w = 0, h = 0;
    edit->GetPosition(&x, &y);
    edit->GetSize(&w, &h);
    float pw = 0, ph = 0;
    fields->GetSize(&pw, &ph);
    EXPECT_GE(x, 0.0f);
    EXPECT_GE(y, 0.0f);
    EXPECT_EQ(w, 160.0f);
    EXPECT_LE(x + w, pw);
    // Over the tab window: the pointer finds the page's field, not the tabs.
    const HWND field = KWSWindowCoreImpl::FromWindow(edit.Get())->GetWindowHandle();
    RECT fieldRect{};
    GetWindowRect(field, &fieldRect);
    EXPECT_EQ(WindowFromPoint({(fieldRect.left + fieldRect.right) / 2, (fieldRect.top + fieldRect.bottom) / 2}), field);
    ASSERT_TRUE(data->GetElement(u"PAGE_TREE", true, &tree));
    KDKPtr<KWSTreeWindow> branches;
    ASSERT_TRUE(tree->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&branches)));
    EXPECT_EQ(branches->GetItemCount(), 1);
    EXPECT_EQ(branches->GetChildItem(0, 0), 1);
}

TEST_F(WindowTableTest, EntriesAreFoundByExactNameAndTheLastOneWins)
{
    CapturedLog log;
    KWSLayoutWindow* layout = reinterpret_cast<KWSLayoutWindow*>(&log);
    EXPECT_FALSE(table->CreateLayoutWindow(u"NO_SUCH_LAYOUT", 0, 0, 100, 100, 0, 0, nullptr, &layout));
    EXPECT_EQ(layout, nullptr);
    EXPECT_TRUE(log.messages.empty());

    ASSERT_TRUE(table->CreateLayoutWindow(u"LAYOUT_TWICE", 0, 0, 100, 100, 0, 0, nullptr, &layout));
    made.push_back(layout);
    EXPECT_EQ(Child(layout, u"FIRST"), nullptr);
    EXPECT_NE(Child(layout, u"SECOND"), nullptr);

    // The nameless layout gave its button no command id, so the button is never made.
    KWSLayoutWindow* nameless = nullptr;
    ASSERT_TRUE(table->CreateLayoutWindow(u"", 0, 0, 100, 100, 0, 0, nullptr, &nameless));
    made.push_back(nameless);
    EXPECT_EQ(table->GetCommandID(u"BUTTON_ORPHAN"), KWS_NO_COMMAND_ID);
    EXPECT_EQ(Child(nameless, u"BUTTON_ORPHAN"), nullptr);
    EXPECT_EQ(nameless->GetElementCount(), 0u);
}

TEST_F(WindowTableTest, HotKeySetsBecomeTheWindowsAccelerators)
{
    KWSWindow* window = MakeWindow(10, 10, 100, 100);
    ASSERT_NE(window, nullptr);
    made.push_back(window);
    ASSERT_TRUE(table->AddHotKeys(window, u"HOT_KEYS_MAIN"));
    std::vector<ACCEL> entries(8);
    const HACCEL accelerators = CoreOf(window)->GetAcceleratorTable();
    entries.resize(static_cast<size_t>(CopyAcceleratorTable(accelerators, entries.data(), 8)));
    ASSERT_EQ(entries.size(), 2u); // CAPS is no key: that item is dropped
    // "O" by name; 0x5A is key 90 (page up); ALT="true" is not TRUE.
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(entries[0].key, 'O');
    EXPECT_EQ(entries[0].cmd, table->GetCommandID(u"MENU_OPEN"));
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY | FSHIFT);
    EXPECT_EQ(entries[1].key, 0x21);
    EXPECT_EQ(entries[1].cmd, table->GetCommandID(u"ZOOM"));
    // The dropped item's command still has an id; the other set's key is not added here.
    EXPECT_NE(table->GetCommandID(u"CAPS_COMMAND"), KWS_NO_COMMAND_ID);
    EXPECT_NE(table->GetCommandID(u"OTHER"), KWS_NO_COMMAND_ID);
}

TEST_F(WindowTableTest, MenusAndToolBarsGetTheirItems)
{
    CapturedLog log;
    KWSMenuWindow* menu = nullptr;
    ASSERT_TRUE(table->CreateMenuWindow(u"MENU_MAIN", 0, nullptr, &menu));
    made.push_back(menu);
    // Two top-level items: the nameless one is left out (and logged).
    ASSERT_EQ(menu->GetItemCount(), 2);
    const uint16_t file = table->GetCommandID(u"MENU_FILE");
    EXPECT_EQ(menu->GetItemID(0), file);
    EXPECT_EQ(menu->GetItemID(1), table->GetCommandID(u"MENU_HELP"));
    ASSERT_EQ(menu->GetChildCount(file), 3); // open, separator, quit
    EXPECT_EQ(menu->GetChildItem(file, 0), table->GetCommandID(u"MENU_OPEN"));
    EXPECT_EQ(menu->GetChildItem(file, 2), table->GetCommandID(u"MENU_QUIT"));
    KDKPtr<KOSString> text;
    ASSERT_TRUE(menu->GetItemText(table->GetCommandID(u"MENU_OPEN"), &text));
    EXPECT_EQ(Narrow16(text.Get()), u"Open...");
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), "Invalid Menu Item: No Name!"), log.messages.end());

    KWSToolBarWindow* tools = nullptr;
    KWSWindow* owner = MakeWindow(10, 10, 300, 200);
    made.push_back(owner);
    ASSERT_TRUE(table->CreateToolBarWindow(u"TOOLBAR_MAIN", 0, 0, 0, 0, owner, 0, &tools));
    made.push_back(tools);
    ASSERT_EQ(tools->GetItemCount(), 2);
    EXPECT_EQ(tools->GetItemID(0), table->GetCommandID(u"TOOL_PEN"));
    EXPECT_EQ(tools->GetItemID(1), table->GetCommandID(u"TOOL_ERASER"));
}

// Tool bar items take the first of their THEME_ICON names that the icon theme (here the fixture's)
// has; an item none of whose names exists keeps no picture and shows its text.
TEST_F(WindowTableTest, ToolBarItemsTakeTheirPicturesFromTheIconTheme)
{
    EnvGuard dirs("XDG_DATA_DIRS", KAVRA_FILE_ICON_FIXTURE);
    EnvGuard home("XDG_DATA_HOME", ::testing::TempDir() + "no-such-data-home");
    KWSToolBarWindow* tools = nullptr;
    KWSWindow* owner = MakeWindow(10, 10, 300, 200);
    made.push_back(owner);
    ASSERT_TRUE(table->CreateToolBarWindow(u"TOOLBAR_THEMED", 0, 0, 0, 0, owner, 0, &tools));
    made.push_back(tools);
    ASSERT_EQ(tools->GetItemCount(), 3);
    KDKPtr<KGSImage> pen, folder;
    KGSImage* none = nullptr;
    ASSERT_TRUE(tools->GetItemImage(table->GetCommandID(u"TOOL_PEN"), &pen));
    ASSERT_TRUE(tools->GetItemImage(table->GetCommandID(u"TOOL_FOLDER"), &folder));
    EXPECT_FALSE(tools->GetItemImage(table->GetCommandID(u"TOOL_ERASER"), &none));
    // Theme pictures come at 24 pixels on a bar without pictures of its own: the fixture has the
    // lesson picture at 16 and 32, the folder at 32 only.
    EXPECT_TRUE(pen->GetWidth() == 16u || pen->GetWidth() == 32u) << pen->GetWidth();
    EXPECT_EQ(folder->GetWidth(), 32u);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(tools->GetItemText(table->GetCommandID(u"TOOL_ERASER"), &text));
    EXPECT_EQ(Narrow16(text.Get()), u"Eraser");
    // The text-only button is drawn with its text: the control holds it although the bar does not
    // show texts.
    const HWND control = CoreOf(tools)->GetWindowHandle();
    char16_t shown[32] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
    info.pszText = shown;
    info.cchText = 32;
    ASSERT_EQ(SendMessage(control, TB_GETBUTTONINFOW, 1, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(std::u16string(shown), u"Eraser");
    info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
    shown[0] = 0;
    SendMessage(control, TB_GETBUTTONINFOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(shown), u""); // a pictured button stays without text
}

TEST_F(WindowTableTest, TheTableKeepsItsPackageAliveOnlyForFurtherReferences)
{
    KDKPtr<KWSWindowTable> second = table; // a further reference also holds the package
    KOSResource* raw = package.Get();
    const uint32_t before = raw->AddRef() - 1;
    raw->Release();
    second.Release();
    const uint32_t after = raw->AddRef() - 1;
    raw->Release();
    EXPECT_EQ(before, after + 1);
    KDKPtr<KOSString> kind;
    ASSERT_TRUE(table->GetKind(&kind));
    EXPECT_EQ(Narrow16(kind.Get()), u"WINDOWTABLE");
}
