// Edit fields: text with CR LF lines, selection, typing and its notifications, the limit, undo,
// the clipboard commands, read-only and password fields, and the blinking caret.
#include "kpl/caret.h"
#include "kpl/clipboard.h"
#include "kpl/controls.h"
#include "kpl/display.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

class Edits : public ::testing::Test {
protected:
    void SetUp() override
    {
        Mouse(0, 1500, 1000);
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 400, 300}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
        SetActiveWindow(parent);
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD style, const char16_t* text = u"", int height = 24)
    {
        HWND e = CreateWindowEx(0, WC_EDIT, text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, 200, height, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
        EXPECT_NE(e, nullptr);
        Drain();
        Log().Clear();
        return e;
    }
    static std::u16string Text(HWND e)
    {
        std::u16string s(static_cast<size_t>(GetWindowTextLength(e)) + 1, u'\0');
        s.resize(static_cast<size_t>(GetWindowText(e, s.data(), static_cast<int>(s.size()))));
        return s;
    }
    static std::pair<int, int> Sel(HWND e)
    {
        DWORD a = 0, b = 0;
        const LRESULT packed = SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(LOWORD(static_cast<uintptr_t>(packed)), a);
        EXPECT_EQ(HIWORD(static_cast<uintptr_t>(packed)), b);
        return {static_cast<int>(a), static_cast<int>(b)};
    }
    int Notified(WORD code)
    {
        int n = 0;
        for (const Logged& l : Log().Take())
            if (l.hwnd == parent && l.message == WM_COMMAND && l.wParam == MAKEWPARAM(7, code)) ++n;
        return n;
    }
    void Type(const char16_t* s)
    {
        for (; *s; ++s) SendMessage(edit, WM_CHAR, *s, 0);
    }

    TestClass cls{RecordingProc, "edit.parent"};
    HWND parent = nullptr;
    HWND edit = nullptr;
};

TEST_F(Edits, TypingReplacesTheSelectionAndNotifiesEachChangeOnce)
{
    edit = Make(ES_AUTOHSCROLL, u"hello");
    SendMessage(edit, EM_SETSEL, 1, 4);
    EXPECT_EQ(Sel(edit), std::make_pair(1, 4));
    SendMessage(edit, WM_CHAR, u'a', 0);
    EXPECT_EQ(Text(edit), u"hao");
    EXPECT_EQ(Sel(edit), std::make_pair(2, 2));
    EXPECT_EQ(Notified(EN_CHANGE), 1);

    SendMessage(edit, WM_CHAR, u'\b', 0);
    SendMessage(edit, WM_CHAR, u'\b', 0);
    SendMessage(edit, WM_CHAR, u'\b', 0); // at the start: nothing left to remove
    EXPECT_EQ(Text(edit), u"o");
    EXPECT_EQ(Notified(EN_CHANGE), 2);

    // Selection by message: (0, -1) is everything, -1 first drops the selection.
    SetWindowText(edit, u"abcdef");
    SendMessage(edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
    EXPECT_EQ(Sel(edit), std::make_pair(0, 6));
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(Sel(edit), std::make_pair(6, 6));
    SendMessage(edit, EM_SETSEL, 5, 2); // reversed: the caret at 2
    EXPECT_EQ(Sel(edit), std::make_pair(2, 5));
}

TEST_F(Edits, SetTextNotifiesOnlyInSingleLineFields)
{
    struct Case {
        DWORD style;
        int changes;
    } cases[] = {{ES_AUTOHSCROLL, 1}, {ES_MULTILINE | ES_WANTRETURN, 0}};
    for (const Case& c : cases) {
        edit = Make(c.style);
        SetWindowText(edit, u"x");
        EXPECT_EQ(Notified(EN_CHANGE), c.changes) << std::hex << c.style;
        DestroyWindow(edit);
    }
}

TEST_F(Edits, MultiLineFieldsKeepCrLfLinesAndEnterBreaksALine)
{
    edit = Make(ES_MULTILINE | ES_WANTRETURN, u"one\r\ntwo", 80);
    EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 1, 0), 5);
    EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, 6, 0), 1);
    EXPECT_EQ(SendMessage(edit, EM_LINELENGTH, 5, 0), 3);
    // The second line lies one line height below the first.
    const auto p0 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 0, 0));
    const auto p5 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 5, 0));
    EXPECT_EQ(LOWORD(p0), LOWORD(p5));
    EXPECT_GT(static_cast<int16_t>(HIWORD(p5)), static_cast<int16_t>(HIWORD(p0)));
    EXPECT_EQ(SendMessage(edit, EM_POSFROMCHAR, 99, 0), -1);

    SendMessage(edit, EM_SETSEL, 3, 3);
    SendMessage(edit, WM_CHAR, u'\r', 0);
    EXPECT_EQ(Text(edit), u"one\r\n\r\ntwo");
    // The caret steps over a line break as one character, and Backspace removes it whole.
    SendMessage(edit, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(Sel(edit), std::make_pair(3, 3));
    SendMessage(edit, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessage(edit, WM_CHAR, u'\b', 0);
    EXPECT_EQ(Text(edit), u"one\r\ntwo");

    // A single-line field takes only the first line of what is inserted.
    HWND single = Make(ES_AUTOHSCROLL);
    SendMessage(single, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"first\r\nsecond"));
    EXPECT_EQ(Text(single), u"first");
    SendMessage(single, WM_CHAR, u'\r', 0);
    EXPECT_EQ(Text(single), u"first");
}

