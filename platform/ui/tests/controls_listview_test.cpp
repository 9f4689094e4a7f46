// List views in report view: columns held by the header, items with a text per column, state
// changes and their notifications, check boxes, sorting, column clicks and scrolling.
#include <vector>

#include "kpl/listview.h"
#include "kpl/scrollbar.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

struct Change {
    int item;
    UINT oldState;
    UINT newState;
    bool operator==(const Change&) const = default;
};

// The parent's view of the notifications: changes and column clicks, recorded as they come.
struct Seen {
    std::vector<Change> changes;
    std::vector<int> columnClicks;
    int clicks = 0;
};
Seen g_seen;

LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMHDR*>(l);
        if (nm->code == LVN_ITEMCHANGED) {
            const auto* lv = reinterpret_cast<const NMLISTVIEW*>(l);
            g_seen.changes.push_back({lv->iItem, lv->uOldState, lv->uNewState});
        } else if (nm->code == LVN_COLUMNCLICK) {
            g_seen.columnClicks.push_back(reinterpret_cast<const NMLISTVIEW*>(l)->iSubItem);
        } else if (nm->code == NM_CLICK) {
            ++g_seen.clicks;
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

class ListViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 500, 400}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
        g_seen = {};
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD style = 0, DWORD ex = LVS_EX_FULLROWSELECT)
    {
        HWND lv = CreateWindowEx(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LVS_REPORT | style, 10, 10,
                                 300, 200, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
        EXPECT_NE(lv, nullptr);
        SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
        return lv;
    }
    static void AddColumn(HWND lv, int at, const char16_t* title, int width)
    {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = const_cast<char16_t*>(title);
        c.cx = width;
        c.iSubItem = at;
        EXPECT_EQ(SendMessage(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c)), at);
    }
    static int AddRow(HWND lv, int at, LPARAM param, std::initializer_list<const char16_t*> cells)
    {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<char16_t*>(*cells.begin());
        item.lParam = param;
        const auto index = static_cast<int>(SendMessage(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        int sub = 0;
        for (const char16_t* cell : cells) {
            if (sub > 0) SetCell(lv, index, sub, cell);
            ++sub;
        }
        return index;
    }
    static void SetCell(HWND lv, int index, int sub, const char16_t* text)
    {
        LVITEMW item{};
        item.iSubItem = sub;
        item.pszText = const_cast<char16_t*>(text);
        EXPECT_EQ(SendMessage(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)), TRUE);
    }
    static std::u16string Cell(HWND lv, int index, int sub)
    {
        char16_t buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessage(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    static UINT State(HWND lv, int index, UINT mask = 0xFFFF)
    {
        return static_cast<UINT>(SendMessage(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
    }
    static void SetItemState(HWND lv, int index, UINT state, UINT mask)
    {
        LVITEMW item{};
        item.state = state;
        item.stateMask = mask;
        SendMessage(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<intptr_t>(index)), reinterpret_cast<LPARAM>(&item));
    }
    // The screen point of a row's first column text.
    static POINT RowPoint(HWND lv, int index, LONG x = 60)
    {
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p{x, (r.top + r.bottom) / 2};
        ClientToScreen(lv, &p);
        return p;
    }
    void Click(POINT p)
    {
        Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
        Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
        Drain();
    }

    TestClass cls{ParentProc, "listview.parent"};
    HWND parent = nullptr;
};

TEST_F(ListViews, TheHeaderHoldsTheColumnsAndItemsKeepATextPerColumn)
{
    HWND lv = Make();
    AddColumn(lv, 0, u"Name", 120);
    AddColumn(lv, 1, u"Size", 80);
    HWND header = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(GetParent(header), lv);
    EXPECT_TRUE(IsWindowVisible(header));
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
    // The header keeps a data value per column.
    HDITEMW hd{};
    hd.mask = HDI_LPARAM;
    hd.lParam = 0xFFFE;
    EXPECT_EQ(SendMessage(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&hd)), TRUE);
    hd.lParam = 0;
    SendMessage(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&hd));
    EXPECT_EQ(hd.lParam, 0xFFFE);

    EXPECT_EQ(AddRow(lv, 0, 10, {u"B", u"2"}), 0);
    EXPECT_EQ(AddRow(lv, 0, 11, {u"A", u"3"}), 0);
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(Cell(lv, 1, 0), u"B");
    EXPECT_EQ(Cell(lv, 1, 1), u"2");
    // A column inserted at 0 moves every text one place on; deleting it moves them back.
    AddColumn(lv, 0, u"New", 50);
    EXPECT_EQ(Cell(lv, 1, 0), u"");
    EXPECT_EQ(Cell(lv, 1, 1), u"B");
    EXPECT_EQ(Cell(lv, 1, 2), u"2");
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
    hd.lParam = 0;
    SendMessage(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&hd));
    EXPECT_EQ(hd.lParam, 0xFFFE); // the data value moved with its column
    EXPECT_EQ(SendMessage(lv, LVM_DELETECOLUMN, 0, 0), TRUE);
    EXPECT_EQ(Cell(lv, 1, 0), u"B");
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNWIDTH, 1, 0), 80);
    EXPECT_EQ(SendMessage(lv, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(95, 0)), TRUE);
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNWIDTH, 1, 0), 95);
    char16_t title[16] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT;
    c.pszText = title;
    c.cchTextMax = 16;
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&c)), TRUE);
    EXPECT_EQ(std::u16string(title), u"Size");

    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = 10;
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    find.lParam = 99;
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
    EXPECT_EQ(SendMessage(lv, LVM_DELETEITEM, 0, 0), TRUE);
    EXPECT_EQ(Cell(lv, 0, 0), u"B");
    EXPECT_EQ(SendMessage(lv, LVM_DELETEITEM, 5, 0), FALSE);

    HWND hidden = Make(LVS_NOCOLUMNHEADER);
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(SendMessage(hidden, LVM_GETHEADER, 0, 0))));
}

