// The rich edit control: formats alike over the selection, paragraph formats, undo and redo,
// RTF streaming, the clipboard in both forms, and its notifications.
#include <cstring>
#include <string>

#include "kpl/clipboard.h"
#include "kpl/richedit.h"
#include "kpl/scrollbar.h"
#include "ui_test_util.h"

using namespace kpl;
using namespace uitest;

namespace {

struct StreamBuffer {
    std::string bytes;
    size_t offset = 0;
};

DWORD ReadFromBuffer(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb)
{
    auto* s = reinterpret_cast<StreamBuffer*>(cookie);
    const size_t n = std::min(static_cast<size_t>(cb), s->bytes.size() - s->offset);
    std::memcpy(buffer, s->bytes.data() + s->offset, n);
    s->offset += n;
    *pcb = static_cast<LONG>(n);
    return 0;
}

DWORD WriteToBuffer(DWORD_PTR cookie, BYTE* buffer, LONG cb, LONG* pcb)
{
    reinterpret_cast<StreamBuffer*>(cookie)->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(cb));
    *pcb = cb;
    return 0;
}

// The heights the control asked for, in order.
std::vector<LONG>& RequestedHeights()
{
    static std::vector<LONG> heights;
    return heights;
}

// Logs like RecordingProc, but a notification's record lives only while it is sent: the log keeps
// its code in place of the pointer, and a resize request's height goes to RequestedHeights.
LRESULT ParentProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m != WM_NOTIFY) return RecordingProc(h, m, w, l);
    const auto* header = reinterpret_cast<const NMHDR*>(l);
    if (header->code == EN_REQUESTRESIZE) {
        const RECT& rc = reinterpret_cast<const REQRESIZE*>(l)->rc;
        RequestedHeights().push_back(rc.bottom - rc.top);
    }
    Log().Add(h, m, w, static_cast<LPARAM>(header->code));
    return 0;
}

class RichEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        RequestedHeights().clear();
        parent = cls.Create(u"parent", WS_POPUP | WS_VISIBLE, nullptr, 0, {0, 0, 500, 400}, WS_EX_TOPMOST);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    HWND Make(DWORD style = ES_MULTILINE | ES_WANTRETURN, const char16_t* text = u"")
    {
        HWND e = CreateWindowEx(0, MSFTEDIT_CLASS, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 300, 200, parent,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(9)), nullptr, nullptr);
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
    static void Type(HWND e, std::u16string_view s)
    {
        for (char16_t c : s) SendMessage(e, WM_CHAR, c, 0);
    }
    static CHARFORMAT2W CharFormat(HWND e)
    {
        CHARFORMAT2W f{};
        f.cbSize = sizeof f;
        SendMessage(e, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
        return f;
    }
    static void SetChar(HWND e, WPARAM scope, DWORD mask, DWORD effects, LONG twips = 0, COLORREF colour = 0)
    {
        CHARFORMAT2W f{};
        f.cbSize = sizeof f;
        f.dwMask = mask;
        f.dwEffects = effects;
        f.yHeight = twips;
        f.crTextColor = colour;
        EXPECT_TRUE(SendMessage(e, EM_SETCHARFORMAT, scope, reinterpret_cast<LPARAM>(&f)));
    }
    static PARAFORMAT2 ParaFormat(HWND e)
    {
        PARAFORMAT2 f{};
        f.cbSize = sizeof f;
        SendMessage(e, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
        return f;
    }
    static void SetPara(HWND e, DWORD mask, WORD alignment, WORD numbering = 0)
    {
        PARAFORMAT f{};
        f.cbSize = sizeof f;
        f.dwMask = mask;
        f.wAlignment = alignment;
        f.wNumbering = numbering;
        EXPECT_TRUE(SendMessage(e, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f)));
    }
    static std::string StreamOut(HWND e, WPARAM format)
    {
        StreamBuffer out;
        EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&out), 0, WriteToBuffer};
        SendMessage(e, EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&es));
        return out.bytes;
    }
    static void StreamIn(HWND e, WPARAM format, std::string bytes)
    {
        StreamBuffer in{std::move(bytes)};
        EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&in), 0, ReadFromBuffer};
        SendMessage(e, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&es));
    }
    std::vector<Logged> Notifications(UINT code)
    {
        std::vector<Logged> out;
        for (const Logged& l : Log().Take()) {
            if (l.hwnd != parent) continue;
            if (l.message == WM_NOTIFY && static_cast<UINT>(l.lParam) == code) out.push_back(l);
            if (l.message == WM_COMMAND && HIWORD(l.wParam) == code) out.push_back(l);
        }
        return out;
    }

    TestClass cls{ParentProc, "richedit.parent"};
    HWND parent = nullptr;
};