TEST_F(Edits, TheLimitStopsTypingButNotSetText)
{
    edit = Make(ES_AUTOHSCROLL);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 30000);
    SendMessage(edit, EM_LIMITTEXT, 3, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 3);
    Type(u"abcd");
    EXPECT_EQ(Text(edit), u"abc");
    EXPECT_EQ(Notified(EN_MAXTEXT), 1);
    SetWindowText(edit, u"longer than three");
    EXPECT_EQ(Text(edit), u"longer than three");
    SendMessage(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(Edits, UndoRestoresTextAndSelectionAndOnlyUndoableReplacementsCount)
{
    edit = Make(ES_AUTOHSCROLL, u"abc");
    EXPECT_EQ(SendMessage(edit, EM_CANUNDO, 0, 0), FALSE);
    SendMessage(edit, EM_SETSEL, 0, 3);
    SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"xyz!"));
    EXPECT_EQ(Text(edit), u"xyz!");
    EXPECT_EQ(SendMessage(edit, EM_CANUNDO, 0, 0), TRUE);
    EXPECT_EQ(SendMessage(edit, WM_UNDO, 0, 0), TRUE);
    EXPECT_EQ(Text(edit), u"abc");
    EXPECT_EQ(Sel(edit), std::make_pair(0, 3));
    // Undo undoes the undo.
    SendMessage(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(edit), u"xyz!");
    SendMessage(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    SendMessage(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"?"));
    EXPECT_EQ(SendMessage(edit, EM_CANUNDO, 0, 0), FALSE);
}

TEST_F(Edits, CutCopyPasteAndClearGoThroughTheClipboard)
{
    edit = Make(ES_AUTOHSCROLL, u"one two");
    SendMessage(edit, EM_SETSEL, 0, 3);
    SendMessage(edit, WM_CUT, 0, 0);
    EXPECT_EQ(Text(edit), u" two");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    SendMessage(edit, EM_SETSEL, 4, 4);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), u" twoone");
    SendMessage(edit, EM_SETSEL, 0, 1);
    SendMessage(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(Text(edit), u"twoone");
    EXPECT_EQ(Notified(EN_CHANGE), 3);

    // Read-only fields copy but never change.
    SendMessage(edit, EM_SETREADONLY, TRUE, 0);
    EXPECT_NE(GetWindowLongPtr(edit, GWL_STYLE) & ES_READONLY, 0);
    SendMessage(edit, EM_SETSEL, 0, 3);
    SendMessage(edit, WM_COPY, 0, 0);
    for (UINT m : {WM_CUT, WM_PASTE, WM_CLEAR}) SendMessage(edit, m, 0, 0);
    SendMessage(edit, WM_CHAR, u'q', 0);
    EXPECT_EQ(Text(edit), u"twoone");
    SendMessage(edit, EM_SETREADONLY, FALSE, 0);
    SendMessage(edit, EM_SETSEL, 6, 6);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), u"twoonetwo");
}