TEST_F(ListViews, SelectionMovesWithOneChangePerItemAndIsNotified)
{
    HWND lv = Make(LVS_SINGLESEL);
    AddColumn(lv, 0, u"Name", 200);
    for (int i = 0; i < 3; ++i) AddRow(lv, i, 100 + i, {u"row"});
    g_seen = {};
    SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetItemState(lv, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // One item keeps the focus and, in a single-selection list, the selection: the other loses
    // both in one change.
    EXPECT_EQ(g_seen.changes, (std::vector<Change>{{0, 0, 3}, {0, 3, 0}, {2, 0, 3}}));
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // A click moves both marks off the old item in one change, then onto the new one.
    g_seen = {};
    Click(RowPoint(lv, 1));
    EXPECT_EQ(g_seen.changes, (std::vector<Change>{{2, 3, 0}, {1, 0, 3}}));
    EXPECT_EQ(g_seen.clicks, 1);
    EXPECT_EQ(GetFocus(), lv);
    g_seen = {};
    Tap(VK_DOWN);
    Drain();
    EXPECT_EQ(g_seen.changes, (std::vector<Change>{{1, 3, 0}, {2, 0, 3}}));
    // An unchanged state notifies nothing.
    g_seen = {};
    SetItemState(lv, 2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(g_seen.changes.empty());
}

TEST_F(ListViews, CheckBoxesAreStateImagesTheUserFlips)
{
    HWND lv = Make(LVS_SINGLESEL, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    AddColumn(lv, 0, u"Name", 200);
    AddRow(lv, 0, 1, {u"a"});
    AddRow(lv, 1, 2, {u"b"});
    EXPECT_EQ(State(lv, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    g_seen = {};
    Click(RowPoint(lv, 1, 6)); // on the box
    EXPECT_EQ(State(lv, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(State(lv, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(g_seen.changes, (std::vector<Change>{{1, INDEXTOSTATEIMAGEMASK(1), INDEXTOSTATEIMAGEMASK(2)}}));
    Click(RowPoint(lv, 0)); // on the label: selects
    Tap(VK_SPACE);
    Drain();
    EXPECT_EQ(State(lv, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    // Without check boxes no item has a state image.
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
    EXPECT_EQ(State(lv, 0, LVIS_STATEIMAGEMASK), 0u);
}

int CALLBACK_Compare(LPARAM a, LPARAM b, LPARAM data)
{
    // Reads the control while it sorts: the items stay in place until the sort ends.
    HWND lv = reinterpret_cast<HWND>(data);
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = a;
    const auto ia = static_cast<int>(SendMessage(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    find.lParam = b;
    const auto ib = static_cast<int>(SendMessage(lv, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    char16_t ta[8] = {}, tb[8] = {};
    LVITEMW item{};
    item.iSubItem = 1;
    item.cchTextMax = 8;
    item.pszText = ta;
    SendMessage(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(ia), reinterpret_cast<LPARAM>(&item));
    item.pszText = tb;
    SendMessage(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(ib), reinterpret_cast<LPARAM>(&item));
    return std::u16string(ta).compare(tb);
}

TEST_F(ListViews, SortingIsStableAndTheCallbackMayReadTheControl)
{
    HWND lv = Make();
    AddColumn(lv, 0, u"Name", 100);
    AddColumn(lv, 1, u"Key", 100);
    const std::vector<std::pair<const char16_t*, const char16_t*>> rows = {
        {u"d", u"2"}, {u"a", u"1"}, {u"e", u"2"}, {u"b", u"1"}, {u"c", u"0"}};
    for (size_t i = 0; i < rows.size(); ++i) AddRow(lv, static_cast<int>(i), static_cast<LPARAM>(i), {rows[i].first, rows[i].second});
    SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(SendMessage(lv, LVM_SORTITEMS, reinterpret_cast<WPARAM>(lv), reinterpret_cast<LPARAM>(&CALLBACK_Compare)), TRUE);
    std::u16string order;
    for (int i = 0; i < 5; ++i) order += Cell(lv, i, 0);
    EXPECT_EQ(order, u"cabde"); // equal keys keep their order
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1); // "a" moved with its state
    EXPECT_EQ(SendMessage(lv, LVM_SORTITEMS, 0, 0), FALSE);
}

TEST_F(ListViews, AClickOnATitleIsAColumnClick)
{
    HWND lv = Make();
    AddColumn(lv, 0, u"Name", 100);
    AddColumn(lv, 1, u"Key", 100);
    HWND header = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETHEADER, 0, 0));
    RECT r{};
    ASSERT_EQ(SendMessage(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), TRUE);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(header, &p);
    Click(p);
    EXPECT_EQ(g_seen.columnClicks, (std::vector<int>{1}));
    // Dragging the divider changes the width and is no click.
    POINT d{r.right, (r.top + r.bottom) / 2};
    ClientToScreen(header, &d);
    Mouse(MOUSEEVENTF_LEFTDOWN, d.x, d.y);
    Mouse(0, d.x + 30, d.y);
    Mouse(MOUSEEVENTF_LEFTUP, d.x + 30, d.y);
    Drain();
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNWIDTH, 1, 0), 130);
    EXPECT_EQ(g_seen.columnClicks.size(), 1u);
}

TEST_F(ListViews, ScrollingFollowsTheRowsAndTheOwnBar)
{
    HWND lv = Make();
    AddColumn(lv, 0, u"Name", 100);
    for (int i = 0; i < 100; ++i) AddRow(lv, i, i, {u"row"});
    const auto perPage = static_cast<int>(SendMessage(lv, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_GT(perPage, 3);
    EXPECT_LT(perPage, 100);
    EXPECT_EQ(SendMessage(lv, LVM_ENSUREVISIBLE, 50, FALSE), TRUE);
    EXPECT_EQ(SendMessage(lv, LVM_GETTOPINDEX, 0, 0), 51 - perPage);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(lv, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 99);
    EXPECT_EQ(info.nPos, 51 - perPage);
    SendMessage(lv, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(SendMessage(lv, LVM_GETTOPINDEX, 0, 0), 100 - perPage);
    LVHITTESTINFO hit{};
    RECT r{};
    SendMessage(lv, LVM_GETITEMRECT, 99, reinterpret_cast<LPARAM>(&r));
    hit.pt = {60, (r.top + r.bottom) / 2};
    EXPECT_EQ(SendMessage(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 99);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
}

} // namespace

namespace {

TEST(ImageLists, GetIconHandsBackThePictureAtTheListsSize)
{
    constexpr int kSize = 32;
    std::vector<uint32_t> pixels(kSize * kSize, 0xFF0000FFu); // opaque blue
    pixels[0] = 0;                                            // one clear corner
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = -kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    void* maskBits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &maskBits, nullptr, 0);
    ASSERT_TRUE(colour && mask);
    std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);

    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 32);
    ASSERT_EQ(ImageList_AddIcon(list, icon), 0);
    EXPECT_EQ(ImageList_GetIcon(list, 1, ILD_NORMAL), nullptr);
    HICON back = ImageList_GetIcon(list, 0, ILD_NORMAL);
    ASSERT_NE(back, nullptr);
    ICONINFO out{};
    ASSERT_TRUE(GetIconInfo(back, &out));
    BITMAP b{};
    ASSERT_GT(GetObjectW(out.hbmColor, sizeof b, &b), 0);
    EXPECT_EQ(b.bmWidth, 16);
    EXPECT_EQ(b.bmHeight, 16);
    const auto* row = static_cast<const uint32_t*>(b.bmBits) + 8 * (b.bmWidthBytes / 4);
    EXPECT_EQ(row[8] >> 24, 0xFFu); // the middle stays opaque
    EXPECT_EQ(row[8] & 0xFF, 0xFFu);
    DeleteObject(out.hbmColor);
    DeleteObject(out.hbmMask);
    DestroyIcon(back);
    DestroyIcon(icon);
    ImageList_Destroy(list);
    DeleteObject(colour);
    DeleteObject(mask);
}

} // namespace