TEST_F(RichEdits, CharacterFormatsAnswerWhatIsAlikeOverTheSelection)
{
    HWND e = Make(ES_MULTILINE, u"plain bold");
    SendMessage(e, EM_SETSEL, 6, 10);
    SetChar(e, SCF_SELECTION, CFM_BOLD | CFM_SIZE | CFM_COLOR, CFE_BOLD, 360, 0x332211);
    CHARFORMAT2W f = CharFormat(e);
    EXPECT_EQ(f.dwMask & (CFM_BOLD | CFM_SIZE | CFM_COLOR | CFM_ITALIC), CFM_BOLD | CFM_SIZE | CFM_COLOR | CFM_ITALIC);
    EXPECT_EQ(f.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR), CFE_BOLD);
    EXPECT_EQ(f.yHeight, 360);
    EXPECT_EQ(f.crTextColor, 0x332211u);

    SendMessage(e, EM_SETSEL, 3, 8); // over both formats
    f = CharFormat(e);
    EXPECT_EQ(f.dwMask & (CFM_BOLD | CFM_SIZE | CFM_COLOR), 0u);
    EXPECT_NE(f.dwMask & (CFM_ITALIC | CFM_FACE | CFM_SUBSCRIPT), 0u);

    // Script: superscript with the script mask; plain text reports both script bits as alike.
    SetChar(e, SCF_SELECTION, CFM_SUPERSCRIPT, CFE_SUPERSCRIPT | CFE_SUBSCRIPT);
    f = CharFormat(e);
    EXPECT_EQ(f.dwEffects & (CFE_SUPERSCRIPT | CFE_SUBSCRIPT), CFE_SUPERSCRIPT);
    SendMessage(e, EM_SETSEL, 0, 2);
    EXPECT_EQ(CharFormat(e).dwMask & CFM_SUBSCRIPT, CFM_SUBSCRIPT);
    EXPECT_EQ(CharFormat(e).dwEffects & (CFE_SUPERSCRIPT | CFE_SUBSCRIPT), 0u);
}

TEST_F(RichEdits, AFormatOnAnEmptyControlHoldsForAllTypingAtAnEmptySelectionOnlyForTheNext)
{
    HWND e = Make();
    SetChar(e, SCF_ALL, CFM_SIZE, 0, 480);
    Type(e, u"ab");
    SendMessage(e, EM_SETSEL, 0, -1);
    EXPECT_EQ(CharFormat(e).yHeight, 480);

    SendMessage(e, EM_SETSEL, 2, 2);
    SetChar(e, SCF_SELECTION, CFM_SIZE, 0, 200);
    Type(e, u"c");
    SendMessage(e, EM_SETSEL, 0, 2);
    EXPECT_EQ(CharFormat(e).yHeight, 480);
    SendMessage(e, EM_SETSEL, 2, 3);
    EXPECT_EQ(CharFormat(e).yHeight, 200);
    // Moving the caret forgets a pending format.
    SendMessage(e, EM_SETSEL, 1, 1);
    SetChar(e, SCF_SELECTION, CFM_BOLD, CFE_BOLD);
    SendMessage(e, EM_SETSEL, 3, 3);
    Type(e, u"d");
    SendMessage(e, EM_SETSEL, 3, 4);
    EXPECT_EQ(CharFormat(e).dwEffects & CFE_BOLD, 0u);
}

