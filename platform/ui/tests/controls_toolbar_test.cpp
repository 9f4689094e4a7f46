// Tool bars and image lists: layout, pictures, clicks as commands, check groups, drop-down
// notifications and custom drawing.
#include "kpl/controls.h"
#include "kpl/error.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

// A square icon of one colour (0xAARRGGBB).
HICON SolidIcon(int size, uint32_t argb)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* colourBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &colourBits, nullptr, 0);
    HBITMAP mask = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &maskBits, nullptr, 0);
    for (int i = 0; i < size * size; ++i) {
        static_cast<uint32_t*>(colourBits)[i] = argb;
        static_cast<uint32_t*>(maskBits)[i] = 0;
    }
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

uint32_t Pixel(HWND top, int x, int y)
{
    WindowImage image{};
    EXPECT_TRUE(GetWindowImage(top, &image));
    if (!image.pixels || x >= image.width || y >= image.height) return 0xDEADBEEF;
    return image.pixels[y * image.stride / 4 + x] & 0xFFFFFF;
}

std::vector<NMTOOLBARW> g_dropDowns;
std::vector<std::pair<DWORD, DWORD_PTR>> g_customDraw; // stage, item
LRESULT g_prePaintAnswer = CDRF_DODEFAULT;

LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(l);
        if (hdr->code == TBN_DROPDOWN) {
            g_dropDowns.push_back(*reinterpret_cast<const NMTOOLBARW*>(l));
            return TBDDRET_DEFAULT;
        }
        if (hdr->code == NM_CUSTOMDRAW) {
            const auto* cd = reinterpret_cast<const NMTBCUSTOMDRAW*>(l);
            g_customDraw.emplace_back(cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec);
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return g_prePaintAnswer;
            return CDRF_DODEFAULT;
        }
    }
    return RecordingProc(h, m, w, l);
}

class ToolBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        g_dropDowns.clear();
        g_customDraw.clear();
        g_prePaintAnswer = CDRF_DODEFAULT;
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        bar = CreateWindowEx(0, TOOLBARCLASSNAME, nullptr, WS_CHILD | WS_VISIBLE | CCS_TOP | CCS_NODIVIDER | TBSTYLE_FLAT,
                             0, 100, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(9)), nullptr,
                             nullptr);
        ASSERT_TRUE(parent && bar);
        SendMessage(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 32);
        red = SolidIcon(16, 0xFFFF0000);
        ASSERT_EQ(ImageList_AddIcon(images, red), 0);
        SendMessage(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
        SendMessage(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(16, 16));
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        ImageList_Destroy(images);
        DestroyIcon(red);
    }

    void Add(std::initializer_list<TBBUTTON> buttons)
    {
        std::vector<TBBUTTON> v(buttons);
        ASSERT_TRUE(SendMessage(bar, TB_ADDBUTTONSW, v.size(), reinterpret_cast<LPARAM>(v.data())));
        SendMessage(bar, TB_AUTOSIZE, 0, 0);
        Drain();
        Log().Clear();
    }
    RECT ItemRect(int index)
    {
        RECT r{};
        EXPECT_TRUE(SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ClientToScreen(bar, &tl);
        ClientToScreen(bar, &br);
        return {tl.x, tl.y, br.x, br.y};
    }
    void ClickAt(int x, int y)
    {
        Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
        Drain();
        Mouse(MOUSEEVENTF_LEFTUP, x, y);
        Drain();
    }
    void ClickItem(int index)
    {
        const RECT r = ItemRect(index);
        ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::vector<int> CommandIds()
    {
        std::vector<int> ids;
        for (const Logged& e : Log().Take())
            if (e.hwnd == parent && e.message == WM_COMMAND) {
                EXPECT_EQ(HIWORD(e.wParam), BN_CLICKED);
                EXPECT_EQ(e.lParam, reinterpret_cast<LPARAM>(bar));
                ids.push_back(LOWORD(e.wParam));
            }
        return ids;
    }
    static TBBUTTON Btn(int image, int id, BYTE style = BTNS_BUTTON, const char16_t* text = nullptr,
                        BYTE state = TBSTATE_ENABLED)
    {
        TBBUTTON b{};
        b.iBitmap = image;
        b.idCommand = id;
        b.fsState = state;
        b.fsStyle = style;
        b.iString = reinterpret_cast<INT_PTR>(text);
        return b;
    }

    TestClass cls{ParentProc, "toolbar.parent"};
    HWND parent = nullptr, bar = nullptr;
    HIMAGELIST images = nullptr;
    HICON red = nullptr;
};

TEST_F(ToolBars, ClickingAButtonSendsItsCommand)
{
    Add({Btn(0, 100), Btn(0, 0, BTNS_SEP), Btn(0, 101), Btn(0, 102, BTNS_BUTTON, nullptr, 0)});
    EXPECT_EQ(SendMessage(bar, TB_BUTTONCOUNT, 0, 0), 4);
    ClickItem(2);
    ClickItem(0);
    ClickItem(1); // the separator
    ClickItem(3); // disabled
    EXPECT_EQ(CommandIds(), (std::vector<int>{101, 100}));

    const RECT r = ItemRect(0);
    Mouse(MOUSEEVENTF_LEFTDOWN, r.left + 3, r.top + 3);
    Drain();
    EXPECT_NE(GetCapture(), nullptr);
    Mouse(MOUSEEVENTF_LEFTUP, 390, 290); // released away from it
    Drain();
    EXPECT_TRUE(CommandIds().empty());
    EXPECT_EQ(GetCapture(), nullptr);

    SendMessage(bar, TB_ENABLEBUTTON, 102, TRUE);
    ClickItem(3);
    EXPECT_EQ(CommandIds(), (std::vector<int>{102}));
}

TEST_F(ToolBars, LaysOutButtonsAlongTheTopOfTheParentAndDrawsTheirPictures)
{
    Add({Btn(0, 100), Btn(0, 0, BTNS_SEP), Btn(0, 101, BTNS_AUTOSIZE, u"Wide label"), Btn(I_IMAGENONE, 102)});
    RECT own{};
    GetWindowRect(bar, &own);
    EXPECT_EQ(own.left, 0);
    EXPECT_EQ(own.top, 0);
    EXPECT_EQ(own.right, 400); // the parent's width
    const RECT b0 = ItemRect(0), sep = ItemRect(1), b2 = ItemRect(2);
    EXPECT_EQ(b0.right - b0.left, 16 + 7);
    EXPECT_EQ(sep.right - sep.left, 8);
    EXPECT_GT(b2.right - b2.left, b0.right - b0.left); // sized to its label
    EXPECT_EQ(own.bottom - own.top, b0.bottom - b0.top);
    SIZE ideal{};
    SendMessage(bar, TB_GETIDEALSIZE, FALSE, reinterpret_cast<LPARAM>(&ideal));
    EXPECT_EQ(ideal.cx, ItemRect(3).right);

    UpdateWindow(bar);
    EXPECT_EQ(Pixel(parent, (b0.left + b0.right) / 2, b0.top + 3 + 8), 0xFF0000u);

    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT | TBIF_COMMAND | TBIF_STYLE;
    char16_t text[5] = {};
    info.pszText = text;
    info.cchText = 5;
    EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFOW, 101, reinterpret_cast<LPARAM>(&info)), 2);
    EXPECT_EQ(std::u16string(text), u"Wide"); // cut to the buffer
    EXPECT_EQ(info.fsStyle, BTNS_AUTOSIZE);

    // Hiding and wrapping move the others.
    SendMessage(bar, TB_HIDEBUTTON, 100, TRUE);
    EXPECT_EQ(ItemRect(1).left, 0);
    SendMessage(bar, TB_SETSTATE, 101, MAKELPARAM(TBSTATE_ENABLED | TBSTATE_WRAP, 0));
    EXPECT_EQ(ItemRect(3).left, 0);
    EXPECT_GT(ItemRect(3).top, ItemRect(2).top);
}

