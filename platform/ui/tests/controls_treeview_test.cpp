// The tree-view control: items and their relations, selection and expansion with their
// notifications, mouse clicks, drags and hit tests, label editing, and what it paints.
#include <cstring>

#include "kpl/treeview.h"
#include "kpl/display.h"
#include "kpl/scrollbar.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

struct Note {
    UINT code = 0;
    UINT action = 0;
    HTREEITEM item = nullptr;
    POINT at{};
    bool hasText = false;
    std::u16string text;
};

std::vector<Note> g_notes;
LRESULT g_vetoCode = 0; // a notification the parent refuses (answers 1)
LRESULT g_keepLabel = 0;

LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(l);
        Note note;
        note.code = hdr->code;
        if (hdr->code == TVN_SELCHANGINGW || hdr->code == TVN_SELCHANGEDW || hdr->code == TVN_BEGINDRAGW ||
            hdr->code == TVN_BEGINRDRAGW || hdr->code == TVN_ITEMEXPANDINGW || hdr->code == TVN_ITEMEXPANDEDW) {
            const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(l);
            note.action = tv->action;
            note.item = tv->itemNew.hItem;
            note.at = tv->ptDrag;
        } else if (hdr->code == TVN_BEGINLABELEDITW || hdr->code == TVN_ENDLABELEDITW) {
            const auto* di = reinterpret_cast<const NMTVDISPINFOW*>(l);
            note.item = di->item.hItem;
            note.hasText = di->item.pszText != nullptr;
            if (note.hasText) note.text = di->item.pszText;
        }
        g_notes.push_back(note);
        if (static_cast<LRESULT>(hdr->code) == g_vetoCode) return 1;
        if (hdr->code == TVN_ENDLABELEDITW) return g_keepLabel;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

std::vector<UINT> Codes()
{
    std::vector<UINT> out;
    for (const Note& n : g_notes) out.push_back(n.code);
    g_notes.clear();
    return out;
}

class TreeViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
        tree = CreateWindowEx(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | 0x2F, 10, 10, 300, 200, parent,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
        ASSERT_NE(tree, nullptr);
        Drain();
        g_notes.clear();
        g_vetoCode = 0;
        g_keepLabel = 0;
    }
    void TearDown() override { DestroyWindow(parent); }

    HTREEITEM Insert(HTREEITEM under, const char16_t* text, HTREEITEM after = TVI_LAST, LPARAM data = 0)
    {
        TVINSERTSTRUCTW in{};
        in.hParent = under;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT | TVIF_PARAM;
        in.item.pszText = const_cast<char16_t*>(text);
        in.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
    }
    HTREEITEM Next(HTREEITEM item, WPARAM how)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    std::u16string Text(HTREEITEM item)
    {
        char16_t buffer[64] = {};
        TVITEMW record{TVIF_TEXT | TVIF_HANDLE, item, 0, 0, buffer, 64, 0, 0, 0, 0};
        if (!SendMessage(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record))) return u"<none>";
        return buffer;
    }
    RECT Label(HTREEITEM item)
    {
        RECT r{};
        std::memcpy(&r, &item, sizeof item);
        EXPECT_TRUE(SendMessage(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    // A screen point of a client point of the tree (the parent lies at the screen's origin).
    POINT Screen(int x, int y) { return {10 + x, 10 + y}; }
    bool Expanded(HTREEITEM item)
    {
        return SendMessage(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) != 0;
    }

    TestClass cls{ParentProc, "tree.parent"};
    HWND parent = nullptr;
    HWND tree = nullptr;
};

} // namespace

TEST_F(TreeViews, ItemsKeepTheirPlacesAndRelationsAndGoWithTheirAncestors)
{
    HTREEITEM b = Insert(TVI_ROOT, u"b");
    HTREEITEM a = Insert(TVI_ROOT, u"a", TVI_FIRST);
    HTREEITEM d = Insert(nullptr, u"d");
    HTREEITEM c = Insert(TVI_ROOT, u"c", TVI_SORT);
    HTREEITEM b1 = Insert(b, u"b1", TVI_LAST, 42);
    HTREEITEM b0 = Insert(b, u"b0", TVI_FIRST);
    HTREEITEM b2 = Insert(b, u"b2", b1);
    ASSERT_TRUE(a && b && c && d && b0 && b1 && b2);
    EXPECT_EQ(Insert(reinterpret_cast<HTREEITEM>(0x1234), u"x"), nullptr) << "an unknown parent";

    std::u16string order;
    for (HTREEITEM i = Next(nullptr, TVGN_ROOT); i; i = Next(i, TVGN_NEXT)) order += Text(i);
    EXPECT_EQ(order, u"abcd");
    EXPECT_EQ(Next(b, TVGN_CHILD), b0);
    EXPECT_EQ(Next(b2, TVGN_PREVIOUS), b1);
    EXPECT_EQ(Next(b2, TVGN_PARENT), b);
    EXPECT_EQ(Next(b, TVGN_PARENT), nullptr);
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 7);
    TVITEMW record{TVIF_PARAM | TVIF_CHILDREN, b1, 0, 0, nullptr, 0, 0, 0, 0, 0};
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)));
    EXPECT_EQ(record.lParam, 42);
    EXPECT_EQ(record.cChildren, 0);

    // Collapsed children are not shown: the next shown item after b is c.
    EXPECT_EQ(Next(b, TVGN_NEXTVISIBLE), c);
    EXPECT_TRUE(SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(Next(b, TVGN_NEXTVISIBLE), b0);
    EXPECT_FALSE(SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a))) << "nothing to expand";

    // Deleting b takes its children; their handles are refused afterwards.
    EXPECT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(Text(b1), u"<none>");
    EXPECT_FALSE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(b2)));
    EXPECT_EQ(Next(a, TVGN_NEXT), c);
    EXPECT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_EQ(Next(nullptr, TVGN_ROOT), nullptr);
    EXPECT_TRUE(Codes().empty()) << "changes made by messages tell the parent nothing";
}