TEST_F(RichEdits, ParagraphFormatsAreAlikeOverTheSelectedParagraphs)
{
    HWND e = Make(ES_MULTILINE, u"one\r\ntwo\r\nthree");
    EXPECT_EQ(Text(e), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(GetWindowTextLength(e), 15);
    SendMessage(e, EM_SETSEL, 4, 4);
    SetPara(e, PFM_ALIGNMENT | PFM_NUMBERING, PFA_CENTER, PFN_BULLET);
    PARAFORMAT2 f = ParaFormat(e);
    EXPECT_EQ(f.dwMask & (PFM_ALIGNMENT | PFM_NUMBERING), PFM_ALIGNMENT | PFM_NUMBERING);
    EXPECT_EQ(f.wAlignment, PFA_CENTER);
    EXPECT_EQ(f.wNumbering, PFN_BULLET);

    SendMessage(e, EM_SETSEL, 0, 5); // "one" and the start of "two"
    f = ParaFormat(e);
    EXPECT_EQ(f.dwMask & (PFM_ALIGNMENT | PFM_NUMBERING), 0u);
    SendMessage(e, EM_SETSEL, 0, 4); // ends just after the first break: one paragraph
    EXPECT_EQ(ParaFormat(e).dwMask & PFM_ALIGNMENT, PFM_ALIGNMENT);
    EXPECT_EQ(ParaFormat(e).wAlignment, PFA_LEFT);
}

TEST_F(RichEdits, UndoAndRedoWalkTypingFormatsAndParagraphsBackAndForth)
{
    HWND e = Make();
    EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
    Type(e, u"hello");
    SendMessage(e, EM_SETSEL, 0, 5);
    SetChar(e, SCF_SELECTION, CFM_ITALIC, CFE_ITALIC);
    SetPara(e, PFM_ALIGNMENT, PFA_RIGHT);
    SendMessage(e, EM_SETSEL, 5, 5);
    Type(e, u"!");

    ASSERT_TRUE(SendMessage(e, EM_UNDO, 0, 0)); // the "!"
    EXPECT_EQ(Text(e), u"hello");
    ASSERT_TRUE(SendMessage(e, EM_UNDO, 0, 0)); // the alignment
    EXPECT_EQ(ParaFormat(e).wAlignment, PFA_LEFT);
    ASSERT_TRUE(SendMessage(e, EM_UNDO, 0, 0)); // the italics
    SendMessage(e, EM_SETSEL, 0, 5);
    EXPECT_EQ(CharFormat(e).dwEffects & CFE_ITALIC, 0u);
    ASSERT_TRUE(SendMessage(e, EM_UNDO, 0, 0)); // the typed word, as one step
    EXPECT_EQ(Text(e), u"");
    EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));

    EXPECT_TRUE(SendMessage(e, EM_CANREDO, 0, 0));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(SendMessage(e, EM_REDO, 0, 0));
    EXPECT_FALSE(SendMessage(e, EM_CANREDO, 0, 0));
    EXPECT_EQ(Text(e), u"hello!");
    EXPECT_EQ(ParaFormat(e).wAlignment, PFA_RIGHT);
    SendMessage(e, EM_SETSEL, 0, 5);
    EXPECT_EQ(CharFormat(e).dwEffects & CFE_ITALIC, CFE_ITALIC);

    // A new edit drops what could be redone.
    SendMessage(e, EM_UNDO, 0, 0);
    Type(e, u"?");
    EXPECT_FALSE(SendMessage(e, EM_CANREDO, 0, 0));
}

TEST_F(RichEdits, RtfStreamsOutAndBackInWithTheFormats)
{
    HWND a = Make(ES_MULTILINE, u"Title\r\nitem");
    SendMessage(a, EM_SETSEL, 0, 5);
    SetChar(a, SCF_SELECTION, CFM_BOLD | CFM_SIZE | CFM_COLOR, CFE_BOLD, 400, 0x0000FF);
    SetPara(a, PFM_ALIGNMENT, PFA_CENTER);
    SendMessage(a, EM_SETSEL, 7, 7);
    SetPara(a, PFM_NUMBERING, 0, PFN_BULLET);
    const std::string rtf = StreamOut(a, SF_RTF);
    ASSERT_EQ(rtf.rfind("{\\rtf", 0), 0u);

    HWND b = Make();
    StreamIn(b, SF_RTF, rtf);
    EXPECT_EQ(Text(b), u"Title\r\nitem");
    SendMessage(b, EM_SETSEL, 0, 5);
    const CHARFORMAT2W f = CharFormat(b);
    EXPECT_EQ(f.dwEffects & CFE_BOLD, CFE_BOLD);
    EXPECT_EQ(f.yHeight, 400);
    EXPECT_EQ(f.crTextColor, 0x0000FFu);
    EXPECT_EQ(ParaFormat(b).wAlignment, PFA_CENTER);
    SendMessage(b, EM_SETSEL, 8, 8);
    EXPECT_EQ(ParaFormat(b).wNumbering, PFN_BULLET);
    EXPECT_EQ(ParaFormat(b).wAlignment, PFA_LEFT);
    EXPECT_EQ(StreamOut(b, SF_RTF), rtf);

    // Into the selection only; text that is not RTF comes in as text.
    SendMessage(b, EM_SETSEL, 0, 5);
    StreamIn(b, SF_RTF | SFF_SELECTION, "{\\rtf1 {\\i new}}");
    EXPECT_EQ(Text(b), u"new\r\nitem");
    SendMessage(b, EM_SETSEL, 0, 0);
    StreamIn(b, SF_RTF | SFF_SELECTION, "plain ");
    EXPECT_EQ(Text(b), u"plain new\r\nitem");
    EXPECT_EQ(StreamOut(b, SF_TEXT), "plain new\r\nitem");
}