TEST_F(Edits, PasswordFieldsShowTheirCharacterAndNeverCopy)
{
    edit = Make(ES_AUTOHSCROLL, u"", 24);
    SendMessage(edit, EM_SETPASSWORDCHAR, u'*', 0);
    EXPECT_EQ(SendMessage(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_NE(GetWindowLongPtr(edit, GWL_STYLE) & ES_PASSWORD, 0);
    // 'W' is much wider than '*': the caret position follows the shown characters.
    Type(u"WWWW");
    EXPECT_EQ(Text(edit), u"WWWW");
    const auto masked = LOWORD(static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 4, 0)));
    SendMessage(edit, EM_SETPASSWORDCHAR, 0, 0);
    const auto plain = LOWORD(static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 4, 0)));
    EXPECT_LT(masked, plain);

    SendMessage(edit, EM_SETPASSWORDCHAR, u'*', 0);
    OpenClipboard(parent);
    EmptyClipboard();
    CloseClipboard();
    SendMessage(edit, EM_SETSEL, 0, -1);
    SendMessage(edit, WM_COPY, 0, 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(Edits, KeysAndTheMouseMoveTheCaretAndExtendTheSelection)
{
    edit = Make(ES_AUTOHSCROLL, u"one two three");
    SetFocus(edit);
    SendMessage(edit, WM_KEYDOWN, VK_HOME, 0);
    Key(VK_SHIFT);
    Drain();
    SendMessage(edit, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessage(edit, WM_KEYDOWN, VK_RIGHT, 0);
    Key(VK_SHIFT, true);
    Drain();
    EXPECT_EQ(Sel(edit), std::make_pair(0, 2));
    Key(VK_CONTROL);
    Drain();
    SendMessage(edit, WM_KEYDOWN, VK_RIGHT, 0);
    Key(VK_CONTROL, true);
    Drain();
    EXPECT_EQ(Sel(edit), std::make_pair(4, 4)); // the start of the next word
    SendMessage(edit, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(Sel(edit), std::make_pair(13, 13));

    // A click at a character's position puts the caret there; a drag selects.
    const auto at4 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 4, 0));
    const auto at7 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 7, 0));
    const LPARAM p4 = MAKELPARAM(LOWORD(at4), static_cast<WORD>(HIWORD(at4) + 3));
    const LPARAM p7 = MAKELPARAM(LOWORD(at7), static_cast<WORD>(HIWORD(at7) + 3));
    SendMessage(edit, WM_LBUTTONDOWN, MK_LBUTTON, p4);
    SendMessage(edit, WM_MOUSEMOVE, MK_LBUTTON, p7);
    SendMessage(edit, WM_LBUTTONUP, 0, p7);
    EXPECT_EQ(Sel(edit), std::make_pair(4, 7));
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessage(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, p4);
    EXPECT_EQ(Sel(edit), std::make_pair(4, 7)); // the word "two"
}

// The caret shows in the focused field at the caret's place, blinks and goes with the focus.
TEST_F(Edits, TheCaretBlinksInTheFocusedFieldOnly)
{
    edit = Make(ES_AUTOHSCROLL, u"ab");
    SetCaretBlinkTime(60);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 2, 2);
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    const auto at2 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 2, 0));
    EXPECT_EQ(caret.x, static_cast<int16_t>(LOWORD(at2)));
    // In the parent's picture: the field sits at (10, 10).
    auto caretPixel = [&] {
        UpdateWindow(edit);
        WindowImage image{};
        if (!GetWindowImage(parent, &image) || !image.pixels) return 0xDEADBEEFu;
        const auto* row = reinterpret_cast<const unsigned char*>(image.pixels) + (10 + caret.y + 2) * image.stride;
        return reinterpret_cast<const uint32_t*>(row)[10 + caret.x] & 0xFFFFFFu;
    };
    EXPECT_TRUE(PumpUntil([&] { return caretPixel() == 0; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return caretPixel() != 0; }, 3000)); // the off phase
    SetFocus(parent);
    EXPECT_FALSE(GetCaretPos(&caret));
    EXPECT_FALSE(PumpUntil([&] { return caretPixel() == 0; }, 200));
    SetCaretBlinkTime(530);
    EXPECT_EQ(Notified(EN_SETFOCUS), 1);
}

// The box of the pixels of a field at (10, 10) that differ from its background, in the parent's
// picture (its border left out); left > right when there are none.
RECT InkOf(HWND parent, HWND field)
{
    UpdateWindow(field);
    RECT box{1 << 20, 1 << 20, -1, -1};
    RECT client{};
    GetClientRect(field, &client);
    WindowImage image{};
    if (!GetWindowImage(parent, &image) || !image.pixels) return box;
    const uint32_t paper = (GetRValue(GetSysColor(COLOR_WINDOW)) << 16) | (GetGValue(GetSysColor(COLOR_WINDOW)) << 8) |
                           GetBValue(GetSysColor(COLOR_WINDOW));
    for (int y = 1; y < client.bottom - 1; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(image.pixels) +
                                                            (10 + y) * image.stride);
        for (int x = 1; x < client.right - 1; ++x)
            if ((row[10 + x] & 0xFFFFFF) != paper) {
                box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x);
                box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y);
            }
    }
    return box;
}

int PosX(HWND e, int index) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, index, 0)))); }
int PosY(HWND e, int index) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, index, 0)))); }