TEST_F(TreeViews, SelectingTellsTheParentWhichMayRefuseAndOpensTheAncestors)
{
    HTREEITEM a = Insert(TVI_ROOT, u"a");
    HTREEITEM a1 = Insert(a, u"a1");
    HTREEITEM b = Insert(TVI_ROOT, u"b");

    EXPECT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
    EXPECT_TRUE(Expanded(a));
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[1].code, TVN_SELCHANGEDW);
    EXPECT_EQ(g_notes[1].item, a1);
    EXPECT_EQ(g_notes[1].action, TVC_UNKNOWN);
    g_notes.clear();

    g_vetoCode = static_cast<LRESULT>(TVN_SELCHANGINGW);
    EXPECT_FALSE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(Codes(), std::vector<UINT>{TVN_SELCHANGINGW});
    EXPECT_EQ(Next(nullptr, TVGN_CARET), a1);
    g_vetoCode = 0;

    // Collapsing the selection's parent selects the parent.
    EXPECT_TRUE(SendMessage(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a)));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), a);
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));

    // No item: the selection is cleared, and the parent hears of it.
    EXPECT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, 0));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr);
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
}

TEST_F(TreeViews, HitTestsNameThePartsOfARow)
{
    HTREEITEM a = Insert(TVI_ROOT, u"Alpha");
    Insert(a, u"child");
    const RECT label = Label(a);
    const int mid = (label.top + label.bottom) / 2;
    struct Case {
        POINT p;
        UINT flags;
        bool onA;
    } cases[] = {
        {{label.left - 10, mid}, TVHT_ONITEMBUTTON, true},
        {{label.left + 4, mid}, TVHT_ONITEMLABEL, true},
        {{label.right + 5, mid}, TVHT_ONITEMRIGHT, true},
        {{5, mid + 60}, TVHT_NOWHERE, false},
        {{5, -3}, TVHT_ABOVE, false},
        {{5, 250}, TVHT_BELOW, false},
        {{-2, mid}, TVHT_TOLEFT, false},
    };
    for (const Case& c : cases) {
        TVHITTESTINFO info{c.p, 0, nullptr};
        const auto found = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        EXPECT_EQ(info.flags, c.flags) << c.p.x << "," << c.p.y;
        EXPECT_EQ(found, c.onA ? a : nullptr) << c.p.x << "," << c.p.y;
    }
}

TEST_F(TreeViews, ClicksSelectExpandAndDragsBeginOnceThePointerMoves)
{
    HTREEITEM a = Insert(TVI_ROOT, u"Alpha");
    Insert(a, u"child");
    HTREEITEM b = Insert(TVI_ROOT, u"Beta");
    const RECT la = Label(a), lb = Label(b);
    const int midA = (la.top + la.bottom) / 2, midB = (lb.top + lb.bottom) / 2;

    // The button opens the item, telling the parent before and after.
    POINT p = Screen(la.left - 10, midA);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
    Drain();
    EXPECT_TRUE(Expanded(a));
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));

    // A click on a label selects it by mouse, then the parent hears the click.
    const RECT lb2 = Label(b);
    const int mid2 = (lb2.top + lb2.bottom) / 2;
    p = Screen(lb2.left + 5, mid2);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x, p.y);
    Drain();
    ASSERT_EQ(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[1].code, TVN_SELCHANGEDW);
    EXPECT_EQ(g_notes[1].action, TVC_BYMOUSE);
    EXPECT_EQ(g_notes[2].code, NM_CLICK);
    g_notes.clear();

    // Pressed and moved 4 pixels: a drag of the item under the press begins, and no click follows.
    p = Screen(la.left + 5, midA);
    Mouse(MOUSEEVENTF_LEFTDOWN, p.x, p.y);
    Mouse(0, p.x + 4, p.y);
    Mouse(MOUSEEVENTF_LEFTUP, p.x + 4, p.y);
    Drain();
    ASSERT_EQ(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[2].code, TVN_BEGINDRAGW);
    EXPECT_EQ(g_notes[2].item, a);
    EXPECT_EQ(g_notes[2].at.x, la.left + 5);
    g_notes.clear();

    // The right button does not select; its click and drag have their own codes.
    p = Screen(lb2.left + 5, mid2);
    Mouse(MOUSEEVENTF_RIGHTDOWN, p.x, p.y);
    Mouse(MOUSEEVENTF_RIGHTUP, p.x, p.y);
    Mouse(MOUSEEVENTF_RIGHTDOWN, p.x, p.y);
    Mouse(0, p.x, p.y + 6);
    Mouse(MOUSEEVENTF_RIGHTUP, p.x, p.y + 6);
    Drain();
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_RCLICK, TVN_BEGINRDRAGW}));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), a);
    (void)midB;
}