TEST_F(RichEdits, TheClipboardCarriesRtfAndTextAndPasteKeepsTheFormats)
{
    HWND a = Make(ES_MULTILINE, u"copy me");
    SendMessage(a, EM_SETSEL, 0, 4);
    SetChar(a, SCF_SELECTION, CFM_UNDERLINE, CFE_UNDERLINE);
    SendMessage(a, WM_COPY, 0, 0);
    const UINT rtf = RegisterClipboardFormatW(CF_RTF);
    EXPECT_TRUE(IsClipboardFormatAvailable(rtf));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(SendMessage(a, EM_CANPASTE, 0, 0));
    EXPECT_TRUE(SendMessage(a, EM_CANPASTE, rtf, 0));

    HWND b = Make(ES_MULTILINE, u"[]");
    SendMessage(b, EM_SETSEL, 1, 1);
    SendMessage(b, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(b), u"[copy]");
    SendMessage(b, EM_SETSEL, 1, 5);
    EXPECT_EQ(CharFormat(b).dwEffects & CFE_UNDERLINE, CFE_UNDERLINE);

    // Cut takes the text out and can be undone; a read-only control does not paste.
    SendMessage(b, WM_CUT, 0, 0);
    EXPECT_EQ(Text(b), u"[]");
    SendMessage(b, EM_UNDO, 0, 0);
    EXPECT_EQ(Text(b), u"[copy]");
    SendMessage(b, EM_SETREADONLY, TRUE, 0);
    SendMessage(b, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(b), u"[copy]");
}

TEST_F(RichEdits, NotificationsFollowTheEventMask)
{
    HWND e = Make();
    Type(e, u"x");
    EXPECT_TRUE(Notifications(EN_CHANGE).empty());
    SendMessage(e, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE);
    Log().Clear();

    Type(e, u"y");
    EXPECT_EQ(Notifications(EN_CHANGE).size(), 1u);
    SendMessage(e, EM_SETSEL, 0, 1);
    EXPECT_EQ(Notifications(EN_SELCHANGE).size(), 1u);
    // The same selection again notifies nothing.
    SendMessage(e, EM_SETSEL, 0, 1);
    EXPECT_TRUE(Notifications(EN_SELCHANGE).empty());

    // Each new line asks for more height; an unchanged height asks only when requested.
    SendMessage(e, EM_SETSEL, 2, 2);
    SendMessage(e, EM_REQUESTRESIZE, 0, 0);
    ASSERT_EQ(RequestedHeights().size(), 1u);
    Log().Clear();
    Type(e, u"\r");
    EXPECT_EQ(Notifications(EN_REQUESTRESIZE).size(), 1u);
    ASSERT_EQ(RequestedHeights().size(), 2u);
    EXPECT_GT(RequestedHeights()[1], RequestedHeights()[0]);
    Type(e, u"z");
    EXPECT_TRUE(Notifications(EN_REQUESTRESIZE).empty());
    SendMessage(e, EM_REQUESTRESIZE, 0, 0);
    EXPECT_EQ(Notifications(EN_REQUESTRESIZE).size(), 1u);
    EXPECT_EQ(RequestedHeights().back(), RequestedHeights()[1]);
}

TEST_F(RichEdits, PositionsLinesAndTheLimit)
{
    HWND e = Make(ES_MULTILINE, u"ab\r\ncd");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 1, 0), 3);
    EXPECT_EQ(SendMessage(e, EM_LINELENGTH, 4, 0), 2);
    const auto p0 = static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, 0, 0));
    const auto p1 = static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, 1, 0));
    const auto p3 = static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, 3, 0));
    EXPECT_GT(static_cast<int16_t>(LOWORD(p1)), static_cast<int16_t>(LOWORD(p0)));
    EXPECT_GT(static_cast<int16_t>(HIWORD(p3)), static_cast<int16_t>(HIWORD(p0)));
    POINT at{static_cast<int16_t>(LOWORD(p1)) + 1, static_cast<int16_t>(HIWORD(p3)) + 2};
    EXPECT_EQ(SendMessage(e, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at)), 4);

    SendMessage(e, EM_EXLIMITTEXT, 0, 7);
    SendMessage(e, EM_SETSEL, -1, -1);
    SendMessage(e, EM_SETSEL, 5, 5);
    Type(e, u"xyz"); // a break counts as one position
    EXPECT_EQ(Text(e), u"ab\r\ncdxy");
    EXPECT_EQ(SendMessage(e, EM_GETLIMITTEXT, 0, 0), 7);
}

TEST_F(RichEdits, TheVerticalBarScrollsTheText)
{
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"line\r\n";
    HWND e = Make(ES_MULTILINE | WS_VSCROLL, text.c_str());
    auto top = [&] { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(SendMessage(e, EM_POSFROMCHAR, 0, 0)))); };
    const int before = top();
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &info));
    EXPECT_GT(info.nMax, static_cast<int>(info.nPage));
    EXPECT_EQ(info.nPos, 0);

    SendMessage(e, WM_VSCROLL, SB_PAGEDOWN, 0);
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &info));
    EXPECT_GT(info.nPos, 0);
    EXPECT_EQ(top(), before - info.nPos);
    SendMessage(e, WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &info));
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage), info.nMax + 1);
    SendMessage(e, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(top(), before);
}

} // namespace