TEST_F(ToolBars, CheckButtonsToggleAndCheckGroupsKeepOne)
{
    Add({Btn(0, 1, BTNS_CHECK), Btn(0, 2, BTNS_CHECKGROUP), Btn(0, 3, BTNS_CHECKGROUP)});
    ClickItem(0);
    EXPECT_TRUE(SendMessage(bar, TB_ISBUTTONCHECKED, 1, 0));
    ClickItem(0);
    EXPECT_FALSE(SendMessage(bar, TB_ISBUTTONCHECKED, 1, 0));
    ClickItem(1);
    ClickItem(2);
    EXPECT_FALSE(SendMessage(bar, TB_ISBUTTONCHECKED, 2, 0));
    EXPECT_TRUE(SendMessage(bar, TB_ISBUTTONCHECKED, 3, 0));
    EXPECT_EQ(CommandIds(), (std::vector<int>{1, 1, 2, 3}));
}

TEST_F(ToolBars, DropDownButtonsNotifyOnThePressOfTheirArrow)
{
    SendMessage(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    Add({Btn(0, 50, BTNS_DROPDOWN), Btn(0, 51, BTNS_WHOLEDROPDOWN)});
    const RECT r = ItemRect(0);
    ClickAt(r.right - 4, (r.top + r.bottom) / 2); // the arrow
    ASSERT_EQ(g_dropDowns.size(), 1u);
    EXPECT_EQ(g_dropDowns[0].iItem, 50);
    EXPECT_EQ(g_dropDowns[0].hdr.hwndFrom, bar);
    EXPECT_EQ(g_dropDowns[0].hdr.idFrom, 9u);
    EXPECT_EQ(g_dropDowns[0].rcButton.right - g_dropDowns[0].rcButton.left, r.right - r.left);
    EXPECT_TRUE(CommandIds().empty());
    ClickAt(r.left + 4, (r.top + r.bottom) / 2); // the button itself
    EXPECT_EQ(CommandIds(), (std::vector<int>{50}));
    ClickItem(1);
    EXPECT_EQ(g_dropDowns.size(), 2u);
    EXPECT_TRUE(CommandIds().empty());
}

TEST_F(ToolBars, CustomDrawAsksForEachVisibleButtonWhenTheParentWantsIt)
{
    Add({Btn(0, 7), Btn(0, 8, BTNS_BUTTON, nullptr, TBSTATE_ENABLED | TBSTATE_HIDDEN), Btn(0, 9)});
    g_customDraw.clear();
    InvalidateRect(bar, nullptr, true);
    UpdateWindow(bar);
    EXPECT_EQ(g_customDraw, (std::vector<std::pair<DWORD, DWORD_PTR>>{{CDDS_PREPAINT, 0}}));
    g_prePaintAnswer = CDRF_NOTIFYITEMDRAW;
    g_customDraw.clear();
    InvalidateRect(bar, nullptr, true);
    UpdateWindow(bar);
    EXPECT_EQ(g_customDraw, (std::vector<std::pair<DWORD, DWORD_PTR>>{
                                {CDDS_PREPAINT, 0}, {CDDS_ITEMPREPAINT, 7}, {CDDS_ITEMPREPAINT, 9}}));
}

TEST_F(ToolBars, ImageListsScaleAddReplaceAndRemovePictures)
{
    HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 0, 4);
    ASSERT_NE(list, nullptr);
    HICON blue = SolidIcon(32, 0xFF0000FF);
    EXPECT_EQ(ImageList_AddIcon(list, red), 0);
    EXPECT_EQ(ImageList_AddIcon(list, blue), 1); // scaled down to 8 x 8
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, blue), 0);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 5, blue), -1);
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_FALSE(ImageList_Remove(list, 3));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 10;
    bi.bmiHeader.biHeight = -10;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(mem, bmp);
    EXPECT_TRUE(ImageList_Draw(list, 0, mem, 1, 1, ILD_TRANSPARENT));
    EXPECT_EQ(static_cast<uint32_t*>(bits)[0] & 0xFFFFFF, 0u);         // outside the picture
    EXPECT_EQ(static_cast<uint32_t*>(bits)[4 * 10 + 4] & 0xFFFFFF, 0x0000FFu);
    EXPECT_FALSE(ImageList_Draw(list, 1, mem, 0, 0, ILD_NORMAL));
    DeleteDC(mem);
    DeleteObject(bmp);
    DestroyIcon(blue);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

} // namespace