TEST_F(TreeViews, LabelEditsEndWithTheTextTheParentMayKeep)
{
    HTREEITEM a = Insert(TVI_ROOT, u"Alpha");
    SetFocus(tree);

    g_vetoCode = static_cast<LRESULT>(TVN_BEGINLABELEDITW);
    EXPECT_EQ(SendMessage(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(a)), 0);
    EXPECT_EQ(Codes(), std::vector<UINT>{TVN_BEGINLABELEDITW});
    g_vetoCode = 0;

    struct Case {
        WORD key;
        LRESULT keep;
        bool hasText;
        const char16_t* label;
    } cases[] = {{VK_RETURN, 0, true, u"Alpha"}, {VK_ESCAPE, 1, false, u"Alpha"}, {VK_RETURN, 1, true, u"Zed"}};
    for (const Case& c : cases) {
        g_keepLabel = c.keep;
        auto edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(a)));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0)), edit);
        EXPECT_EQ(GetFocus(), edit);
        SetWindowText(edit, u"Zed");
        g_notes.clear();
        Tap(c.key);
        Drain();
        ASSERT_EQ(g_notes.size(), 1u) << c.key;
        EXPECT_EQ(g_notes[0].code, TVN_ENDLABELEDITW);
        EXPECT_EQ(g_notes[0].hasText, c.hasText);
        if (c.hasText) {
            EXPECT_EQ(g_notes[0].text, u"Zed");
        }
        EXPECT_EQ(Text(a), c.label);
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(GetFocus(), tree);
        g_notes.clear();
    }
}

TEST_F(TreeViews, PaintsButtonsLinesAndTheSelectedLabel)
{
    HTREEITEM a = Insert(TVI_ROOT, u"Alpha");
    Insert(a, u"one");
    HTREEITEM b = Insert(TVI_ROOT, u"Beta");
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    SetFocus(tree);
    UpdateWindow(parent);
    Drain();
    WindowImage image{};
    ASSERT_TRUE(GetWindowImage(parent, &image));
    auto pixel = [&](int x, int y) { return image.pixels[(10 + y) * (image.stride / 4) + 10 + x] & 0xFFFFFF; };
    auto rgb = [](COLORREF c) { return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    const uint32_t window = rgb(GetSysColor(COLOR_WINDOW));
    const uint32_t highlight = rgb(GetSysColor(COLOR_HIGHLIGHT));
    const RECT la = Label(a), lb = Label(b);
    const int midA = (la.top + la.bottom) / 2;
    // The collapsed item's button: a frame with a plus, left of its label; the line runs down to b.
    const int column = la.left - 1 - 19 / 2 - 1;
    EXPECT_NE(pixel(column - 4, midA), window) << "the button's frame";
    EXPECT_NE(pixel(column, midA - 2), window) << "the plus's upright";
    EXPECT_NE(pixel(column, (lb.top + lb.bottom) / 2 - 3), window) << "the line between the roots";
    // The selected label is highlighted, the other one is not.
    EXPECT_EQ(pixel(lb.right - 2, lb.top + 2), highlight);
    EXPECT_EQ(pixel(la.right - 2, la.top + 2), window);
}

TEST_F(TreeViews, TheOwnBarScrollsALongTree)
{
    for (int i = 0; i < 100; ++i) Insert(TVI_ROOT, u"row");
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 99);
    HTREEITEM last = Next(nullptr, TVGN_LASTVISIBLE);
    SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(last));
    const auto visible = static_cast<int>(SendMessage(tree, TVM_GETVISIBLECOUNT, 0, 0));
    ASSERT_TRUE(GetScrollInfo(tree, SB_VERT, &info));
    EXPECT_EQ(info.nPos, 100 - visible);
    SendMessage(tree, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), Next(nullptr, TVGN_ROOT));
}