// ES_CENTER: a line narrower than the field stands in its middle, where it is drawn and where a
// click finds its characters; a line wider than the field starts at its left.
TEST_F(Edits, ACentredFieldCentresEachLineThatFits)
{
    edit = Make(ES_AUTOHSCROLL | ES_CENTER, u"12");
    HWND left = CreateWindowEx(0, WC_EDIT, u"12", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 50, 200, 24,
                               parent, nullptr, nullptr, nullptr);
    ASSERT_NE(left, nullptr);
    const int margin = PosX(left, 0);
    EXPECT_LT(margin, 10);
    // The text area runs from the margin to 200 - margin: its middle is 100.
    EXPECT_NEAR((PosX(edit, 0) + PosX(edit, 2)) / 2.0, 100, 1.5);
    const RECT ink = InkOf(parent, edit);
    ASSERT_LE(ink.left, ink.right) << "nothing drawn";
    EXPECT_GE(ink.left, PosX(edit, 0) - 1);
    EXPECT_LE(ink.right, PosX(edit, 2) + 1);
    const auto at1 = static_cast<uintptr_t>(SendMessage(edit, EM_POSFROMCHAR, 1, 0));
    SendMessage(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(LOWORD(at1), static_cast<WORD>(HIWORD(at1) + 3)));
    SendMessage(edit, WM_LBUTTONUP, 0, MAKELPARAM(LOWORD(at1), static_cast<WORD>(HIWORD(at1) + 3)));
    EXPECT_EQ(Sel(edit), std::make_pair(1, 1));

    SetWindowText(edit, std::u16string(60, u'W').c_str());
    EXPECT_EQ(PosX(edit, 0), margin) << "a line wider than the field";
    // Multi-line: each line in its own middle.
    HWND lines = CreateWindowEx(0, WC_EDIT, u"1234\r\n12", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_CENTER,
                                10, 90, 200, 60, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(lines, nullptr);
    EXPECT_NEAR((PosX(lines, 0) + PosX(lines, 4)) / 2.0, 100, 1.5);
    EXPECT_NEAR((PosX(lines, 6) + PosX(lines, 8)) / 2.0, 100, 1.5);
    EXPECT_GT(PosX(lines, 6), PosX(lines, 0));
    DestroyWindow(lines);
    DestroyWindow(left);
}

// WM_SETFONT: the field measures, places and draws its text in the font given (copied: the
// caller's may go), WM_GETFONT answers it, and null returns to the UI font.
TEST_F(Edits, ASetFontMeasuresAndDrawsTheTextInThatFont)
{
    edit = Make(ES_AUTOHSCROLL | ES_MULTILINE, u"Ay\r\nAy", 80);
    EXPECT_EQ(SendMessage(edit, WM_GETFONT, 0, 0), 0);
    const int uiWidth = PosX(edit, 2), uiLine = PosY(edit, 4) - PosY(edit, 0);
    const RECT uiInk = InkOf(parent, edit);
    ASSERT_LE(uiInk.left, uiInk.right) << "nothing drawn";
    {
        const gdiplus::Font big{gdiplus::GenericSansSerifFamily(), 18.0f, gdiplus::FontStyleRegular};
        SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(&big), TRUE);
    }
    const auto* held = reinterpret_cast<const gdiplus::Font*>(SendMessage(edit, WM_GETFONT, 0, 0));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->size, 18.0f);
    EXPECT_EQ(held->family, gdiplus::GenericSansSerifFamily());
    // Twice the UI font's 9 points: about twice as wide and as tall.
    EXPECT_GT(PosX(edit, 2) - PosX(edit, 0), 1.6 * (uiWidth - PosX(edit, 0)));
    EXPECT_GT(PosY(edit, 4) - PosY(edit, 0), 1.6 * uiLine);
    const RECT bigInk = InkOf(parent, edit);
    EXPECT_GT(bigInk.bottom - bigInk.top, 1.6 * (uiInk.bottom - uiInk.top));
    EXPECT_GT(bigInk.right - bigInk.left, 1.6 * (uiInk.right - uiInk.left));
    // The caret takes the line's height.
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 6, 6);
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.y, PosY(edit, 4));

    SendMessage(edit, WM_SETFONT, 0, TRUE);
    EXPECT_EQ(SendMessage(edit, WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(PosX(edit, 2), uiWidth);
    EXPECT_EQ(PosY(edit, 4) - PosY(edit, 0), uiLine);
}

TEST(Carets, HidingIsCountedAndOnlyTheOwnerMayShowIt)
{
    TestClass cls{RecordingProc, "caret"};
    HWND a = cls.Create(u"a", WS_POPUP | WS_VISIBLE);
    HWND b = cls.Create(u"b", WS_POPUP | WS_VISIBLE);
    EXPECT_FALSE(DestroyCaret());
    EXPECT_FALSE(CreateCaret(a, reinterpret_cast<HBITMAP>(1), 2, 10)); // pictures are not supported
    ASSERT_TRUE(CreateCaret(a, nullptr, 2, 10));
    EXPECT_FALSE(ShowCaret(b));
    EXPECT_TRUE(SetCaretPos(5, 6));
    POINT p{};
    EXPECT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_TRUE(DestroyCaret());
    EXPECT_FALSE(GetCaretPos(&p));
    DestroyWindow(a);
    DestroyWindow(b);
}

} // namespace
